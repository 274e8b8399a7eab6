// The density image of a query: tiny occurrences painted into a small canvas over the query window,
// with an opacity that follows how much of each pixel they cover and how full their cell is.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/vector.hpp"
#include "viewport/packets/scene_geometry.hpp"

namespace tessel {

class ViewportScene;
struct RasterCanvas;
struct ViewportPlacementRecord;

// Pixel visits one query may spend on painting, over all its calls.
inline constexpr uint64_t density_max_pixel_visits = 4194304;
inline constexpr double density_min_opacity = 1.0 / 255.0;

// What the painters use of one query: its scene, its density canvas (window and requested size
// set, `failed` set when the query hides layers, so that it is never prepared), the pixel visits
// spent so far and the fill-fraction memo (`cell_fill_fraction`). The canvas is prepared by the
// first painting and keeps its size.
struct DensityPainter {
    const ViewportScene& scene;
    RasterCanvas& canvas;
    uint64_t& pixel_visits;
    std::vector<double>& fill_fraction_memo;
};

// Paints world boxes (µm) of cell `cell` in the colour of layer record `layer` (the cell's first
// visible layer, -1 for none). False, for the caller to show a proxy box instead, when the canvas
// cannot be prepared, the boxes' pixels would pass the query's pixel visits, or there is no colour
// (no layer, a layer that is no record, a failed scene); these are checked before any pixel
// changes. Boxes are clipped to the window; one covering a share s of a pixel paints it at opacity
// s × the cell's fill fraction, at least 1/255.
bool paint_density_boxes(const DensityPainter& painter, uint64_t cell, int64_t layer, std::span<const Box2d> boxes);

// Paints columns `first_column`..`last_column` and rows `first_row`..`last_row` of a grid placement
// of `child` (layer `layer` as above) whose steps run along the world axes: `linear` is the
// placement's linear part, `parent` the world transform of the parent occurrence, `child_box` the
// child's extent in its own µm. Costs every canvas pixel once, in closed form whatever the element
// count. False as for boxes, and when an element origin cannot be formed or the steps are not
// axis-aligned in the world.
bool paint_density_lattice(const DensityPainter& painter, uint64_t child, int64_t layer,
                           const ViewportPlacementRecord& placement, const Affine2& linear, const Affine2& parent,
                           const Box2d& child_box, uint32_t first_column, uint32_t last_column, uint32_t first_row,
                           uint32_t last_row);

// Grid element (column, row) of `placement` in µm: `ViewportScene::instance_origin` / 100000; false
// (with the scene marked failed) where that fails.
bool instance_origin_microns(const ViewportScene& scene, const ViewportPlacementRecord& placement, uint32_t column,
                             uint32_t row, Vector2d& out);

}  // namespace tessel
