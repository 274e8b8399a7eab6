// The router's sparse picture of the layout area: per cell obstacles, the nets using each of five
// occupancy slots, proximity and history counters, kept in 64 × 64-cell tiles that exist only
// while they hold something.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/hash_combine.hpp"
#include "routing/routing_grid.hpp"

namespace tessel {

// The four straight slots carry the axis class of their line; mask bit of slot s is 1 << s.
enum class OccupancySlot : uint8_t { horizontal = 0, rising = 1, vertical = 2, falling = 3, general = 4 };

inline constexpr int32_t tile_side = 64;
inline constexpr int32_t tile_cells = tile_side * tile_side;
inline constexpr int32_t slot_count = 5;
inline constexpr uint16_t counter_limit = 65535;
// The largest proximity radius the router takes. Every occupied cell spreads its proximity over 2r
// cells along each of the four axis classes, and each tile those reach is made in full (about
// 480 KiB with its proximity counters), so memory and time grow with r times the occupied cells,
// however little the layout holds. Up to one tile side a cell reaches no further than the eight
// tiles around its own: the counters then hold at most nine times the tiles the layout itself
// occupies, and a cell costs at most 8 × 64 counter updates.
inline constexpr int32_t max_proximity_radius = tile_side;

using OwnerSet = std::unordered_set<uint64_t>;

struct TileKeyHash {
    std::size_t operator()(const Cell& key) const {
        uint64_t seed = static_cast<uint64_t>(int64_t(key[0]));
        hash_combine(seed, static_cast<uint64_t>(int64_t(key[1])));
        return static_cast<std::size_t>(seed);
    }
};

// By component: the array comparison is a library memcmp call on every tile lookup.
struct TileKeyEqual {
    bool operator()(const Cell& a, const Cell& b) const { return a[0] == b[0] && a[1] == b[1]; }
};

// About 420 KB of fixed arrays: tiles are held by pointer so the map can rehash cheaply.
struct OccupancyTile {
    uint8_t slot_mask[tile_cells]{};
    uint16_t obstacle_count[tile_cells]{};
    uint16_t history[tile_cells * 8]{};
    // Empty, or tile_cells × 4 entries at i × 4 + axis class, allocated on the first increment.
    std::vector<uint32_t> proximity;
    std::vector<uint32_t> crossing_proximity;  // only classes 0 and 2 are kept
    uint64_t owner[tile_cells * slot_count]{};  // the single owner of an unshared slot
    uint64_t use_count[tile_cells * slot_count]{};
    uint8_t shared[tile_cells * slot_count]{};
    // Per-owner counts of shared slots, in order of first use.
    std::unordered_map<uint64_t, std::vector<std::pair<uint64_t, uint64_t>>> overflow;
    uint64_t occupied_cells = 0;
    uint64_t history_entries = 0;
    uint64_t proximity_entries = 0;

    void add_owner(int32_t index, int32_t slot, uint64_t owner);
    // False when the owner does not use the slot (nothing changes then).
    bool remove_owner(int32_t index, int32_t slot, uint64_t owner);
    bool is_empty() const { return occupied_cells == 0 && history_entries == 0 && proximity_entries == 0; }
    bool is_free(int32_t index) const { return obstacle_count[index] == 0 && slot_mask[index] == 0; }
};

// Lookup cache for consecutive queries within one tile; valid only while no tile is created or
// removed.
struct TileCache {
    Cell key{};
    OccupancyTile* tile = nullptr;
    bool valid = false;
};

struct CellState {
    bool obstacle = false;
    uint8_t slot_mask = 0;
    friend bool operator==(const CellState&, const CellState&) = default;
};

// Tile key of a cell: (floor(x / 64), floor(y / 64)); local index (y mod 64) × 64 + (x mod 64).
Cell tile_key(const Cell& cell);
int32_t local_index(const Cell& cell);

class OccupancyGrid {
public:
    OccupancyGrid() = default;
    OccupancyGrid(OccupancyGrid&&) noexcept = default;
    OccupancyGrid& operator=(OccupancyGrid&&) noexcept = default;

