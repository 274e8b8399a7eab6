// Meshing of the filled regions between two cross-sections into closed triangle meshes, and the
// cap triangulations of a ring-nesting tree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector.hpp"
#include "geometry/triangle_mesh.hpp"
#include "geometry/triangulation.hpp"

namespace tessel {

struct RingTreeNode;

// One triangulation per filled region of a tree, in region walk order (`filled_regions`); a
// degenerate region has an empty entry. Shared, so that one level's caps serve the slab below it
// and the slab above it.
using CapList = std::shared_ptr<const std::vector<Triangulation>>;

// The next unused cap of a list while regions are meshed.
struct CapCursor {
    std::vector<Triangulation>::const_iterator position;
    std::vector<Triangulation>::const_iterator end;
};

CapList ring_tree_triangulations(const RingTreeNode& root, int64_t grid);

// One closed mesh per filled region, in region walk order, for the solid between the lower
// tree at height zb and the upper tree at height zt. d is the upper offset minus the lower one: 0
// gives vertical prisms from the lower caps alone, d > 0 an upper cross-section grown outward, d < 0
// one shrunk inward.
//
// Layout (the slab stacking relies on it): with d ≠ 0, the lower cap's vertices at zb then the
// upper cap's at zt; the lower cap's triangles reversed, the upper cap's shifted, then the walls.
// With d = 0, the cap's vertices at zb then again at zt; bottom and top triangle of each cap
// triangle interleaved, then the walls. Every triangle faces away from the solid.
//
// Empty for zb = zt and on failure (then nothing made is kept): trees of different shape, cap lists
// that do not match the regions one for one, an empty lower cap, and with d ≠ 0 caps with different
// numbers of boundary loops, a loop not enclosing (or not enclosed by) its partner as the sign of d
// requires, or a wall that cannot be triangulated. `grid` scales the wall triangulations.
std::vector<TriangleMesh> mesh_between_levels(const RingTreeNode& lower, const RingTreeNode& upper,
                                              const CapList& lower_caps, const CapList& upper_caps, int64_t zb,
                                              int64_t zt, int64_t d, int64_t grid);

// The worker behind `mesh_between_levels`: meshes the regions below `lower` and `upper` (the root
// or a hole, whose children are region outer rings) and the islands inside their holes, taking one
// cap from each cursor per region and appending to `result`. False on the first failure.
bool mesh_regions(const RingTreeNode& lower, const RingTreeNode& upper, CapCursor& lower_caps, CapCursor& upper_caps,
                  int64_t zb, int64_t zt, int64_t d, int64_t grid, std::vector<TriangleMesh>& result);

// Puts the loop with the largest extent (max of width and height of its vertices' x and y; the
// first of equals) first, and with more than two loops sorts the others by the truncated integer
// mean of their vertices, x then y. Loops of equal centroid keep their relative order.
void order_loops(std::vector<std::vector<uint64_t>>& loops, const std::vector<Vector3i>& vertices);


}  // namespace tessel
