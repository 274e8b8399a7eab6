// Viewport scenes built from component hierarchies: cells, records, indexes, totals and refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/circle.hpp"
#include "layout/component.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/label.hpp"
#include "layout/layer_spec.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "viewport/scene/cell_table_check.hpp"
#include "viewport/scene/scene_finishing.hpp"
#include "viewport/scene/scene_from_component.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_scene_from_component {
namespace {

// Builds components in memory, passes them to build_viewport_scene_from_component and compares the
// scene's tables with literal numbers or with values worked out from the components themselves.
// Small factories make the components, shapes, ports and placements. Tests that expect a scene go
// through build_ok, while refusals call build with their own ErrorHandler to read its message. The
// scene's records refer to each other by index: cell 0 is the component passed in, and each cell
// holds ranges into the geometry, placement, label, port and connection tables. The constant here
// is the value at which the effective counts saturate.
constexpr uint64_t all_ones = std::numeric_limits<uint64_t>::max();

// The corners are stored as given and nothing sorts them, so callers pass the lower left corner
// first.
Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

std::shared_ptr<Component> component(std::string name) {
    return std::make_shared<Component>(std::move(name), nullptr);
}

std::shared_ptr<Rectangle> rectangle(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return std::make_shared<Rectangle>(box(x0, y0, x1, y1));
}

// Appends to the parent's list, so the order of calls is the order of references and later of
// placement records. The returned pointer is the object the parent holds: a test may still set its
// repetition, scaling or reflection before the build. Parent and child may be the same component,
// which is how a self reference is made.
std::shared_ptr<Reference> place(const std::shared_ptr<Component>& parent, const std::shared_ptr<Component>& child,
                                 Vector2i origin = {}, double rotation = 0.0) {
    auto reference = std::make_shared<Reference>(child);
    reference->origin = origin;
    reference->rotation = rotation;
    parent->references.push_back(reference);
    return reference;
}

// The direction is in degrees. Only the electrical variant gets an ElectricalSpec. The two
// specifications also differ in name and first number, so a record filled from the wrong port is
// noticed.
std::shared_ptr<Port> planar_port(Vector2i center, double direction, bool electrical = false) {
    auto spec = electrical ? std::make_shared<PortSpec>("CPW", 30000, std::array<int64_t, 2>{-100000, 100000}, 0, 1,
                                                        0, Polarization::none, 1.0, ProfileMap{},
                                                        std::make_shared<ElectricalSpec>())
                           : std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000});
    return std::make_shared<Port>(center, direction, 0, spec, true, false);
}

std::shared_ptr<Port3D> gaussian_port(Vector3i center, Vector3d input) {
    return std::make_shared<Port3D>(center, input, std::make_shared<GaussianMode>(520000, 0, 0, 0.001));
}

// Gives the same Port3D type as gaussian_port; only the class of the mode object differs, and the
// scene's port kind has to follow from that. A mode with an empty entry list is enough for the
// build.
std::shared_ptr<Port3D> fiber_port(Vector3i center, Vector3d input) {
    auto mode = std::make_shared<FiberMode>(std::vector<FiberMode::Entry>{}, Vector2i{{1000, 1000}},
                                            Vector2i{{0, 0}}, 1.5, 1, 0, Polarization::none);
    return std::make_shared<Port3D>(center, input, mode);
}

// Leaves the handler to the caller, since a refused build returns null and its reason can be read
// only there. Without a technology the layer records keep the defaults derived from their numbers.
std::shared_ptr<ViewportScene> build(const std::shared_ptr<Component>& top, ErrorHandler& errors,
                                     std::shared_ptr<const Technology> technology = nullptr) {
    return build_viewport_scene_from_component(top, technology, GridSettings{}, errors);
}

// Uses EXPECT because a fatal ASSERT needs a function that returns void. It can therefore return
// null after a failure, and each caller has to check the pointer with ASSERT_TRUE before using it.
// A scene that comes back together with an error fails as well.
std::shared_ptr<ViewportScene> build_ok(const std::shared_ptr<Component>& top,
                                        std::shared_ptr<const Technology> technology = nullptr) {
    ErrorHandler errors;
    auto scene = build(top, errors, std::move(technology));
    EXPECT_TRUE(scene) << errors.message;
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return scene;
}

// Every range table of the scene follows the cells without gaps: what every reader relies on.
void expect_consecutive_ranges(const ViewportScene& scene) {
    // The member pointer chooses which range of the cells is tested, and the last argument is the
    // size of the table it points into. An empty range still has a definite start: with two
    // connections in cell 0, cell 0 holds {0, 2} and cell 1 holds {2, 0}.
    EXPECT_TRUE(viewport_ranges_consecutive(scene.cells, &ViewportCellRecord::geometry_range, scene.geometry_count()));
    EXPECT_TRUE(viewport_ranges_consecutive(scene.cells, &ViewportCellRecord::placement_range,
                                            scene.placement_count()));
    EXPECT_TRUE(viewport_ranges_consecutive(scene.cells, &ViewportCellRecord::label_range, scene.labels.size()));
    EXPECT_TRUE(viewport_ranges_consecutive(scene.cells, &ViewportCellRecord::port_range, scene.ports.size()));
    EXPECT_TRUE(viewport_ranges_consecutive(scene.cells, &ViewportCellRecord::connection_range,
                                            scene.connections.size()));
}