    OccupancyTile& tile(const Cell& key);
    const OccupancyTile* find_tile(const Cell& key) const;

    void occupy(const Cell& cell, OccupancySlot slot, uint64_t owner);
    void release(const Cell& cell, OccupancySlot slot, uint64_t owner);
    // Each cell in the general slot, with its reservation; return the number of cells.
    int64_t occupy_cells(const std::vector<Cell>& cells, uint64_t owner);
    int64_t release_cells(const std::vector<Cell>& cells, uint64_t owner);
    void update_reservation(const Cell& cell, OccupancySlot slot, uint64_t owner, bool add);

    // Each returns the number of cells of the box: 0 when it is inverted or a side spans 2^31
    // cells or more (such a box changes nothing).
    int64_t add_obstacle_box(const CellBox& box);
    int64_t remove_obstacle_box(const CellBox& box);
    int64_t clear_obstacle_box(const CellBox& box);
    // `bits` is a bitmap over the box as the rasteriser makes it; a bitmap of another size is
    // taken as far as it reaches.
    void add_obstacle_cells(const CellBox& box, const std::vector<bool>& bits);
    void add_history(const Cell& cell, int32_t orientation, uint16_t amount);

    void set_proximity_radii(int32_t r1, int32_t r2);
    int32_t proximity_radius() const { return r1_; }
    int32_t crossing_proximity_radius() const { return r2_; }
    void spread_proximity(const Cell& cell, int32_t delta);
    void adjust_proximity(const Cell& cell, int32_t axis, bool crossing, int32_t delta);

    CellState cell_state(const Cell& cell) const;
    CellState cell_state_cached(const Cell& cell, TileCache& cache);
    uint32_t proximity_count(const Cell& cell, int32_t axis) const;
    uint32_t crossing_proximity_count(const Cell& cell, int32_t axis) const;
    uint64_t owner_count(const Cell& cell, OccupancySlot slot, uint64_t owner) const;
    uint64_t reserved_count(const Cell& cell, OccupancySlot slot, uint64_t owner) const;
    double weighted_history(const Cell& cell, int32_t orientation, double weight) const;
    void collect_owners(const Cell& cell, OccupancySlot slot, OwnerSet& owners) const;
    // Slots in the order horizontal, vertical, rising, falling, general, those in `mask` only.
    void collect_slot_owners(OwnerSet& owners, const Cell& cell, uint8_t mask) const;
    // False on an obstacle (owners of the cell into `conflicts`); true when the mask is the
    // expected one; otherwise the owners go to `others`, and a strict check moves all of `others`
    // into `conflicts` and fails.
    bool check_cell(const Cell& cell, uint8_t expected, bool strict, OwnerSet& conflicts, OwnerSet& others,
                    TileCache& cache);
    // Owners of every slot of the cell, slots 0 to 4 in order; nothing where no tile is.
    void collect_cell_owners(const Cell& cell, OwnerSet& owners) const;
    // Full extent of every tile holding an occupied cell; the inverted int32 box without one.
    CellBox occupied_bounds() const;

    void purge_empty_tiles();
    void erase_tile_if_empty(const Cell& key);

    std::size_t tile_count() const { return tiles_.size(); }

private:
    // One obstacle count more on the cell (held at the counter limit); a cell that was free is
    // appended to `added`, whose proximity the caller spreads.
    void raise_obstacle(const Cell& c, std::vector<Cell>& added);
    // One obstacle count fewer (or none, with `to_zero`) on every cell of the box that has any.
    int64_t lower_obstacle_box(const CellBox& box, bool to_zero);

    struct CellOrder {
        bool operator()(const Cell& a, const Cell& b) const {
            return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1];
        }
    };
    using SlotUses = std::map<std::pair<uint64_t, uint8_t>, uint64_t>;

    std::unordered_map<Cell, std::unique_ptr<OccupancyTile>, TileKeyHash, TileKeyEqual> tiles_;
    int32_t r1_ = 0;
    int32_t r2_ = 0;
    std::map<Cell, SlotUses, CellOrder> reservations_;
};

}  // namespace tessel
