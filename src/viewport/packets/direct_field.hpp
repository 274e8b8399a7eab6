// The direct field of a scene: per-layer coverage samples over the top cell, in memory or mapped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

class ViewportScene;
class ViewportSidecarMapping;

// `width` × `height` f32 samples per plane, in plane, row, column order (rows from the minimum y,
// columns from the minimum x: plane p, row r, column c at p·width·height + r·width + c); plane p
// covers layer record planes[p] (ascending, each below the scene's layer count). A sample counts the
// top cell's geometries on that layer whose bounds meet the grid cell. The samples are either held
// in `samples` or read in place from the direct-field file at `mapped_samples` (little-endian,
// unaligned; null when in memory), which `mapping` keeps mapped for as long as the field lives.
struct ViewportDirectField {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t cell = 0;  // the top cell
    Box2i bounds{};  // scene units
    std::vector<uint32_t> planes;
    std::vector<float> samples;
    const uint8_t* mapped_samples = nullptr;
    std::shared_ptr<ViewportSidecarMapping> mapping;  // of the field's own file; empty in memory
};

// Only a flat top cell this heavy gets a field: more index entries (3 per triangle, 2 per edge)
// than the first limit, or an estimate of its drawing buffers (40 bytes per geometry, 20 per index
// entry) above the second. Lighter cells draw fast enough from their geometry.
inline constexpr uint64_t viewport_direct_field_index_threshold = 1000000;
inline constexpr uint64_t viewport_direct_field_byte_threshold = 33554432;
// Samples of all planes together (96 MB of floats), and the range of a grid's longer side.
inline constexpr uint64_t viewport_direct_field_max_samples = 24000000;
inline constexpr uint32_t viewport_direct_field_min_side = 1024;
inline constexpr uint32_t viewport_direct_field_max_side = 2560;

// The grid a scene's direct field has, from `direct_field_layout`.
struct ViewportDirectFieldLayout {
    Box2i bounds{};
    std::vector<uint32_t> planes;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Whether the scene's top cell gets a direct field, and its grid. It must hold geometry, place
// nothing, be heavy enough (the thresholds above, every count saturating at 2^64 - 1), have bounds
// of positive width and height and at least one layer. A scene in memory measures its top cell's
// geometry records; a scene opened from its sidecar takes the cell's stored triangle and edge
// totals, own bounds and layer list instead, so that nothing mapped is read. False, and `out`
// unspecified, when there is no field: also for a top cell or geometry range outside the tables, a
// layer that is not a layer record of the scene, and a stored layer list that is not strictly
// ascending. Reads only; reports nothing.
bool direct_field_layout(const ViewportScene& scene, ViewportDirectFieldLayout& out);

// The grid over `bounds` (positive width and height) for `index_count` index entries and
// `plane_count` planes: its longer side aims at ⌈√index_count⌉ within [1024, 2560], the shorter
// follows the bounds' aspect (rounded, halves away from zero, at least 1), and the longer side is
// the largest (found by bisection, at least 1) for which all planes hold at most 24,000,000
// samples. False when even the smallest grid holds more.
bool direct_field_grid(const Box2i& bounds, uint64_t index_count, uint64_t plane_count, uint32_t& width,
                       uint32_t& height);

// Drops the scene's direct field (clearing `direct_field_path` and `direct_field_cache_hit`), then
// gives it a new in-memory field when `direct_field_layout` allows one: one pass over the top
// cell's geometries into a difference array, one pass of prefix sums over the grid. A geometry on a
// layer that is not a plane adds nothing. A mapped scene whose failure flag is or becomes set while
// its geometry is read gets no field, since a damaged record would count as a real one. Reports
// nothing and throws nothing: a field that does not fit into memory (up to 12 bytes per sample are
// held at once) leaves the scene without one. Runs on the thread that builds or opens the scene,
// before the scene is shared.
void build_direct_field(ViewportScene& scene);

}  // namespace tessel