// Geometry occurrences and drawing occurrences of a component's subtree, straight from the
// components: the oracle of the effective counts.
std::pair<uint64_t, uint64_t> subtree_counts(const Component& component) {
    // A component's own structures add their number to the first count but at most 1 to the
    // second: a cell with four structures and no references gives (4, 1), and one without
    // structures gives (0, 0) before its references are added.
    uint64_t geometries = component.structure_count();
    uint64_t occurrences = geometries > 0 ? 1 : 0;
    // Each reference multiplies the child's totals by its number of repetitions. A shared child is
    // walked again for each reference to it, so this suits small hierarchies, and they must have
    // no cycle or the recursion would not end.
    for (const auto& reference : component.references) {
        const auto [child_geometries, child_occurrences] = subtree_counts(*reference->component);
        geometries += reference->repetition.size() * child_geometries;
        occurrences += reference->repetition.size() * child_occurrences;
    }
    return {geometries, occurrences};
}

// TOP places LEAF as a 3 × 2 array, then MIDDLE, then LEAF again, and MIDDLE places LEAF once.
// LEAF is thus reached on three routes and at two depths, which tests the sharing of cells, the
// totals and the longest chain together.
TEST(ViewportSceneFromComponent, HierarchyBecomesOneCellPerComponentWithPlacementsAndTotals) {
    auto leaf = component("LEAF");
    leaf->structures[{1, 0}].push_back(rectangle(0, 0, 1000, 500));
    auto middle = component("MIDDLE");
    middle->structures[{2, 0}].push_back(std::make_shared<Polygon>(
        Ring{{{0, 0}}, {{4000, 0}}, {{4000, 4000}}, {{0, 4000}}},
        std::vector<Ring>{{{{1000, 1000}}, {{1000, 3000}}, {{3000, 3000}}, {{3000, 1000}}}}));
    auto mirrored = place(middle, leaf, {{500, 700}}, 90.0);
    // Values other than the defaults, so that a field which is not carried into the placement
    // record shows up as a difference.
    mirrored->x_reflection = true;
    mirrored->scaling = 2.0;
    auto top = component("TOP");
    auto array = place(top, leaf, {{-100, 200}});
    // Columns differ from rows and the two spacings differ from each other, so a swapped pair
    // cannot pass unnoticed.
    array->repetition = {3, 2, {{2000, 1000}}};
    place(top, middle, {{9000, 0}}, 45.0);
    place(top, leaf, {{-3000, 0}}, 180.0);

    auto scene = build_ok(top);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->cells.size(), 3u);
    // Cells are numbered by first appearance: TOP is 0, LEAF 1 and MIDDLE 2. The later references
    // to LEAF, from TOP and from MIDDLE, add no cell.
    const std::vector<std::shared_ptr<Component>> order{top, leaf, middle};  // breadth first
    // The memos outlive the loop, so bounds found for one component can serve the others that
    // place it. The oracle has its own error handler, checked after the loop, because a failed
    // computation would make the comparisons meaningless.
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    ErrorHandler oracle_errors;
    for (size_t cell = 0; cell < order.size(); ++cell) {
        const ViewportCellRecord& record = scene->cells[cell];
        SCOPED_TRACE(record.name);
        EXPECT_EQ(record.name, order[cell]->name);
        EXPECT_EQ(record.bounds, order[cell]->bounds(true, true, nullptr, bounds_memo, hull_memo, oracle_errors));
        EXPECT_TRUE(record.bounds_valid);
        const auto [geometries, occurrences] = subtree_counts(*order[cell]);
        // With one structure each in LEAF and MIDDLE, LEAF counts 1, MIDDLE 1 + 1 = 2 and TOP 6 ×
        // 1 + 2 + 1 = 9. Both totals agree here because no component has more than one structure.
        EXPECT_EQ(record.effective_geometry_count, geometries);
        EXPECT_EQ(record.effective_instance_count, occurrences);
    }
    EXPECT_FALSE(oracle_errors.has_error());
    EXPECT_EQ(scene->top_cell, 0u);
    EXPECT_EQ(scene->hierarchy_depth, 2u);
    // The sum of the repetitions of all placement records: TOP's array, MIDDLE and second LEAF,
    // then the LEAF in MIDDLE. A record is added once for its parent cell and is not multiplied by
    // how often that cell is itself placed.
    EXPECT_EQ(scene->instance_count, 6u + 1u + 1u + 1u);
    EXPECT_FALSE(scene->file_backed);
    EXPECT_FALSE(scene->cache_hit);
    EXPECT_TRUE(scene->sidecar_path.empty());
    EXPECT_TRUE(scene->direct_field_path.empty());
    expect_consecutive_ranges(*scene);

    // Placements in cell order, each reference's fields carried over; the leaf is one cell for both
    // of its parents.
    ASSERT_EQ(scene->placement_count(), 4u);
    // Each reference is paired with the index of its parent cell. TOP's three placements come
    // first, LEAF has none, and MIDDLE, cell 2, supplies the fourth.
    const std::vector<std::pair<std::shared_ptr<Reference>, uint64_t>> references{
        {top->references[0], 0}, {top->references[1], 0}, {top->references[2], 0}, {mirrored, 2}};
    const std::vector<uint64_t> children{1, 2, 1, 1};
    for (uint64_t index = 0; index < references.size(); ++index) {
        SCOPED_TRACE(index);
        const ViewportPlacementRecord placement = scene->placement_record(index);
        const Reference& reference = *references[index].first;
        EXPECT_EQ(placement.parent_cell, references[index].second);
        EXPECT_EQ(placement.child_cell, children[index]);
        EXPECT_EQ(placement.origin, reference.origin);
        EXPECT_EQ(placement.rotation, reference.rotation);
        EXPECT_EQ(placement.scaling, reference.scaling);
        EXPECT_EQ(placement.x_reflection, reference.x_reflection);
        EXPECT_EQ(placement.columns, reference.repetition.columns);
        EXPECT_EQ(placement.rows, reference.repetition.rows);
        EXPECT_EQ(placement.spacing, reference.repetition.spacing);
        EXPECT_EQ(placement.repetition_kind, viewport_repetition_grid);
        EXPECT_EQ(placement.base, (Vector2d{{double(reference.origin[0]), double(reference.origin[1])}}));
        // The steps are the plain spacing along x and y, without the reference's rotation or
        // scaling. The array gives (2000, 0) for columns and (0, 1000) for rows.
        EXPECT_EQ(placement.column_step, (Vector2d{{double(reference.repetition.spacing[0]), 0.0}}));
        EXPECT_EQ(placement.row_step, (Vector2d{{0.0, double(reference.repetition.spacing[1])}}));
        EXPECT_EQ(placement.tag, 0u);
    }
    // The last element of the array sits where the reference puts its lattice's last offset.
    Vector2i last{};
    // Columns and rows count from 0, so the last element of the 3 × 2 array is column 2, row 1,
    // with the offset (2 × 2000, 1 × 1000) = (4000, 1000).
    ASSERT_TRUE(scene->instance_origin(scene->placement_record(0), 2, 1, 0, last));
    EXPECT_EQ(last, array->placed_origin(Vector2i{{2 * 2000, 1000}}));
}

