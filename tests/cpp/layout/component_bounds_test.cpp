// Bounds and convex hulls of components and references: what counts (structures, label origins,
// own ports only), layer filters, lattices measured at their corners, rotations off the quarter
// turns through the hull, the per-request memos, and cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "geometry/convex_hull.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/rings.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/terminal.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_component_bounds {
namespace {

using namespace hierarchy_fixtures;

constexpr Layer one{1, 0};
constexpr Layer two{2, 0};

// One request with fresh memos, as the Python methods make them.
Box2i bounds_of(const Component& c, bool ports = true, bool labels = true, const LayerSet* layers = nullptr) {
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    ErrorHandler errors;
    const Box2i box = c.bounds(ports, labels, layers, bounds_memo, hull_memo, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return box;
}

Box2i bounds_of(const Reference& r, int64_t index = -1) {
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    ErrorHandler errors;
    const Box2i box = r.bounds(true, nullptr, index, bounds_memo, hull_memo, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return box;
}

std::vector<Vector2i> hull_of(const Component& c, bool labels = true, const LayerSet* layers = nullptr) {
    HullMemo memo;
    ErrorHandler errors;
    auto hull = c.convex_hull(labels, layers, memo, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return hull;
}

std::vector<Vector2i> sorted(std::vector<Vector2i> points) {
    std::sort(points.begin(), points.end(), [](const Vector2i& a, const Vector2i& b) { return a.c < b.c; });
    return points;
}

// Every vertex of every polygon the component gathers to any depth: the oracle of hulls and boxes.
std::vector<Vector2i> flattened_vertices(const Component& c) {
    ErrorHandler errors;
    std::vector<Vector2i> points;
    for (const Polygon& polygon : c.layer_polygons(false, {}, -1, {}, errors))
        points.insert(points.end(), polygon.vertices.begin(), polygon.vertices.end());
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return points;
}

std::shared_ptr<Polygon> triangle() { return std::make_shared<Polygon>(Ring{v(0, 0), v(1000, 0), v(0, 1000)}); }

TEST(ComponentBounds, CornerOffsetsOfLattices) {
    struct Case {
        Repetition repetition;
        std::vector<Vector2i> expected;
    } cases[] = {
        {{0, 3, v(10, 20)}, {}},
        {{3, 0, v(10, 20)}, {}},
        {{1, 1, v(10, 20)}, {v(0, 0)}},
        {{1, 4, v(10, 20)}, {v(0, 0), v(0, 60)}},
        {{5, 1, v(10, 20)}, {v(0, 0), v(40, 0)}},
        {{3, 2, v(10, -20)}, {v(0, 0), v(0, -20), v(20, 0), v(20, -20)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.repetition.corner_offsets(), c.expected) << c.repetition.columns << "x" << c.repetition.rows;
}

TEST(ComponentBounds, CornerOffsetsReachTheExtremesOfEveryElement) {
    for (const Repetition& repetition : {Repetition{4, 3, v(-70, 30)}, Repetition{2, 5, v(0, -10)},
                                         Repetition{7, 7, v(-1, -1)}, Repetition{1, 9, v(5, 5)}}) {
        const std::vector<Vector2i> all = repetition.offsets();
        EXPECT_EQ(points_bounds(repetition.corner_offsets()), points_bounds(all));
        for (const Vector2i& corner : repetition.corner_offsets())
            EXPECT_NE(std::find(all.begin(), all.end(), corner), all.end());
    }
}

TEST(ComponentBounds, EmptyComponentHasTheZeroBoxAndNoHull) {
    auto empty = component("empty");
    empty->structures[one];  // a layer without structures
    EXPECT_EQ(bounds_of(*empty), Box2i{});
    EXPECT_TRUE(hull_of(*empty).empty());
}

TEST(ComponentBounds, PortsAddTheSegmentAcrossTheirDirection) {
    const int64_t w = 300;
    struct Case {
        double direction;
        Box2i expected;
    } cases[] = {
        {0, box(1000, 2000 - w, 1000, 2000 + w)},
        {90, box(1000 - w, 2000, 1000 + w, 2000)},
        {180, box(1000, 2000 - w, 1000, 2000 + w)},
        {-90, box(1000 - w, 2000, 1000 + w, 2000)},
    };
    for (const Case& c : cases) {
        auto owner = component("ports");
        owner->ports["P"] = std::make_shared<Port>(v(1000, 2000), c.direction, 0, port_fixtures::spec_with(2 * w, {}),
                                                   true, false);
        EXPECT_EQ(bounds_of(*owner), c.expected) << c.direction;
        EXPECT_EQ(bounds_of(*owner, false), Box2i{}) << c.direction;
        EXPECT_TRUE(hull_of(*owner).empty());
    }
}

TEST(ComponentBounds, ThreeDimensionalPortsAndTerminalsOfTheComponentItself) {
    auto owner = component("owner");
    owner->ports3d["F"] = std::make_shared<Port3D>(Vector3i{{-5000, 4000, 700}}, Vector3d{{0, 0, -1}},
                                                   std::make_shared<GaussianMode>(520000, 0, 0, 0.001));
    owner->terminals["T"] = std::make_shared<Terminal>(Layer{5, 0}, rectangle(2000, -3000, 3000, -1000));
    add_rectangle(*owner, one, box(0, 0, 100, 100));
    EXPECT_EQ(bounds_of(*owner), box(-5000, -3000, 3000, 4000));
    EXPECT_EQ(bounds_of(*owner, false), box(0, 0, 100, 100));

    // Placed by a parent, none of them counts any more.
    auto parent = component("parent");
    add_reference(*parent, owner, {.origin = v(10000, 0)});
    EXPECT_EQ(bounds_of(*parent), box(10000, 0, 10100, 100));
    owner->structures.clear();
    EXPECT_EQ(bounds_of(*parent), Box2i{});
    EXPECT_EQ(bounds_of(*parent->references[0]), Box2i{});
}

TEST(ComponentBounds, LabelsCountByTheirOriginOnly) {
    auto owner = component("owner");
    auto label = add_label(*owner, two, "a long text that never widens anything", v(700, -300));
    label->scaling = 100;
    EXPECT_EQ(bounds_of(*owner), box(700, -300, 700, -300));
    EXPECT_EQ(hull_of(*owner), std::vector<Vector2i>{v(700, -300)});
    EXPECT_EQ(bounds_of(*owner, true, false), Box2i{});
    EXPECT_TRUE(hull_of(*owner, false).empty());
}

TEST(ComponentBounds, LayerFiltersApplyAtEveryLevelButNeverToPorts) {
    auto owner = component("owner");
    add_rectangle(*owner, one, box(0, 0, 1000, 1000));
    add_label(*owner, two, "L", v(-4000, 0));
    owner->ports["P"] =
        std::make_shared<Port>(v(20000, 0), 0, 0, port_fixtures::spec_with(200, {}), true, false);
    auto cell = component("cell");
    add_rectangle(*cell, two, box(0, 0, 500, 500));
    add_reference(*owner, cell, {.origin = v(0, 9000)});

    const LayerSet none;
    const LayerSet only_one{one};
    const LayerSet only_two{two};
    EXPECT_EQ(bounds_of(*owner, true, true, &none), box(20000, -100, 20000, 100));
    EXPECT_EQ(bounds_of(*owner, false, true, &none), Box2i{});
    EXPECT_EQ(bounds_of(*owner, false, true, &only_one), box(0, 0, 1000, 1000));
    EXPECT_EQ(bounds_of(*owner, false, true, &only_two), box(-4000, 0, 500, 9500));
    EXPECT_EQ(bounds_of(*owner, false, true, nullptr), box(-4000, 0, 1000, 9500));
    EXPECT_EQ(sorted(hull_of(*owner, true, &only_two)),
              sorted(convex_hull({v(-4000, 0), v(0, 9000), v(500, 9000), v(500, 9500), v(0, 9500)})));
    EXPECT_TRUE(hull_of(*owner, true, &none).empty());
}

TEST(ComponentBounds, AReferencedComponentWithNothingToBoundAddsNothing) {
    // The cell is not empty, but the filter leaves nothing of it: its origin is not added.
    auto owner = component("owner");
    add_rectangle(*owner, one, box(0, 0, 1000, 1000));
    auto cell = component("cell");
    add_rectangle(*cell, two, box(0, 0, 500, 500));
    auto reference = add_reference(*owner, cell, {.origin = v(50000, 50000), .columns = 2, .spacing = v(1000, 0)});
    const LayerSet only_one{one};
    EXPECT_EQ(bounds_of(*owner, false, true, &only_one), box(0, 0, 1000, 1000));
    reference->rotation = 30;  // through the hull
    EXPECT_EQ(bounds_of(*owner, false, true, &only_one), box(0, 0, 1000, 1000));

    // The same for a cell holding only labels while labels are left out.
    auto labelled = component("labelled");
    add_label(*labelled, one, "x", v(100, 100));
    owner->references = {};
    add_reference(*owner, labelled, {.origin = v(-7000, 0)});
    EXPECT_EQ(bounds_of(*owner, false, false), box(0, 0, 1000, 1000));
    EXPECT_EQ(bounds_of(*owner, false, true), box(-6900, 0, 1000, 1000));
}

TEST(ComponentBounds, OffQuarterTurnsMeasureTheTurnedHull) {
    auto cell = component("cell");
    cell->structures[one].push_back(triangle());
    Reference reference(cell);
    reference.origin = v(3000, -2000);
    reference.rotation = 45;
    ErrorHandler errors;
    const auto turned = transform_points(triangle()->vertices, 3000, -2000, false, 45, 1);
    ASSERT_TRUE(turned);
    EXPECT_EQ(bounds_of(reference), points_bounds(*turned));
    // The turned box of the component would reach further.
    const auto turned_box = transform_points({v(0, 0), v(1000, 0), v(1000, 1000), v(0, 1000)}, 3000, -2000, false, 45, 1);
    EXPECT_NE(points_bounds(*turned_box), points_bounds(*turned));
}

TEST(ComponentBounds, LatticesMatchTheUnionOfTheirElements) {
    auto cell = component("cell");
    cell->structures[one].push_back(triangle());
    add_rectangle(*cell, two, box(-300, 200, 400, 900));
    struct Case {
        double rotation;
        double scaling;
        bool reflection;
    } cases[] = {{0, 1, false}, {90, 1, true}, {-270, 2, false}, {30, 1, false}, {200, 1.5, true}};
    for (const Case& c : cases) {
        auto parent = component("parent");
        auto reference = add_reference(*parent, cell,
                                       {.origin = v(10000, 20000), .rotation = c.rotation, .scaling = c.scaling,
                                        .x_reflection = c.reflection, .columns = 3, .rows = 2, .spacing = v(5000, -4000)});
        Box2i union_of_elements = bounds_of(*reference, 0);
        for (int64_t i = 1; i < 6; ++i) {
            const Box2i element = bounds_of(*reference, i);
            union_of_elements.min = Vector2i{{std::min(union_of_elements.min[0], element.min[0]),
                                              std::min(union_of_elements.min[1], element.min[1])}};
            union_of_elements.max = Vector2i{{std::max(union_of_elements.max[0], element.max[0]),
                                              std::max(union_of_elements.max[1], element.max[1])}};
        }
        EXPECT_EQ(bounds_of(*reference), union_of_elements) << c.rotation;
        // Element 4 is column 1 of row 1: element 0 moved by one spacing along both axes.
        Box2i expected = bounds_of(*reference, 0);
        expected.min += v(5000, -4000);
        expected.max += v(5000, -4000);
        EXPECT_EQ(bounds_of(*reference, 4), expected) << c.rotation;
        // At quarter turns, the parent's box and hull against everything its gathers place (other
        // turns snap the placed polygons to the grid, which the measurements do not).
        if (c.rotation == 0 || c.rotation == 90 || c.rotation == -270) {
            const std::vector<Vector2i> vertices = flattened_vertices(*parent);
            EXPECT_EQ(sorted(hull_of(*parent)), sorted(convex_hull(vertices))) << c.rotation;
            EXPECT_EQ(bounds_of(*parent), points_bounds(vertices)) << c.rotation;
        }
    }
}

TEST(ComponentBounds, OneElementHullIsTheComponentHullPlaced) {
    auto cell = component("cell");
    cell->structures[one].push_back(triangle());
    Reference reference(cell);
    reference.repetition = Repetition{2, 2, v(10000, 10000)};
    reference.rotation = 90;
    HullMemo memo;
    ErrorHandler errors;
    const auto own = cell->convex_hull(true, nullptr, memo, errors);
    const auto placed = reference.convex_hull(true, nullptr, 3, memo, errors);
    EXPECT_EQ(placed, *transform_points(own, 10000, 10000, false, 90, 1));
    // All elements: one hull over the placed hulls of every element.
    std::vector<Vector2i> every_element;
    for (const Vector2i& offset : reference.repetition.offsets()) {
        const auto element = transform_points(own, offset[0], offset[1], false, 90, 1);
        every_element.insert(every_element.end(), element->begin(), element->end());
    }
    EXPECT_EQ(sorted(reference.convex_hull(true, nullptr, -1, memo, errors)), sorted(convex_hull(every_element)));
    EXPECT_FALSE(errors.has_error());
}

TEST(ComponentBounds, ReferencesThatPlaceNothing) {
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 1000, 1000));
    auto parent = component("parent");
    add_rectangle(*parent, one, box(5000, 5000, 6000, 6000));
    auto zero_columns = add_reference(*parent, cell, {.origin = v(-9000, 0), .columns = 0});
    add_reference(*parent, nullptr);
    parent->references.push_back(nullptr);
    EXPECT_EQ(bounds_of(*parent), box(5000, 5000, 6000, 6000));
    EXPECT_EQ(bounds_of(*zero_columns), Box2i{});
    HullMemo memo;
    ErrorHandler errors;
    EXPECT_TRUE(zero_columns->convex_hull(true, nullptr, -1, memo, errors).empty());
    EXPECT_EQ(hull_of(*parent).size(), 4u);
}

TEST(ComponentBounds, AnElementBeyondTheLatticeIsReported) {
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 1000, 1000));
    Reference reference(cell);
    reference.repetition = Repetition{3, 2, v(100, 100)};
    for (double rotation : {0.0, 30.0}) {
        reference.rotation = rotation;
        BoundsMemo bounds_memo;
        HullMemo hull_memo;
        ErrorHandler errors;
        reference.bounds(true, nullptr, 6, bounds_memo, hull_memo, errors);
        EXPECT_EQ(errors.message, "Index larger than the maximum repetition index") << rotation;
    }
}

TEST(ComponentBounds, HugeLatticesCostOnlyTheirCorners) {
    constexpr uint32_t most = std::numeric_limits<uint32_t>::max();
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 1000, 1000));
    auto parent = component("parent");
    auto reference = add_reference(*parent, cell, {.columns = most, .rows = most, .spacing = v(2000, 3000)});
    const int64_t last_x = int64_t(most - 1) * 2000;
    const int64_t last_y = int64_t(most - 1) * 3000;
    EXPECT_EQ(bounds_of(*parent), box(0, 0, last_x + 1000, last_y + 1000));
    reference->rotation = 180;
    EXPECT_EQ(bounds_of(*parent), box(-1000, -1000, last_x, last_y));
    reference->rotation = 45;
    const Box2i turned = points_bounds(*transform_points({v(0, 0), v(1000, 0), v(1000, 1000), v(0, 1000)}, 0, 0, false, 45, 1));
    EXPECT_EQ(bounds_of(*parent), box(turned.min[0], turned.min[1], last_x + turned.max[0], last_y + turned.max[1]));
}

