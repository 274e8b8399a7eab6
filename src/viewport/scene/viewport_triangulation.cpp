// Meshing viewport polygons: the triangles and outline edges the viewer draws for each geometry.
#include "viewport/scene/viewport_triangulation.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "geometry/point_in_polygon.hpp"
#include "geometry/triangulation.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_hole_removal.hpp"
#include "viewport/scene/ring_splitting.hpp"

namespace tessel {
namespace {

constexpr const char* unable_to_triangulate = "Unable to triangulate viewport polygon.";

// The largest coordinate magnitude the boolean engine accepts.
constexpr int128 magnified_limit = 0x1fffffffffffffff;

// Appends a triangulation's vertices mapped by (x * scale + offset), its triangles and its boundary
// loops as closed edge chains. No `reserve` on the tables: they hold a whole scene, and reserving
// each geometry's exact growth would copy them once per geometry.
void append_triangulation(const Triangulation& triangulation, Vector2d offset, double scale,
                          std::vector<Vector2d>& mesh_vertices, std::vector<ViewportTriangle>& triangles,
                          std::vector<ViewportEdge>& edges) {
    const uint64_t n = mesh_vertices.size();
    for (const Vector2i& v : triangulation.vertices)
        mesh_vertices.push_back({{double(v[0]) * scale + offset[0], double(v[1]) * scale + offset[1]}});
    for (const auto& t : triangulation.triangles) triangles.push_back({n + t[0], n + t[1], n + t[2]});
    for (const std::vector<uint64_t>& loop : triangulation.boundaries)
        for (std::size_t k = 0; k < loop.size(); ++k)
            edges.push_back({n + loop[k], n + loop[k + 1 == loop.size() ? 0 : k + 1]});
}

// (d * factor), false when its magnitude would pass the limit; tested by division so that nothing
// overflows whatever the grid.
bool magnify(int128 d, int128 factor, int64_t& out) {
    const int128 magnitude = d < 0 ? -d : d;
    if (magnitude > magnified_limit / factor) return false;
    out = int64_t(d * factor);
    return true;
}

// Appends ((p - center) * factor) for every point of the ring; false at the first point that would
// leave the boolean engine's range.
bool scale_ring_about(const Ring& ring, const Vector2i& center, int128 factor, Ring& out) {
    out.reserve(out.size() + ring.size());
    for (const Vector2i& p : ring) {
        Vector2i q;
        if (!magnify(int128(p[0]) - center[0], factor, q[0]) || !magnify(int128(p[1]) - center[1], factor, q[1]))
            return false;
        out.push_back(q);
    }
    return true;
}

// The centre of the box of all rings, each coordinate truncated toward zero; the origin for a
// polygon without vertices.
Vector2i box_center(const PolygonRings& polygon) {
    bool any = false;
    Vector2i low{}, high{};
    auto extend = [&](const Ring& ring) {
        for (const Vector2i& p : ring) {
            for (int axis = 0; axis < 2; ++axis) {
                low[axis] = any ? std::min(low[axis], p[axis]) : p[axis];
                high[axis] = any ? std::max(high[axis], p[axis]) : p[axis];
            }
            any = true;
        }
    };
    extend(polygon.vertices);
    for (const Ring& hole : polygon.holes) extend(hole);
    return {{int64_t((int128(low[0]) + high[0]) / 2), int64_t((int128(low[1]) + high[1]) / 2)}};
}

bool ring_inside(const Ring& inner, const Ring& outer) {
    return std::all_of(inner.begin(), inner.end(), [&](const Vector2i& p) { return point_in_polygon(p, outer); });
}

// One hole-free piece of the repair (it keeps only holes too small to cut) in the magnified frame:
// its outline split into simple loops, each meshed with the hole loops inside it.
bool mesh_repaired_piece(const PolygonRings& piece, int64_t grid, Vector2d offset, double scale,
                         std::vector<Vector2d>& mesh_vertices, std::vector<ViewportTriangle>& triangles,
                         std::vector<ViewportEdge>& edges) {
    std::vector<Ring> outer_loops = split_ring_at_repeated_vertices(piece.vertices);
    std::vector<std::vector<Ring>> holes_of(outer_loops.size());
    for (const Ring& hole : piece.holes) {
        for (Ring& loop : split_ring_at_repeated_vertices(hole)) {
            std::size_t owner = outer_loops.size();
            for (std::size_t i = 0; i < outer_loops.size(); ++i) {
                if (!ring_inside(loop, outer_loops[i])) continue;
                // A loop inside two outlines would be meshed twice or cut from the wrong one.
                if (owner != outer_loops.size()) return false;
                owner = i;
            }
            if (owner == outer_loops.size()) return false;
            holes_of[owner].push_back(std::move(loop));
        }
    }
    for (std::size_t i = 0; i < outer_loops.size(); ++i) {
        const PolygonRings loop = snapped_rings(std::move(outer_loops[i]), std::move(holes_of[i]), grid);
        const Triangulation triangulation = Triangulation::from_polygon(loop, grid);
        if (triangulation.empty()) return false;
        append_triangulation(triangulation, offset, scale, mesh_vertices, triangles, edges);
    }
    return true;
}

bool repair_and_triangulate(const PolygonRings& polygon, GridSettings settings, std::vector<Vector2d>& mesh_vertices,
                            std::vector<ViewportTriangle>& triangles, std::vector<ViewportEdge>& edges) {
    const int64_t grid = std::max<int64_t>(settings.grid, 1);
    settings.grid = grid;
    const int128 factor = int128(grid) * grid;
    const Vector2i center = box_center(polygon);

    PolygonRings magnified;
    if (!scale_ring_about(polygon.vertices, center, factor, magnified.vertices)) return false;
    for (const Ring& hole : polygon.holes)
        if (!scale_ring_about(hole, center, factor, magnified.holes.emplace_back())) return false;
    std::vector<Polygon> source;
    source.emplace_back(std::move(magnified), grid);
    const std::vector<Polygon> pieces = remove_polygon_holes(source, settings);
    // Nothing left of the union: the polygon encloses no area, which is no failure.
    if (pieces.empty()) return true;

    const Vector2d offset{{double(center[0]), double(center[1])}};
    const double scale = 1.0 / double(factor);
    const std::size_t before = triangles.size();
    for (const Polygon& piece : pieces)
        if (!mesh_repaired_piece(piece, grid, offset, scale, mesh_vertices, triangles, edges)) return false;
    return triangles.size() > before;
}

}  // namespace

bool triangulate_viewport_polygon(const PolygonRings& polygon, GridSettings settings,
                                  std::vector<Vector2d>& mesh_vertices, std::vector<ViewportTriangle>& triangles,
                                  std::vector<ViewportEdge>& edges, ErrorHandler& errors) {
    const Triangulation direct = Triangulation::from_polygon(polygon, std::max<int64_t>(settings.grid, 1));
    if (!direct.empty()) {
        append_triangulation(direct, Vector2d{}, 1.0, mesh_vertices, triangles, edges);
        return true;
    }
    if (repair_and_triangulate(polygon, settings, mesh_vertices, triangles, edges)) return true;
    errors.error(unable_to_triangulate);
    return false;
}

bool mesh_viewport_rings(const PolygonRings& polygon, std::vector<Vector2d>& mesh_vertices,
                         std::vector<ViewportTriangle>& triangles, std::vector<ViewportEdge>& edges,
                         ErrorHandler& errors) {
    std::vector<Vector2d> points;
    std::vector<uint64_t> ring_ends;
    auto add = [&](const Ring& ring) {
        for (const Vector2i& p : ring) points.push_back({{double(p[0]), double(p[1])}});
        ring_ends.push_back(points.size());
    };
    add(polygon.vertices);
    for (const Ring& hole : polygon.holes) add(hole);

    const uint64_t n = mesh_vertices.size();
    mesh_vertices.insert(mesh_vertices.end(), points.begin(), points.end());
    uint64_t start = 0;
    for (const uint64_t end : ring_ends) {
        for (uint64_t k = start; k < end; ++k) edges.push_back({n + k, n + (k + 1 == end ? start : k + 1)});
        start = end;
    }

    // A collector of its own: a curve too small to triangulate is no failure, and the caller's
    // collector must come out as it went in.
    ErrorHandler triangulation_errors;
    std::vector<Vector2d> corners;
    triangulate_rings(points, ring_ends, corners, triangulation_errors);
    if (triangulation_errors.has_error()) {
        if (polygon.vertices.size() <= 2) return true;
        errors.error(triangulation_errors.message);
        return false;
    }
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        const uint64_t m = mesh_vertices.size();
        mesh_vertices.insert(mesh_vertices.end(), corners.begin() + std::ptrdiff_t(i), corners.begin() + std::ptrdiff_t(i) + 3);
        triangles.push_back({m, m + 1, m + 2});
    }
    return true;
}

}  // namespace tessel