TEST(ViewportSceneFromComponent, GeometryRecordsCarryRingsMeshesAndAscendingLayers) {
    auto technology = std::make_shared<Technology>();
    technology->layers["metal"] =
        std::make_shared<LayerSpec>(Layer{2, 0}, "Metal", Color{10, 20, 30, 40}, LayerPattern::solid);
    auto cell = component("SHAPES");
    // The structures are added with layer (2, 0) first and (1, 0) last, so the ascending order
    // expected below cannot come from the order of insertion.
    cell->structures[{2, 0}].push_back(rectangle(0, 0, 1000, 1000));
    cell->structures[{1, 5}].push_back(std::make_shared<Polygon>(
        Ring{{{0, 0}}, {{4000, 0}}, {{4000, 4000}}, {{0, 4000}}},
        std::vector<Ring>{{{{1000, 1000}}, {{1000, 3000}}, {{3000, 3000}}, {{3000, 1000}}}}));
    cell->structures[{1, 0}].push_back(
        std::make_shared<Circle>(Vector2i{{5000, 5000}}, Vector2i{{0, 0}}, Vector2i{{0, 0}}, 0.0, 0.0, 0.0, 0));
    auto path = std::make_shared<Path>(Vector2i{{0, 0}}, 1000, 0);
    ErrorHandler path_errors;
    path->segment_to(Vector2i{{10000, 0}}, false, false, 0.0, 0, 0, nullptr, nullptr, path_errors);
    // Stops here if the segment was not accepted; otherwise the test would go on with a path that
    // lacks its only segment.
    ASSERT_FALSE(path_errors.has_error()) << path_errors.message;
    cell->structures[{1, 0}].push_back(path);
    cell->labels[{3, 0}].push_back(std::make_shared<Label>("text"));
    cell->structures[{9, 9}];  // an empty list makes no layer

    auto scene = build_ok(cell, technology);
    ASSERT_TRUE(scene);
    // The order is by layer, then datatype. Sorting by the numeric key would differ, since the key
    // has the datatype in its upper 32 bits: (1, 5) is 5 × 2^32 + 1 and would come after (3, 0),
    // whose key is 3.
    const std::vector<Layer> layers{{1, 0}, {1, 5}, {2, 0}, {3, 0}};
    ASSERT_EQ(scene->layers.size(), layers.size());
    for (size_t index = 0; index < layers.size(); ++index) {
        const uint64_t key = uint64_t(layers[index].datatype) << 32 | layers[index].layer;
        const ViewportLayerRecord expected = make_viewport_layer_record(key, technology);
        EXPECT_EQ(scene->layers[index].layer, expected.layer);
        EXPECT_EQ(scene->layers[index].name, expected.name);
        EXPECT_EQ(scene->layers[index].color, expected.color);
    }
    EXPECT_EQ(scene->layers[2].name, "metal");  // the technology names its layers by their keys

    // Map order: circle and path on (1, 0), the holed polygon on (1, 5), the square on (2, 0).
    ASSERT_EQ(scene->geometry_count(), 4u);
    const std::vector<int32_t> kinds{viewport_source_circle, viewport_source_path, viewport_source_polygon,
                                     viewport_source_rectangle};
    const std::vector<uint64_t> layer_indices{0, 0, 1, 2};
    // In the same order as kinds and layer_indices, so one index selects the expected source,
    // layer and shape of a geometry record. Circle and path share a layer and keep the order in
    // which they were added.
    const std::vector<std::shared_ptr<Structure>> structures{cell->structures[{1, 0}][0], path,
                                                             cell->structures[{1, 5}][0], cell->structures[{2, 0}][0]};
    for (uint64_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const ViewportGeometryRecord record = scene->geometry_record(index);
        EXPECT_EQ(record.source_type, kinds[index]);
        EXPECT_EQ(record.layer, layer_indices[index]);
        EXPECT_EQ(record.cell, 0u);
        EXPECT_FALSE(record.quad_coded);
        ErrorHandler errors;
        const Polygon polygon = structures[index]->to_polygon(errors);
        EXPECT_EQ(record.bounds, polygon.bounds(errors));
        // The rings as stored, outer first, each ending where the next begins.
        std::vector<Ring> rings{polygon.vertices};
        rings.insert(rings.end(), polygon.holes.begin(), polygon.holes.end());
        ASSERT_EQ(record.ring_range.count, rings.size());
        // The position starts at the geometry's first coordinate and runs on through all its
        // rings, so the final check against the range's end proves that no point is left over or
        // missing.
        uint64_t at = record.coordinate_range.first;
        for (uint64_t ring = 0; ring < rings.size(); ++ring) {
            for (const Vector2i& point : rings[ring]) EXPECT_EQ(scene->coordinate(at++), point);
            // Ring ends are positions in the scene's whole coordinate table, one past the ring's
            // last point, not offsets within the geometry. If the holed polygon starts at s, its
            // two rings of four points end at s + 4 and s + 8.
            EXPECT_EQ(scene->ring_end(record.ring_range.first + ring), at);
        }
        EXPECT_EQ(at, record.coordinate_range.first + record.coordinate_range.count);
        // Triangles and edges index only the geometry's own mesh vertices.
        const ViewportRange vertices = record.mesh_vertex_range;
        EXPECT_GT(record.triangle_range.count, 0u);
        // Corners are numbered in the scene's whole vertex table, not from 0 for each geometry.
        // The lower bound therefore matters as much as the upper one: an index without the
        // geometry's offset would point into another geometry's vertices.
        for (uint64_t t = 0; t < record.triangle_range.count; ++t)
            for (uint64_t corner : scene->triangle(record.triangle_range.first + t)) {
                EXPECT_GE(corner, vertices.first);
                EXPECT_LT(corner, vertices.first + vertices.count);
            }
        for (uint64_t e = 0; e < record.edge_range.count; ++e)
            for (uint64_t end : scene->edge(record.edge_range.first + e)) {
                EXPECT_GE(end, vertices.first);
                EXPECT_LT(end, vertices.first + vertices.count);
            }
    }
    // A square: its four corners, two triangles and four edges.
    const ViewportGeometryRecord square = scene->geometry_record(3);
    EXPECT_EQ(square.mesh_vertex_range.count, 4u);
    EXPECT_EQ(square.triangle_range.count, 2u);
    EXPECT_EQ(square.edge_range.count, 4u);
    // A circle's triangles own their corners: ring vertices first, then three per triangle.
    const ViewportGeometryRecord circle = scene->geometry_record(0);
    // Ten ring points and eight triangles, for example, would give 10 + 3 × 8 = 34 vertices. A
    // square shares its corners between its triangles instead and needs only four.
    EXPECT_EQ(circle.mesh_vertex_range.count, circle.coordinate_range.count + 3 * circle.triangle_range.count);
    EXPECT_EQ(circle.edge_range.count, circle.coordinate_range.count);
    // The holed polygon's outline: both rings closed.
    const ViewportGeometryRecord holed = scene->geometry_record(2);
    // Four edges for each ring. Edges that only arise inside the area when it is cut into
    // triangles are not part of the outline and must not be counted.
    EXPECT_EQ(holed.edge_range.count, 8u);

    ASSERT_EQ(scene->cell_layers.size(), 1u);
    // Cell layers come from geometry alone. The label's layer, index 3, has a layer record but is
    // missing here.
    EXPECT_EQ(scene->cell_layers[0], (std::vector<uint64_t>{0, 1, 2}));
    ASSERT_EQ(scene->labels.size(), 1u);
    EXPECT_EQ(scene->labels[0].layer, 3u);
    EXPECT_EQ(scene->cells[0].effective_geometry_count, 4u);
    // Four geometries but one occurrence: the cell is drawn once, however many shapes it holds.
    EXPECT_EQ(scene->cells[0].effective_instance_count, 1u);
}

