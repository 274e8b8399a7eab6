// The layout builder in compact mode: geometry and single placements join the groups of their cell,
// name resolution merges groups that became equal, and collection places what compaction found.
#include <cmath>

#include "layout_builder_fixture.hpp"

namespace tessel::layout::test_layout_builder_compact {
namespace {

using builder_fixture::BuilderRun;
using builder_fixture::lattice;
using builder_fixture::placement;

const Layer layer{1, 0};

// Adds up the origin counts of the builder's groups over its cells, so a test can show that
// grouping neither dropped nor duplicated a shape.
uint64_t total_origins(const CompactTesselBuilder& builder) {
    uint64_t total = 0;
    for (const uint64_t count : builder.group_origin_counts) total += count;
    return total;
}

// The key holds the outline relative to its minimum vertex and starting there; the group stores
// that vertex as an origin. Both triangles of cell 0 therefore give one key: at 100 grid units per
// file unit, the second has its minimum vertex at (10000, 10000), and subtracting it leaves the
// shape of the first.
TEST(LayoutBuilderCompact, EqualShapesOfACellShareAGroup) {
    BuilderRun run(true, 100);
    run.builder.begin_cell("A");
    run.builder.begin_cell("B");
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, {{10, 0}, {0, 0}, {0, 10}}, {}, nullptr, 0));
    // Starts at a different vertex than the first triangle, so the two share a group just because
    // the key rotates the vertex list to the minimum vertex.
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, {{100, 110}, {110, 100}, {100, 100}}, {}, nullptr, 0));
    // The same outline in another cell opens a second group, since groups belong to one cell and
    // their origins are positions in that cell.
    ASSERT_TRUE(run.builder.add_polygon(1, false, layer, {{10, 0}, {0, 0}, {0, 10}}, {}, nullptr, 0));
    ASSERT_EQ(run.builder.groups.size(), 2u);
    const auto& key = std::get<GeometryKey>(run.builder.groups[0].key);
    EXPECT_EQ(key.shape, (std::vector<Vector2i>{{0, 0}, {0, 1000}, {1000, 0}}));
    EXPECT_EQ(run.builder.group_origin_counts[0], 2u);
    EXPECT_EQ(run.builder.groups[0].origins, (std::vector<Vector2i>{{0, 0}, {10000, 10000}}));
    EXPECT_EQ(run.builder.cells[0].group_list, std::vector<std::size_t>{0});
    EXPECT_EQ(run.builder.cells[1].group_list, std::vector<std::size_t>{1});
    // A grouped shape stays out of its component while events are being added; collection or
    // emit_group_origin turns origins into structures.
    EXPECT_TRUE(run.component(0).structures.empty());
}

// A circle's key has a one-vertex shape, the scaled radius in x and 0 in y: radius 5 becomes {500,
// 0}. The center becomes the origin. Four circles give three groups, because the properties of the
// second and the zero radius of the last each set them apart.
TEST(LayoutBuilderCompact, CirclesGroupByRadiusAndProperties) {
    BuilderRun run(true, 100);
    run.builder.begin_cell("A");
    ASSERT_TRUE(run.builder.add_circle(0, layer, 0, 0, 5, {}, nullptr, 0));
    ASSERT_TRUE(run.builder.add_circle(0, layer, 3, 0, 5, {}, builder_fixture::properties_with("p", 1), 0));
    // Comes after a circle of another group and still joins group 0, so the lookup goes by key and
    // not by the most recent group.
    ASSERT_TRUE(run.builder.add_circle(0, layer, 6, 0, 5, {}, nullptr, 0));
    ASSERT_TRUE(run.builder.add_circle(0, layer, 9, 0, 0, {}, nullptr, 0));
    ASSERT_EQ(run.builder.groups.size(), 3u);
    EXPECT_EQ(run.builder.groups[0].origins, (std::vector<Vector2i>{{0, 0}, {600, 0}}));
    EXPECT_EQ(std::get<GeometryKey>(run.builder.groups[0].key).shape, (std::vector<Vector2i>{{500, 0}}));
    // A zero radius is accepted and forms its own group with the shape {0, 0}.
    EXPECT_EQ(std::get<GeometryKey>(run.builder.groups[2].key).shape, (std::vector<Vector2i>{{0, 0}}));
    // Two origins in group 0 and one in each of the others: 2 + 1 + 1 = 4, one for each circle
    // added.
    EXPECT_EQ(total_origins(run.builder), 4u);

    // A single origin of a circle group is a circle with its own copy of the group's properties.
    const std::shared_ptr<Component> none;
    // Arguments are the cell, the group, a component (null here) and the origin. The origin is
    // already in grid units: 70 and 80 come back unscaled as the center although the run has 100
    // grid units per file unit.
    ASSERT_TRUE(run.builder.emit_group_origin(0, 1, none, 70, 80));
    const auto& circle = dynamic_cast<const Circle&>(*run.component(0).structures.at(layer).at(0));
    EXPECT_EQ(circle.center(), (Vector2i{70, 80}));
    EXPECT_EQ(circle.radius(), (Vector2i{500, 500}));
    ASSERT_NE(circle.properties, nullptr);
    // Compares pointers, not contents: the emitted circle must not share the properties object
    // with the group's key.
    EXPECT_NE(circle.properties, std::get<GeometryKey>(run.builder.groups[1].key).properties);
    // Index 9 lies past the three groups, so the call reports an error and returns false instead
    // of reading beyond the vector.
    EXPECT_FALSE(run.builder.emit_group_origin(0, 9, none, 0, 0));
    EXPECT_EQ(run.errors.message, "invalid compact origin group");
}