TEST(ComponentBounds, MemosServeEveryPlacementOfAComponent) {
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 1000, 1000));
    auto parent = component("parent");
    auto first = add_reference(*parent, cell);
    auto second = add_reference(*parent, cell, {.origin = v(5000, 0)});
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    ErrorHandler errors;
    parent->bounds(true, true, nullptr, bounds_memo, hull_memo, errors);
    EXPECT_EQ(bounds_memo.size(), 4u);  // parent, cell, and each reference over all elements
    EXPECT_EQ(bounds_memo.at(MeasureKey{cell.get(), -1}), box(0, 0, 1000, 1000));
    EXPECT_TRUE(bounds_memo.contains(MeasureKey{second.get(), -1}));

    // A memo entry is taken as it stands: a planted box for the cell shows in both placements.
    BoundsMemo planted;
    planted[MeasureKey{cell.get(), -1}] = box(0, 0, 10, 10);
    EXPECT_EQ(parent->bounds(true, true, nullptr, planted, hull_memo, errors), box(0, 0, 5010, 10));
    HullMemo planted_hulls;
    planted_hulls[MeasureKey{cell.get(), -1}] = {v(0, 0)};
    EXPECT_EQ(sorted(parent->convex_hull(true, nullptr, planted_hulls, errors)), sorted({v(0, 0), v(5000, 0)}));
    EXPECT_FALSE(errors.has_error());
    (void)first;
}

