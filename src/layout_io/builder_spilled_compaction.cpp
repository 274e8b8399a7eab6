// The layout builder's compaction once its origins have spilled: the spill (held in memory, or a
// file sorted by group) is read group by group, and each group is searched where it lies or
// through files of its own.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/populate_pages.hpp"
#include "layout/component.hpp"
#include "layout_io/compact_spill.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

constexpr std::size_t no_cell = std::numeric_limits<std::size_t>::max();
constexpr const char* ordering_error = "invalid compact spill group ordering";
// Single origins gathered before their shapes are made together.
constexpr std::size_t single_origins_per_batch = 65536;

uint64_t canonical_group(uint64_t group, const std::vector<uint64_t>& redirect) {
    return group < redirect.size() ? redirect[group] : group;
}

// The next record of the sorted spill file, which must belong to canonical group `group`.
bool read_group_record(RecordReader<SpillRecord>& sorted, std::size_t group, const std::vector<uint64_t>& redirect,
                       SpillRecord& record, ErrorHandler& errors) {
    if (sorted.next(record) && canonical_group(record.group, redirect) == group) return true;
    errors.error(ordering_error);
    return false;
}

// The spilled records held in memory, taken in order as the grouped spill file is read: run after
// run of records of one group (`groups[k]`, `sizes[k]` records).
class HeldSpillCursor {
public:
    HeldSpillCursor(const std::vector<uint64_t>& groups, const std::vector<uint64_t>& sizes,
                    const std::vector<uint64_t>& redirect)
        : groups_(groups), sizes_(sizes), redirect_(redirect) {}

    // The next `count` records, which must all belong to canonical group `group`: the index of the
    // first. False after the file's message for a record of another group or none.
    bool take(std::size_t group, uint64_t count, std::size_t& first, ErrorHandler& errors) {
        first = position_;
        while (count > 0) {
            skip_taken_runs();
            if (run_ == groups_.size() || canonical_group(groups_[run_], redirect_) != group) {
                errors.error(ordering_error);
                return false;
            }
            const uint64_t taken = std::min(count, sizes_[run_] - used_);
            used_ += taken;
            position_ += static_cast<std::size_t>(taken);
            count -= taken;
        }
        return true;
    }
    // Whether every record was taken.
    bool at_end() {
        skip_taken_runs();
        return run_ == groups_.size();
    }

private:
    void skip_taken_runs() {
        while (run_ < groups_.size() && used_ == sizes_[run_]) {
            ++run_;
            used_ = 0;
        }
    }

    const std::vector<uint64_t>& groups_;
    const std::vector<uint64_t>& sizes_;
    const std::vector<uint64_t>& redirect_;
    std::size_t run_ = 0;
    uint64_t used_ = 0;
    std::size_t position_ = 0;
};

// Gives the pages of an array back to the system as a walk that reads it once, front to back, leaves
// them behind, `slice` bytes at a time: a load where nothing repeats has an entry per shape in each
// of the walk's arrays, and its shapes are made meanwhile. What was given back reads as zeros.
template <class T>
class ReadPrefixRelease {
public:
    explicit ReadPrefixRelease(uint64_t slice) : slice_(slice) {}
    // Entries [0, `read`) of `entries` are not read any more.
    void passed(T* entries, std::size_t read) {
        if (read <= released_ || (read - released_) * sizeof(T) < slice_) return;
        release_pages(entries + released_, (read - released_) * sizeof(T));
        released_ = read;
    }

private:
    uint64_t slice_;
    std::size_t released_ = 0;
};

}  // namespace

