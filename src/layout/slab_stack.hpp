// The stack of consecutive sloped slabs of one extrusion, joined into one polyhedron per region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/extrusion_meshing.hpp"
#include "geometry/triangle_mesh.hpp"

namespace tessel {

class Medium;
class Structure3D;

// One region's mesh of one slab, as `mesh_between_levels` made it with a non-zero offset
// difference: the lower cap's vertices then the upper cap's; the lower cap's triangles, the upper
// cap's, then the side triangles. The counts locate those parts.
struct SlabPiece {
    TriangleMesh piece;
    uint64_t lower_cap_vertices = 0;   // vertices of the region's cap at the slab's lower level
    uint64_t lower_cap_triangles = 0;  // triangles of that cap
    uint64_t cap_triangles = 0;        // lower_cap_triangles plus the triangles of the upper cap
};

// Consecutive slabs that share their levels: the upper caps of one slab are the very cap list (same
// object) that the next slab has as lower caps, so both slabs have the same regions in the same
// order. Finishing joins each region's pieces into one closed polyhedron without the inner caps, so
// that a wall split for accuracy still comes out as one solid per region. Lives for one extrusion.
class SlabStack {
public:
    // Every polyhedron made holds this medium (shared).
    explicit SlabStack(std::shared_ptr<Medium> medium);

    // Adds a slab: the meshes of its regions in region walk order and the cap lists of its lower and
    // upper levels, one entry per region. A slab that does not continue the stack (its lower caps are
    // not the stack's top caps) finishes the stack first. Pieces whose number does not match the cap
    // lists cannot be joined: the stack is finished and they are appended to `result` as they are.
    void push_slab(std::vector<TriangleMesh> pieces, const CapList& lower_caps, const CapList& upper_caps,
                   std::vector<std::shared_ptr<Structure3D>>& result);

    // Appends the stack's solids to `result` and empties the stack. One slab: its pieces as they are.
    // More: one joined polyhedron per region, in region order, when every joined mesh is closed;
    // otherwise every piece unjoined, bottom slab first, region order within a slab.
    void finish(std::vector<std::shared_ptr<Structure3D>>& result);

    bool empty() const { return slabs_.empty(); }
    std::size_t slab_count() const { return slabs_.size(); }

private:
    void append_pieces(std::vector<std::shared_ptr<Structure3D>>& result);

    std::shared_ptr<Medium> medium_;
    std::vector<std::vector<SlabPiece>> slabs_;  // bottom slab first; pieces in region order
    CapList top_caps_;                           // the caps of the level where the stack ends
};

}  // namespace tessel
