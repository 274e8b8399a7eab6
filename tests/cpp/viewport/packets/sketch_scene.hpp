// Builds small finished in-memory scenes from a sketch of cells, convex shapes and placements, for the
// tests of the request walks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "viewport/scene/cell_table_check.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_support {

// Scene units per micrometre.
inline constexpr int64_t um = 100000;

// A convex ring, counter-clockwise, in scene units; triangulated as a fan from its first point, so
// the triangles of a square share the diagonal from its first to its third point.
struct ShapeSketch {
    uint64_t layer = 0;
    std::vector<Vector2i> ring;
};

inline ShapeSketch square(uint64_t layer, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return {layer, {{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}}};
}

// A grid placement (`points` empty) or a point list at `base`; steps and base in scene units.
struct PlacementSketch {
    uint64_t child = 0;
    Vector2d base{};
    double rotation = 0.0;
    double scaling = 1.0;
    bool x_reflection = false;
    uint32_t columns = 1;
    uint32_t rows = 1;
    Vector2d column_step{};
    Vector2d row_step{};
    std::vector<Vector2i> points;
};

inline PlacementSketch placed(uint64_t child, Vector2d base = {}, double rotation = 0.0) {
    PlacementSketch p;
    p.child = child;
    p.base = base;
    p.rotation = rotation;
    return p;
}

inline PlacementSketch lattice(uint64_t child, Vector2d base, uint32_t columns, uint32_t rows, Vector2d column_step,
                               Vector2d row_step) {
    PlacementSketch p = placed(child, base);
    p.columns = columns;
    p.rows = rows;
    p.column_step = column_step;
    p.row_step = row_step;
    return p;
}

inline PlacementSketch point_list(uint64_t child, Vector2d base, std::vector<Vector2i> points) {
    PlacementSketch p = placed(child, base);
    p.points = std::move(points);
    return p;
}

struct CellSketch {
    std::string name;
    std::vector<ShapeSketch> shapes;
    std::vector<PlacementSketch> placements;
};

// Layer record k is (k + 1, 0) with the colour (k, 2k, 3k, 255). Cells own consecutive ranges in
// sketch order; bounds, layer lists, spatial grids and levels are finished as a build would.
// Null when the bounds cannot be finished (a cycle).
inline std::shared_ptr<ViewportScene> build_sketch(const std::vector<CellSketch>& sketch, uint64_t layer_count,
                                                   uint64_t top = 0) {
    auto scene = std::make_shared<ViewportScene>();
    ViewportScene& s = *scene;
    ViewportBulkTables& t = s.bulk_tables();
    s.top_cell = top;
    for (uint64_t k = 0; k < layer_count; ++k) {
        ViewportLayerRecord layer;
        layer.layer = {uint32_t(k + 1), 0};
        layer.color = {uint8_t(k), uint8_t(2 * k), uint8_t(3 * k), 255};
        s.layers.push_back(layer);
    }
    for (uint64_t c = 0; c < sketch.size(); ++c) {
        ViewportCellRecord cell;
        cell.name = sketch[c].name;
        cell.geometry_range.first = t.geometries.size();
        cell.placement_range.first = t.placements.size();
        for (const ShapeSketch& shape : sketch[c].shapes) {
            ViewportGeometryRecord g;
            g.cell = c;
            g.layer = shape.layer;
            const uint64_t n = shape.ring.size();
            const uint64_t m = t.mesh_vertices.size();
            g.coordinate_range = {t.coordinates.size(), n};
            g.ring_range = {t.ring_ends.size(), 1};
            g.mesh_vertex_range = {m, n};
            g.triangle_range = {t.triangles.size(), n - 2};
            g.edge_range = {t.edges.size(), n};
            g.bounds = {shape.ring[0], shape.ring[0]};
            for (uint64_t k = 0; k < n; ++k) {
                const Vector2i p = shape.ring[k];
                for (int axis = 0; axis < 2; ++axis) {
                    g.bounds.min[axis] = std::min(g.bounds.min[axis], p[axis]);
                    g.bounds.max[axis] = std::max(g.bounds.max[axis], p[axis]);
                }
                t.coordinates.push_back(p);
                t.mesh_vertices.push_back({{double(p[0]), double(p[1])}});
                t.edges.push_back({m + k, m + (k + 1) % n});
                if (k >= 2) t.triangles.push_back({m, m + k - 1, m + k});
            }
            t.ring_ends.push_back(t.coordinates.size());
            cell.bounds = cell.geometry_range.count == 0 ? g.bounds : cell.bounds;
            for (int axis = 0; axis < 2; ++axis) {
                cell.bounds.min[axis] = std::min(cell.bounds.min[axis], g.bounds.min[axis]);
                cell.bounds.max[axis] = std::max(cell.bounds.max[axis], g.bounds.max[axis]);
            }
            cell.bounds_valid = true;
            cell.geometry_range.count += 1;
            t.geometries.push_back(g);
        }
        for (const PlacementSketch& sketched : sketch[c].placements) {
            ViewportPlacementRecord p;
            p.parent_cell = c;
            p.child_cell = sketched.child;
            p.rotation = sketched.rotation;
            p.scaling = sketched.scaling;
            p.x_reflection = sketched.x_reflection;
            p.base = sketched.base;
            p.origin = {{int64_t(std::llround(sketched.base[0])), int64_t(std::llround(sketched.base[1]))}};
            p.point_range.first = t.repetition_points.size();
            if (sketched.points.empty()) {
                p.columns = sketched.columns;
                p.rows = sketched.rows;
                p.column_step = sketched.column_step;
                p.row_step = sketched.row_step;
            } else {
                p.repetition_kind = viewport_repetition_points;
                p.columns = uint32_t(sketched.points.size());
                p.rows = 1;
                p.point_range.count = sketched.points.size();
                t.repetition_points.insert(t.repetition_points.end(), sketched.points.begin(), sketched.points.end());
            }
            t.placements.push_back(p);
            cell.placement_range.count += 1;
        }
        s.cells.push_back(cell);
    }
    // Levels: the longest placement chain from an unplaced cell, by relaxation (sketches are small
    // or chains, where one pass in cell order settles).
    s.cell_levels.assign(s.cells.size(), 0);
    for (bool changed = true; changed;) {
        changed = false;
        for (const ViewportPlacementRecord& p : t.placements)
            if (s.cell_levels[p.child_cell] < s.cell_levels[p.parent_cell] + 1) {
                s.cell_levels[p.child_cell] = s.cell_levels[p.parent_cell] + 1;
                changed = true;
            }
    }
    ErrorHandler errors;
    if (!finish_scene_bounds(s, errors)) return {};
    s.collect_cell_layers();
    s.build_spatial_index();
    return scene;
}

}  // namespace tessel::test_support
