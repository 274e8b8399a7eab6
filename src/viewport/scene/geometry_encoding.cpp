// Encoding of streamed geometry: cleaning, meshing and the recognition of implicit rectangles.
#include "viewport/scene/geometry_encoding.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/error_handler.hpp"
#include "core/point_runs.hpp"
#include "geometry/rings.hpp"
#include "layout/circle.hpp"
#include "viewport/scene/viewport_triangulation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// The corner number of `p` in `box`, or -1 when it is no corner.
int corner_of(const Box2i& box, const Vector2i& p) {
    const bool low_x = p[0] == box.min[0], high_x = p[0] == box.max[0];
    const bool low_y = p[1] == box.min[1], high_y = p[1] == box.max[1];
    if (low_x && low_y) return 0;
    if (high_x && low_y) return 1;
    if (high_x && high_y) return 2;
    if (low_x && high_y) return 3;
    return -1;
}

int corner_of(const Box2i& box, const Vector2d& p) {
    const double x0 = double(box.min[0]), x1 = double(box.max[0]);
    const double y0 = double(box.min[1]), y1 = double(box.max[1]);
    if (p[0] == x0 && p[1] == y0) return 0;
    if (p[0] == x1 && p[1] == y0) return 1;
    if (p[0] == x1 && p[1] == y1) return 2;
    if (p[0] == x0 && p[1] == y1) return 3;
    return -1;
}

bool neighbours(unsigned a, unsigned b) { return ((a + 1) & 3u) == b || ((b + 1) & 3u) == a; }

// A clean ring of four distinct corners of a box with area, walked from corner to neighbouring corner.
bool is_implicit_candidate(const std::vector<Vector2i>& ring, const Box2i& box) {
    if (ring.size() != 4 || box.min[0] >= box.max[0] || box.min[1] >= box.max[1]) return false;
    unsigned seen = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int c = corner_of(box, ring[i]);
        const int next = corner_of(box, ring[(i + 1) % 4]);
        if (c < 0 || next < 0 || !neighbours(unsigned(c), unsigned(next))) return false;
        seen |= 1u << c;
    }
    return seen == 0xF;
}

// Builds the code of a freshly meshed candidate; false when its mesh is not the four corners.
bool quad_code_of(const ViewportBulkTables& tables, const ViewportGeometryRecord& record, uint64_t& code) {
    if (record.coordinate_range.count != 4 || record.mesh_vertex_range.count != 4 ||
        record.triangle_range.count != 2 || record.edge_range.count != 4 ||
        tables.ring_ends[record.ring_range.first] != record.coordinate_range.first + 4)
        return false;
    code = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const int c = corner_of(record.bounds, tables.coordinates[record.coordinate_range.first + i]);
        if (c < 0) return false;
        code |= uint64_t(c) << (2 * i);
    }
    for (unsigned k = 0; k < 4; ++k) {
        const int c = corner_of(record.bounds, tables.mesh_vertices[record.mesh_vertex_range.first + k]);
        if (c < 0) return false;
        code |= uint64_t(c) << (8 + 2 * k);
    }
    const uint64_t m = record.mesh_vertex_range.first;
    auto local = [m](uint64_t index, uint64_t& out) {
        if (index < m || index - m >= 4) return false;
        out = index - m;
        return true;
    };
    for (unsigned j = 0; j < 2; ++j) {
        const ViewportTriangle& t = tables.triangles[record.triangle_range.first + j];
        for (unsigned a = 0; a < 3; ++a) {
            uint64_t v;
            if (!local(t[a], v)) return false;
            code |= v << (16 + 6 * j + 2 * a);
        }
    }
    for (unsigned k = 0; k < 4; ++k) {
        const ViewportEdge& e = tables.edges[record.edge_range.first + k];
        for (unsigned a = 0; a < 2; ++a) {
            uint64_t v;
            if (!local(e[a], v)) return false;
            code |= v << (28 + 4 * k + 2 * a);
        }
    }
    return is_valid_quad_code(code);
}

