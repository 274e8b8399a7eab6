// Tiles of the occupancy grid: slot owners with use counts, obstacle counts, proximity and history
// counters, and the reservation index of the batch router.
#include "routing/occupancy_grid.hpp"

#include <algorithm>
#include <limits>

namespace tessel {

namespace {

constexpr int32_t axis_classes = 4;

// Perpendicular steps across the line of each axis class.
constexpr Cell across_step[axis_classes] = {Cell{{0, 1}}, Cell{{1, -1}}, Cell{{1, 0}}, Cell{{1, 1}}};

int32_t slot_index(OccupancySlot slot) { return static_cast<int32_t>(slot); }

// Cells of the box, or 0 for an inverted box or one whose side spans 2^31 cells or more.
int64_t box_cell_count(const CellBox& box) {
    int64_t w = int64_t(box.max[0]) - box.min[0] + 1;
    int64_t h = int64_t(box.max[1]) - box.min[1] + 1;
    if (w <= 0 || h <= 0 || w >= (int64_t(1) << 31) || h >= (int64_t(1) << 31)) return 0;
    return w * h;
}

// cell - n × step, or false when that leaves the int32 cells.
bool offset_cell(const Cell& cell, int32_t n, const Cell& step, Cell& out) {
    for (int axis = 0; axis < 2; ++axis) {
        int64_t v = int64_t(cell[axis]) - int64_t(n) * step[axis];
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
        out[axis] = static_cast<int32_t>(v);
    }
    return true;
}

template <typename F>
void for_each_cell(const CellBox& box, F&& f) {
    for (int64_t y = box.min[1]; y <= box.max[1]; ++y)
        for (int64_t x = box.min[0]; x <= box.max[0]; ++x) f(Cell{{int32_t(x), int32_t(y)}});
}

}  // namespace

Cell tile_key(const Cell& cell) { return {{cell[0] >> 6, cell[1] >> 6}}; }

int32_t local_index(const Cell& cell) { return (cell[1] & (tile_side - 1)) * tile_side + (cell[0] & (tile_side - 1)); }

// --- tile ownership ------------------------------------------------------------------------------

void OccupancyTile::add_owner(int32_t index, int32_t slot, uint64_t w) {
    int32_t k = index * slot_count + slot;
    if (use_count[k] == 0) {
        owner[k] = w;
        use_count[k] = 1;
        slot_mask[index] |= uint8_t(1u << slot);
        return;
    }
    if (!shared[k]) {
        if (owner[k] == w) {
            ++use_count[k];
            return;
        }
        overflow[uint64_t(k)] = {{owner[k], use_count[k]}, {w, 1}};
        shared[k] = 1;
        ++use_count[k];
        slot_mask[index] |= uint8_t(1u << slot);
        return;
    }
    auto& pairs = overflow[uint64_t(k)];
    auto it = std::find_if(pairs.begin(), pairs.end(), [w](const auto& p) { return p.first == w; });
    if (it != pairs.end())
        ++it->second;
    else
        pairs.emplace_back(w, 1);
    ++use_count[k];
    slot_mask[index] |= uint8_t(1u << slot);
}

bool OccupancyTile::remove_owner(int32_t index, int32_t slot, uint64_t w) {
    int32_t k = index * slot_count + slot;
    if (use_count[k] == 0) return false;
    if (!shared[k]) {
        if (owner[k] != w) return false;
        if (use_count[k] == 1) {
            use_count[k] = 0;
            owner[k] = 0;
            slot_mask[index] &= uint8_t(~(1u << slot));
        } else {
            --use_count[k];
        }
        return true;
    }
    auto entry = overflow.find(uint64_t(k));
    if (entry == overflow.end()) return false;
    auto& pairs = entry->second;
    auto it = std::find_if(pairs.begin(), pairs.end(), [w](const auto& p) { return p.first == w; });
    if (it == pairs.end()) return false;
    --use_count[k];
    if (it->second >= 2) {
        --it->second;
        return true;
    }
    pairs.erase(it);
    if (use_count[k] == 0) {
        overflow.erase(entry);
        shared[k] = 0;
        owner[k] = 0;
        slot_mask[index] &= uint8_t(~(1u << slot));
    } else if (pairs.size() == 1) {
        owner[k] = pairs.front().first;
        use_count[k] = pairs.front().second;
        overflow.erase(entry);
        shared[k] = 0;
    }
    return true;
}

// --- tiles ---------------------------------------------------------------------------------------

OccupancyTile& OccupancyGrid::tile(const Cell& key) {
    auto& slot = tiles_[key];
    if (!slot) slot = std::make_unique<OccupancyTile>();
    return *slot;
}

const OccupancyTile* OccupancyGrid::find_tile(const Cell& key) const {
    auto it = tiles_.find(key);
    return it == tiles_.end() ? nullptr : it->second.get();
}

void OccupancyGrid::purge_empty_tiles() {
    std::vector<Cell> empty;
    for (const auto& [key, t] : tiles_)
        if (t->is_empty()) empty.push_back(key);
    for (const Cell& key : empty) tiles_.erase(key);
}

void OccupancyGrid::erase_tile_if_empty(const Cell& key) {
    auto it = tiles_.find(key);
    if (it != tiles_.end() && it->second->is_empty()) tiles_.erase(it);
}

// --- slot uses -----------------------------------------------------------------------------------

void OccupancyGrid::occupy(const Cell& cell, OccupancySlot slot, uint64_t w) {
    OccupancyTile& t = tile(tile_key(cell));
    int32_t i = local_index(cell);
    bool was_free = t.is_free(i);
    t.add_owner(i, slot_index(slot), w);
    if (was_free) {
        ++t.occupied_cells;
        spread_proximity(cell, +1);
    }
}

void OccupancyGrid::release(const Cell& cell, OccupancySlot slot, uint64_t w) {
    Cell key = tile_key(cell);
    auto it = tiles_.find(key);
    if (it == tiles_.end()) return;
    OccupancyTile& t = *it->second;
    int32_t i = local_index(cell);
    if (!t.remove_owner(i, slot_index(slot), w) || !t.is_free(i)) return;
    if (t.occupied_cells > 0) --t.occupied_cells;
    spread_proximity(cell, -1);
    erase_tile_if_empty(key);
}

int64_t OccupancyGrid::occupy_cells(const std::vector<Cell>& cells, uint64_t w) {
    for (const Cell& c : cells) {
        occupy(c, OccupancySlot::general, w);
        update_reservation(c, OccupancySlot::general, w, true);
    }
    return static_cast<int64_t>(cells.size());
}

int64_t OccupancyGrid::release_cells(const std::vector<Cell>& cells, uint64_t w) {
    for (const Cell& c : cells) {
        release(c, OccupancySlot::general, w);
        update_reservation(c, OccupancySlot::general, w, false);
    }
    return static_cast<int64_t>(cells.size());
}

void OccupancyGrid::update_reservation(const Cell& cell, OccupancySlot slot, uint64_t w, bool add) {
    std::pair<uint64_t, uint8_t> inner{w, static_cast<uint8_t>(slot)};
    if (add) {
        ++reservations_[cell][inner];
        return;
    }
    auto entry = reservations_.find(cell);
    if (entry == reservations_.end()) return;
    auto use = entry->second.find(inner);
    if (use == entry->second.end()) return;
    if (use->second < 2)
        entry->second.erase(use);
    else
        --use->second;
    if (entry->second.empty()) reservations_.erase(entry);
}

// --- obstacles -----------------------------------------------------------------------------------

int64_t OccupancyGrid::add_obstacle_box(const CellBox& box) {
    int64_t count = box_cell_count(box);
    if (count == 0) return 0;
    std::vector<Cell> added;
    for_each_cell(box, [&](const Cell& c) { raise_obstacle(c, added); });
    for (const Cell& c : added) spread_proximity(c, +1);
    return count;
}

void OccupancyGrid::raise_obstacle(const Cell& c, std::vector<Cell>& added) {
    OccupancyTile& t = tile(tile_key(c));
    int32_t i = local_index(c);
    if (t.is_free(i)) {
        t.obstacle_count[i] = 1;
        ++t.occupied_cells;
        added.push_back(c);
    } else if (t.obstacle_count[i] < counter_limit) {
        ++t.obstacle_count[i];
    }
}

int64_t OccupancyGrid::lower_obstacle_box(const CellBox& box, bool to_zero) {
    int64_t count = box_cell_count(box);
    if (count == 0) return 0;
    std::vector<Cell> freed;
    for_each_cell(box, [&](const Cell& c) {
        auto it = tiles_.find(tile_key(c));
        if (it == tiles_.end()) return;
        OccupancyTile& t = *it->second;
        int32_t i = local_index(c);
        if (t.obstacle_count[i] == 0) return;
        t.obstacle_count[i] = to_zero ? 0 : t.obstacle_count[i] - 1;
        if (t.obstacle_count[i] == 0 && t.slot_mask[i] == 0) {
            if (t.occupied_cells > 0) --t.occupied_cells;
            freed.push_back(c);
        }
    });
    for (const Cell& c : freed) spread_proximity(c, -1);
    purge_empty_tiles();
    return count;
}

int64_t OccupancyGrid::remove_obstacle_box(const CellBox& box) { return lower_obstacle_box(box, false); }

int64_t OccupancyGrid::clear_obstacle_box(const CellBox& box) { return lower_obstacle_box(box, true); }

void OccupancyGrid::add_obstacle_cells(const CellBox& box, const std::vector<bool>& bits) {
    if (box_cell_count(box) == 0) return;
    std::vector<Cell> added;
    int64_t bit = 0;
    for_each_cell(box, [&](const Cell& c) {
        int64_t b = bit++;
        if (b >= static_cast<int64_t>(bits.size()) || !bits[static_cast<std::size_t>(b)]) return;
        raise_obstacle(c, added);
    });
    for (const Cell& c : added) spread_proximity(c, +1);
}

void OccupancyGrid::add_history(const Cell& cell, int32_t orientation, uint16_t amount) {
    int32_t o = orientation / 45;
    if (amount == 0 || o < 0 || o > 7) return;
    OccupancyTile& t = tile(tile_key(cell));
    uint16_t& h = t.history[local_index(cell) * 8 + o];
    if (h == 0) {
        ++t.history_entries;
        h = amount;
    } else {
        h = static_cast<uint16_t>(std::min<uint32_t>(uint32_t(h) + amount, counter_limit));
    }
}

// --- proximity -----------------------------------------------------------------------------------

void OccupancyGrid::set_proximity_radii(int32_t r1, int32_t r2) {
    r1 = std::max(r1, 0);
    r2 = std::max(r2, 0);
    if (r1 == r1_ && r2 == r2_) return;
    std::vector<Cell> occupied;
    for (auto& [key, t] : tiles_) {
        t->proximity.clear();
        t->crossing_proximity.clear();
        t->proximity_entries = 0;
        for (int32_t i = 0; i < tile_cells; ++i)
            if (!t->is_free(i))
                occupied.push_back(Cell{{key[0] * tile_side + i % tile_side, key[1] * tile_side + i / tile_side}});
    }
    r1_ = r1;
    r2_ = r2;
    for (const Cell& c : occupied) spread_proximity(c, +1);
    purge_empty_tiles();
}

void OccupancyGrid::spread_proximity(const Cell& cell, int32_t delta) {
    Cell other{};
    if (r1_ > 0) {
        for (int32_t c = 0; c < axis_classes; ++c)
            for (int32_t n = -r1_; n <= r1_; ++n)
                if (n != 0 && offset_cell(cell, n, across_step[c], other)) adjust_proximity(other, c, false, delta);
    }
    if (r2_ > 0) {
        for (int32_t c : {0, 2})
            for (int32_t n = -r2_; n <= r2_; ++n)
                if (n != 0 && offset_cell(cell, n, across_step[c], other)) adjust_proximity(other, c, true, delta);
    }
}

void OccupancyGrid::adjust_proximity(const Cell& cell, int32_t axis, bool crossing, int32_t delta) {
    if (delta == 0 || axis < 0 || axis >= axis_classes) return;
    Cell key = tile_key(cell);
    std::size_t entry = std::size_t(local_index(cell)) * axis_classes + std::size_t(axis);
    if (delta > 0) {
        OccupancyTile& t = tile(key);
        std::vector<uint32_t>& counters = crossing ? t.crossing_proximity : t.proximity;
        if (counters.empty()) counters.assign(std::size_t(tile_cells) * axis_classes, 0);
        if (counters[entry] == 0) ++t.proximity_entries;
        ++counters[entry];
        return;
    }
    auto it = tiles_.find(key);
    if (it == tiles_.end()) return;
    OccupancyTile& t = *it->second;
    std::vector<uint32_t>& counters = crossing ? t.crossing_proximity : t.proximity;
    if (counters.empty() || counters[entry] == 0) return;
    if (--counters[entry] == 0 && t.proximity_entries > 0) --t.proximity_entries;
    if (t.is_empty()) tiles_.erase(it);
}

// --- queries -------------------------------------------------------------------------------------

CellState OccupancyGrid::cell_state(const Cell& cell) const {
    const OccupancyTile* t = find_tile(tile_key(cell));
    if (!t) return {};
    int32_t i = local_index(cell);
    return {t->obstacle_count[i] != 0, t->slot_mask[i]};
}

CellState OccupancyGrid::cell_state_cached(const Cell& cell, TileCache& cache) {
    Cell key = tile_key(cell);
    // Compared by component: the array comparison became a library memcmp call per cell checked.
    if (!cache.valid || cache.key[0] != key[0] || cache.key[1] != key[1]) {
        auto it = tiles_.find(key);
        cache.key = key;
        cache.tile = it == tiles_.end() ? nullptr : it->second.get();
        cache.valid = true;
    }
    if (!cache.tile) return {};
    int32_t i = local_index(cell);
    return {cache.tile->obstacle_count[i] != 0, cache.tile->slot_mask[i]};
}

uint32_t OccupancyGrid::proximity_count(const Cell& cell, int32_t axis) const {
    if (r1_ <= 0 || axis < 0 || axis >= axis_classes) return 0;
    const OccupancyTile* t = find_tile(tile_key(cell));
    if (!t || t->proximity.empty()) return 0;
    return t->proximity[std::size_t(local_index(cell)) * axis_classes + std::size_t(axis)];
}

uint32_t OccupancyGrid::crossing_proximity_count(const Cell& cell, int32_t axis) const {
    if (r2_ <= 0 || axis < 0 || axis >= axis_classes) return 0;
    const OccupancyTile* t = find_tile(tile_key(cell));
    if (!t || t->crossing_proximity.empty()) return 0;
    return t->crossing_proximity[std::size_t(local_index(cell)) * axis_classes + std::size_t(axis)];
}

uint64_t OccupancyGrid::owner_count(const Cell& cell, OccupancySlot slot, uint64_t w) const {
    const OccupancyTile* t = find_tile(tile_key(cell));
    if (!t) return 0;
    int32_t k = local_index(cell) * slot_count + slot_index(slot);
    if (t->use_count[k] == 0) return 0;
    if (t->shared[k]) {
        auto entry = t->overflow.find(uint64_t(k));
        if (entry == t->overflow.end()) return 0;
        for (const auto& [owner, count] : entry->second)
            if (owner == w) return count;
        return 0;
    }
    return t->owner[k] == w ? t->use_count[k] : 0;
}

uint64_t OccupancyGrid::reserved_count(const Cell& cell, OccupancySlot slot, uint64_t w) const {
    auto entry = reservations_.find(cell);
    if (entry == reservations_.end()) return 0;
    auto use = entry->second.find({w, static_cast<uint8_t>(slot)});
    return use == entry->second.end() ? 0 : use->second;
}

double OccupancyGrid::weighted_history(const Cell& cell, int32_t orientation, double weight) const {
    int32_t o = orientation / 45;
    if (weight == 0 || o < 0 || o > 7) return 0;
    const OccupancyTile* t = find_tile(tile_key(cell));
    if (!t) return 0;
    // Without entries every counter of the tile is zero; the product is the same and the tile's
    // large counter array, a cache miss for most cells, is not read.
    if (t->history_entries == 0) return weight * 0.0;
    return weight * t->history[local_index(cell) * 8 + o];
}

void OccupancyGrid::collect_owners(const Cell& cell, OccupancySlot slot, OwnerSet& owners) const {
    const OccupancyTile* t = find_tile(tile_key(cell));
    if (!t) return;
    int32_t k = local_index(cell) * slot_count + slot_index(slot);
    if (t->use_count[k] == 0) return;
    if (!t->shared[k]) {
        owners.insert(t->owner[k]);
        return;
    }
    auto entry = t->overflow.find(uint64_t(k));
    if (entry == t->overflow.end()) return;
    for (const auto& pair : entry->second) owners.insert(pair.first);
}

void OccupancyGrid::collect_slot_owners(OwnerSet& owners, const Cell& cell, uint8_t mask) const {
    for (OccupancySlot slot : {OccupancySlot::horizontal, OccupancySlot::vertical, OccupancySlot::rising,
                               OccupancySlot::falling, OccupancySlot::general})
        if (mask & (1u << slot_index(slot))) collect_owners(cell, slot, owners);
}

void OccupancyGrid::collect_cell_owners(const Cell& cell, OwnerSet& owners) const {
    for (int32_t slot = 0; slot < slot_count; ++slot) collect_owners(cell, static_cast<OccupancySlot>(slot), owners);
}

bool OccupancyGrid::check_cell(const Cell& cell, uint8_t expected, bool strict, OwnerSet& conflicts,
                               OwnerSet& others, TileCache& cache) {
    CellState state = cell_state_cached(cell, cache);
    if (state.obstacle) {
        collect_slot_owners(conflicts, cell, state.slot_mask);
        return false;
    }
    if (state.slot_mask == expected) return true;
    collect_slot_owners(others, cell, state.slot_mask);
    if (!strict) return true;
    conflicts.insert(others.begin(), others.end());
    return false;
}

CellBox OccupancyGrid::occupied_bounds() const {
    CellBox box{{{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}},
                {{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()}}};
    for (const auto& [key, t] : tiles_) {
        if (t->occupied_cells == 0) continue;
        for (int axis = 0; axis < 2; ++axis) {
            box.min[axis] = std::min(box.min[axis], key[axis] * tile_side);
            box.max[axis] = std::max(box.max[axis], key[axis] * tile_side + tile_side - 1);
        }
    }
    return box;
}

}  // namespace tessel