// Structures that give no area still give their record: an empty polygon has no coordinates and no
// rings; a circle too small for the grid keeps its few ring vertices and edges without triangles,
// and leaves no error behind.
TEST(ViewportSceneFromComponent, DegenerateStructuresKeepTheirRecords) {
    auto cell = component("DEGENERATE");
    cell->structures[{1, 0}].push_back(std::make_shared<Polygon>(Ring{}));
    auto tiny = std::make_shared<Circle>(Vector2i{{40, 40}}, Vector2i{{0, 0}}, Vector2i{{0, 0}}, 0.0, 0.0, 0.0, 0);
    cell->structures[{1, 0}].push_back(tiny);
    ErrorHandler errors;
    // Confirms the premise first: with more than two vertices the circle could have an area, and
    // the test would no longer cover the degenerate case. The vertex count also serves as the
    // expected value below.
    const Polygon tiny_polygon = tiny->to_polygon(errors);
    ASSERT_FALSE(errors.has_error());
    ASSERT_LE(tiny_polygon.vertices.size(), 2u);

    auto scene = build_ok(cell);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->geometry_count(), 2u);
    const ViewportGeometryRecord empty = scene->geometry_record(0);
    EXPECT_EQ(empty.coordinate_range.count, 0u);
    EXPECT_EQ(empty.ring_range.count, 0u);
    EXPECT_EQ(empty.triangle_range.count, 0u);
    EXPECT_EQ(empty.bounds, Box2i{});
    const ViewportGeometryRecord circle = scene->geometry_record(1);
    EXPECT_EQ(circle.source_type, viewport_source_circle);
    EXPECT_EQ(circle.coordinate_range.count, tiny_polygon.vertices.size());
    EXPECT_EQ(circle.mesh_vertex_range.count, tiny_polygon.vertices.size());
    // As many edges as vertices, because the outline is closed even without an area: two vertices
    // give two edges, there and back.
    EXPECT_EQ(circle.edge_range.count, tiny_polygon.vertices.size());
    EXPECT_EQ(circle.triangle_range.count, 0u);
    // Both records count, although neither has a triangle. Leaving such a structure out would
    // shift the later geometry indices and break the match with the component's structure count.
    EXPECT_EQ(scene->cells[0].effective_geometry_count, 2u);
}

