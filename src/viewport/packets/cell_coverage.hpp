// How a cell is filled: the layer that dominates its own geometry, and the share of its box that
// its whole subtree covers.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

class ViewportScene;
struct ViewportCellRecord;

inline constexpr uint64_t dominant_layer_sample_limit = 256;  // geometries of a nonresident cell
inline constexpr uint32_t no_dominant_layer = 0xFFFFFFFF;

struct DominantLayer {
    uint32_t layer = no_dominant_layer;
    uint32_t datatype = no_dominant_layer;
    float coverage = 0.0f;  // share of the cell's box covered by its own geometry's boxes, 0..1
    bool sampled = false;   // from the first 256 geometries only
};

// The layer whose own geometry boxes of `cell` cover the most area (a box without area counts 1);
// ties go to the lower layer record. A nonresident cell is judged by its first 256 geometries, and
// its coverage is then 1, as it is for a cell whose box has no area. No geometry, a failed read or
// a layer that is no record gives the `no_dominant_layer` pair, coverage 0 and not sampled.
DominantLayer cell_dominant_layer(const ViewportScene& scene, const ViewportCellRecord& cell);

// The share of cell `cell`'s box that its subtree covers, 0..1: its own geometry's coverage plus
// each placement's child box area (through the placement's rotation, mirror and scaling) times the
// child's own fraction times its instance count, over the cell's box area; 1 for a box without
// area, 0 for a cell without bounds, outside the scene or after a failed read. `memo` holds one
// value per cell, -1 until computed (it is set to that when its size is not the cell count); a cell
// met again while its own fraction is being computed counts 0. Keeps its own stack.
double cell_fill_fraction(const ViewportScene& scene, std::vector<double>& memo, uint64_t cell);

}  // namespace tessel