TEST(LayoutBuilderCompact, OutlinesTooWideForAGroupAreMadeDirectly) {
    // Relative to its minimum vertex the outline leaves the int64 range; made as it is, it meets
    // the span check of every structure, as without compaction.
    for (const bool compact : {true, false}) {
        BuilderRun run(compact);
        run.builder.begin_cell("A");
        // The x span of the outline is twice this value, about 1.8e19, while int64 ends near
        // 9.2e18. Each vertex fits by itself; the difference between two of them does not.
        const int64_t far = std::numeric_limits<int64_t>::max() / 100 * 100;
        EXPECT_FALSE(run.builder.add_polygon(0, false, layer, {{-far, 0}, {far, 0}, {0, 100}}, {}, nullptr, 0));
        EXPECT_EQ(run.errors.message, "layout polygon span exceeds the coordinate range");
        // In the compact run this shows that the refused outline left no half-made group behind.
        EXPECT_TRUE(run.builder.groups.empty());
    }
}

// Placements of one target join a group when the rest of their transform and their properties
// agree; the position is left out of the key and becomes an origin. The target \"SUB\" has no cell
// here, so add_reference works from the name alone and leaves lookup for later.
TEST(LayoutBuilderCompact, SinglePlacementsGroupByTheirTransform) {
    BuilderRun run(true);
    run.builder.begin_cell("TOP");
    ReferenceEvent plain = placement(0, "SUB", {0, 0});
    ReferenceEvent negative_zero = placement(0, "SUB", {1, 0});
    // Compares equal to 0.0 in C++, yet lands in a group of its own below, so the key tells the
    // sign of zero apart. A plain floating-point comparison in the key would merge the two.
    negative_zero.rotation = -0.0;
    ReferenceEvent with_properties = placement(0, "SUB", {2, 0});
    with_properties.properties = builder_fixture::properties_with("p", 1);
    ASSERT_TRUE(run.builder.add_reference(plain));
    ASSERT_TRUE(run.builder.add_reference(negative_zero));
    ASSERT_TRUE(run.builder.add_reference(with_properties));
    // Matches the first placement again after two others came between, and so becomes the second
    // origin of group 0.
    ASSERT_TRUE(run.builder.add_reference(placement(0, "SUB", {3, 0})));
    // A repeated placement is stored whole.
    ASSERT_TRUE(run.builder.add_reference(placement(0, "SUB", {0, 0}, lattice(2, 2, {5, 0}, {0, 5}))));
    ASSERT_EQ(run.builder.groups.size(), 3u);
    EXPECT_EQ(run.builder.groups[0].origins, (std::vector<Vector2i>{{0, 0}, {3, 0}}));
    EXPECT_EQ(run.builder.groups[1].origins, (std::vector<Vector2i>{{1, 0}}));
    // The key holds the very properties object of the event, as the pointer comparison shows.
    EXPECT_EQ(std::get<PlacementKey>(run.builder.groups[2].key).properties, with_properties.properties);
    EXPECT_EQ(run.builder.placements.size(), 1u);
    // The cell refers to its stored placement by index into the builder's placements, much as
    // group_list refers to groups.
    EXPECT_EQ(run.builder.cells[0].placement_list, std::vector<std::size_t>{0});
}

