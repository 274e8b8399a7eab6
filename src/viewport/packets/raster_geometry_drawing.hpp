// Geometry occurrences of a raster request drawn into per-layer fill and outline coverage.
#pragma once

#include <cstdint>
#include <vector>

#include "viewport/packets/scene_geometry.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

struct RasterContext;
class SceneRecordReader;

// Draws geometry `index` (its record `geometry`) under the cell-to-world `transform`. `local_stroke`
// is the request's stroke box in the cell's coordinates: geometry outside it is skipped before any
// transform or allocation. What is marked depends on the display mode: interiors go to the fill
// bitset (filled, and hatched on layers that are not hollow), outlines to the outline bitset,
// occurrences under one pixel become one centre sample. False when drawing must stop: a flag was
// set in the context (0x10 bad data, 0x20 a sampling limit), or a read of a mapped scene failed.
bool raster_draw_geometry(RasterContext& context, uint64_t index, const ViewportGeometryRecord& geometry,
                          const Affine2& transform, const Box2d& local_stroke);

// The part of `raster_draw_geometry` that needs no more of the record than its layer index and
// bounds: the layer and stroke-box culls, the layer's coverage entry and the single dot of a
// geometry under one pixel. `done` is cleared when the geometry needs its elements drawn, which
// `raster_draw_geometry` then does (repeating this part, which changes nothing the second time).
// Returns as `raster_draw_geometry`.
bool raster_draw_geometry_head(RasterContext& context, uint64_t layer_index, const Box2i& geometry_bounds,
                               const Affine2& transform, const Box2d& local_stroke, bool& done);

// Draws geometry `index` as `raster_draw_geometry` does, reading its head from `reader` and its
// whole record only when the head leaves its elements to draw (always when the context asks for
// whole records). The caller has counted the visit.
bool raster_draw_geometry_at(RasterContext& context, SceneRecordReader& reader, uint64_t index,
                             const Affine2& transform, const Box2d& local_stroke);

// Draws the geometries of one spatial-grid chain of `cell`, from entry `first` to the end (-1),
// each at most once per cell: `visited` holds one bit per geometry of the cell's range. Each new
// geometry counts one visit (flag 0x04 at 5,000,000). False as `raster_draw_geometry`, or with
// flag 0x10 for an entry naming a geometry outside the cell's range.
// `reader` serves the chain's entries and the geometries' heads.
bool raster_draw_bucket_chain(RasterContext& context, SceneRecordReader& reader, const ViewportCellRecord& cell,
                              const Affine2& transform, const Box2d& local_stroke, std::vector<uint64_t>& visited,
                              int64_t first);

}  // namespace tessel