bool CompactTesselBuilder::finish_spilled_compaction(const std::unordered_set<std::size_t>& selected) {
    // Held records whose groups, merged since, no longer come in order take the file's way and its
    // sort.
    if (spill_in_memory_ && !spill_grouped() && !spill_held_to_file()) return false;
    const bool held = spill_in_memory_;
    if (!flush_spill()) return false;
    TemporaryFile sorted;
    if (held) {
        // Nothing was written to it.
        release_temporary_file(spill_file);
        spill_file = nullptr;
        widen_held_spill();
    } else if (spill_grouped()) {
        // Each group's origins are sorted by its own pass; the file is read as it is.
        sorted.reset(spill_file);
        spill_file = nullptr;
        if (std::fflush(sorted.get()) != 0 || std::fseek(sorted.get(), 0, SEEK_SET) != 0) {
            errors->error("compact spill sort: unable to rewind input");
            return false;
        }
    } else {
        sorted = sort_spill_records(spill_file, spilled_count, group_redirect, "compact spill sort", *errors, temp_dir);
        release_temporary_file(spill_file);
        spill_file = nullptr;
        if (!sorted) return false;
    }

    std::vector<std::size_t> owner(groups.size(), no_cell);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        for (const std::size_t g : cells[c].group_list) {
            if (g < owner.size()) owner[g] = c;
        }
        // Nothing walks a cell's groups after this.
        std::vector<std::size_t>().swap(cells[c].group_list);
    }
    ReadPrefixRelease<std::size_t> owner_release(walk_release_slice);
    ReadPrefixRelease<uint64_t> count_release(walk_release_slice);
    ReadPrefixRelease<OriginRecord> held_release(walk_release_slice);

    // Groups come in index order, so a cell's groups (made while its events arrived) are consecutive
    // and cells are finished by ascending index, as in memory.
    std::size_t current = no_cell;
    LatticeBatch batch;
    std::optional<RecordReader<SpillRecord>> reader;
    if (!held) reader.emplace(sorted.get());
    HeldSpillCursor cursor(spill_groups_, spill_group_sizes_, group_redirect);
    std::vector<SingleOrigin> singles;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The groups before this one are done with, but for those whose single shapes or lattices
        // wait to be made.
        groups.release_before(std::min({g, singles.empty() ? g : singles.front().group, batch.least_group}));
        owner_release.passed(owner.data(), g);
        if (g <= group_origin_counts.size()) count_release.passed(group_origin_counts.data(), g);
        const uint64_t count = g < group_origin_counts.size() ? group_origin_counts[g] : 0;
        const std::size_t cell = owner[g];
        bool active = cell != no_cell && selected.count(cell) > 0;
        std::shared_ptr<Component> target;
        if (active) {
            if (const auto* placement = std::get_if<PlacementKey>(&groups[g].key)) {
                target = referenced_component(placement->cell_name, selected, count);
                active = target != nullptr;
            }
        }
        std::size_t first = 0;
        if (held) {
            // The origins before this group's were all read; a group that held every one has taken
            // the storage with it.
            if (!cursor.take(g, count, first, *errors)) return false;
            if (first <= spill_origins_.size()) held_release.passed(spill_origins_.data(), first);
        }
        if (!active) {
            SpillRecord record;
            for (uint64_t k = 0; k < count && !held; ++k) {
                if (!read_group_record(*reader, g, group_redirect, record, *errors)) return false;
            }
            continue;
        }
        if (cell != current) {
            if (current != no_cell && (!emit_single_origins(current, singles) || !flush_lattice_batch(current, batch)))
                return false;
            current = cell;
        }
        if (count == 1 && std::holds_alternative<GeometryKey>(groups[g].key)) {
            // A shape that nothing repeats: made with its neighbours of the same kind.
            OriginRecord origin = held ? spill_origins_[first] : OriginRecord{};
            SpillRecord record;
            if (!held) {
                if (!read_group_record(*reader, g, group_redirect, record, *errors)) return false;
                origin = OriginRecord{record.x, record.y};
            }
            singles.push_back(SingleOrigin{g, origin.x, origin.y});
            if (singles.size() == single_origins_per_batch && !emit_single_origins(cell, singles)) return false;
            continue;
        }
        if (!emit_single_origins(cell, singles)) return false;
        if (held ? !compact_held_spilled_group(cell, g, first, count, target, batch)
                 : !compact_spilled_group(cell, g, *reader, count, target, batch))
            return false;
    }
    // The counts must account for every record: one more would be an origin no group claims.
    SpillRecord extra;
    if (held ? !cursor.at_end() : reader->next(extra)) {
        errors->error(ordering_error);
        return false;
    }
    reader.reset();
    sorted.reset();
    decltype(spill_origins_)().swap(spill_origins_);
    spill_held_ = 0;
    return current == no_cell || (emit_single_origins(current, singles) && flush_lattice_batch(current, batch));
}

bool CompactTesselBuilder::spill_grouped() const {
    if (!spill_in_group_order_) return false;
    uint64_t previous = 0;
    for (std::size_t k = 0; k < spill_groups_.size(); ++k) {
        const uint64_t canonical = canonical_group(spill_groups_[k], group_redirect);
        if (k > 0 && canonical < previous) return false;
        previous = canonical;
    }
    return true;
}