// Two groups that differ just in target name become equal once the placeholder resolves to
// \"SUB\". The later group then merges into the earlier one, and the bookkeeping on both sides
// must follow: redirects, counts, origins, the cell's list and its key lookup.
TEST(LayoutBuilderCompact, ResolutionMergesGroupsThatBecameEqual) {
    const std::string placeholder = "\xC2\xA4VELTRIX_OAS_CELLNAME_0_5";
    BuilderRun run(true);
    run.builder.begin_cell("TOP");
    ASSERT_TRUE(run.builder.add_reference(placement(0, placeholder, {0, 0})));
    ASSERT_TRUE(run.builder.add_reference(placement(0, "SUB", {10, 0})));
    ASSERT_TRUE(run.builder.add_reference(placement(0, placeholder, {20, 0})));
    // The cell that owns the placeholder name begins after the placements that use it, so
    // resolution has to reach names recorded earlier.
    run.builder.begin_cell(placeholder);
    ASSERT_EQ(run.builder.groups.size(), 2u);
    run.builder.resolve_cell_names({{placeholder, "SUB"}});
    // Entry k names the group that now stands for group k: group 1 points to 0, and the surviving
    // group points to itself.
    EXPECT_EQ(run.builder.group_redirect, (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(run.builder.group_origin_counts, (std::vector<uint64_t>{3, 0}));
    // The origins of the merged group are appended, not sorted in: (0, 0) and (20, 0) were in
    // group 0, then (10, 0) follows from group 1.
    EXPECT_EQ(run.builder.groups[0].origins, (std::vector<Vector2i>{{0, 0}, {20, 0}, {10, 0}}));
    // The emptied group keeps its slot in the vector, so indices of later groups do not shift.
    EXPECT_TRUE(run.builder.groups[1].origins.empty());
    EXPECT_EQ(run.builder.cells[0].group_list, std::vector<std::size_t>{0});
    // The key lookup shrinks along with group_list; a leftover entry would still lead to the
    // emptied group.
    EXPECT_EQ(run.builder.cells[0].group_keys.size(), 1u);
    EXPECT_EQ(run.builder.cells[1].unique_name, "SUB");
}

// Collection looks for regular spacing among the origins of a group. Five placements at x = 0, 3,
// 6, 9, 12 and y = 7 become one reference with 5 columns and spacing 300 at 100 grid units per
// file unit. The sixth, at (100, 100), does not fit the row and becomes a single reference.
TEST(LayoutBuilderCompact, CollectionPlacesRowsAsArrays) {
    BuilderRun run(true, 100);
    run.builder.begin_cell("TOP");
    run.builder.begin_cell("SUB");
    for (int64_t k = 0; k < 5; ++k) ASSERT_TRUE(run.builder.add_reference(placement(0, "SUB", {k * 3, 7})));
    ASSERT_TRUE(run.builder.add_reference(placement(0, "SUB", {100, 100})));
    const ComponentMap result = run.builder.collect_components();
    ASSERT_FALSE(run.errors.has_error()) << run.errors.message;
    // Just TOP and SUB: repeating a placement needs no extra component, as the reference itself
    // carries the array.
    EXPECT_EQ(result.size(), 2u);
    const auto& references = run.component(0).references;
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0]->origin, (Vector2i{0, 700}));
    EXPECT_EQ(references[0]->repetition.columns, 5u);
    EXPECT_EQ(references[0]->repetition.rows, 1u);
    EXPECT_EQ(references[0]->repetition.spacing[0], 300);
    EXPECT_EQ(references[1]->origin, (Vector2i{10000, 10000}));
    EXPECT_EQ(references[1]->repetition.size(), 1u);
    // Collected references point at the component object of the target cell, so the name \"SUB\"
    // has been resolved to an object by now.
    for (const auto& reference : references) EXPECT_EQ(reference->component, run.builder.cells[1].component);
}