// The code of a rectangle ring from its triangulation, as encoding finds it.
bool triangulated_quad_code(const PolygonRings& polygon, const Box2i& bounds, GridSettings settings, uint64_t& code,
                            ErrorHandler& errors) {
    ViewportBulkTables tables;
    ViewportGeometryRecord record;
    record.bounds = bounds;
    record.coordinate_range = {0, polygon.vertices.size()};
    tables.coordinates = polygon.vertices;
    record.ring_range = {0, 1};
    tables.ring_ends.push_back(polygon.vertices.size());
    if (!triangulate_viewport_polygon(polygon, settings, tables.mesh_vertices, tables.triangles, tables.edges, errors))
        return false;
    record.mesh_vertex_range = {0, tables.mesh_vertices.size()};
    record.triangle_range = {0, tables.triangles.size()};
    record.edge_range = {0, tables.edges.size()};
    return quad_code_of(tables, record, code);
}

// Rectangles are most of a streamed layout, and the constrained triangulation of four corners
// costs more than everything else done for them. For an exact rectangle the triangulation's mesh
// depends only on the order in which the ring visits the corners and on the rectangle's shape
// class: whether its point tree splits the box across x first (width at least height, compared in
// the library coordinates `Triangulation::scale` gives) and on which side of the slope tan 30° the
// diagonal lies (the sides of the library's enclosing triangle). So one representative of every
// order and class is triangulated once, and its code serves all rectangles of that order and
// class. Shapes within a margin of a class boundary, and coordinates that a double does not hold
// with room to spare, still go through the triangulation.
enum RectangleShape : unsigned { shape_flat, shape_squat, shape_tall, shape_count };

constexpr int64_t exact_coordinate_limit = int64_t(1) << 50;
constexpr double tan_30 = 0.57735026918962576;
constexpr double shape_margin = 0.01;

bool rectangle_shape(const Box2i& box, int64_t grid, RectangleShape& shape) {
    for (int axis = 0; axis < 2; ++axis)
        if (box.min[axis] < -exact_coordinate_limit || box.max[axis] > exact_coordinate_limit) return false;
    const double scale = 0.001 / double(std::max<int64_t>(grid, 1));
    const double library_width = double(box.max[0]) * scale - double(box.min[0]) * scale;
    const double library_height = double(box.max[1]) * scale - double(box.min[1]) * scale;
    const double ratio = double(box.max[1] - box.min[1]) / double(box.max[0] - box.min[0]);
    if (library_width >= library_height) {
        if (ratio < tan_30 * (1 - shape_margin)) {
            shape = shape_flat;
            return true;
        }
        if (ratio > tan_30 * (1 + shape_margin) && ratio <= 1 + shape_margin) {
            shape = shape_squat;
            return true;
        }
        return false;
    }
    if (ratio < 1 - shape_margin) return false;
    shape = shape_tall;
    return true;
}

// The corner numbers of the ring's points, two bits each (the code's low byte).
uint64_t ring_corners(const std::vector<Vector2i>& ring, const Box2i& box) {
    uint64_t corners = 0;
    for (unsigned i = 0; i < 4; ++i) corners |= uint64_t(corner_of(box, ring[i])) << (2 * i);
    return corners;
}

// Codes of the representatives by ring corners and shape; 0 where the representative did not
// triangulate into a valid rectangle mesh (such rectangles are triangulated one by one).
using RepresentativeCodes = std::array<std::array<uint64_t, shape_count>, 256>;

const RepresentativeCodes& representative_codes() {
    static const RepresentativeCodes codes = [] {
        RepresentativeCodes table{};
        const std::array<Vector2i, shape_count> sizes = {Vector2i{1000, 100}, Vector2i{1000, 800},
                                                         Vector2i{800, 1000}};
        for (unsigned shape = 0; shape < shape_count; ++shape) {
            const Box2i box{Vector2i{0, 0}, sizes[shape]};
            for (unsigned start = 0; start < 4; ++start)
                for (const unsigned step : {1u, 3u}) {
                    PolygonRings polygon;
                    for (unsigned i = 0; i < 4; ++i) polygon.vertices.push_back(quad_corner(box, (start + step * i) & 3));
                    ErrorHandler errors;
                    uint64_t code = 0;
                    if (triangulated_quad_code(polygon, box, GridSettings{}, code, errors))
                        table[ring_corners(polygon.vertices, box)][shape] = code;
                }
        }
        return table;
    }();
    return codes;
}

}  // namespace

