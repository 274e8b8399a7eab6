// The layout builder's compaction in memory: origins kept within the budget, then the lattice
// search over each group of the selected cells.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/populate_pages.hpp"
#include "layout/component.hpp"
#include "layout_io/compact_spill.hpp"
#include "layout_io/layout_builder.hpp"
#include "layout_io/layout_streams.hpp"

namespace tessel::layout {

bool CompactTesselBuilder::start_spill() {
    // The file is made even while the records stay in memory: a load spills, or fails to, where and
    // when it always has, and the records have their place to go should they leave memory.
    spill_file = open_temporary_file(temp_dir);
    if (!spill_file) {
        errors->error("Unable to create compact-layout spill file: " + system_error_text());
        return false;
    }
    // Set aside, not written: the storage's pages become resident only as the origins arrive. Its
    // size in records is the budget from here on.
    constexpr uint64_t largest_held_spill = uint64_t(1) << 30;
    const uint64_t held_records = std::min(spill_memory_budget, largest_held_spill) / sizeof(OriginRecord);
    spill_in_memory_ = held_records > 0;
    if (spill_in_memory_) spill_origins_.resize(static_cast<std::size_t>(held_records));
    // Everything held so far goes first, groups in index order, each in arrival order. Held in memory
    // again, a group's origins are given back a block at a time as they are copied: the budget's
    // worth of them is not held twice.
    constexpr std::size_t block = (std::size_t(64) << 10) / sizeof(Vector2i);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<Vector2i>& origins = groups[g].origins;
        for (std::size_t i = 0; i < origins.size(); ++i) {
            if (!spill_origin(g, origins[i][0], origins[i][1])) return false;
            if (spill_in_memory_ && (i + 1) % block == 0) release_pages(&origins[i + 1 - block], block * sizeof(Vector2i));
        }
        std::vector<Vector2i>().swap(origins);
    }
    memory_origin_bytes = 0;
    return true;
}

bool CompactTesselBuilder::spill_origin(uint64_t group, int64_t x, int64_t y) {
    if (spill_in_group_order_ && !spill_groups_.empty() && group < spill_groups_.back()) {
        // A group comes back: the held records leave memory while their groups are still known.
        if (spill_in_memory_ && !spill_held_to_file()) return false;
        spill_in_group_order_ = false;
        std::vector<uint64_t>().swap(spill_groups_);
    }
    if (spill_in_group_order_ && (spill_groups_.empty() || group > spill_groups_.back())) {
        spill_groups_.push_back(group);
        if (spill_in_memory_) spill_group_sizes_.push_back(0);
    }
    ++spilled_count;
    if (spill_in_memory_) {
        // The budget counts the records the origins widen into.
        const std::size_t room = spill_groups_.size() == 1 ? spill_origins_.size() : spill_origins_.size() / 2;
        if (spill_held_ == 0) spill_base_ = Vector2i{{x, y}};
        int64_t dx = 0;
        int64_t dy = 0;
        const bool near = !__builtin_sub_overflow(x, spill_base_[0], &dx) &&
                          !__builtin_sub_overflow(y, spill_base_[1], &dy) && dx == int32_t(dx) && dy == int32_t(dy);
        if (near && spill_held_ < room) {
            unsigned char* const bytes = reinterpret_cast<unsigned char*>(spill_origins_.data());
            const std::size_t at = spill_held_ * 8;
            if (at == spill_resident_) {
                constexpr std::size_t slice = std::size_t(64) << 10;
                spill_resident_ = std::min(at + slice, spill_origins_.size() * sizeof(OriginRecord));
                populate_pages(bytes + at, spill_resident_ - at);
            }
            const int32_t offsets[2] = {int32_t(dx), int32_t(dy)};
            std::memcpy(bytes + at, offsets, sizeof offsets);
            ++spill_held_;
            ++spill_group_sizes_.back();
            return true;
        }
        if (!spill_held_to_file()) return false;
    }
    return buffer_spill_record(group, x, y);
}

bool CompactTesselBuilder::buffer_spill_record(uint64_t group, int64_t x, int64_t y) {
    if (spill_buffer_.capacity() == 0) spill_buffer_.reserve(record_block);
    spill_buffer_.push_back(SpillRecord{group, x, y});
    return spill_buffer_.size() < record_block || flush_spill();
}

OriginRecord CompactTesselBuilder::held_spill_origin(std::size_t k) const {
    int32_t offsets[2];
    std::memcpy(offsets, reinterpret_cast<const unsigned char*>(spill_origins_.data()) + 8 * k, sizeof offsets);
    return OriginRecord{spill_base_[0] + offsets[0], spill_base_[1] + offsets[1]};
}

void CompactTesselBuilder::widen_held_spill() {
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(spill_origins_.data());
    for (std::size_t k = spill_held_; k-- > 0;) {
        const OriginRecord origin = held_spill_origin(k);
        std::memcpy(bytes + k * sizeof(OriginRecord), &origin, sizeof origin);
    }
}

