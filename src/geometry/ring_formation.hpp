// Polygons with holes formed from the boundary of an arbitrary-angle boolean, linked vertex by
// vertex on the kernel's threads instead of one sequential scan.
#pragma once

#include <optional>
#include <vector>

#include "geometry/boundary_sweep.hpp"

namespace tessel {

// One polygon in the engine's frame. Each ring starts just after its greatest vertex (x first,
// then y) and ends with it; outer rings run counter-clockwise, holes clockwise.
struct FormedPolygon {
    std::vector<GridPoint> outer;
    std::vector<std::vector<GridPoint>> holes;
};

// The polygons bounded by `boundary` (edges as `boundary_edges` gives them: no two cross, each
// counts +1 or -1), in the order of their greatest vertex, those sharing it in the order a
// left-to-right polygon formation scan closes them. At a vertex where more than two boundary edges
// meet, the edges are paired as that scan pairs them, so rings touching at a point stay separate
// or merge exactly as it leaves them. Holes go to the polygon whose area lies just above their
// greatest vertex, in the order in which the scan's chains collect them (a replay of its chain
// ends, without their points). Coordinates must differ by less than 2^62. The result does not
// depend on the number of threads. Gives nothing (`std::nullopt`) for a boundary it does not
// handle: edges that do not close into rings, a hole closing where an edge leaves upwards, or
// edges too long for the search of hole owners to stay cheap.
std::optional<std::vector<FormedPolygon>> form_rings(const std::vector<BoundaryEdge>& boundary);

}  // namespace tessel
