// The layout builder's compaction once its origins have spilled: the spill file is sorted by group
// and each group is searched through files of its own.
#include <cstdio>
#include <limits>
#include <vector>

#include "core/populate_pages.hpp"
#include "layout/component.hpp"
#include "layout_io/compact_spill.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

constexpr std::size_t no_cell = std::numeric_limits<std::size_t>::max();

// The next record of the sorted spill file, which must belong to canonical group `group`.
bool read_group_record(RecordReader<SpillRecord>& sorted, std::size_t group, const std::vector<uint64_t>& redirect,
                       SpillRecord& record, ErrorHandler& errors) {
    if (sorted.next(record)) {
        const uint64_t canonical = record.group < redirect.size() ? redirect[record.group] : record.group;
        if (canonical == group) return true;
    }
    errors.error("invalid compact spill group ordering");
    return false;
}

}  // namespace

bool CompactTesselBuilder::finish_spilled_compaction(const std::unordered_set<std::size_t>& selected) {
    if (!flush_spill()) return false;
    TemporaryFile sorted;
    if (spill_grouped()) {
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
    }

    // Groups come in index order, so a cell's groups (made while its events arrived) are consecutive
    // and cells are finished by ascending index, as in memory.
    std::size_t current = no_cell;
    LatticeBatch batch;
    RecordReader<SpillRecord> reader(sorted.get());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const uint64_t count = g < group_origin_counts.size() ? group_origin_counts[g] : 0;
        const std::size_t cell = owner[g];
        bool active = cell != no_cell && selected.count(cell) > 0;
        std::shared_ptr<Component> target;
        if (active) {
            if (const auto* placement = std::get_if<PlacementKey>(&groups[g].key)) {
                target = referenced_component(placement->cell_name, selected);
                active = target != nullptr;
            }
        }
        if (!active) {
            SpillRecord record;
            for (uint64_t k = 0; k < count; ++k) {
                if (!read_group_record(reader, g, group_redirect, record, *errors)) return false;
            }
            continue;
        }
        if (cell != current) {
            if (current != no_cell && !flush_lattice_batch(current, batch)) return false;
            current = cell;
        }
        if (!compact_spilled_group(cell, g, reader, count, target, batch)) return false;
    }
    // The counts must account for every record: one more would be an origin no group claims.
    SpillRecord extra;
    if (reader.next(extra)) {
        errors->error("invalid compact spill group ordering");
        return false;
    }
    sorted.reset();
    return current == no_cell || flush_lattice_batch(current, batch);
}

bool CompactTesselBuilder::spill_grouped() const {
    if (!spill_in_group_order_) return false;
    uint64_t previous = 0;
    for (std::size_t k = 0; k < spill_groups_.size(); ++k) {
        const uint64_t group = spill_groups_[k];
        const uint64_t canonical = group < group_redirect.size() ? group_redirect[group] : group;
        if (k > 0 && canonical < previous) return false;
        previous = canonical;
    }
    return true;
}

