// Bounds and sorted key sets of routing grid cells.
#include "routing/cell_sets.hpp"

#include <algorithm>

namespace tessel {

CellBox cell_bounds(std::span<const Cell> cells) {
    if (cells.empty()) return {};
    CellBox box{cells.front(), cells.front()};
    for (const Cell& c : cells) {
        for (int axis = 0; axis < 2; ++axis) {
            box.min[axis] = std::min(box.min[axis], c[axis]);
            box.max[axis] = std::max(box.max[axis], c[axis]);
        }
    }
    return box;
}

CellKeySet make_cell_key_set(std::span<const Cell> cells) {
    CellKeySet set;
    set.bounds = cell_bounds(cells);
    set.keys.reserve(cells.size());
    for (const Cell& c : cells) set.keys.push_back(cell_key(c));
    std::sort(set.keys.begin(), set.keys.end());
    set.keys.erase(std::unique(set.keys.begin(), set.keys.end()), set.keys.end());
    return set;
}

bool CellKeySet::overlaps(const CellPattern& pattern, const Cell& offset, const CellBox& box) const {
    if (keys.empty()) return false;
    if (box.max[0] < bounds.min[0] || box.min[0] > bounds.max[0] || box.max[1] < bounds.min[1] ||
        box.min[1] > bounds.max[1])
        return false;
    for (const Cell& c : pattern.cells) {
        // Wrapping sums: a cell past the int32 range cannot be in the set, and must not be undefined.
        Cell placed{{static_cast<int32_t>(uint32_t(c[0]) + uint32_t(offset[0])),
                     static_cast<int32_t>(uint32_t(c[1]) + uint32_t(offset[1]))}};
        if (std::binary_search(keys.begin(), keys.end(), cell_key(placed))) return true;
    }
    return false;
}

}  // namespace tessel