LatticeSink CompactTesselBuilder::group_lattice_sink(std::size_t cell, std::size_t group,
                                                     const std::shared_ptr<Component>& target, LatticeBatch& batch) {
    const PlacementKey* placement = std::get_if<PlacementKey>(&groups[group].key);
    return [this, cell, group, placement, target, &batch](const Lattice& lattice) {
        if (!placement) return add_lattice_to_batch(cell, group, lattice, batch);
        add_reference_from_group(cell, *placement, target, lattice.origin[0], lattice.origin[1], lattice.columns,
                                 lattice.rows, lattice.spacing[0], lattice.spacing[1]);
        return true;
    };
}

bool CompactTesselBuilder::place_file_origins_singly(std::size_t cell, std::size_t group,
                                                     const std::shared_ptr<Component>& target, std::FILE* file,
                                                     uint64_t count, const char* message) {
    RecordReader<OriginRecord> reader(file, count);
    for (uint64_t k = 0; k < count; ++k) {
        OriginRecord origin;
        if (!reader.next(origin)) {
            errors->error(message);
            return false;
        }
        if (!emit_group_origin(cell, group, target, origin.x, origin.y)) return false;
    }
    return true;
}

bool CompactTesselBuilder::compact_held_spilled_group(std::size_t cell, std::size_t group, std::size_t first,
                                                      uint64_t count, const std::shared_ptr<Component>& target,
                                                      LatticeBatch& batch) {
    const std::span<OriginRecord> origins(spill_origins_.data() + first, static_cast<std::size_t>(count));
    if (std::holds_alternative<PlacementKey>(groups[group].key)) {
        for (OriginRecord& origin : origins) {
            if (!scale_coordinate(origin.x, coordinate_labels.placement, origin.x) ||
                !scale_coordinate(origin.y, coordinate_labels.placement, origin.y))
                return false;
        }
    }
    if (count < 4) {
        for (const OriginRecord& origin : origins) {
            if (!emit_group_origin(cell, group, target, origin.x, origin.y)) return false;
        }
        return true;
    }
    // Where they are all the storage holds, it may go once they are in a file.
    const bool whole = first == 0 && count == spill_held_;
    return search_group_in_memory(cell, group, target, origins, spill_held_ * sizeof(OriginRecord), [&] {
        if (whole) decltype(spill_origins_)().swap(spill_origins_);
    }, batch);
}

bool CompactTesselBuilder::search_group_in_memory(std::size_t cell, std::size_t group,
                                                  const std::shared_ptr<Component>& target,
                                                  std::span<OriginRecord> origins, uint64_t held_bytes,
                                                  const std::function<void()>& release, LatticeBatch& batch) {
    const LatticeSink sink = group_lattice_sink(cell, group, target, batch);
    const std::size_t count = origins.size();
    // Both passes where the origins lie, with the files' results, unless the runs of one would take
    // more than what the held origins leave of the search's budget, and more than an eighth of
    // the origins' count (which a large group may always take).
    std::size_t max_runs = 0;
    if (search_held_groups) {
        const uint64_t spare = held_bytes < search_memory_budget ? search_memory_budget - held_bytes : 0;
        max_runs = static_cast<std::size_t>(std::max<uint64_t>(count / 8, spare / sizeof(RunFormer::Run)));
    }
    bool column_pass = false;
    bool searched = false;
    std::size_t kept = 0;
    if (!compact_pass_in_memory(origins, false, sink, max_runs, searched, kept, *errors)) return false;
    if (searched) {
        origins = origins.first(kept);
        column_pass = true;
        if (!compact_pass_in_memory(origins, true, sink, max_runs, searched, kept, *errors)) return false;
        if (searched) return emit_group_origins(cell, group, target, origins.first(kept));
    }
    // The pass that stopped goes the files' way from here, its origins written sorted for it.
    TemporaryFile input = make_temporary_file(temp_dir);
    if (!input) {
        errors->error(column_pass ? "unable to create compact leftover file" : "unable to create compact group file");
        return false;
    }
    if (std::fwrite(origins.data(), sizeof(OriginRecord), origins.size(), input.get()) != origins.size()) {
        errors->error("compact group: unable to write temporary origin");
        return false;
    }
    const uint64_t input_count = origins.size();
    release();
    return file_passes(cell, group, target, sink, SortedOriginRuns{std::move(input), {}}, input_count, column_pass,
                       true);
}

