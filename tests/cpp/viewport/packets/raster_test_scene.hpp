// Small in-memory scenes for the raster tests, and a reader of the raster packets they give.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "viewport/packets/raster_packet.hpp"
#include "viewport/packets/raster_request_record.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/scene/cell_table_check.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::raster_test {

// Builds small scenes in memory and turns them into raster packets whose bytes the tests can
// check. A SceneMaker appends records to the shared scene's tables: begin_cell opens a cell,
// polygon, rect and place add to the last cell opened, and finish fills in the bounds, has the
// scene derive the rest and hands it out. At least one begin_cell must come before any geometry or
// placement. raster then passes the scene and a request to write_raster_packet and decodes the
// fixed fields and the pixel pointer from the result.
inline constexpr int64_t um = 100000;  // scene units per micrometre

struct SceneLayer {
    Layer layer;
    std::array<uint8_t, 4> color{255, 0, 0, 255};
    LayerPattern pattern = LayerPattern::solid;
};

// Cells are made in index order; each cell's geometry and placements are added while it is the
// last one begun, so every table's ranges follow each other as a builder lays them out.
class SceneMaker {
public:
    SceneMaker(std::initializer_list<SceneLayer> layers) : SceneMaker(std::vector<SceneLayer>(layers)) {}
    explicit SceneMaker(const std::vector<SceneLayer>& layers) : scene_(std::make_shared<ViewportScene>()) {
        for (const SceneLayer& wanted : layers) {
            ViewportLayerRecord record;
            record.layer = wanted.layer;
            record.color = wanted.color;
            record.pattern = wanted.pattern;
            scene_->layers.push_back(record);
        }
    }

    // Opens empty ranges at the current ends of the geometry and placement tables; polygon and
    // place later raise only the counts. The returned index is what Placement::child expects.
    uint64_t begin_cell() {
        ViewportBulkTables& bulk = scene_->bulk_tables();
        ViewportCellRecord cell;
        cell.name = "cell" + std::to_string(scene_->cells.size());
        cell.geometry_range.first = bulk.geometries.size();
        cell.placement_range.first = bulk.placements.size();
        scene_->cells.push_back(cell);
        own_bounds_.push_back({});
        own_valid_.push_back(false);
        return scene_->cells.size() - 1;
    }

    // A polygon given by its triangulation: `points` in scene units, `triangles` indexing them,
    // its outline the closed ring of `points` in order.
    void polygon(uint64_t layer, const std::vector<Vector2i>& points, const std::vector<ViewportTriangle>& triangles,
                 bool quad_coded = false) {
        ViewportBulkTables& bulk = scene_->bulk_tables();
        ViewportGeometryRecord record;
        record.cell = scene_->cells.size() - 1;
        record.layer = layer;
        record.source_type = viewport_source_polygon;
        // The box starts from the first point, so points must not be empty.
        Box2i box{points[0], points[0]};
        for (const Vector2i& p : points) {
            for (int a = 0; a < 2; ++a) {
                box.min[a] = std::min(box.min[a], p[a]);
                box.max[a] = std::max(box.max[a], p[a]);
            }
        }
        record.bounds = box;
        record.quad_coded = quad_coded;
        // The ranges take the table sizes before anything is appended, so this must stay ahead of
        // the push_back calls below.
        record.coordinate_range = {bulk.coordinates.size(), points.size()};
        record.ring_range = {bulk.ring_ends.size(), 1};
        record.mesh_vertex_range = {bulk.mesh_vertices.size(), points.size()};
        record.triangle_range = {bulk.triangles.size(), triangles.size()};
        record.edge_range = {bulk.edges.size(), points.size()};
        // Callers number triangle corners within their own polygon, while the table holds
        // scene-wide vertex indices. With 4 vertices already stored, triangle {0, 2, 3} is written
        // as {4, 6, 7}.
        const uint64_t base = bulk.mesh_vertices.size();
        for (const Vector2i& p : points) {
            bulk.coordinates.push_back(p);
            bulk.mesh_vertices.push_back({{double(p[0]), double(p[1])}});
        }
        // A ring end is a position in the whole coordinate table, not a length: a second
        // four-point polygon stores 8.
        bulk.ring_ends.push_back(bulk.coordinates.size());
        for (const ViewportTriangle& t : triangles) bulk.triangles.push_back({base + t[0], base + t[1], base + t[2]});
        // The modulo closes the outline: with four points the last edge runs from 3 back to 0.
        for (uint64_t i = 0; i < points.size(); ++i) bulk.edges.push_back({base + i, base + (i + 1) % points.size()});
        bulk.geometries.push_back(record);
        scene_->cells.back().geometry_range.count += 1;
        merge_own(box);
    }

    // An axis-aligned rectangle in micrometres, as two triangles.
    void rect(uint64_t layer, double x0, double y0, double x1, double y1, bool quad_coded = false) {
        const auto u = [](double v) { return int64_t(std::llround(v * double(um))); };
        // Both triangles share the diagonal from corner 0 to corner 2, so together they cover the
        // rectangle without overlap.
        polygon(layer, {{{u(x0), u(y0)}}, {{u(x1), u(y0)}}, {{u(x1), u(y1)}}, {{u(x0), u(y1)}}}, {{0, 1, 2}, {0, 2, 3}},
                quad_coded);
    }

    struct Placement {
        uint64_t child = 0;
        double x = 0.0;  // origin in micrometres
        double y = 0.0;
        uint32_t columns = 1;
        uint32_t rows = 1;
        Vector2d column_step{};  // micrometres
        Vector2d row_step{};
        double rotation = 0.0;
        double scaling = 1.0;
        bool x_reflection = false;
    };