TEST(ViewportSceneFromComponent, LabelsAndPortsOfEachKindInMapOrder) {
    auto cell = component("PORTS");
    cell->labels[{4, 1}].push_back(
        std::make_shared<Label>("b", Vector2i{{300, -200}}, 30.0, 2.5, LabelAnchor::SE, true));
    auto odd_anchor = std::make_shared<Label>("a");
    odd_anchor->anchor = LabelAnchor(3);
    cell->labels[{4, 1}].push_back(odd_anchor);
    // The ports go in against the order of their names, z before a and fiber before beam, so that
    // the expected order can only come from the maps' keys. Planar ports come before 3D ports
    // whatever their names.
    cell->ports["z_optical"] = planar_port({{1000, 0}}, 90.0);
    // At 225 degrees cosine and sine are both negative, and at 90 degrees nearly all the length is
    // in y. Between them the two ports reveal a lost sign or exchanged axes.
    cell->ports["a_electrical"] = planar_port({{-1000, 200}}, 225.0, true);
    cell->ports["a_electrical"]->bend_radius = 7000;
    cell->ports["a_electrical"]->inverted = true;
    cell->ports3d["fiber"] = fiber_port({{0, 0, 500}}, {{0, 0, -1}});
    cell->ports3d["beam"] = gaussian_port({{100, 200, 300}}, {{0.6, 0, -0.8}});

    auto scene = build_ok(cell);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->labels.size(), 2u);
    const ViewportLabelRecord& label = scene->labels[0];
    EXPECT_EQ(label.text, "b");
    EXPECT_EQ(label.origin, (Vector2i{{300, -200}}));
    EXPECT_EQ(label.rotation, 30.0);
    EXPECT_EQ(label.scaling, 2.5);
    EXPECT_EQ(label.anchor, uint32_t(LabelAnchor::SE));
    EXPECT_TRUE(label.x_reflection);
    EXPECT_EQ(viewport_anchor_text(scene->labels[1].anchor), "");

    ASSERT_EQ(scene->ports.size(), 4u);
    const std::vector<std::string> names{"a_electrical", "z_optical", "beam", "fiber"};
    const std::vector<uint32_t> kinds{viewport_port_planar, viewport_port_planar, viewport_port_gaussian,
                                      viewport_port_fiber};
    for (size_t index = 0; index < names.size(); ++index) {
        EXPECT_EQ(scene->ports[index].name, names[index]);
        EXPECT_EQ(scene->ports[index].kind, kinds[index]);
        EXPECT_EQ(scene->ports[index].cell, 0u);
    }
    for (size_t index = 0; index < 2; ++index) {
        const Port& port = *cell->ports[names[index]];
        const ViewportPortRecord& record = scene->ports[index];
        // The expected value goes through the same conversion instead of being written as a
        // literal. The cosine of 90 degrees comes out near 6e-17, not 0, and EXPECT_DOUBLE_EQ,
        // which allows a distance of 4 units in the last place, would reject a literal 0.
        const double radians = port.input_direction * std::numbers::pi / 180.0;
        EXPECT_EQ(record.center, (Vector3i{{port.center[0], port.center[1], 0}}));
        EXPECT_DOUBLE_EQ(record.input_vector[0], std::cos(radians));
        EXPECT_DOUBLE_EQ(record.input_vector[1], std::sin(radians));
        EXPECT_EQ(record.input_vector[2], 0.0);
        EXPECT_EQ(record.bend_radius, port.bend_radius);
        EXPECT_EQ(record.width, port.spec->width);
        EXPECT_EQ(record.electrical, port.spec->electrical());
        EXPECT_EQ(record.extended, port.extended);
        EXPECT_EQ(record.inverted, port.inverted);
    }
    EXPECT_TRUE(scene->ports[0].electrical);
    EXPECT_TRUE(scene->ports[0].inverted);
    for (size_t index = 2; index < 4; ++index) {
        const Port3D& port = *cell->ports3d[names[index]];
        const ViewportPortRecord& record = scene->ports[index];
        EXPECT_EQ(record.center, port.center);
        EXPECT_EQ(record.input_vector, port.input_vector);
        // Bend radius, width and the three flags exist only for planar ports; a 3D port's record
        // holds zero and false there.
        EXPECT_EQ(record.bend_radius, 0);
        EXPECT_EQ(record.width, 0);
        EXPECT_FALSE(record.electrical || record.extended || record.inverted);
    }
    // Ports count as content: the cell draws even without geometry.
    EXPECT_TRUE(scene->cells[0].bounds_valid);
    // Validity and occurrences are separate: ports make the bounds valid, but only cells with
    // geometry of their own, or with such cells below them, count as drawing occurrences.
    EXPECT_EQ(scene->cells[0].effective_instance_count, 0u);
}

