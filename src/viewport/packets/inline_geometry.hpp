// Geometry a query sends itself: mesh triangles and outline edges mapped to the world, in runs per layer.
#pragma once

#include <cstdint>

#include "core/vector.hpp"

namespace tessel {

struct Affine2;
struct ViewportGeometryRecord;
struct ViewportQueryState;

// Every append of one query shares these: vertices (3 a triangle, 2 an edge) and an estimate of the
// section's bytes (20 a vertex, 40 a geometry, charged also when the geometry continues a run).
inline constexpr uint64_t viewport_inline_max_entries = 1000000;
inline constexpr uint64_t viewport_inline_max_bytes = 33554432;
inline constexpr uint64_t viewport_inline_entry_bytes = 20;
inline constexpr uint64_t viewport_inline_geometry_bytes = 40;

// Vertex entries and estimated bytes of one geometry record, saturating at 2^64 - 1.
struct InlineCost {
    uint64_t entries = 0;
    uint64_t bytes = 0;
};
InlineCost inline_geometry_cost(const ViewportGeometryRecord& geometry);

// Appends `geometry`'s triangles then edges, each vertex mapped by `transform` (from cell-local
// micrometres) and stored as f32 relative to the packet origin; a geometry of the same layer and
// cell as the last run, with an equal `occurrence_box`, continues that run. False with inline full
// set when it does not fit the budgets (nothing changed, but a run just opened stays, empty). False
// without it when the scene is not valid during the appends: the vertices written so far stay and
// no counter moves, and the walk is to stop. A geometry whose cell is not a cell of the scene, or
// whose ranges pass the end of the index space, is a damaged scene (marked failed).
// `geometry` is the scene's record `index`.
bool append_inline_geometry(ViewportQueryState& state, uint64_t index, const ViewportGeometryRecord& geometry,
                            const Affine2& transform, const Box2d& occurrence_box);

}  // namespace tessel
