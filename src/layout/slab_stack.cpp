// Stacking sloped slabs and joining each region's pieces into one polyhedron.
#include "layout/slab_stack.hpp"

#include <cassert>
#include <utility>

#include "layout/polyhedron.hpp"

namespace tessel {

namespace {

using Slabs = std::vector<std::vector<SlabPiece>>;

// Piece `region` of every slab, bottom first, as one mesh: the first slab's lower cap, the last
// slab's upper cap and every slab's side triangles. The lower-cap vertices of a slab above the
// first are the upper-cap vertices of the slab below (the same cap triangulation), which are the
// last vertices appended for it, so they are referred to rather than copied.
TriangleMesh join_region(const Slabs& slabs, std::size_t region) {
    const std::size_t n = slabs.size();
    uint64_t vertex_count = 0;
    uint64_t triangle_count = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const SlabPiece& p = slabs[k][region];
        const uint64_t triangles = p.piece.triangles.size();
        if (k == 0) {
            vertex_count += p.piece.vertices.size();
            triangle_count += p.lower_cap_triangles + (triangles - p.cap_triangles);
        } else {
            vertex_count += p.piece.vertices.size() - p.lower_cap_vertices;
            triangle_count += triangles - (k + 1 == n ? p.lower_cap_triangles : p.cap_triangles);
        }
    }
    TriangleMesh joined;
    joined.vertices.reserve(vertex_count);
    joined.triangles.reserve(triangle_count);

    const SlabPiece& first = slabs[0][region];
    joined.vertices.insert(joined.vertices.end(), first.piece.vertices.begin(), first.piece.vertices.end());
    for (uint64_t j = 0; j < first.piece.triangles.size(); ++j)
        if (j < first.lower_cap_triangles || j >= first.cap_triangles) joined.triangles.push_back(first.piece.triangles[j]);

    for (std::size_t k = 1; k < n; ++k) {
        const SlabPiece& p = slabs[k][region];
        const uint64_t m = joined.vertices.size();
        const uint64_t shift = m - p.lower_cap_vertices;  // index of this piece's vertex 0 in the joined mesh
        joined.vertices.insert(joined.vertices.end(), p.piece.vertices.begin() + int64_t(p.lower_cap_vertices),
                               p.piece.vertices.end());
        const uint64_t first_kept = k + 1 == n ? p.lower_cap_triangles : p.cap_triangles;
        for (uint64_t j = first_kept; j < p.piece.triangles.size(); ++j) {
            const TriangleIndices& t = p.piece.triangles[j];
            joined.triangles.push_back({t[0] + shift, t[1] + shift, t[2] + shift});
        }
    }
    assert(joined.vertices.size() == vertex_count && joined.triangles.size() == triangle_count);
    return joined;
}

}  // namespace

SlabStack::SlabStack(std::shared_ptr<Medium> medium) : medium_(std::move(medium)) {}

void SlabStack::push_slab(std::vector<TriangleMesh> pieces, const CapList& lower_caps, const CapList& upper_caps,
                          std::vector<std::shared_ptr<Structure3D>>& result) {
    if (!slabs_.empty() && top_caps_ != lower_caps) finish(result);
    const bool matches = lower_caps && upper_caps && pieces.size() == lower_caps->size() &&
                         pieces.size() == upper_caps->size();
    if (!matches) {
        // Not laid out over these caps, so not joinable: kept as the mesher made them.
        finish(result);
        for (TriangleMesh& piece : pieces)
            result.push_back(
                std::make_shared<Polyhedron>(medium_, std::move(piece.vertices), std::move(piece.triangles)));
        return;
    }
    std::vector<SlabPiece> slab;
    slab.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Triangulation& lower = (*lower_caps)[i];
        const Triangulation& upper = (*upper_caps)[i];
        slab.push_back(SlabPiece{std::move(pieces[i]), lower.vertices.size(), lower.triangles.size(),
                                 lower.triangles.size() + upper.triangles.size()});
    }
    slabs_.push_back(std::move(slab));
    top_caps_ = upper_caps;
}

void SlabStack::append_pieces(std::vector<std::shared_ptr<Structure3D>>& result) {
    for (std::vector<SlabPiece>& slab : slabs_)
        for (SlabPiece& p : slab)
            result.push_back(
                std::make_shared<Polyhedron>(medium_, std::move(p.piece.vertices), std::move(p.piece.triangles)));
}

void SlabStack::finish(std::vector<std::shared_ptr<Structure3D>>& result) {
    if (slabs_.size() == 1) {
        append_pieces(result);
    } else if (slabs_.size() > 1) {
        const std::size_t regions = slabs_.front().size();
        std::vector<TriangleMesh> joined;
        joined.reserve(regions);
        bool closed = true;
        for (std::size_t i = 0; i < regions && closed; ++i) {
            joined.push_back(join_region(slabs_, i));
            closed = is_closed_mesh(joined.back().triangles);
        }
        if (closed) {
            for (TriangleMesh& mesh : joined)
                result.push_back(
                    std::make_shared<Polyhedron>(medium_, std::move(mesh.vertices), std::move(mesh.triangles)));
        } else {
            // A join that does not close is no error: the pieces stand as the mesher made them.
            append_pieces(result);
        }
    }
    slabs_.clear();
    top_caps_.reset();
}

}  // namespace tessel
