// Small in-memory scenes for the query tests: rectangles, placements, labels, ports and connections by cell.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "viewport/scene/cell_table_check.hpp"
#include "viewport/scene/effective_counts.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::query_test {

constexpr int64_t um = 100000;  // scene units per micrometre

// The layer is an index into the layer list given to make_scene, not a layer number. With layers
// 1/0 and 2/0, index 1 means 2/0.
struct Rect {
    uint64_t layer = 0;
    Box2i box{};  // scene units
};

// The tests fill this by position, as in {1, {}, 40, 40, ...}, so a new field belongs at the end.
// The child is an index into the cell list, and the defaults describe a single unrotated
// placement.
struct Place {
    uint64_t child = 0;
    Vector2i origin{};  // scene units
    uint32_t columns = 1;
    uint32_t rows = 1;
    Vector2d column_step{};  // scene units
    Vector2d row_step{};
    // In degrees.
    double rotation = 0.0;
    // When this is filled, make_scene ignores the columns, rows and steps above.
    std::vector<Vector2i> points{};  // non-empty: a point list (offsets from the origin)
};

struct Port {
    Vector2i center{};  // scene units
    int64_t width = 0;
    uint32_t kind = viewport_port_planar;
};

// Ends are paired by position: p and u go to index 0 of the record's centres and normals, q and w
// to index 1.
struct Connection {
    Vector2d p{}, q{};  // scene units
    Vector2d u{}, w{};  // unit normals
};

struct Cell {
    std::vector<Rect> rects{};
    std::vector<Place> places{};
    std::vector<std::pair<uint64_t, Vector2i>> labels{};  // layer, origin
    std::vector<Port> ports{};
    std::vector<Connection> connections{};
    // -1 means no slot. The value is copied to the record unchecked, which lets a test pass a slot
    // outside the valid range.
    int64_t slot = -1;
};

// The position in the list is the index that rectangles and labels refer to; layer and datatype
// are the pair that hidden layers are matched by. The default is opaque white.
struct Colour {
    uint32_t layer = 0;
    uint32_t datatype = 0;
    std::array<uint8_t, 4> rgba{255, 255, 255, 255};
};