TEST(ComponentBounds, PlacementsThatCannotBeComputedAreReported) {
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 1000, 1000));
    struct Case {
        Placing placing;
        std::string message;
    } cases[] = {
        {{.rotation = std::numeric_limits<double>::quiet_NaN()},
         "Reference transformation requires finite rotation and scaling."},
        {{.scaling = std::numeric_limits<double>::infinity()},
         "Reference transformation requires finite rotation and scaling."},
        {{.origin = v(std::numeric_limits<int64_t>::max() - 500, 0)},
         "Reference transformation moves coordinates beyond the integer range."},
        {{.origin = v(std::numeric_limits<int64_t>::max() - 500, 0), .rotation = 30},
         "Reference transformation moves coordinates beyond the integer range."},
        {{.origin = v(0, std::numeric_limits<int64_t>::min() + 10), .columns = 1, .rows = 2,
          .spacing = v(0, -100)},
         "Reference transformation moves coordinates beyond the integer range."},
    };
    for (const Case& c : cases) {
        auto parent = component("parent");
        add_reference(*parent, cell, c.placing);
        BoundsMemo bounds_memo;
        HullMemo hull_memo;
        ErrorHandler errors;
        parent->bounds(true, true, nullptr, bounds_memo, hull_memo, errors);
        EXPECT_EQ(errors.message, c.message);
        ErrorHandler hull_errors;
        HullMemo hulls;
        parent->convex_hull(true, nullptr, hulls, hull_errors);
        EXPECT_EQ(hull_errors.message, c.message);
    }
}

