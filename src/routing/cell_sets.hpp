// Sets of routing grid cells: the bounding box of a cell list and sorted packed cell keys with an
// overlap test against a placed cell pattern.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "routing/routing_grid.hpp"

namespace tessel {

// x's 32-bit pattern in the high half, y's in the low half: cells with negative x sort after
// those with non-negative x.
constexpr uint64_t cell_key(const Cell& cell) {
    return (uint64_t(uint32_t(cell[0])) << 32) | uint64_t(uint32_t(cell[1]));
}

struct CellKeySet {
    CellBox bounds{};
    std::vector<uint64_t> keys;  // ascending, no duplicates

    // Whether a cell of the pattern placed at offset is in the set; `box` is the pattern's bounds
    // already moved by the offset and lets most misses end before any lookup.
    bool overlaps(const CellPattern& pattern, const Cell& offset, const CellBox& box) const;
};

// Minimum and maximum x and y of the cells; the zero box for none.
CellBox cell_bounds(std::span<const Cell> cells);
CellKeySet make_cell_key_set(std::span<const Cell> cells);

}  // namespace tessel
