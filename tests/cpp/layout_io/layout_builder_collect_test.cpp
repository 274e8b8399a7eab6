// The layout builder's collection: selection of cells, references from stored placements (kept
// lattices and expansions), the instance bound and the reference-cycle test.
#include <algorithm>
#include <set>

#include "layout_builder_fixture.hpp"

namespace tessel::layout::test_layout_builder_collect {
namespace {

using builder_fixture::BuilderRun;
using builder_fixture::lattice;
using builder_fixture::placement;

// Every placed instance origin of the references in a component.
std::multiset<std::pair<int64_t, int64_t>> instance_origins(const Component& component) {
    // A multiset keeps instances that fall on the same point apart, so a doubled or lost one
    // changes the result.
    std::multiset<std::pair<int64_t, int64_t>> origins;
    for (const auto& reference : component.references) {
        // A kept lattice is unrolled here, which lets one reference with many offsets be compared
        // with many references of one instance.
        for (const Vector2i& offset : reference->repetition.offsets())
            origins.insert({reference->origin[0] + offset[0], reference->origin[1] + offset[1]});
    }
    return origins;
}

// The origins of every instance of the placement, each rounded on its own.
std::multiset<std::pair<int64_t, int64_t>> expected_origins(const CompactTesselBuilder& builder,
                                                            const ReferenceEvent& event) {
    std::multiset<std::pair<int64_t, int64_t>> origins;
    for (uint32_t i = 0; i < event.repetition.columns; ++i) {
        for (uint32_t j = 0; j < event.repetition.rows; ++j) {
            Vector2i origin;
            // Not an ASSERT, since GoogleTest allows its fatal checks only in functions that
            // return void.
            EXPECT_TRUE(builder.placement_origin(event, i, j, 0, origin));
            origins.insert({origin[0], origin[1]});
        }
    }
    return origins;
}

ReferenceEvent array_reference(LayoutRepetition repetition, uint32_t column_divisor, uint32_t row_divisor) {
    // The vectors handed in span the whole array, and a divisor turns one into a step: {30, 0}
    // with a column divisor of 3 places the columns 10 apart. Keeping the division separate allows
    // steps that are no whole number of file units.
    repetition.column_divisor = column_divisor;
    repetition.row_divisor = row_divisor;
    ReferenceEvent event = placement(0, "SUB", {7, 9}, std::move(repetition));
    event.origin_kind = ReferenceEvent::gds_array;
    return event;
}

TEST(LayoutBuilderCollect, Selection) {
    auto make = [](std::vector<std::string> names) {
        auto run = std::make_unique<BuilderRun>(false, 1, 1, LayerFilter{}, std::move(names));
        run->builder.begin_cell("TOP");
        run->builder.begin_cell("SUB");
        run->builder.begin_cell("OTHER");
        // The second cell of this name becomes OTHER_DUPLICATE_1, and a request has to use that
        // unique name to get it.
        run->builder.begin_cell("OTHER");
        EXPECT_TRUE(run->builder.add_reference(placement(0, "SUB", {0, 0})));
        return run;
    };
    struct Case {
        std::vector<std::string> requested;
        std::set<std::string> names;
    };
    // No request means every cell. A requested cell brings the cells it places, so TOP also yields
    // SUB. A name that does not exist is passed over without error or warning, and alone gives an
    // empty map.
    const std::vector<Case> cases = {
        {{}, {"TOP", "SUB", "OTHER", "OTHER_DUPLICATE_1"}},
        {{"TOP"}, {"TOP", "SUB"}},
        {{"OTHER_DUPLICATE_1", "NONE"}, {"OTHER_DUPLICATE_1"}},
        {{"NONE"}, {}},
    };
    for (const Case& c : cases) {
        auto run = make(c.requested);
        const ComponentMap result = run->builder.collect_components();
        std::set<std::string> names;
        for (const auto& [name, component] : result) {
            EXPECT_EQ(component->name, name);
            names.insert(name);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(run->errors.level, ErrorHandler::none);
        EXPECT_TRUE(run->builder.warnings.empty());
    }
}

TEST(LayoutBuilderCollect, ArraysKeptAsOneReference) {
    struct Case {
        Vector2i column_step, row_step;
        uint32_t columns, rows;
        Vector2i spacing;
    };
    // Upright: the file's columns run along x. A quarter turn swaps the lattice's axes.
    for (const Case& c : {Case{{30, 0}, {0, 40}, 3, 2, {10, 20}}, Case{{0, 30}, {40, 0}, 2, 3, {20, 10}},
                          Case{{-30, 0}, {0, -40}, 3, 2, {-10, -20}}, Case{{0, -30}, {40, 0}, 2, 3, {20, -10}}}) {
        BuilderRun run;
        run.builder.begin_cell("TOP");
        run.builder.begin_cell("SUB");
        const ReferenceEvent event = array_reference(lattice(3, 2, c.column_step, c.row_step), 3, 2);
        ASSERT_TRUE(run.builder.add_reference(event));
        run.builder.collect_components();
        ASSERT_FALSE(run.errors.has_error());
        const auto& references = run.component(0).references;
        ASSERT_EQ(references.size(), 1u);
        EXPECT_EQ(references[0]->origin, (Vector2i{7, 9}));
        EXPECT_EQ(references[0]->repetition.columns, c.columns);
        EXPECT_EQ(references[0]->repetition.rows, c.rows);
        EXPECT_EQ(references[0]->repetition.spacing, c.spacing);
        EXPECT_EQ(references[0]->component, run.builder.cells[1].component);
        // Keeping the lattice is right only if it gives the same points as rounding each instance
        // by itself.
        EXPECT_EQ(instance_origins(run.component(0)), expected_origins(run.builder, event));
    }
}

TEST(LayoutBuilderCollect, ArraysExpandedInstanceByInstance) {
    struct Case {
        LayoutRepetition repetition;
        uint32_t column_divisor;
        int64_t numerator;
        bool quarter_turn;
        std::size_t references;
    };
    // The second lattice lies along the axes, so the cleared quarter_turn flag alone forces the
    // expansion. In the third the offsets 0, 33.3 and 66.7 round to 0, 33 and 67, and gaps of 33
    // and 34 cannot be written as one spacing.
    const std::vector<Case> cases = {
        // Skewed vectors.
        {lattice(4, 4, {10, 10}, {-10, 10}), 1, 1, true, 16},
        // Turned by 45 degrees in the file.
        {lattice(3, 1, {10, 0}, {0, 10}), 1, 1, false, 3},
        // Instances one third of a file unit apart at a scale of 100 round unevenly.
        {lattice(3, 1, {1, 0}, {0, 1}), 3, 100, true, 3},
    };
    for (const Case& c : cases) {
        BuilderRun run(false, c.numerator);
        run.builder.begin_cell("TOP");
        run.builder.begin_cell("SUB");
        ReferenceEvent event = array_reference(c.repetition, c.column_divisor, 1);
        // Set before the event is added, as the choice between keeping and expanding depends on
        // it.
        event.repetition.quarter_turn = c.quarter_turn;
        ASSERT_TRUE(run.builder.add_reference(event));
        run.builder.collect_components();
        ASSERT_FALSE(run.errors.has_error());
        const auto& references = run.component(0).references;
        ASSERT_EQ(references.size(), c.references);
        for (const auto& reference : references) EXPECT_EQ(reference->repetition.size(), 1u);
        EXPECT_EQ(instance_origins(run.component(0)), expected_origins(run.builder, event));
        // Column-major: all rows of column 0 first.
        Vector2i second;
        // With more than one row the second instance is row 1 of column 0; a single row has no
        // such instance, so there it is column 1.
        ASSERT_TRUE(run.builder.placement_origin(event, c.repetition.rows > 1 ? 0 : 1,
                                                 c.repetition.rows > 1 ? 1 : 0, 0, second));
        EXPECT_EQ(references[1]->origin, second);
    }
}

TEST(LayoutBuilderCollect, InstanceBound) {
    BuilderRun kept;
    kept.builder.begin_cell("TOP");
    kept.builder.begin_cell("SUB");
    // Ten billion instances pass, because the bound is on expanded instances and this lattice
    // remains a single reference.
    ASSERT_TRUE(kept.builder.add_reference(placement(0, "SUB", {0, 0}, lattice(100000, 100000, {5, 0}, {0, 5}))));
    EXPECT_EQ(kept.builder.collect_components().size(), 2u);
    ASSERT_EQ(kept.component(0).references.size(), 1u);
    EXPECT_EQ(kept.component(0).references[0]->repetition.size(), uint64_t(100000) * 100000);

    BuilderRun skewed;
    skewed.builder.begin_cell("TOP");
    skewed.builder.begin_cell("SUB");
    // The y part of {5, 1} rules out a kept lattice, so 4096 * 4097 = 16,781,312 references would
    // be needed. Collection then fails as a whole and returns an empty map.
    ASSERT_TRUE(skewed.builder.add_reference(placement(0, "SUB", {0, 0}, lattice(4096, 4097, {5, 1}, {0, 5}))));
    EXPECT_TRUE(skewed.builder.collect_components().empty());
    EXPECT_EQ(skewed.errors.message, "layout expanded instance count exceeds configured bound");

}

TEST(LayoutBuilderCollect, ExplicitOffsetsAndProperties) {
    BuilderRun run(false, 100);
    run.builder.begin_cell("TOP");
    run.builder.begin_cell("SUB");
    // The offset is added to the origin before scaling: {1 + 3, 2 + 4} times 100 is {400, 600}.
    // The rotation, magnification and reflection set below apply to the placed cell and do not
    // turn or stretch the offsets.
    ReferenceEvent event = placement(0, "SUB", {1, 2}, builder_fixture::explicit_offsets({{0, 0}, {3, 4}}));
    event.rotation = 90.0;
    event.magnification = 2.0;
    event.x_reflection = true;
    event.properties = builder_fixture::properties_with("p", 1);
    ASSERT_TRUE(run.builder.add_reference(event));
    run.builder.collect_components();
    const auto& references = run.component(0).references;
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0]->origin, (Vector2i{100, 200}));
    EXPECT_EQ(references[1]->origin, (Vector2i{400, 600}));
    for (const auto& reference : references) {
        EXPECT_EQ(reference->rotation, 90.0);
        EXPECT_EQ(reference->scaling, 2.0);
        EXPECT_TRUE(reference->x_reflection);
        ASSERT_NE(reference->properties, nullptr);
        EXPECT_NE(reference->properties, event.properties);
        EXPECT_EQ(*reference->properties, *event.properties);
    }
    // The copies differ from one another too, so changing the properties of one instance leaves
    // its neighbour alone.
    EXPECT_NE(references[0]->properties, references[1]->properties);
}

TEST(LayoutBuilderCollect, ReferenceCycleFailsTheLoad) {
    BuilderRun run;
    run.builder.begin_cell("A");
    run.builder.begin_cell("B");
    ASSERT_TRUE(run.builder.add_reference(placement(0, "B", {0, 0})));
    // B places itself, the shortest possible cycle, and A leads into it. With no cells requested
    // both are collected, so the test has to find it.
    ASSERT_TRUE(run.builder.add_reference(placement(1, "B", {0, 0})));
    EXPECT_TRUE(run.builder.collect_components().empty());
    EXPECT_EQ(run.errors.message, "reference cycle detected");

    // A cycle outside the requested cells does not matter.
    BuilderRun outside(false, 1, 1, LayerFilter{}, {"C"});
    outside.builder.begin_cell("A");
    outside.builder.begin_cell("C");
    ASSERT_TRUE(outside.builder.add_reference(placement(0, "A", {0, 0})));
    EXPECT_EQ(outside.builder.collect_components().size(), 1u);
    EXPECT_FALSE(outside.errors.has_error());

    // OASIS loads test in the reader and switch the test off here.
    BuilderRun unchecked;
    unchecked.builder.check_cycles = false;
    unchecked.builder.begin_cell("A");
    ASSERT_TRUE(unchecked.builder.add_reference(placement(0, "A", {0, 0})));
    // Without the test a cell that places itself is collected like the others, so the walk over
    // the cells must still come to an end.
    EXPECT_EQ(unchecked.builder.collect_components().size(), 1u);
    EXPECT_EQ(unchecked.component(0).references.size(), 1u);
    // The component holds itself through its reference: let it go.
    unchecked.component(0).references.clear();
}

TEST(LayoutBuilderCollect, PlacementOriginErrorEndsCollection) {
    BuilderRun run(false, 100);
    run.builder.begin_cell("TOP");
    run.builder.begin_cell("SUB");
    // Adding the placement succeeds because its origin is stored in file units. The scaling by
    // 100, which overflows here, happens during collection, so that is where the error appears and
    // the result is empty.
    ASSERT_TRUE(run.builder.add_reference(placement(0, "SUB", {std::numeric_limits<int64_t>::max(), 0})));
    EXPECT_TRUE(run.builder.collect_components().empty());
    EXPECT_EQ(run.errors.message, "GDSII SREF coordinate: scaled value is outside the coordinate range");
}

}  // namespace
}  // namespace tessel::layout::test_layout_builder_collect
