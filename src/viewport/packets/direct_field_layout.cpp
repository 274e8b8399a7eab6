// Whether a scene's top cell gets a direct field, and the size of its grid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/saturating.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// The smallest s with s² ≥ value, for values up to 2560² (beyond that the caller's clamp decides).
uint64_t ceil_square_root(uint64_t value) {
    constexpr uint64_t max_side = viewport_direct_field_max_side;
    if (value >= max_side * max_side) return max_side;
    auto side = uint64_t(std::ceil(std::sqrt(static_cast<long double>(value))));
    while (side * side < value) ++side;
    while (side > 0 && (side - 1) * (side - 1) >= value) --side;
    return side;
}

struct TopCellMeasures {
    uint64_t triangles = 0;
    uint64_t edges = 0;
    Box2i bounds{};
    bool bounds_valid = false;
};

bool is_plane_layer(const ViewportScene& scene, uint64_t layer) {
    return layer <= UINT32_MAX && layer < scene.layers.size();
}

// A scene in memory: the top cell's geometry records, which a builder made and nothing can damage.
bool measure_geometry(const ViewportScene& scene, ViewportRange range, TopCellMeasures& measures,
                      std::vector<uint32_t>& planes) {
    for (uint64_t k = 0; k < range.count; ++k) {
        const ViewportGeometryRecord record = scene.geometry_record(range.first + k);
        measures.triangles = saturating_add_u64(measures.triangles, record.triangle_range.count);
        measures.edges = saturating_add_u64(measures.edges, record.edge_range.count);
        Box2i& bounds = measures.bounds;
        if (k == 0) {
            bounds = record.bounds;
        } else {
            for (int axis = 0; axis < 2; ++axis) {
                bounds.min[axis] = std::min(bounds.min[axis], record.bounds.min[axis]);
                bounds.max[axis] = std::max(bounds.max[axis], record.bounds.max[axis]);
            }
        }
        if (!is_plane_layer(scene, record.layer)) return false;
        // Geometry comes in runs of one layer: dropping repeats keeps the list short before the sort.
        if (planes.empty() || planes.back() != record.layer) planes.push_back(uint32_t(record.layer));
    }
    std::sort(planes.begin(), planes.end());
    planes.erase(std::unique(planes.begin(), planes.end()), planes.end());
    measures.bounds_valid = true;
    return true;
}

// A scene opened from its sidecar: the cell's stored summaries, so that deciding reads nothing
// mapped. They come from a file, so their sizes and order are checked rather than trusted.
bool measure_stored_summaries(const ViewportScene& scene, uint64_t cell, TopCellMeasures& measures,
                              std::vector<uint32_t>& planes) {
    if (cell >= scene.cell_triangle_totals.size() || cell >= scene.cell_edge_totals.size() ||
        cell >= scene.cell_own_bounds.size() || cell >= scene.cell_own_bounds_known.size() ||
        cell >= scene.cell_layers.size()) {
        return false;
    }
    measures.triangles = scene.cell_triangle_totals[cell];
    measures.edges = scene.cell_edge_totals[cell];
    measures.bounds = scene.cell_own_bounds[cell];
    measures.bounds_valid = scene.cell_own_bounds_known[cell] != 0;
    for (const uint64_t layer : scene.cell_layers[cell]) {
        // Strictly ascending, as the build's plane lookup needs.
        if (!is_plane_layer(scene, layer) || (!planes.empty() && layer <= planes.back())) return false;
        planes.push_back(uint32_t(layer));
    }
    return true;
}

}  // namespace

bool direct_field_grid(const Box2i& bounds, uint64_t index_count, uint64_t plane_count, uint32_t& width,
                       uint32_t& height) {
    if (plane_count == 0 || !(bounds.min[0] < bounds.max[0]) || !(bounds.min[1] < bounds.max[1])) return false;
    // Unsigned differences are exact over the whole int64 range.
    const uint64_t dx = uint64_t(bounds.max[0]) - uint64_t(bounds.min[0]);
    const uint64_t dy = uint64_t(bounds.max[1]) - uint64_t(bounds.min[1]);
    const bool wide = dy <= dx;
    const uint64_t longer = wide ? dx : dy;
    const uint64_t shorter = wide ? dy : dx;
    // round(side · shorter / longer), halves up, at least 1: exact in 128 bits (side < 2^12).
    const auto other_side = [&](uint64_t side) {
        const unsigned __int128 twice = static_cast<unsigned __int128>(side) * shorter * 2 + longer;
        return std::max<uint64_t>(uint64_t(twice / (static_cast<unsigned __int128>(longer) * 2)), 1);
    };
    // The other side never exceeds `side`, so side · other side < 2^24.
    const auto fits = [&](uint64_t side) {
        return saturating_multiply_u64(plane_count, side * other_side(side)) <= viewport_direct_field_max_samples;
    };
    const uint64_t limit = std::clamp<uint64_t>(ceil_square_root(index_count), viewport_direct_field_min_side,
                                                viewport_direct_field_max_side);
    // Samples grow with the side, so the sides that fit are a prefix of [1, limit].
    uint64_t low = 1;
    uint64_t high = limit;
    while (low < high) {
        const uint64_t middle = low + (high - low + 1) / 2;
        if (fits(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    if (!fits(low)) return false;
    width = uint32_t(wide ? low : other_side(low));
    height = uint32_t(wide ? other_side(low) : low);
    return true;
}

bool direct_field_layout(const ViewportScene& scene, ViewportDirectFieldLayout& out) {
    const uint64_t top = scene.top_cell;
    if (top >= scene.cells.size()) return false;
    const ViewportCellRecord& cell = scene.cells[top];
    const ViewportRange range = cell.geometry_range;
    if (range.count == 0 || cell.placement_range.count != 0) return false;
    const uint64_t geometry_count = scene.geometry_count();
    if (range.first > geometry_count || range.count > geometry_count - range.first) return false;

    TopCellMeasures measures;
    out.planes.clear();
    const bool measured = scene.validation != nullptr ? measure_stored_summaries(scene, top, measures, out.planes)
                                                      : measure_geometry(scene, range, measures, out.planes);
    if (!measured || !measures.bounds_valid || out.planes.empty()) return false;

    const uint64_t index_count =
        saturating_add_u64(saturating_multiply_u64(3, measures.triangles), saturating_multiply_u64(2, measures.edges));
    const uint64_t byte_estimate =
        saturating_add_u64(saturating_multiply_u64(40, range.count), saturating_multiply_u64(20, index_count));
    if (index_count <= viewport_direct_field_index_threshold && byte_estimate <= viewport_direct_field_byte_threshold) {
        return false;
    }
    out.bounds = measures.bounds;
    return direct_field_grid(out.bounds, index_count, out.planes.size(), out.width, out.height);
}

}  // namespace tessel