TEST(ComponentBounds, HierarchiesNestedBeyondTheLimitAreReported) {
    for (const double rotation : {0.0, 30.0}) {
        for (const uint32_t length : {reference_nesting_limit, reference_nesting_limit + 1}) {
            std::vector<std::shared_ptr<Component>> cells;
            for (uint32_t i = 0; i < length; ++i) {
                cells.push_back(component("c" + std::to_string(i)));
                if (i > 0) add_reference(*cells[i - 1], cells[i], {.origin = v(0, 100), .rotation = rotation});
            }
            add_rectangle(*cells.back(), one, box(0, 0, 100, 100));
            BoundsMemo bounds_memo;
            HullMemo hull_memo;
            ErrorHandler errors;
            const Box2i box_of_chain = cells[0]->bounds(true, true, nullptr, bounds_memo, hull_memo, errors);
            if (length > reference_nesting_limit) {
                EXPECT_EQ(errors.message, "References nested more than 1000 levels deep.");
                EXPECT_EQ(box_of_chain, Box2i{});
            } else {
                EXPECT_FALSE(errors.has_error()) << errors.message;
                EXPECT_NE(box_of_chain, Box2i{});
            }
        }
    }
}

// The depth check of the layout files: the longest path counts, also where it meets a component
// measured already along a shorter one; references back onto the path are not followed.
TEST(HierarchyDepth, LongestPathAgainstTheLimit) {
    for (const uint32_t extra : {0u, 1u}) {
        // top -> shared directly, and top -> c1 -> ... -> c(n) -> shared, n + 2 levels in all.
        auto top = component("top");
        auto shared = component("shared");
        add_reference(*top, shared);
        auto chain_end = top;
        for (uint32_t i = 1; i + 2 <= reference_nesting_limit + extra; ++i) {
            auto next = component("c" + std::to_string(i));
            add_reference(*chain_end, next);
            chain_end = next;
        }
        add_reference(*chain_end, shared);
        add_reference(*shared, top);  // a cycle, which the check leaves to the walks
        const std::vector<const Component*> roots{top.get()};
        ErrorHandler errors;
        EXPECT_EQ(check_nesting_depth(roots, errors), extra == 0);
        EXPECT_EQ(errors.message, extra == 0 ? "" : "References nested more than 1000 levels deep.");
        shared->references.clear();  // the cycle would keep the chain alive
    }
}

TEST(ComponentBounds, CyclesAreReportedAndEnd) {
    auto a = component("A");
    auto b = component("B");
    add_rectangle(*a, one, box(0, 0, 1000, 1000));
    add_rectangle(*b, one, box(0, 0, 1000, 1000));
    add_reference(*a, b, {.origin = v(10000, 0)});
    add_reference(*b, a, {.origin = v(0, 10000), .rotation = 30});
    {
        BoundsMemo bounds_memo;
        HullMemo hull_memo;
        ErrorHandler errors;
        EXPECT_EQ(a->bounds(true, true, nullptr, bounds_memo, hull_memo, errors), box(0, 0, 11000, 1000));
        EXPECT_EQ(errors.message, "Reference cycle involving component 'A'.");
    }
    {
        HullMemo hull_memo;
        ErrorHandler errors;
        b->convex_hull(true, nullptr, hull_memo, errors);
        EXPECT_EQ(errors.message, "Reference cycle involving component 'B'.");
    }
    a->references.clear();
}

}  // namespace
}  // namespace tessel::test_component_bounds