TEST(ViewportSceneFromComponent, ConnectionsResolveTheirRepetitionElementOrAreDropped) {
    auto leaf = component("LEAF");
    leaf->structures[{1, 0}].push_back(rectangle(0, 0, 1000, 1000));
    leaf->ports["P0"] = planar_port({{1000, 500}}, 180.0);
    leaf->ports3d["G"] = gaussian_port({{500, 500, 0}}, {{0.6, 0.8, 0}});
    auto top = component("TOP");
    auto array = place(top, leaf, {{0, 0}}, 90.0);
    // Two columns by one row give the element indices 0 and 1, so index 2 in the list below is the
    // first one outside.
    array->repetition = {2, 1, {{5000, 0}}};
    auto single = place(top, leaf, {{20000, 0}});
    const auto end = [](std::shared_ptr<Reference> reference, std::string name, uint64_t index) {
        return ReferencePort{std::move(reference), std::move(name), index};
    };
    // Three of the five entries do not resolve. They are dropped without an error, as build_ok
    // accepts none, and they do not end the build. The definition id is the position in this list,
    // not among the kept connections, hence 0 and 4.
    top->virtual_connections = {
        {end(array, "P0", 1), end(single, "P0", 0)},       // kept, id 0
        {end(array, "P0", 0), end(single, "missing", 0)},  // no such port
        {end(array, "P0", 2), end(single, "P0", 0)},       // past the lattice
        {end(nullptr, "P0", 0), end(single, "P0", 0)},     // no reference
        {end(single, "G", 0), end(array, "P0", 0)},        // kept, id 4: a 3D end
    };

    auto scene = build_ok(top);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->connections.size(), 2u);
    EXPECT_EQ(scene->cells[0].connection_range, (ViewportRange{0, 2}));
    EXPECT_EQ(scene->cells[1].connection_range, (ViewportRange{2, 0}));

    const ViewportConnectionRecord& planar = scene->connections[0];
    EXPECT_EQ(planar.definition_id, 0u);
    EXPECT_EQ(planar.endpoint_names, (std::array<std::string, 2>{"P0", "P0"}));
    // The placed ports are the oracle, as connection ends are given in the parent's coordinates.
    // The single reference moves P0 from (1000, 500) by (20000, 0) to (21000, 500).
    const Port placed_first = array->get_port("P0").at(1);
    const Port placed_second = single->get_port("P0").at(0);
    EXPECT_EQ(planar.centers[0], (Vector2d{{double(placed_first.center[0]), double(placed_first.center[1])}}));
    EXPECT_EQ(planar.centers[1], (Vector2d{{double(placed_second.center[0]), double(placed_second.center[1])}}));
    const double radians = placed_first.input_direction * std::numbers::pi / 180.0;
    EXPECT_DOUBLE_EQ(planar.normals[0][0], std::cos(radians));
    EXPECT_DOUBLE_EQ(planar.normals[0][1], std::sin(radians));

    const ViewportConnectionRecord& mixed = scene->connections[1];
    EXPECT_EQ(mixed.definition_id, 4u);
    EXPECT_EQ(mixed.endpoint_names, (std::array<std::string, 2>{"G", "P0"}));
    const Port3D beam = single->get_port3d("G").at(0);
    // A 3D end is reduced to its x and y parts, for the centre and for the normal alike. G points
    // along (0.6, 0.8, 0) and lies in the plane, so dropping z loses nothing here.
    EXPECT_EQ(mixed.centers[0], (Vector2d{{double(beam.center[0]), double(beam.center[1])}}));
    EXPECT_EQ(mixed.normals[0], (Vector2d{{beam.input_vector[0], beam.input_vector[1]}}));
}

TEST(ViewportSceneFromComponent, ContentFreeCellsAndPlacementsWithoutInstances) {
    // An empty component: one cell, nothing in it, drawing nothing.
    auto scene = build_ok(component("EMPTY"));
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->cells.size(), 1u);
    const ViewportCellRecord& empty = scene->cells[0];
    EXPECT_FALSE(empty.bounds_valid);
    // A slot of -1 means that the cell has no resident geometry; real slots count from 0.
    EXPECT_EQ(empty.geometry_slot, -1);
    EXPECT_EQ(empty.effective_geometry_count, 0u);
    EXPECT_EQ(empty.effective_instance_count, 0u);
    for (const ViewportRange& range :
         {empty.geometry_range, empty.placement_range, empty.label_range, empty.port_range, empty.connection_range})
        EXPECT_EQ(range, (ViewportRange{0, 0}));
    EXPECT_TRUE(scene->layers.empty());
    EXPECT_EQ(scene->hierarchy_depth, 0u);

    // A terminal alone is content, though the cell has no geometry record.
    auto with_terminal = component("TERMINAL");
    with_terminal->terminals["T0"] = std::make_shared<Terminal>(Layer{1, 0}, rectangle(0, 0, 100, 100));
    scene = build_ok(with_terminal);
    ASSERT_TRUE(scene);
    EXPECT_TRUE(scene->cells[0].bounds_valid);
    EXPECT_EQ(scene->cells[0].geometry_range.count, 0u);

    // A placement with no rows passes on no validity and no counts, but still has depth.
    auto child = component("CHILD");
    child->structures[{1, 0}].push_back(rectangle(0, 0, 100, 100));
    auto top = component("TOP");
    place(top, child)->repetition = {4, 0, {{100, 100}}};
    scene = build_ok(top);
    ASSERT_TRUE(scene);
    EXPECT_FALSE(scene->cells[0].bounds_valid);
    // Validity passes from child to parent only, so the child keeps its own although its sole
    // placement has 4 × 0 = 0 instances.
    EXPECT_TRUE(scene->cells[1].bounds_valid);
    EXPECT_EQ(scene->cells[0].effective_geometry_count, 0u);
    EXPECT_EQ(scene->cells[0].effective_instance_count, 0u);
    EXPECT_EQ(scene->hierarchy_depth, 1u);
    EXPECT_EQ(scene->instance_count, 0u);

    // Validity passes up through a content-free middle cell.
    auto upper = component("UPPER");
    auto middle = component("MIDDLE");
    // CHILD still hangs under the earlier TOP as well. That does not matter, because a scene holds
    // only what can be reached from the component given to the build.
    place(middle, child);
    place(upper, middle);
    scene = build_ok(upper);
    ASSERT_TRUE(scene);
    for (const ViewportCellRecord& cell : scene->cells) EXPECT_TRUE(cell.bounds_valid) << cell.name;
}