bool encode_viewport_geometry(ViewportBulkTables& tables, uint64_t cell, uint64_t layer,
                              ViewportGeometryEvent& event, GridSettings settings, ErrorHandler& errors) {
    // A path outline was built on the half grid, where its sides lie; snapping it to the full grid
    // would move them. Everything else is snapped like any polygon built from rings.
    PolygonRings cleaned;
    if (event.source_type == viewport_source_path) {
        cleaned.vertices = std::move(event.points);
        remove_repeated_points(cleaned.vertices);
    } else {
        cleaned = snapped_rings(std::move(event.points), {}, settings.grid);
    }
    Ring& ring = cleaned.vertices;
    ViewportGeometryRecord record;
    record.cell = cell;
    record.layer = layer;
    record.source_type = event.source_type;
    record.tag = event.tag;
    const int64_t r = event.radius;
    bool candidate = false;
    if (event.circle) {
        // Wrapping arithmetic: the layout conversion has already checked that the box fits.
        record.bounds.min = Vector2i{int64_t(uint64_t(event.center[0]) - uint64_t(r)),
                                     int64_t(uint64_t(event.center[1]) - uint64_t(r))};
        record.bounds.max = Vector2i{int64_t(uint64_t(event.center[0]) + uint64_t(r)),
                                     int64_t(uint64_t(event.center[1]) + uint64_t(r))};
    } else {
        record.bounds = points_bounds(ring);
        candidate = is_implicit_candidate(ring, record.bounds);
    }
    if (errors.has_error()) return false;

    record.coordinate_range = {tables.coordinates.size(), ring.size()};
    tables.coordinates.insert(tables.coordinates.end(), ring.begin(), ring.end());
    record.ring_range = {tables.ring_ends.size(), 1};
    tables.ring_ends.push_back(tables.coordinates.size());

    RectangleShape shape;
    if (candidate && rectangle_shape(record.bounds, settings.grid, shape)) {
        const uint64_t code = representative_codes()[ring_corners(ring, record.bounds)][shape];
        if (code != 0) {
            record.mesh_vertex_range = {tables.mesh_vertices.size(), 4};
            record.triangle_range = {tables.triangles.size(), 2};
            record.edge_range = {tables.edges.size(), 4};
            append_quad_mesh(record.bounds, code, tables.mesh_vertices, tables.triangles, tables.edges);
            record.quad_code = code;
            record.quad_coded = true;
            tables.geometries.push_back(record);
            return true;
        }
    }

    const uint64_t vertices_before = tables.mesh_vertices.size();
    const uint64_t triangles_before = tables.triangles.size();
    const uint64_t edges_before = tables.edges.size();
    bool meshed;
    if (event.circle) {
        const Circle circle(Vector2i{r, r}, Vector2i{0, 0}, event.center, 0.0, 0.0, 0.0, event.vertex_count);
        const Polygon outline = circle.to_polygon(errors);
        meshed = !errors.has_error() &&
                 mesh_viewport_rings(outline, tables.mesh_vertices, tables.triangles, tables.edges, errors);
    } else {
        meshed = triangulate_viewport_polygon(cleaned, settings, tables.mesh_vertices, tables.triangles, tables.edges,
                                              errors);
    }
    if (!meshed) return false;
    record.mesh_vertex_range = {vertices_before, tables.mesh_vertices.size() - vertices_before};
    record.triangle_range = {triangles_before, tables.triangles.size() - triangles_before};
    record.edge_range = {edges_before, tables.edges.size() - edges_before};

    if (candidate) {
        uint64_t code = 0;
        if (!quad_code_of(tables, record, code)) {
            errors.error("Unable to encode implicit viewport rectangle.");
            return false;
        }
        record.quad_code = code;
        record.quad_coded = true;
    }
    tables.geometries.push_back(record);
    return true;
}

}  // namespace tessel