// Six equal boxes on a 3 by 2 lattice are replaced by one box in a new component and one array
// reference to it from TOP. Steps of 10 and 20 file units become a spacing of 1000 and 2000.
TEST(LayoutBuilderCompact, CollectionBuildsCompactComponents) {
    BuilderRun run(true, 100);
    run.builder.begin_cell("TOP");
    for (int64_t i = 0; i < 3; ++i) {
        for (int64_t j = 0; j < 2; ++j)
            ASSERT_TRUE(run.builder.add_polygon(0, true, layer, {{i * 10, j * 20}, {i * 10 + 2, j * 20},
                                                                 {i * 10 + 2, j * 20 + 4}, {i * 10, j * 20 + 4}},
                                                {}, nullptr, 0));
    }
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, {{50, 50}, {52, 50}, {50, 53}}, {}, nullptr, 0));
    const ComponentMap result = run.builder.collect_components();
    ASSERT_FALSE(run.errors.has_error()) << run.errors.message;
    ASSERT_EQ(result.size(), 2u);
    std::shared_ptr<Component> compact;
    // The size assertion above leaves one entry besides TOP, so the loop can pick the new
    // component without knowing its full name.
    for (const auto& [name, component] : result) {
        if (name != "TOP") compact = component;
    }
    ASSERT_NE(compact, nullptr);
    // rfind with position 0 matches at the start of the string or not at all, which makes this a
    // prefix test.
    EXPECT_EQ(compact->name.rfind("_VELTRIX_COMPACT_", 0), 0u);
    EXPECT_EQ(builder_fixture::structure_count(*compact, layer), 1u);
    const auto& references = run.component(0).references;
    ASSERT_EQ(references.size(), 1u);
    EXPECT_EQ(references[0]->component, compact);
    EXPECT_EQ(references[0]->repetition.columns, 3u);
    EXPECT_EQ(references[0]->repetition.rows, 2u);
    EXPECT_EQ(references[0]->repetition.spacing, (Vector2i{1000, 2000}));
    // The lone triangle is made where it is.
    EXPECT_EQ(builder_fixture::structure_count(run.component(0), layer), 1u);
}

// structure_from_spent_key builds the same polygon as structure_from_key but takes the vertices
// out of the key instead of copying them. It suits a key with a single shape left to make, because
// afterwards the key's shape is empty.
TEST(LayoutBuilderCompact, SpentKeyGivesItsOutlineToItsOneShape) {
    const std::vector<Vector2i> outline{{0, 0}, {30, 10}, {40, 60}, {0, 50}};
    GeometryKey key;
    key.layer = layer;
    key.shape = outline;
    std::shared_ptr<Structure> kept;
    ErrorHandler errors;
    // Must run before the spent variant: this call leaves the key's outline in place, and the next
    // one empties it.
    ASSERT_TRUE(CompactTesselBuilder::structure_from_key(key, 500, -200, true, 10, errors, kept));
    std::shared_ptr<Structure> spent;
    ASSERT_TRUE(CompactTesselBuilder::structure_from_spent_key(key, 500, -200, 10, errors, spent));
    // The shape of the spent key is the one the key makes, and holds the key's outline.
    const auto& polygon = dynamic_cast<const Polygon&>(*spent);
    EXPECT_EQ(polygon.vertices, dynamic_cast<const Polygon&>(*kept).vertices);
    EXPECT_EQ(polygon.vertices.size(), outline.size());
    EXPECT_TRUE(key.shape.empty());

    // Refused, moved past the range or for its span: the key is left as it was, for the message.
    struct Case {
        std::vector<Vector2i> shape;
        int64_t dx;
        const char* message;
    };
    // Chosen so the two refusals stay apart. Moving the outline by this value takes x = 40 to
    // int64 max + 20, past the range. In the second case a move by 10 still fits, as far + 10 is
    // max - 10, and the span from -far to far is what fails.
    const int64_t far = std::numeric_limits<int64_t>::max() - 20;
    for (const Case& c : {Case{outline, far, "layout area translation exceeds the coordinate range"},
                          Case{{{0, 0}, {far, 5}, {-far, 9}}, 10, "layout polygon span exceeds the coordinate range"}}) {
        GeometryKey refused;
        refused.layer = layer;
        refused.shape = c.shape;
        ErrorHandler refusal;
        std::shared_ptr<Structure> none;
        EXPECT_FALSE(CompactTesselBuilder::structure_from_spent_key(refused, c.dx, 0, 10, refusal, none));
        EXPECT_EQ(refusal.message, c.message);
        // Holds for the second case too, where the move itself fits and the refusal comes from the
        // span.
        EXPECT_EQ(refused.shape, c.shape);
        EXPECT_EQ(none, nullptr);
    }
}

}  // namespace
}  // namespace tessel::layout::test_layout_builder_compact