TEST(ViewportSceneFromComponent, InstanceCountsAtTheLimitFitAndOneMoreFails) {
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    auto child = component("CHILD");
    child->structures[{1, 0}].push_back(rectangle(0, 0, 100, 100));
    // The second rectangle makes the two effective totals differ: geometries are counted twice per
    // instance and overflow, while occurrences are counted once and still fit.
    child->structures[{1, 0}].push_back(rectangle(200, 0, 300, 100));
    auto top = component("TOP");
    place(top, child)->repetition = {most, most, {{1000, 1000}}};

    auto scene = build_ok(top);
    ASSERT_TRUE(scene);
    // The square of 2^32 - 1 is 2^64 - 2^33 + 1, which just fits in 64 bits. The cast has to come
    // before the product, since two 32-bit factors would wrap around to 1.
    EXPECT_EQ(scene->instance_count, uint64_t(most) * most);
    // Two geometries per instance pass 2^64 - 1 and saturate; the drawing occurrences fit.
    EXPECT_EQ(scene->cells[0].effective_geometry_count, all_ones);
    EXPECT_EQ(scene->cells[0].effective_instance_count, uint64_t(most) * most);

    // A second such array anywhere below passes the limit of the scene's instance count.
    auto middle = component("MIDDLE");
    place(middle, child)->repetition = {most, most, {{1000, 1000}}};
    place(top, middle);
    // The two kinds of total treat overflow differently: effective counts stop at the largest
    // value and the scene is still built, while an instance count that does not fit ends the build
    // with an error.
    ErrorHandler errors;
    EXPECT_FALSE(build(top, errors));
    EXPECT_EQ(errors.message, "Viewport scene instance count overflow.");
}