bool CompactTesselBuilder::file_passes(std::size_t cell, std::size_t group, const std::shared_ptr<Component>& target,
                                       const LatticeSink& sink, SortedOriginRuns input, uint64_t count,
                                       bool columns_only, bool presorted) {
    TemporaryFile leftovers;
    uint64_t leftover_count = 0;
    const bool passed = input.bounds.empty() ? compact_pass(input.file.get(), count, columns_only, presorted, sink,
                                                            leftovers, leftover_count, *errors, temp_dir)
                                             : compact_pass(input, count, columns_only, sink, leftovers,
                                                            leftover_count, *errors, temp_dir);
    if (!passed) return false;
    input.file.reset();
    if (!columns_only) {
        const TemporaryFile row_leftovers = std::move(leftovers);
        const uint64_t row_leftover_count = leftover_count;
        if (!compact_pass(row_leftovers.get(), row_leftover_count, true, false, sink, leftovers, leftover_count,
                          *errors, temp_dir)) {
            return false;
        }
    }
    return place_file_origins_singly(cell, group, target, leftovers.get(), leftover_count,
                                     "unable to read compact leftovers");
}

bool CompactTesselBuilder::compact_spilled_group(std::size_t cell, std::size_t group, RecordReader<SpillRecord>& sorted,
                                                 uint64_t count, const std::shared_ptr<Component>& target,
                                                 LatticeBatch& batch) {
    const PlacementKey* placement = std::get_if<PlacementKey>(&groups[group].key);
    const auto next_origin = [&](OriginRecord& origin) {
        SpillRecord record;
        if (!read_group_record(sorted, group, group_redirect, record, *errors)) return false;
        origin = OriginRecord{record.x, record.y};
        return !placement || (scale_coordinate(record.x, coordinate_labels.placement, origin.x) &&
                              scale_coordinate(record.y, coordinate_labels.placement, origin.y));
    };
    // A group that fits one sort chunk (nearly every group) is gathered in memory and searched
    // where it lies, in order or not, with no file of its own (or, with too many runs, written
    // sorted for the file passes). The walk thus holds at most one chunk of origins at a time,
    // as the sort of a larger group does.
    if (count < 4 || count <= group_sort_chunk) {
        std::vector<OriginRecord> held(static_cast<std::size_t>(count));
        for (OriginRecord& origin : held) {
            if (!next_origin(origin)) return false;
        }
        if (count < 4) {
            for (const OriginRecord& origin : held) {
                if (!emit_group_origin(cell, group, target, origin.x, origin.y)) return false;
            }
            return true;
        }
        return search_group_in_memory(cell, group, target, held, count * sizeof(OriginRecord),
                                      [&] { std::vector<OriginRecord>().swap(held); }, batch);
    }

    // A larger group goes through files: as it is read while its origins come in the row order,
    // then sorted in chunks as it is read, what came in order before being the first run.
    TemporaryFile group_file = make_temporary_file(temp_dir);
    if (!group_file) {
        errors->error("unable to create compact group file");
        return false;
    }
    bool presorted = true;
    OriginRecord previous;
    RecordWriter<OriginRecord> writer(group_file.get());
    std::optional<OriginRunSorter> sorter;
    for (uint64_t k = 0; k < count; ++k) {
        OriginRecord origin;
        if (!next_origin(origin)) return false;
        if (k > 0 && presorted && (origin.y < previous.y || (origin.y == previous.y && origin.x < previous.x))) {
            presorted = false;
            if (!writer.flush()) {
                errors->error("compact group: unable to write temporary origin");
                return false;
            }
            sorter.emplace(std::move(group_file), k, false, group_sort_chunk, count - k);
        }
        previous = origin;
        if (sorter ? !sorter->put(origin) : !writer.put(origin)) {
            errors->error("compact group: unable to write temporary origin");
            return false;
        }
    }
    const LatticeSink sink = group_lattice_sink(cell, group, target, batch);
    if (sorter) {
        if (!sorter->close()) {
            errors->error("compact group: unable to write temporary origin");
            return false;
        }
        SortedOriginRuns sorted_group = sorter->runs("compact origin sort", *errors, temp_dir);
        sorter.reset();
        if (!sorted_group.file) return false;
        return file_passes(cell, group, target, sink, std::move(sorted_group), count, false, true);
    }
    if (!writer.flush()) {
        errors->error("compact group: unable to write temporary origin");
        return false;
    }
    if (std::fflush(group_file.get()) != 0 || std::fseek(group_file.get(), 0, SEEK_SET) != 0) {
        errors->error("unable to rewind compact group file");
        return false;
    }
    return file_passes(cell, group, target, sink, SortedOriginRuns{std::move(group_file), {}}, count, false, true);
}

}  // namespace tessel::layout
