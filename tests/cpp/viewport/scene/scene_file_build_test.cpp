// Layout files streamed into viewport scenes end to end: a component written as GDSII and as
// OASIS by our writers, streamed back, and held against the scene built from the component itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../support/gds_bytes.hpp"
#include "../../support/layout_files.hpp"
#include "core/error_handler.hpp"
#include "layout/circle.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout_io/layout_files.hpp"
#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/scene_builder.hpp"
#include "viewport/scene/scene_file_build.hpp"
#include "viewport/scene/scene_from_component.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_scene_file_build {
namespace {

using test_support::GdsBytes;
using test_support::TempDirectory;

// The lower corner comes first. Nothing here sorts the values, so swapped corners would give an
// inverted box.
Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

std::shared_ptr<Component> component(std::string name) { return std::make_shared<Component>(std::move(name), nullptr); }

// Only the pointer to the child is stored, so placing one component twice yields two placements of
// a single cell. The reference is returned for callers that go on to set a reflection or a
// repetition.
std::shared_ptr<Reference> place(const std::shared_ptr<Component>& parent, const std::shared_ptr<Component>& child,
                                 Vector2i origin, double rotation = 0.0) {
    auto reference = std::make_shared<Reference>(child);
    reference->origin = origin;
    reference->rotation = rotation;
    parent->references.push_back(reference);
    return reference;
}

// Three levels, a repeated and a rotated, mirrored placement, a cell reached along two paths,
// rectangles, a concave polygon and labels on several layers; every coordinate on the default
// grid, which the writers use as their database unit.
std::shared_ptr<Component> sample_layout() {
    // The leaf holds two shapes and the middle cell one, so the scene has three geometry records
    // however often the cells are placed.
    auto leaf = component("LEAF");
    leaf->structures[{1, 0}].push_back(std::make_shared<Rectangle>(box(0, 0, 100000, 50000)));
    // Six corners forming an L. A convex shape would not show whether the triangulation copes with
    // an inward corner.
    leaf->structures[{2, 3}].push_back(std::make_shared<Polygon>(
        Ring{{{0, 0}}, {{60000, 0}}, {{60000, 20000}}, {{20000, 20000}}, {{20000, 60000}}, {{0, 60000}}}));
    leaf->labels[{4, 0}].push_back(std::make_shared<Label>("leaf", Vector2i{{-30000, 70000}}));
    auto middle = component("MIDDLE");
    middle->structures[{1, 0}].push_back(std::make_shared<Rectangle>(box(-5000, -5000, 5000, 5000)));
    // Rotation and reflection are set together because a writer or reader that applied them in the
    // wrong order would go unnoticed with either alone.
    auto mirrored = place(middle, leaf, {{200000, 0}}, 90.0);
    mirrored->x_reflection = true;
    auto top = component("TOP");
    auto array = place(top, leaf, {{-100000, 20000}});
    // Three columns by two rows stay one placement record standing for six instances. With the two
    // placements of MIDDLE, which holds one more, the leaf is reached eight times.
    array->repetition = {3, 2, {{200000, 100000}}};
    place(top, middle, {{900000, 0}});
    // The second placement of the same cell must add a placement record but no second copy of the
    // cell.
    place(top, middle, {{900000, 500000}}, 180.0);
    top->labels[{4, 0}].push_back(std::make_shared<Label>("top", Vector2i{{5000, -80000}}));
    return top;
}

// By default the geometry is loaded into the scene. With in_memory false it stays in the builder,
// which is then returned beside the scene.
StreamedViewportScene stream(const std::string& path, ErrorHandler& errors, bool in_memory = true,
                             std::optional<std::string> top_cell = std::nullopt) {
    return stream_viewport_scene(path, nullptr, std::move(top_cell), in_memory, GridSettings{}, errors);
}

// Everything the two builds share. They differ, by design, in what the file cannot carry or
// carries differently: element tags (file offsets here), the quad codes of rectangles (a streamed
// rectangle keeps its code), the corner from which an OASIS rectangle's ring starts, and the
// placements' lattice steps and unrounded origins (the file's are scaled doubles).
void expect_near(const Box2i& file, const Box2i& memory, int64_t slack) {
    // A slack of 0 demands equality. The axis is printed on failure, 0 for x and 1 for y.
    for (int axis = 0; axis < 2; ++axis) {
        EXPECT_LE(std::abs(file.min[axis] - memory.min[axis]), slack) << axis;
        EXPECT_LE(std::abs(file.max[axis] - memory.max[axis]), slack) << axis;
    }
}

// `curves`: the layout holds circles and paths. Our writers store a path's outline as a polygon,
// and a circle as its sampled polygon (GDSII, which the reader recognises as a circle again and
// samples anew from the fitted centre and radius) or as itself (OASIS, whose box is then the
// circle's, not its polygon's): kinds, boxes and elements may then differ, while every count and
// range still agrees. The caller checks the boxes.
void expect_same_scene(const ViewportScene& file, const ViewportScene& memory, bool gdsii, bool curves = false) {
    // With curves the slack is the largest int64, so the box checks below let differences through
    // and serve only plain layouts.
    const int64_t slack = curves ? std::numeric_limits<int64_t>::max() : 0;
    // The loop below indexes both lists with one counter, so a differing size must stop here.
    // ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(file.cells.size(), memory.cells.size());
    EXPECT_EQ(file.top_cell, memory.top_cell);
    EXPECT_EQ(file.instance_count, memory.instance_count);
    EXPECT_EQ(file.hierarchy_depth, memory.hierarchy_depth);
    ASSERT_EQ(file.layers.size(), memory.layers.size());
    for (uint64_t k = 0; k < file.layers.size(); ++k) {
        EXPECT_EQ(file.layers[k].layer, memory.layers[k].layer);
        EXPECT_EQ(file.layers[k].color, memory.layers[k].color);
        EXPECT_EQ(file.layers[k].pattern, memory.layers[k].pattern);
    }
    for (uint64_t c = 0; c < file.cells.size(); ++c) {
        // The cell's name is added to the failures reported inside the loop, where an index alone
        // would say little.
        SCOPED_TRACE(memory.cells[c].name);
        const ViewportCellRecord& f = file.cells[c];
        const ViewportCellRecord& m = memory.cells[c];
        EXPECT_EQ(f.name, m.name);
        expect_near(f.bounds, m.bounds, slack);
        EXPECT_EQ(f.bounds_valid, m.bounds_valid);
        EXPECT_EQ(f.geometry_slot, m.geometry_slot);
        // Equal ranges mean that both builds store cells and their elements in the same order, not
        // merely in the same number. The element comparisons below rely on it.
        EXPECT_EQ(f.geometry_range, m.geometry_range);
        EXPECT_EQ(f.placement_range, m.placement_range);
        EXPECT_EQ(f.label_range, m.label_range);
        EXPECT_EQ(f.effective_geometry_count, m.effective_geometry_count);
        EXPECT_EQ(f.effective_instance_count, m.effective_instance_count);
        EXPECT_EQ(file.cell_grid(c), memory.cell_grid(c));
    }
    EXPECT_EQ(file.cell_layers, memory.cell_layers);
    // Another fatal check, because geometry_record is called on both scenes with the same index.
    ASSERT_EQ(file.geometry_count(), memory.geometry_count());
    for (uint64_t g = 0; g < file.geometry_count(); ++g) {
        SCOPED_TRACE(g);
        const ViewportGeometryRecord f = file.geometry_record(g);
        const ViewportGeometryRecord m = memory.geometry_record(g);
        EXPECT_EQ(f.cell, m.cell);
        EXPECT_EQ(f.layer, m.layer);
        // A path comes back from the file as a polygon, so its source type can match only in
        // layouts without curves.
        if (!curves) {
            EXPECT_EQ(f.source_type, m.source_type);
        }
        expect_near(f.bounds, m.bounds, slack);
        // The ranges are compared for curves as well: a circle sampled anew must yield as many
        // points as before, or the ranges of the records after it would shift.
        EXPECT_EQ(f.coordinate_range, m.coordinate_range);
        EXPECT_EQ(f.ring_range, m.ring_range);
        EXPECT_EQ(f.mesh_vertex_range, m.mesh_vertex_range);
        EXPECT_EQ(f.triangle_range, m.triangle_range);
        EXPECT_EQ(f.edge_range, m.edge_range);
    }
    if (curves) {
        // Compared by counts and boxes above.
    } else if (gdsii) {
        // A GDSII boundary lists its ring as the component does, so every element matches.
        for (uint64_t k = 0; k < memory.coordinate_count(); ++k)
            EXPECT_EQ(file.coordinate(k), memory.coordinate(k)) << k;
        for (uint64_t k = 0; k < memory.mesh_vertex_count(); ++k)
            EXPECT_EQ(file.mesh_vertex(k), memory.mesh_vertex(k)) << k;
        for (uint64_t k = 0; k < memory.triangle_count(); ++k) EXPECT_EQ(file.triangle(k), memory.triangle(k)) << k;
        for (uint64_t k = 0; k < memory.edge_count(); ++k) EXPECT_EQ(file.edge(k), memory.edge(k)) << k;
    } else {
        // An OASIS rectangle comes back from another corner: the same points, in another order.
        for (uint64_t g = 0; g < memory.geometry_count(); ++g) {
            // One range serves both scenes, since the loop above has already compared the two.
            // Mesh vertices, triangles and edges are not compared one by one in this branch,
            // because they follow the order of the ring; their totals are checked further down
            // where listed.
            const ViewportRange range = memory.geometry_record(g).coordinate_range;
            // Pairs have an ordering, so they can be sorted without a comparator.
            std::vector<std::pair<int64_t, int64_t>> f, m;
            for (uint64_t k = range.first; k < range.first + range.count; ++k) {
                f.emplace_back(file.coordinate(k)[0], file.coordinate(k)[1]);
                m.emplace_back(memory.coordinate(k)[0], memory.coordinate(k)[1]);
            }
            // Sorting removes the starting corner from the comparison, and with it the sequence of
            // the ring: the same points joined in another order would pass here too.
            std::sort(f.begin(), f.end());
            std::sort(m.begin(), m.end());
            EXPECT_EQ(f, m) << g;
        }
    }
    // These totals are checked for curves as well, where the branch above compares nothing.
    EXPECT_EQ(file.coordinate_count(), memory.coordinate_count());
    EXPECT_EQ(file.ring_end_count(), memory.ring_end_count());
    EXPECT_EQ(file.triangle_count(), memory.triangle_count());
    EXPECT_EQ(file.edge_count(), memory.edge_count());
    EXPECT_EQ(file.spatial_entry_count(), memory.spatial_entry_count());
    // The records are then compared pairwise by index, so parents and children must also come in
    // the same order in both scenes.
    ASSERT_EQ(file.placement_count(), memory.placement_count());
    for (uint64_t p = 0; p < file.placement_count(); ++p) {
        SCOPED_TRACE(p);
        const ViewportPlacementRecord f = file.placement_record(p);
        const ViewportPlacementRecord m = memory.placement_record(p);
        EXPECT_EQ(f.parent_cell, m.parent_cell);
        EXPECT_EQ(f.child_cell, m.child_cell);
        EXPECT_EQ(f.origin, m.origin);
        EXPECT_EQ(f.rotation, m.rotation);
        EXPECT_EQ(f.scaling, m.scaling);
        EXPECT_EQ(f.x_reflection, m.x_reflection);
        EXPECT_EQ(f.columns, m.columns);
        EXPECT_EQ(f.rows, m.rows);
        // The spacing is the rounded integer form and has to agree exactly; the double steps are
        // left out, as they come from scaled file units.
        EXPECT_EQ(f.spacing, m.spacing);
        EXPECT_EQ(f.repetition_kind, m.repetition_kind);
    }
    ASSERT_EQ(file.labels.size(), memory.labels.size());
    for (uint64_t l = 0; l < file.labels.size(); ++l) {
        EXPECT_EQ(file.labels[l].cell, memory.labels[l].cell);
        EXPECT_EQ(file.labels[l].layer, memory.labels[l].layer);
        EXPECT_EQ(file.labels[l].text, memory.labels[l].text);
        EXPECT_EQ(file.labels[l].origin, memory.labels[l].origin);
    }
    // The layouts in these tests have no ports or connections, so an entry here would have been
    // made up by the streaming.
    EXPECT_TRUE(file.ports.empty());
    EXPECT_TRUE(file.connections.empty());
    // The flag and the path belong to scenes whose geometry lives in a sidecar; this helper is
    // used on scenes held in memory.
    EXPECT_FALSE(file.file_backed);
    EXPECT_TRUE(file.sidecar_path.empty());
}

TEST(ViewportSceneFileBuild, GdsiiAndOasisFilesGiveTheComponentsScene) {
    const std::shared_ptr<Component> top = sample_layout();
    // Each stage gets a handler of its own, so a message left by one cannot be taken for the
    // failure of another.
    ErrorHandler memory_errors;
    const std::shared_ptr<ViewportScene> memory =
        build_viewport_scene_from_component(top, nullptr, GridSettings{}, memory_errors);
    ASSERT_TRUE(memory) << memory_errors.message;
    // LEAF, MIDDLE and TOP make three cells. The four placements are one in MIDDLE and three in
    // TOP, with the array counted once. These fixed numbers keep the comparison from passing on
    // two scenes that are wrong in the same way.
    ASSERT_EQ(memory->cells.size(), 3u);
    ASSERT_EQ(memory->geometry_count(), 3u);
    ASSERT_EQ(memory->placement_count(), 4u);

    TempDirectory dir;
    for (const bool gdsii : {true, false}) {
        SCOPED_TRACE(gdsii ? "GDSII" : "OASIS");
        const std::string path = dir.file(gdsii ? "sample.gds" : "sample.oas");
        ErrorHandler write_errors;
        const bool written = gdsii ? layout::write_component_gds(*top, path, false, 0, {}, write_errors)
                                   : layout::write_component_oas(*top, path, false, 0, nullptr, {}, write_errors);
        ASSERT_TRUE(written) << write_errors.message;

        ErrorHandler errors;
        StreamedViewportScene streamed = stream(path, errors);
        ASSERT_TRUE(streamed.scene) << errors.message;
        // Stricter than a check for errors: the level must still be none after the stream.
        EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
        expect_same_scene(*streamed.scene, *memory, gdsii);
        // Every element is explicit in memory: the quad-coded rectangles were expanded.
        uint64_t quads = 0;
        // The count is per record and not per instance: one rectangle in LEAF and one in MIDDLE.
        // The L-shaped polygon is not quad-coded. The flag stays on the record even though the
        // points have been expanded.
        for (uint64_t g = 0; g < streamed.scene->geometry_count(); ++g)
            quads += streamed.scene->geometry_record(g).quad_coded ? 1 : 0;
        EXPECT_EQ(quads, 2u);
        // The table sizes are compared with the full counts of the other scene, so points left
        // implicit for the rectangles would show up as a shortfall.
        EXPECT_EQ(streamed.scene->bulk_tables().coordinates.size(), memory->coordinate_count());
        EXPECT_EQ(streamed.scene->bulk_tables().mesh_vertices.size(), memory->mesh_vertex_count());
        // Once the geometry is in the scene the builder is no longer needed and is not returned.
        EXPECT_EQ(streamed.builder, nullptr);

        // For a sidecar the geometry stays staged; everything else is the same.
        ErrorHandler staged_errors;
        StreamedViewportScene staged = stream(path, staged_errors, false);
        ASSERT_TRUE(staged.scene) << staged_errors.message;
        // The scene reports no geometry of its own here, while its cells already carry the final
        // ranges and boxes. Those ranges refer to the geometry still staged in the builder, so
        // they must not be used to index this scene.
        EXPECT_EQ(staged.scene->geometry_count(), 0u);
        for (uint64_t c = 0; c < memory->cells.size(); ++c) {
            EXPECT_EQ(staged.scene->cells[c].geometry_range, memory->cells[c].geometry_range);
            EXPECT_EQ(staged.scene->cells[c].geometry_slot, memory->cells[c].geometry_slot);
            EXPECT_EQ(staged.scene->cells[c].bounds, memory->cells[c].bounds);
        }
        // The checks below dereference the builder, so a null one has to end the test.
        ASSERT_TRUE(staged.builder);
        EXPECT_EQ(staged.builder->selected_cells.size(), 3u);
        EXPECT_EQ(staged.builder->layer_indices.size(), memory->layers.size());
        EXPECT_FALSE(staged.builder->geometry_events->staged_geometry()->cells().empty());

        // A requested cell becomes the top of a smaller scene.
        ErrorHandler leaf_errors;
        StreamedViewportScene leaf = stream(path, leaf_errors, true, "MIDDLE");
        ASSERT_TRUE(leaf.scene) << leaf_errors.message;
        // TOP is not reachable from MIDDLE and drops out, leaving MIDDLE and LEAF. The requested
        // cell stands at index 0.
        EXPECT_EQ(leaf.scene->cells.size(), 2u);
        EXPECT_EQ(leaf.scene->cells[0].name, "MIDDLE");
    }
}

// GDSII records by type.
constexpr uint8_t boundary = 0x08, sref = 0x0A, layer_record = 0x0D, datatype = 0x0E, endel = 0x11, sname = 0x12;

TEST(ViewportSceneFileBuild, FailuresAndWarningsReachTheCollector) {
    TempDirectory dir;
    // Returns the full path, so the cases below can hold paths and stay independent of how the
    // bytes were made.
    const auto write = [&](const std::string& name, const GdsBytes& bytes) {
        const std::string path = dir.file(name);
        test_support::write_file(path, bytes.bytes);
        return path;
    };

    GdsBytes empty;
    // A library without structures reads without trouble; it is the scene build that has to
    // object.
    empty.library();
    empty.end_library();
    const std::string empty_path = write("empty.gds", empty);

    GdsBytes cycle;
    // The GDSII reader lets this loop through, so the error expected for it comes from the scene
    // build.
    cycle.library();
    cycle.structure("A").empty(sref).ascii(sname, "B").xy({{0, 0}}).empty(endel).end_structure();
    cycle.structure("B").empty(sref).ascii(sname, "A").xy({{0, 0}}).empty(endel).end_structure();
    cycle.end_library();
    const std::string cycle_path = write("cycle.gds", cycle);

    GdsBytes missing;
    missing.library();
    missing.structure("TOP");
    // GONE is placed twice and LOST once, to show that a missing name is reported once and not per
    // placement.
    missing.empty(sref).ascii(sname, "GONE").xy({{0, 0}}).empty(endel);
    missing.empty(sref).ascii(sname, "LOST").xy({{0, 0}}).empty(endel);
    missing.empty(sref).ascii(sname, "GONE").xy({{5, 5}}).empty(endel);
    // A shape of its own leaves TOP with something to show after its placements have lost their
    // targets.
    missing.empty(boundary).int16(layer_record, {1}).int16(datatype, {0});
    missing.xy({{0, 0}, {10, 0}, {10, 10}, {0, 0}}).empty(endel);
    missing.end_structure().end_library();
    const std::string missing_path = write("missing.gds", missing);

    // An empty message means that only the presence of an error is checked, as for the absent
    // file. An unset top leaves the choice of the top cell to the build.
    struct Case {
        std::string what;
        std::string path;
        std::optional<std::string> top;
        bool built;
        std::string message;
        std::vector<std::string> warnings;
    };
    // For the empty library the answer depends on the request: with a top cell named, the message
    // is about that cell and not about the empty layout. The unknown top cell in the file with
    // missing targets expects no warnings, so the failure must come before they are reported.
    const std::vector<Case> cases{
        {"no cells", empty_path, std::nullopt, false, "Viewport layout contains no cells.", {}},
        {"no cells, a top cell requested", empty_path, "X", false,
         "Viewport top cell 'X' was not found in the layout.", {}},
        {"unknown top cell", missing_path, "NOPE", false, "Viewport top cell 'NOPE' was not found in the layout.", {}},
        {"cycle", cycle_path, std::nullopt, false, "Viewport scene component hierarchy contains a cycle.", {}},
        {"missing targets", missing_path, std::nullopt, true, "",
         {"cell 'GONE' missing in layout; cell 'LOST' missing in layout"}},
        {"no file", dir.file("absent.gds"), std::nullopt, false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorHandler errors;
        StreamedViewportScene streamed = stream(c.path, errors, true, c.top);
        EXPECT_EQ(streamed.scene != nullptr, c.built);
        if (c.built) {
            // Missing targets are warnings only, so the scene is built and has_error stays false.
            EXPECT_FALSE(errors.has_error()) << errors.message;
        } else {
            EXPECT_TRUE(errors.has_error());
            if (!c.message.empty()) {
                EXPECT_EQ(errors.message, c.message);
            }
        }
        // Compared for failing cases too, as a whole list: the two missing names are joined into
        // one warning, and two separate entries would fail.
        EXPECT_EQ(errors.warnings, c.warnings);
    }
}


TEST(ViewportSceneFileBuild, CirclesAndPathsKeepTheirCountsAndNearlyTheirBoxes) {
    auto top = component("TOP");
    top->structures[{1, 0}].push_back(
        std::make_shared<Circle>(Vector2i{{5000, 5000}}, Vector2i{{0, 0}}, Vector2i{{0, 0}}, 0.0, 0.0, 0.0, 0));
    auto path = std::make_shared<Path>(Vector2i{{0, 0}}, 1000, 0);
    ErrorHandler path_errors;
    // The path runs right to (10000, 0) and then up to (10000, 8000), so its outline has one bend
    // and two open ends.
    path->segment_to(Vector2i{{10000, 0}}, false, false, 0.0, 0, 0, nullptr, nullptr, path_errors);
    path->segment_to(Vector2i{{10000, 8000}}, false, false, 0.0, 0, 0, nullptr, nullptr, path_errors);
    ASSERT_FALSE(path_errors.has_error()) << path_errors.message;
    top->structures[{2, 0}].push_back(path);
    ErrorHandler memory_errors;
    const std::shared_ptr<ViewportScene> memory =
        build_viewport_scene_from_component(top, nullptr, GridSettings{}, memory_errors);
    ASSERT_TRUE(memory) << memory_errors.message;
    // One record each for the circle and the path. The checks in the loop address them as 0 and 1,
    // in the order of their layers 1/0 and 2/0.
    ASSERT_EQ(memory->geometry_count(), 2u);

    TempDirectory dir;
    for (const bool gdsii : {true, false}) {
        SCOPED_TRACE(gdsii ? "GDSII" : "OASIS");
        const std::string path_name = dir.file(gdsii ? "curves.gds" : "curves.oas");
        ErrorHandler write_errors;
        const bool written = gdsii ? layout::write_component_gds(*top, path_name, false, 0, {}, write_errors)
                                   : layout::write_component_oas(*top, path_name, false, 0, nullptr, {}, write_errors);
        ASSERT_TRUE(written) << write_errors.message;
        ErrorHandler errors;
        StreamedViewportScene streamed = stream(path_name, errors);
        ASSERT_TRUE(streamed.scene) << errors.message;
        // The last argument switches off the comparison of boxes, source types and single
        // elements, which is why the boxes are checked separately below.
        expect_same_scene(*streamed.scene, *memory, gdsii, true);
        const ViewportGeometryRecord circle = streamed.scene->geometry_record(0);
        // The circle has to be recognised in both formats, although the GDSII file holds only its
        // sampled polygon.
        EXPECT_EQ(circle.source_type, viewport_source_circle);
        // Within 1 % of the radius of the circle itself, centre (0, 0) and radius 5000.
        expect_near(circle.bounds, box(-5000, -5000, 5000, 5000), 50);
        // The path's box gets no slack, as its outline is written as a polygon and comes back
        // unchanged.
        EXPECT_EQ(streamed.scene->geometry_record(1).bounds, memory->geometry_record(1).bounds);
        // Half the width of 1000 reaches 500 below the first segment and 500 to the right of the
        // second, giving -500 and 10500. The ends are flat, so the box stops at x 0 and y 8000.
        EXPECT_EQ(streamed.scene->geometry_record(1).bounds, box(0, -500, 10500, 8000));
    }
}

}  // namespace
}  // namespace tessel::test_scene_file_build