TEST(ViewportSceneFromComponent, RefusesBrokenHierarchiesWithTheirMessage) {
    struct Case {
        const char* what;
        // Each case makes its component only when its turn comes, so no damaged hierarchy is
        // shared between cases.
        std::function<std::shared_ptr<Component>()> make;
        const char* message;
    };
    const std::vector<Case> cases{
        {"no component", [] { return std::shared_ptr<Component>(); }, "Viewport scene requires a component."},
        {"null reference",
         [] {
             auto top = component("TOP");
             top->references.push_back(nullptr);
             return top;
         },
         "Viewport scene found a null reference."},
        {"reference without component",
         [] {
             auto top = component("TOP");
             top->references.push_back(std::make_shared<Reference>());
             return top;
         },
         "Viewport scene reference is missing a component."},
        {"cycle",
         [] {
             auto top = component("TOP");
             auto a = component("A");
             auto b = component("B");
             // The loop runs between A and B and does not pass through TOP, so comparing each
             // component with the top alone would not find it. The next case covers the loop
             // through the top itself.
             place(top, a);
             place(a, b);
             place(b, a);
             return top;
         },
         "Viewport scene component hierarchy contains a cycle."},
        {"self reference",
         [] {
             auto top = component("TOP");
             place(top, top);
             return top;
         },
         "Viewport scene component hierarchy contains a cycle."},
        {"null structure in a child",
         [] {
             auto top = component("TOP");
             auto child = component("CHILD");
             // The bad entry comes after a good one and in a child, so the check has to cover
             // whole lists and cells below the top.
             child->structures[{1, 0}] = {rectangle(0, 0, 10, 10), nullptr};
             place(top, child);
             return top;
         },
         "Viewport scene found a null structure."},
        {"null label",
         [] {
             auto top = component("TOP");
             top->labels[{1, 0}].push_back(nullptr);
             return top;
         },
         "Viewport scene found a null label."},
        {"null port",
         [] {
             auto top = component("TOP");
             top->ports["P"] = nullptr;
             return top;
         },
         "Viewport scene found an invalid port."},
        {"port without specification",
         [] {
             auto top = component("TOP");
             // Starts from a complete port and removes one part, so the refusal can only be due to
             // the missing specification. The 3D port without a mode is made the same way.
             top->ports["P"] = planar_port({{0, 0}}, 0.0);
             top->ports["P"]->spec = nullptr;
             return top;
         },
         "Viewport scene found an invalid port."},
        {"null 3D port",
         [] {
             auto top = component("TOP");
             top->ports3d["G"] = nullptr;
             return top;
         },
         "Viewport scene found an invalid 3D port."},
        {"3D port without mode",
         [] {
             auto top = component("TOP");
             top->ports3d["G"] = gaussian_port({{0, 0, 0}}, {{0, 0, 1}});
             top->ports3d["G"]->mode = nullptr;
             return top;
         },
         "Viewport scene found an invalid 3D port."},
        {"null terminal",
         [] {
             auto top = component("TOP");
             top->terminals["T"] = nullptr;
             return top;
         },
         "Viewport scene found a null terminal."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ErrorHandler errors;
        const std::shared_ptr<Component> top = test.make();
        EXPECT_FALSE(build(top, errors));
        EXPECT_EQ(errors.level, ErrorHandler::error_level);
        EXPECT_EQ(errors.message, test.message);
        if (!top) continue;
        // Cycles keep their components alive: cut every reference so that they are freed.
        for (const auto& reached : top->dependencies()) reached->references.clear();
        top->references.clear();
    }
    // An error the caller held already stays the one reported.
    ErrorHandler errors;
    errors.error("earlier");
    // The null component would be refused with a message of its own, so the check shows that the
    // first error is kept and not overwritten.
    EXPECT_FALSE(build(nullptr, errors));
    EXPECT_EQ(errors.message, "earlier");
}

TEST(ViewportSceneFromComponent, ResidentSlotsAndSpatialGridsCoverTheGeometry) {
    auto top = component("TOP");
    for (int64_t i = 0; i < 200; ++i) top->structures[{1, 0}].push_back(rectangle(i * 200, 0, i * 200 + 100, 100));
    auto scene = build_ok(top);
    ASSERT_TRUE(scene);
    // The first cell that qualifies gets slot 0. Its 200 geometries are well below the 4096 that a
    // resident cell may have.
    EXPECT_EQ(scene->cells[0].geometry_slot, 0);
    // Every geometry is listed once, from a bucket or the overflow chain of its cell's grid.
    const ViewportCellGrid grid = scene->cell_grid(0);
    EXPECT_GT(grid.columns * grid.rows, 0u);
    std::vector<int> listed(scene->geometry_count(), 0);
    // Follows the links until a negative index ends the chain; an empty bucket starts with one.
    // ASSERT_LT returns from the lambda only, so after a bad link the test continues with the next
    // chain.
    const auto walk = [&](int64_t head) {
        for (int64_t entry = head; entry >= 0;) {
            const ViewportSpatialEntry link = scene->spatial_entry(uint64_t(entry));
            ASSERT_LT(link.geometry, listed.size());
            ++listed[link.geometry];
            entry = link.next;
        }
    };
    for (uint64_t bucket = 0; bucket < grid.bucket_count; ++bucket)
        walk(scene->spatial_bucket_head(grid.first_bucket + bucket));
    walk(grid.overflow_head);
    // At least once, not exactly once: a geometry that reaches over a bucket border is entered in
    // each bucket it meets.
    for (int count : listed) EXPECT_GE(count, 1);
    EXPECT_EQ(scene->cell_layers[0], (std::vector<uint64_t>{0}));
}

}  // namespace
}  // namespace tessel::test_scene_from_component

namespace tessel::test_scene_from_component {
namespace {

// The deepest chain the layout's bounds accept, and one level more, which ends the build with the
// bounds computation's message.
TEST(ViewportSceneFromComponent, DeepChainsUpToTheNestingLimit) {
    // Needs a depth of at least 1, since the last component receives the rectangle. Only the front
    // is returned; the others stay alive through the references once the local vector is gone.
    const auto chain_of = [](uint64_t depth) {
        std::vector<std::shared_ptr<Component>> chain;
        for (uint64_t level = 0; level < depth; ++level) chain.push_back(component("L" + std::to_string(level)));
        chain.back()->structures[{1, 0}].push_back(rectangle(0, 0, 100, 100));
        // Each level doubles the occurrences below it. With zero spacing both copies lie on top of
        // each other, so the bounds stay small while the counts grow.
        for (uint64_t level = 0; level + 1 < depth; ++level)
            place(chain[level], chain[level + 1])->repetition = {2, 1, {{0, 0}}};
        return chain.front();
    };
    const uint64_t depth = reference_nesting_limit;  // components in the chain
    auto scene = build_ok(chain_of(depth));
    ASSERT_TRUE(scene);
    // Depth counts placements along the longest chain, not components, so it is one less than the
    // number of cells.
    EXPECT_EQ(scene->hierarchy_depth, depth - 1);
    EXPECT_TRUE(scene->cells[0].bounds_valid);
    EXPECT_EQ(scene->cells[0].effective_geometry_count, all_ones);  // 2^999 saturates
    // The leaf is cell depth - 1, so this cell lies two placements above it: 2 × 2 = 4
    // occurrences, far from saturation.
    EXPECT_EQ(scene->cells[depth - 3].effective_instance_count, 4u);

    ErrorHandler errors;
    EXPECT_FALSE(build(chain_of(depth + 1), errors));
    EXPECT_TRUE(errors.has_error());
    // Compares only a fragment, so the test does not depend on the rest of the wording.
    EXPECT_NE(errors.message.find("nested more than"), std::string::npos) << errors.message;
}

}  // namespace
}  // namespace tessel::test_scene_from_component