    // Adds the placement to the last cell begun and returns its index in the placement table. The
    // child index is stored unchecked, so a parent can name a cell that is begun later, as cell 0
    // must when it is the top cell.
    uint64_t place(const Placement& p) {
        ViewportBulkTables& bulk = scene_->bulk_tables();
        ViewportPlacementRecord record;
        record.parent_cell = scene_->cells.size() - 1;
        record.child_cell = p.child;
        // origin is rounded to whole units while base keeps the fraction: an x of 0.000014 µm
        // gives origin 1 but base about 1.4.
        record.origin = {{int64_t(std::llround(p.x * um)), int64_t(std::llround(p.y * um))}};
        record.base = {{p.x * um, p.y * um}};
        record.columns = p.columns;
        record.rows = p.rows;
        record.column_step = {{p.column_step[0] * um, p.column_step[1] * um}};
        record.row_step = {{p.row_step[0] * um, p.row_step[1] * um}};
        record.rotation = p.rotation;
        record.scaling = p.scaling;
        record.x_reflection = p.x_reflection;
        bulk.placements.push_back(record);
        scene_->cells.back().placement_range.count += 1;
        return bulk.placements.size() - 1;
    }

    // Bounds through the placements, layer lists and, when asked, spatial grids.
    std::shared_ptr<ViewportScene> finish(uint64_t top = 0, bool spatial_index = false) {
        // Until here the bounds of each cell's own polygons are kept outside the scene. Cells
        // without polygons go in marked invalid, so their placeholder box is not taken for real
        // bounds.
        for (size_t i = 0; i < scene_->cells.size(); ++i) {
            scene_->cells[i].bounds = own_bounds_[i];
            scene_->cells[i].bounds_valid = own_valid_[i];
        }
        scene_->top_cell = top;
        ErrorHandler errors;
        // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value;
        // after a failure the scene is still returned.
        EXPECT_TRUE(finish_scene_bounds(*scene_, errors)) << errors.message;
        EXPECT_TRUE(scene_->collect_cell_layers());
        if (spatial_index) {
            EXPECT_TRUE(scene_->build_spatial_index());
        }
        return scene_;
    }

    // This is the same object that finish returns, so edits made through it also show in a scene
    // already handed out.
    ViewportScene& scene() { return *scene_; }

private:
    // The first polygon's box replaces the placeholder, which would otherwise stretch the bounds
    // towards its own corners.
    void merge_own(const Box2i& box) {
        const size_t cell = scene_->cells.size() - 1;
        Box2i& own = own_bounds_[cell];
        if (!own_valid_[cell]) {
            own = box;
        } else {
            for (int a = 0; a < 2; ++a) {
                own.min[a] = std::min(own.min[a], box.min[a]);
                own.max[a] = std::max(own.max[a], box.max[a]);
            }
        }
        own_valid_[cell] = true;
    }

    std::shared_ptr<ViewportScene> scene_;
    // Both vectors run parallel to the scene's cells; begin_cell extends all three together.
    std::vector<Box2i> own_bounds_;
    std::vector<bool> own_valid_;
};

// A raster request with the tests' defaults: a 10 × 10 pixel viewport over [0, 10]² µm (one pixel
// per micrometre), all of it content, filled.
inline RasterRequest test_request() {
    return {.generation = 7,
            .content = {.width = 10, .height = 10},
            .viewport = {.width = 10, .height = 10},
            .window = {.x0 = 0.0, .y0 = 0.0, .x1 = 10.0, .y1 = 10.0},
            .effective_dpr = 1.0,
            .display_mode = RasterDisplayMode::filled};
}

// The parts of a raster packet the tests read.
struct Raster {
    // Owns the bytes that pixels points into, so it must not be resized while pixels is in use.
    std::vector<uint8_t> packet;
    std::string error;
    uint32_t status = 0;
    uint32_t grid_width = 0;
    uint32_t grid_height = 0;
    uint64_t work_units = 0;
    // Stays null unless status is 1, so check status before calling pixel.
    const uint8_t* pixels = nullptr;

    // Grid pixel (c, r): (c, r) = (1, 1) is the content's first pixel.
    std::array<uint8_t, 4> pixel(uint32_t c, uint32_t r) const {
        // The row offset is widened to 64 bits before multiplying. In a grid 12 wide, pixel (1, 1)
        // starts at byte (12 + 1) · 4 = 52.
        const uint8_t* p = pixels + (uint64_t(r) * grid_width + c) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    const uint8_t* section() const { return packet.data() + 56; }
};

inline Raster raster(const ViewportScene& scene, const RasterRequest& r) {
    ErrorHandler errors;
    Raster out;
    out.packet = write_raster_packet(scene, r, errors);
    out.error = errors.message;
    // An empty packet and a reported error must come together; either one alone fails the test.
    EXPECT_EQ(out.packet.empty(), errors.has_error()) << errors.message;
    // Anything shorter than the fixed part leaves the fields at their defaults, which keeps the
    // reads below inside the buffer.
    if (out.packet.size() < 56 + 80) return out;
    const uint8_t* s = out.section();
    out.grid_width = load_le<uint32_t>(s + 32);
    out.grid_height = load_le<uint32_t>(s + 36);
    out.status = load_le<uint32_t>(s + 68);
    out.work_units = load_le<uint64_t>(s + 72);
    if (out.status == 1) {
        // Four bytes per grid pixel follow the fixed 136 bytes: a 12 × 12 grid makes 136 + 576 =
        // 712.
        EXPECT_EQ(out.packet.size(), 56 + 80 + uint64_t(out.grid_width) * out.grid_height * 4);
        out.pixels = s + 80;
    } else {
        EXPECT_EQ(out.packet.size(), 56u + 80u);
    }
    return out;
}

}  // namespace tessel::raster_test
