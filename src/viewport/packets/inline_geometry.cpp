// Geometry a query sends itself: mesh triangles and outline edges mapped to the world, in runs per layer.
#include "viewport/packets/inline_geometry.hpp"

#include <algorithm>
#include <array>

#include "core/saturating.hpp"
#include "core/units.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/sidecar/geometry_element_cursor.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

constexpr uint64_t max_run_entries = 0xFFFFFFFF;

// A NaN coordinate never equals, so an occurrence with a NaN box never shares a run.
bool same_box(const Box2d& a, const Box2d& b) {
    return a.min[0] == b.min[0] && a.min[1] == b.min[1] && a.max[0] == b.max[0] && a.max[1] == b.max[1];
}

bool range_fits(const ViewportRange& range) { return range.first <= UINT64_MAX - range.count; }

// Vertex `vertex` (scene units, cell-local) as the packet holds it: world micrometres by `t`,
// relative to `origin`.
std::array<float, 2> packet_position(const Vector2d& vertex, const Affine2& t, const Vector2d& origin) {
    const double x = vertex[0] / units_per_user_length;
    const double y = vertex[1] / units_per_user_length;
    return {float((t.a * x + t.b * y + t.tx) - origin[0]), float((t.c * x + t.d * y + t.ty) - origin[1])};
}

// Appends the mapped vertex `index`; false when the read failed.
bool append_vertex(const ViewportScene& scene, GeometryElementCursor& cursor, uint64_t index, const Affine2& t,
                   const Vector2d& origin, std::vector<float>& out) {
    const Vector2d vertex = cursor.mesh_vertex(index);
    if (!cursor.ok() || !scene.sidecar_valid()) return false;
    const std::array<float, 2> p = packet_position(vertex, t, origin);
    out.push_back(p[0]);
    out.push_back(p[1]);
    return true;
}

// The packet positions of a geometry's first mesh vertices, each read and mapped when a triangle
// or edge first names it: the triangles and edges meeting at a vertex share it, and a query sends
// the vertex of a rectangle three or four times over. Vertices past the first few, or outside the
// geometry's range (which the cursor refuses), go the plain way.
class SharedVertices {
public:
    explicit SharedVertices(const ViewportRange& range)
        : first_(range.first), count_(std::min<uint64_t>(range.count, capacity)) {}

    bool append(const ViewportScene& scene, GeometryElementCursor& cursor, uint64_t index, const Affine2& t,
                const Vector2d& origin, std::vector<float>& out) {
        const uint64_t k = index - first_;  // wraps below the range, which then goes the plain way
        if (k >= count_) return append_vertex(scene, cursor, index, t, origin, out);
        if (!known_[k]) {
            const Vector2d vertex = cursor.mesh_vertex(index);
            if (!cursor.ok() || !scene.sidecar_valid()) return false;
            positions_[k] = packet_position(vertex, t, origin);
            known_[k] = true;
        } else if (!scene.sidecar_valid()) {
            return false;
        }
        out.push_back(positions_[k][0]);
        out.push_back(positions_[k][1]);
        return true;
    }

private:
    static constexpr uint64_t capacity = 16;
    uint64_t first_;
    uint64_t count_;
    std::array<std::array<float, 2>, capacity> positions_;
    std::array<bool, capacity> known_{};
};

}  // namespace

InlineCost inline_geometry_cost(const ViewportGeometryRecord& geometry) {
    const uint64_t entries = saturating_add_u64(saturating_multiply_u64(3, geometry.triangle_range.count),
                                                saturating_multiply_u64(2, geometry.edge_range.count));
    const uint64_t bytes = saturating_add_u64(saturating_multiply_u64(viewport_inline_entry_bytes, entries),
                                              viewport_inline_geometry_bytes);
    return {entries, bytes};
}

bool append_inline_geometry(ViewportQueryState& state, uint64_t index, const ViewportGeometryRecord& geometry,
                            const Affine2& transform, const Box2d& occurrence_box) {
    const ViewportScene& scene = *state.scene;
    if (!scene.sidecar_valid()) return false;
    if (geometry.cell >= scene.cells.size() || geometry.cell > UINT32_MAX || !range_fits(geometry.triangle_range) ||
        !range_fits(geometry.edge_range)) {
        return scene.mark_sidecar_failed();
    }
    const InlineCost cost = inline_geometry_cost(geometry);
    if (cost.entries > viewport_inline_max_entries - std::min(state.inline_entry_count, viewport_inline_max_entries) ||
        cost.bytes > viewport_inline_max_bytes - std::min(state.inline_byte_count, viewport_inline_max_bytes)) {
        state.inline_full = true;
        return false;
    }

    const uint32_t cell = uint32_t(geometry.cell);
    std::vector<ViewportInlineRun>& runs = state.inline_runs;
    if (runs.empty() || runs.back().layer != geometry.layer || runs.back().cell != cell ||
        !same_box(runs.back().box, occurrence_box)) {
        runs.push_back(ViewportInlineRun{geometry.layer, cell, occurrence_box, 0, 0});
    }
    ViewportInlineRun& run = runs.back();
    // Both counts are at most 1,000,000 entries here, so the sums cannot wrap.
    const uint64_t triangle_entries = 3 * geometry.triangle_range.count;
    const uint64_t edge_entries = 2 * geometry.edge_range.count;
    if (run.triangle_entries + triangle_entries > max_run_entries ||
        run.edge_entries + edge_entries > max_run_entries) {
        state.inline_full = true;
        return false;
    }

    // No reserve to the exact new size here: appended geometry after geometry, that would defeat
    // the vectors' geometric growth and copy the lists over and over. The first append reserves
    // what the entry budget can ever admit instead: the lists then never move, and the pages of
    // the reservation that a small query leaves unwritten cost it nothing.
    if (state.triangle_vertices.capacity() == 0 && state.edge_vertices.capacity() == 0) {
        state.triangle_vertices.reserve(2 * viewport_inline_max_entries);
        state.edge_vertices.reserve(2 * viewport_inline_max_entries);
    }
    // The cursor reads the elements knowing their geometry, where the scene's accessors would search
    // the geometry table for the owner of each one. It fails only on damage (its chunk checks mark
    // the scene) or on an element outside the geometry, which a checked file does not hold.
    GeometryElementCursor cursor(scene, index, geometry);
    const auto failed = [&] { return cursor.ok() ? false : scene.mark_sidecar_failed(); };
    const Vector2d origin = state.packet_origin;
    SharedVertices vertices(geometry.mesh_vertex_range);
    for (uint64_t i = 0; i < geometry.triangle_range.count; ++i) {
        const ViewportTriangle triangle = cursor.triangle(geometry.triangle_range.first + i);
        if (!cursor.ok() || !scene.sidecar_valid()) return failed();
        for (const uint64_t vertex : triangle) {
            if (!vertices.append(scene, cursor, vertex, transform, origin, state.triangle_vertices)) return failed();
        }
    }
    for (uint64_t i = 0; i < geometry.edge_range.count; ++i) {
        const ViewportEdge edge = cursor.edge(geometry.edge_range.first + i);
        if (!cursor.ok() || !scene.sidecar_valid()) return failed();
        for (const uint64_t vertex : edge) {
            if (!vertices.append(scene, cursor, vertex, transform, origin, state.edge_vertices)) return failed();
        }
    }
    run.triangle_entries += uint32_t(triangle_entries);
    run.edge_entries += uint32_t(edge_entries);
    state.inline_entry_count += cost.entries;
    state.inline_byte_count += cost.bytes;
    return true;
}

}  // namespace tessel