// Cells in index order, cell 0 the top unless `top` says otherwise. Rectangles become a geometry of
// four mesh vertices, two triangles and four edges; bounds, effective counts and layer lists are
// completed as a build completes them.
inline std::shared_ptr<ViewportScene> make_scene(const std::vector<Colour>& layers, const std::vector<Cell>& cells,
                                                 uint64_t top = 0) {
    auto scene = std::make_shared<ViewportScene>();
    scene->top_cell = top;
    for (const Colour& colour : layers) {
        ViewportLayerRecord record;
        record.layer = Layer{colour.layer, colour.datatype};
        record.color = colour.rgba;
        scene->layers.push_back(record);
    }
    ViewportBulkTables& bulk = scene->bulk_tables();
    for (uint64_t c = 0; c < cells.size(); ++c) {
        const Cell& shape = cells[c];
        ViewportCellRecord cell;
        cell.geometry_slot = shape.slot;
        // A range is a start and a count. The starts are the table sizes before this cell adds its
        // records, so they must be read ahead of the loops below: cells with 2 and 1 rectangles
        // get {0, 2} and {2, 1}.
        cell.geometry_range = {bulk.geometries.size(), shape.rects.size()};
        cell.placement_range = {bulk.placements.size(), shape.places.size()};
        cell.label_range = {scene->labels.size(), shape.labels.size()};
        cell.port_range = {scene->ports.size(), shape.ports.size()};
        cell.connection_range = {scene->connections.size(), shape.connections.size()};
        for (const Rect& rect : shape.rects) {
            ViewportGeometryRecord geometry;
            geometry.cell = c;
            geometry.layer = rect.layer;
            geometry.source_type = viewport_source_rectangle;
            geometry.bounds = rect.box;
            // The index of the first of four vertices, taken before they are added. They go round
            // the rectangle from its minimum corner, so the two triangles share the diagonal from
            // v to v + 2.
            const uint64_t v = bulk.mesh_vertices.size();
            geometry.mesh_vertex_range = {v, 4};
            const Box2i& b = rect.box;
            bulk.mesh_vertices.push_back(Vector2d{{double(b.min[0]), double(b.min[1])}});
            bulk.mesh_vertices.push_back(Vector2d{{double(b.max[0]), double(b.min[1])}});
            bulk.mesh_vertices.push_back(Vector2d{{double(b.max[0]), double(b.max[1])}});
            bulk.mesh_vertices.push_back(Vector2d{{double(b.min[0]), double(b.max[1])}});
            geometry.triangle_range = {bulk.triangles.size(), 2};
            bulk.triangles.push_back({v, v + 1, v + 2});
            bulk.triangles.push_back({v, v + 2, v + 3});
            geometry.edge_range = {bulk.edges.size(), 4};
            // The modulo closes the outline: for k = 3 the edge runs from v + 3 back to v.
            for (uint64_t k = 0; k < 4; ++k) bulk.edges.push_back({v + k, v + (k + 1) % 4});
            bulk.geometries.push_back(geometry);
            // The first rectangle sets the bounds and later ones widen them, so the default box is
            // not mixed in. Only own rectangles count here; finish_scene_bounds completes the
            // bounds once the placements exist.
            if (!cell.bounds_valid) {
                cell.bounds = rect.box;
                cell.bounds_valid = true;
            } else {
                cell.bounds.min[0] = std::min(cell.bounds.min[0], b.min[0]);
                cell.bounds.min[1] = std::min(cell.bounds.min[1], b.min[1]);
                cell.bounds.max[0] = std::max(cell.bounds.max[0], b.max[0]);
                cell.bounds.max[1] = std::max(cell.bounds.max[1], b.max[1]);
            }
        }
        for (const Place& place : shape.places) {
            ViewportPlacementRecord placement;
            placement.parent_cell = c;
            placement.child_cell = place.child;
            placement.origin = place.origin;
            placement.rotation = place.rotation;
            placement.base = Vector2d{{double(place.origin[0]), double(place.origin[1])}};
            if (place.points.empty()) {
                placement.columns = place.columns;
                placement.rows = place.rows;
                placement.column_step = place.column_step;
                placement.row_step = place.row_step;
                // Spacing is filled only when the steps lie along the axes. Steps (4, 0) and (0,
                // 5) µm give (400000, 500000), while the skewed steps (3, 1) and (-1, 3) leave it
                // at its default and are carried by the step vectors alone.
                if (place.column_step[1] == 0.0 && place.row_step[0] == 0.0) {
                    placement.spacing = Vector2i{{int64_t(place.column_step[0]), int64_t(place.row_step[1])}};
                }
            } else {
                // A point list is stored as one row with a column for each point: three points
                // become 3 × 1, with their offsets in the shared point table.
                placement.repetition_kind = viewport_repetition_points;
                placement.columns = uint32_t(place.points.size());
                placement.rows = 1;
                placement.point_range = {bulk.repetition_points.size(), place.points.size()};
                bulk.repetition_points.insert(bulk.repetition_points.end(), place.points.begin(), place.points.end());
            }
            bulk.placements.push_back(placement);
        }
        for (const auto& [layer, origin] : shape.labels) {
            ViewportLabelRecord label;
            label.cell = c;
            label.layer = layer;
            label.origin = origin;
            scene->labels.push_back(label);
        }
        for (const Port& port_shape : shape.ports) {
            ViewportPortRecord port;
            port.cell = c;
            port.kind = port_shape.kind;
            port.center = Vector3i{{port_shape.center[0], port_shape.center[1], 0}};
            port.width = port_shape.width;
            scene->ports.push_back(port);
        }
        for (const Connection& connection_shape : shape.connections) {
            ViewportConnectionRecord connection;
            connection.cell = c;
            connection.centers = {connection_shape.p, connection_shape.q};
            connection.normals = {connection_shape.u, connection_shape.w};
            scene->connections.push_back(connection);
        }
        scene->cells.push_back(cell);
    }
    // These checks use EXPECT because a fatal ASSERT can only be used in a function that returns
    // void. A scene that fails here is still returned, with the test marked as failed.
    EXPECT_TRUE(scene->collect_cell_layers());
    ErrorHandler errors;
    EXPECT_TRUE(finish_scene_bounds(*scene, errors)) << errors.message;
    // The marks are shared by the calls. The loop starts from each cell in turn, not just from the
    // top, because a test may hold a cell that no other cell places.
    std::vector<uint8_t> marks(scene->cells.size(), 0);
    for (uint64_t c = 0; c < scene->cells.size(); ++c) {
        accumulate_effective_counts(c, scene->cells, bulk.placements, marks);
    }
    return scene;
}

// Takes micrometres and returns scene units, so 0.5 becomes 50000. The cast drops any fraction of
// a unit towards zero.
inline Box2i box_um(double x0, double y0, double x1, double y1) {
    return Box2i{{{int64_t(x0 * um), int64_t(y0 * um)}}, {{int64_t(x1 * um), int64_t(y1 * um)}}};
}

// No scaling here: query windows and proxy boxes are in micrometres, while cell rectangles need
// box_um.
inline Box2d box_d(double x0, double y0, double x1, double y1) { return Box2d{{{x0, y0}}, {{x1, y1}}}; }

}  // namespace tessel::query_test
