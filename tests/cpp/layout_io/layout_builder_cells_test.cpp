// The layout builder's cells: unique names, the lookup of placed cells, and name resolution.
#include "../support/threads_guard.hpp"
#include "layout_builder_fixture.hpp"

namespace tessel::layout::test_layout_builder_cells {
namespace {

using builder_fixture::BuilderRun;
using builder_fixture::placement;

std::vector<std::string> unique_names(const CompactTesselBuilder& builder) {
    std::vector<std::string> names;
    for (const BuilderCell& cell : builder.cells) {
        EXPECT_EQ(cell.component->name, cell.unique_name);
        names.push_back(cell.unique_name);
    }
    return names;
}

TEST(LayoutBuilderCells, DuplicateNamesTakeTheNextFreeNumber) {
    using Names = std::vector<std::string>;
    struct Case {
        Names read;
        Names unique;
    };
    const std::vector<Case> cases = {
        {{"A", "A", "A_DUPLICATE_1", "A"}, {"A", "A_DUPLICATE_1", "A_DUPLICATE_1_DUPLICATE_1", "A_DUPLICATE_2"}},
        {{"B_DUPLICATE_1", "B", "B"}, {"B_DUPLICATE_1", "B", "B_DUPLICATE_2"}},
        {{"", ""}, {"", "_DUPLICATE_1"}},
    };
    for (const Case& c : cases) {
        BuilderRun run;
        for (std::size_t i = 0; i < c.read.size(); ++i) EXPECT_EQ(run.builder.begin_cell(c.read[i]), i);
        EXPECT_EQ(unique_names(run.builder), c.unique);
        for (std::size_t i = 0; i < c.read.size(); ++i) EXPECT_EQ(run.builder.cells[i].name, c.read[i]);
    }
}

TEST(LayoutBuilderCells, PlacementsReachTheFirstCellOfAName) {
    BuilderRun run;
    run.builder.begin_cell("TOP");
    run.builder.begin_cell("A");
    run.builder.begin_cell("A");
    ASSERT_TRUE(run.builder.add_reference(placement(0, "A", {0, 0})));
    ASSERT_TRUE(run.builder.add_reference(placement(0, "X", {0, 0})));
    ASSERT_TRUE(run.builder.add_reference(placement(0, "X", {5, 0})));
    const ComponentMap result = run.builder.collect_components();
    ASSERT_FALSE(run.errors.has_error());
    EXPECT_EQ(result.size(), 3u);
    ASSERT_EQ(run.component(0).references.size(), 1u);
    EXPECT_EQ(run.component(0).references[0]->component, run.builder.cells[1].component);
    EXPECT_EQ(result.at("A_DUPLICATE_1"), run.builder.cells[2].component);
    // One warning per missing cell, counting its placements.
    const std::string missing = "cell 'X' missing in layout: 2 placements of it were dropped";
    EXPECT_EQ(run.builder.warnings, std::vector<std::string>{missing});
    run.builder.emit_warnings(run.errors);
    EXPECT_EQ(run.errors.message, missing);
}

TEST(LayoutBuilderCells, PlaceholdersResolveToTheirNames) {
    // A cell first known by number under a placeholder, a later cell of the final name itself, a
    // placement through the placeholder and one by name.
    const std::string placeholder = "\xC2\xA4VELTRIX_OAS_CELLNAME_0_5";
    const std::string text_placeholder = "\xC2\xA4VELTRIX_OAS_TEXTSTRING_1_2";
    BuilderRun run;
    run.builder.begin_cell(placeholder);
    run.builder.begin_cell("TOP");
    run.builder.begin_cell("PARENT");
    ASSERT_TRUE(run.builder.add_reference(placement(2, placeholder, {0, 0})));
    ASSERT_TRUE(run.builder.add_reference(placement(2, "TOP", {1, 0})));
    ASSERT_TRUE(run.builder.add_label(2, {1, 0}, {{0, 0}}, text_placeholder, 0, 0.0, 1.0, false, {}, nullptr, 0));
    // A real label text that equals a replacement is left alone, and so is a real name that reads
    // like a placeholder without the reader's marker byte.
    ASSERT_TRUE(run.builder.add_label(2, {1, 0}, {{0, 0}}, "TOP", 0, 0.0, 1.0, false, {}, nullptr, 0));
    run.builder.begin_cell("VELTRIX_OAS_CELLNAME_0_5");
    // A cell whose placeholder stands for a text that is itself a key changes once, to that text.
    const std::string second = "\xC2\xA4VELTRIX_OAS_CELLNAME_3_9";
    run.builder.begin_cell(second);
    run.builder.resolve_cell_names({{placeholder, "TOP"}, {text_placeholder, "hello"}, {second, placeholder}});

    // The placeholder cell keeps the plain name: the lowest index wins.
    EXPECT_EQ(unique_names(run.builder), (std::vector<std::string>{"TOP", "TOP_DUPLICATE_1", "PARENT",
                                                                   "VELTRIX_OAS_CELLNAME_0_5", placeholder}));
    const auto& labels = run.component(2).labels.at({1, 0});
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->text, "hello");
    EXPECT_EQ(labels[1]->text, "TOP");
    const ComponentMap result = run.builder.collect_components();
    ASSERT_FALSE(run.errors.has_error());
    // By placeholder and by name, both placements reach the first cell called TOP.
    ASSERT_EQ(run.component(2).references.size(), 2u);
    EXPECT_EQ(run.component(2).references[0]->component, run.builder.cells[0].component);
    EXPECT_EQ(run.component(2).references[1]->component, run.builder.cells[0].component);
    EXPECT_EQ(result.size(), 5u);
}

TEST(LayoutBuilderCells, ResolutionGivesEveryObjectItsOwnProperties) {
    BuilderRun run;
    run.builder.begin_cell("A");
    auto shared = builder_fixture::properties_with("p", 3);
    ASSERT_TRUE(run.builder.add_polygon(0, false, {1, 0}, {{0, 0}, {200, 0}, {0, 200}}, {}, shared, 0));
    ASSERT_TRUE(run.builder.add_label(0, {1, 0}, {{0, 0}}, "t", 0, 0.0, 1.0, false, {}, shared, 0));
    run.builder.set_cell_properties(0, std::shared_ptr<Properties>(shared));
    const Component& component = run.component(0);
    EXPECT_EQ(component.structures.at({1, 0})[0]->properties, shared);
    run.builder.resolve_cell_names({});
    EXPECT_EQ(run.builder.cells[0].unique_name, "A");
    for (const BaseType* object : {static_cast<const BaseType*>(&component),
                                   static_cast<const BaseType*>(component.structures.at({1, 0})[0].get()),
                                   static_cast<const BaseType*>(component.labels.at({1, 0})[0].get())}) {
        ASSERT_NE(object->properties, nullptr);
        EXPECT_NE(object->properties, shared);
        EXPECT_EQ(*object->properties, *shared);
    }
}

// Enough shapes for the walk to be shared out among threads: every one with properties gets a copy
// of its own, on any number of threads, and the others stay without.
TEST(LayoutBuilderCells, ResolutionGivesManyShapesTheirOwnPropertiesOnAnyThreads) {
    for (const int threads : {1, 2, 3, 8}) {
        const tessel::test_support::KernelThreadsGuard guard(threads);
        BuilderRun run;
        run.builder.begin_cell("A");
        auto shared = builder_fixture::properties_with("p", 3);
        const int count = 40000;
        for (int k = 0; k < count; ++k) {
            const int64_t x = 300 * int64_t(k);
            ASSERT_TRUE(run.builder.add_polygon(0, true, {1, 0}, {{x, 0}, {x + 200, 0}, {x + 200, 100}, {x, 100}}, {},
                                                k % 7 == 3 ? shared : nullptr, 0));
        }
        run.builder.resolve_cell_names({});
        const auto& shapes = run.component(0).structures.at({1, 0});
        ASSERT_EQ(shapes.size(), std::size_t(count));
        for (int k = 0; k < count; ++k) {
            const PropertiesPtr& properties = shapes[std::size_t(k)]->properties;
            if (k % 7 != 3) {
                ASSERT_EQ(properties, nullptr) << k << " threads " << threads;
                continue;
            }
            ASSERT_NE(properties, nullptr) << k << " threads " << threads;
            ASSERT_NE(properties, shared) << k << " threads " << threads;
            ASSERT_EQ(*properties, *shared) << k << " threads " << threads;
        }
    }
}

}  // namespace
}  // namespace tessel::layout::test_layout_builder_cells
