// Expansion of one staged geometry record, implicit rectangles included, into a scene's in-memory tables.
#include "viewport/scene/staged_geometry_append.hpp"

#include <cmath>

#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/quad_code.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// Counts of a quad-coded rectangle: one ring of four corners, four mesh vertices, two triangles,
// four sides.
constexpr uint64_t quad_points = 4;
constexpr uint64_t quad_triangles = 2;
constexpr uint64_t quad_edges = 4;

}  // namespace

bool append_staged_geometry(ViewportScene& scene, const std::unordered_map<Layer, uint64_t, LayerHash>& layer_indices,
                            uint64_t cell, const StagedGeometry& record) {
    const auto layer = layer_indices.find(record.layer);
    if (layer == layer_indices.end()) return false;
    const bool quad = record.implicit;
    if (quad && !is_valid_quad_code(record.quad_code)) return false;
    const uint64_t code = record.quad_code;

    ViewportBulkTables& tables = scene.bulk_tables();
    const uint64_t c0 = tables.coordinates.size();
    const uint64_t r0 = tables.ring_ends.size();
    const uint64_t m0 = tables.mesh_vertices.size();
    const uint64_t t0 = tables.triangles.size();
    const uint64_t e0 = tables.edges.size();
    const uint64_t coordinate_count = quad ? quad_points : record.coordinates.size();
    const uint64_t vertex_count = quad ? quad_points : record.mesh_vertices.size();
    const uint64_t triangle_count = quad ? quad_triangles : record.triangles.size();
    const uint64_t edge_count = quad ? quad_edges : record.edges.size();

    if (quad) {
        for (uint32_t k = 0; k < quad_points; ++k)
            tables.coordinates.push_back(quad_corner(record.bounds, quad_code_field(code, 2 * k)));
    } else {
        tables.coordinates.insert(tables.coordinates.end(), record.coordinates.begin(), record.coordinates.end());
    }
    // A streamed geometry is one outline, so it has one ring or, without points, none.
    if (coordinate_count != 0) tables.ring_ends.push_back(tables.coordinates.size());

    if (quad) {
        append_quad_mesh(record.bounds, code, tables.mesh_vertices, tables.triangles, tables.edges);
    } else {
        for (const Vector2d& v : record.mesh_vertices) {
            if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return false;
            tables.mesh_vertices.push_back(v);
        }
        // Local indices become absolute; one outside the record's own mesh would point into another
        // geometry's vertices, or past the table.
        for (const ViewportTriangle& t : record.triangles) {
            if (t[0] >= vertex_count || t[1] >= vertex_count || t[2] >= vertex_count) return false;
            tables.triangles.push_back(ViewportTriangle{m0 + t[0], m0 + t[1], m0 + t[2]});
        }
        for (const ViewportEdge& e : record.edges) {
            if (e[0] >= vertex_count || e[1] >= vertex_count) return false;
            tables.edges.push_back(ViewportEdge{m0 + e[0], m0 + e[1]});
        }
    }

    ViewportGeometryRecord geometry;
    geometry.cell = cell;
    geometry.layer = layer->second;
    geometry.source_type = record.source_type;
    geometry.bounds = record.bounds;
    geometry.coordinate_range = {c0, coordinate_count};
    geometry.ring_range = {r0, coordinate_count != 0 ? 1u : 0u};
    geometry.mesh_vertex_range = {m0, vertex_count};
    geometry.triangle_range = {t0, triangle_count};
    geometry.edge_range = {e0, edge_count};
    geometry.tag = record.tag;
    geometry.quad_code = quad ? code : 0;
    geometry.quad_coded = quad;
    tables.geometries.push_back(geometry);
    return true;
}

}  // namespace tessel