bool CompactTesselBuilder::compact_spilled_group(std::size_t cell, std::size_t group, RecordReader<SpillRecord>& sorted,
                                                 uint64_t count, const std::shared_ptr<Component>& target,
                                                 LatticeBatch& batch) {
    const PlacementKey* placement = std::get_if<PlacementKey>(&groups[group].key);
    TemporaryFile group_file = make_temporary_file(temp_dir);
    if (!group_file) {
        errors->error("unable to create compact group file");
        return false;
    }
    bool presorted = true;
    OriginRecord previous;
    RecordWriter<OriginRecord> writer(group_file.get());
    // Once the origins leave the row order, those of a group that fits one sort chunk are gathered
    // here instead and searched where they lie (or, with too many runs, written back sorted for the
    // file passes): no unsorted copy is written and read back by a sort. A group in order, or one
    // too small for a pass, is never held in memory.
    const bool sort_here = count >= 4 && count <= origin_sort_chunk;
    std::vector<OriginRecord> held;
    const auto gather = [&](uint64_t written) {
        if (!writer.flush() || std::fflush(group_file.get()) != 0 || std::fseek(group_file.get(), 0, SEEK_SET) != 0)
            return false;
        held.reserve(static_cast<std::size_t>(count));
        populate_pages(held.data(), static_cast<std::size_t>(count) * sizeof(OriginRecord));
        held.resize(static_cast<std::size_t>(written));
        return written == 0 ||
               std::fread(held.data(), sizeof(OriginRecord), held.size(), group_file.get()) == held.size();
    };
    for (uint64_t k = 0; k < count; ++k) {
        SpillRecord record;
        if (!read_group_record(sorted, group, group_redirect, record, *errors)) return false;
        OriginRecord origin{record.x, record.y};
        if (placement && (!scale_coordinate(record.x, coordinate_labels.placement, origin.x) ||
                          !scale_coordinate(record.y, coordinate_labels.placement, origin.y))) {
            return false;
        }
        if (k > 0 && presorted && (origin.y < previous.y || (origin.y == previous.y && origin.x < previous.x))) {
            presorted = false;
            if (sort_here && !gather(k)) {
                errors->error("compact group: unable to write temporary origin");
                return false;
            }
        }
        previous = origin;
        if (!presorted && sort_here) {
            held.push_back(origin);
        } else if (!writer.put(origin)) {
            errors->error("compact group: unable to write temporary origin");
            return false;
        }
    }
    const LatticeSink sink = [&](const Lattice& lattice) {
        if (!placement) return add_lattice_to_batch(cell, group, lattice, batch);
        add_reference_from_group(cell, *placement, target, lattice.origin[0], lattice.origin[1], lattice.columns,
                                 lattice.rows, lattice.spacing[0], lattice.spacing[1]);
        return true;
    };
    const auto place_singly = [&](std::FILE* file, uint64_t origins, const char* message) {
        RecordReader<OriginRecord> reader(file, origins);
        for (uint64_t k = 0; k < origins; ++k) {
            OriginRecord origin;
            if (!reader.next(origin)) {
                errors->error(message);
                return false;
            }
            if (!emit_group_origin(cell, group, target, origin.x, origin.y)) return false;
        }
        return true;
    };
    const auto write_held = [&](std::FILE* file) {
        if (std::fseek(file, 0, SEEK_SET) != 0 ||
            std::fwrite(held.data(), sizeof(OriginRecord), held.size(), file) != held.size()) {
            errors->error("compact group: unable to write temporary origin");
            return false;
        }
        return true;
    };
    if (!presorted && sort_here) {
        // The whole group is held: both passes run where it lies, with the files' results, unless
        // its runs would hold more than a small part of its size.
        const std::size_t max_runs = search_held_groups ? held.size() / 8 : 0;
        bool searched = false;
        if (!compact_pass_in_memory(held, false, sink, max_runs, searched, *errors)) return false;
        if (searched) {
            if (!compact_pass_in_memory(held, true, sink, max_runs, searched, *errors)) return false;
            if (searched) {
                for (const OriginRecord& origin : held) {
                    if (!emit_group_origin(cell, group, target, origin.x, origin.y)) return false;
                }
                return true;
            }
            // The row leftovers, sorted for the column pass, go the files' way from here.
            TemporaryFile row_leftovers = make_temporary_file(temp_dir);
            if (!row_leftovers) {
                errors->error("unable to create compact leftover file");
                return false;
            }
            if (!write_held(row_leftovers.get())) return false;
            const uint64_t row_leftover_count = held.size();
            std::vector<OriginRecord>().swap(held);
            TemporaryFile leftovers;
            uint64_t leftover_count = 0;
            if (!compact_pass(row_leftovers.get(), row_leftover_count, true, true, sink, leftovers, leftover_count,
                              *errors, temp_dir)) {
                return false;
            }
            row_leftovers.reset();
            return place_singly(leftovers.get(), leftover_count, "unable to read compact leftovers");
        }
        // Sorted by rows: the group file holds them so for the row pass.
        if (!write_held(group_file.get())) return false;
        std::vector<OriginRecord>().swap(held);
        presorted = true;
    }
    if (!writer.flush()) {
        errors->error("compact group: unable to write temporary origin");
        return false;
    }
    if (std::fflush(group_file.get()) != 0 || std::fseek(group_file.get(), 0, SEEK_SET) != 0) {
        errors->error("unable to rewind compact group file");
        return false;
    }
    if (count < 4) return place_singly(group_file.get(), count, "unable to read compact group");

    TemporaryFile row_leftovers;
    uint64_t row_leftover_count = 0;
    if (!compact_pass(group_file.get(), count, false, presorted, sink, row_leftovers, row_leftover_count, *errors,
                      temp_dir)) {
        return false;
    }
    group_file.reset();
    TemporaryFile leftovers;
    uint64_t leftover_count = 0;
    if (!compact_pass(row_leftovers.get(), row_leftover_count, true, false, sink, leftovers, leftover_count, *errors,
                      temp_dir)) {
        return false;
    }
    row_leftovers.reset();
    return place_singly(leftovers.get(), leftover_count, "unable to read compact leftovers");
}

}  // namespace tessel::layout
