// Layout geometry conversion: streamed area, circle and path elements scaled, snapped, recognised, staged.
#pragma once

#include <cstdint>
#include <optional>

#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/scene_builder.hpp"

namespace tessel {

// v snapped to a multiple of `grid` exactly: unchanged when it is one; otherwise
// trunc((v + h) / g) · g for v > 0 and trunc((v − h + 1) / g) · g for v < 0, h = ⌊g/2⌋ (the nearest
// multiple, halves toward +∞, for even grids). Nothing when the result leaves int64. A grid below 1
// counts as 1.
std::optional<int64_t> snap_to_grid(int64_t v, int64_t grid);

// True when cx ± r and cy ± r all lie in int64 (r may be negative); otherwise reports "layout circle
// bounds exceed the coordinate range" and returns false.
bool circle_bounds_fit(int64_t cx, int64_t cy, int64_t r, ErrorHandler& errors);

// The streaming builder's geometry: every accepted element is encoded and staged at once, so no
// geometry stays in memory. An element with a repetition goes, alone, into a new repetition cell of
// the builder that is placed with that repetition. Uses the builder's exact unit ratio, its grid
// settings (taken once for the whole build) and its error collector; one thread.
class LayoutGeometryConversion : public ViewportGeometryEvents {
public:
    bool add_polygon(ViewportSceneBuilder& builder, std::size_t cell, bool rectangle, Layer layer,
                     const layout::PointList& points, const layout::LayoutRepetition& repetition,
                     uint64_t source_offset) override;
    bool add_circle(ViewportSceneBuilder& builder, std::size_t cell, Layer layer, int64_t center_x, int64_t center_y,
                    int64_t radius, const layout::LayoutRepetition& repetition, uint64_t source_offset) override;
    // Paths are built on the half grid max(⌊g/2⌋, 1) and refused, not snapped, when their width is
    // off the grid or (for g > 3) a vertex or explicit extension is off the half grid.
    bool add_path(ViewportSceneBuilder& builder, std::size_t cell, Layer layer, const layout::PointList& points,
                  int64_t width, bool width_scales, uint32_t path_type, int64_t begin_extension,
                  int64_t end_extension, const layout::LayoutRepetition& repetition,
                  uint64_t source_offset) override;

    // Stages `event` for `cell`, or for a new repetition cell placed in `cell` with `repetition`
    // (a repetition cell that fails to be placed stays in the builder, unplaced).
    bool append_geometry(ViewportSceneBuilder& builder, uint64_t cell, ViewportGeometryEvent& event,
                         const layout::LayoutRepetition& repetition);

    const ViewportGeometryStaging* staged_geometry() const override { return &staging; }

    // The staged geometry, read back by the scene build or the sidecar writer.
    ViewportGeometryStaging staging;
};

}  // namespace tessel