bool CompactTesselBuilder::spill_held_to_file() {
    spill_in_memory_ = false;
    std::vector<uint64_t> sizes;
    sizes.swap(spill_group_sizes_);
    std::size_t next = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        for (uint64_t r = 0; r < sizes[k]; ++r, ++next) {
            const OriginRecord origin = held_spill_origin(next);
            if (!buffer_spill_record(spill_groups_[k], origin.x, origin.y)) return false;
        }
    }
    decltype(spill_origins_)().swap(spill_origins_);
    spill_held_ = 0;
    spill_resident_ = 0;
    return true;
}

bool CompactTesselBuilder::flush_spill() {
    const std::size_t n = spill_buffer_.size();
    const bool written = n == 0 || std::fwrite(spill_buffer_.data(), sizeof(SpillRecord), n, spill_file) == n;
    spill_buffer_.clear();
    if (!written) errors->error("Unable to write compact-layout spill file");
    return written;
}

bool CompactTesselBuilder::add_compact_origin(std::size_t group, int64_t x, int64_t y) {
    if (group >= groups.size() || group >= group_origin_counts.size()) {
        errors->error("invalid compact origin group");
        return false;
    }
    ++group_origin_counts[group];
    constexpr uint64_t origin_bytes = sizeof(Vector2i);
    if (!spill_file && memory_origin_bytes <= origin_memory_budget &&
        origin_memory_budget - memory_origin_bytes >= origin_bytes) {
        groups[group].origins.push_back(Vector2i{{x, y}});
        memory_origin_bytes += origin_bytes;
        return true;
    }
    if (!spill_file && !start_spill()) return false;
    return spill_origin(group, x, y);
}

bool CompactTesselBuilder::finish_compaction(const std::unordered_set<std::size_t>& selected) {
    // The keys of polygon runs are not needed any more, and would add to the peak of the sort.
    std::vector<CompactRunKey>().swap(compact_run_keys_);
    std::vector<std::vector<Vector2i>>().swap(compact_run_vertices_);
    // Nor are the group lookups: no event comes any more.
    for (BuilderCell& cell : cells) {
        cell.plain_groups.clear();
        std::map<std::string, std::size_t>().swap(cell.group_keys);
    }
    if (spill_file) return finish_spilled_compaction(selected);
    std::vector<std::size_t> order(selected.begin(), selected.end());
    std::sort(order.begin(), order.end());
    for (const std::size_t cell : order) {
        if (cell >= cells.size()) continue;
        LatticeBatch batch;
        std::vector<SingleOrigin> singles;
        for (const std::size_t group : cells[cell].group_list) {
            if (group < groups.size() && groups[group].origins.size() == 1 &&
                std::holds_alternative<GeometryKey>(groups[group].key)) {
                // A shape that nothing repeats: made with its neighbours of the same kind.
                const Vector2i origin = groups[group].origins.front();
                std::vector<Vector2i>().swap(groups[group].origins);
                singles.push_back(SingleOrigin{group, origin[0], origin[1]});
                continue;
            }
            if (!emit_single_origins(cell, singles) || !compact_group_in_memory(cell, group, selected, batch))
                return false;
        }
        if (!emit_single_origins(cell, singles) || !flush_lattice_batch(cell, batch)) return false;
    }
    return true;
}

bool CompactTesselBuilder::compact_group_in_memory(std::size_t cell, std::size_t group,
                                                   const std::unordered_set<std::size_t>& selected,
                                                   LatticeBatch& batch) {
    if (group >= groups.size() || groups[group].key.valueless_by_exception()) {
        errors->error("invalid compact origin group");
        return false;
    }
    std::vector<Vector2i> origins;
    origins.swap(groups[group].origins);
    const PlacementKey* placement = std::get_if<PlacementKey>(&groups[group].key);
    std::shared_ptr<Component> target;
    if (placement) {
        target = referenced_component(placement->cell_name, selected, origins.size());
        if (!target) return true;
        for (Vector2i& origin : origins) {
            if (!scale_coordinate(origin[0], coordinate_labels.placement, origin[0]) ||
                !scale_coordinate(origin[1], coordinate_labels.placement, origin[1])) {
                return false;
            }
        }
    }

    std::vector<bool> covered(origins.size(), false);
    std::vector<Lattice> lattices;
    if (origins.size() >= 4) {
        find_row_lattices(origins, covered, lattices);
        find_column_lattices(origins, covered, lattices);
    }
    for (const Lattice& lattice : lattices) {
        if (placement) {
            add_reference_from_group(cell, *placement, target, lattice.origin[0], lattice.origin[1], lattice.columns,
                                     lattice.rows, lattice.spacing[0], lattice.spacing[1]);
        } else if (!add_lattice_to_batch(cell, group, lattice, batch)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < origins.size(); ++i) {
        if (!covered[i] && !emit_group_origin(cell, group, target, origins[i][0], origins[i][1])) return false;
    }
    return true;
}

}  // namespace tessel::layout
