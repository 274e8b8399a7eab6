// Reference events of the scene builder: exact origins and points, lattices in doubles with their
// range checks, and the cycle tests of the hierarchy.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "viewport/scene/scene_builder_units.hpp"
#include "viewport/scene/scene_builder.hpp"

namespace tessel::test_builder_placements {
namespace {

using layout::LayoutRepetition;
using layout::Rational;
using layout::ReferenceEvent;

// With units of 100/1, a coordinate of `int64_max / 50` scales to about twice the int64 limit. The
// out-of-range cases can therefore start from a valid file coordinate and overflow only when it is
// scaled.
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

// A builder with the given units and the cells named, in that order.
struct Builder {
    // Declared before `builder` because members are initialised in declaration order and the
    // builder's constructor is handed this object.
    ErrorHandler errors;
    ViewportSceneBuilder builder{nullptr, std::nullopt, GridSettings{}, errors};

    // The units are a numerator and a denominator, so the default {100, 1} turns file coordinate 7
    // into 700. Cell indices follow the order of `names`: by default "TOP" is cell 0 and "A" is
    // cell 1. A repeated name still begins a cell of its own, which the duplicate cases of the
    // cycle test depend on.
    explicit Builder(Rational units = {100, 1}, std::vector<std::string> names = {"TOP", "A"}) {
        EXPECT_TRUE(builder.set_units(units));
        for (const std::string& name : names) builder.begin_cell(name);
    }
    // Hands the result back unchecked, so that tests can expect refusal as well as success.
    // `source_offset` is left at its default, which is why the expected messages speak of byte 0.
    bool place(std::size_t cell, const std::string& target, Vector2i origin, LayoutRepetition repetition = {}) {
        ReferenceEvent event;
        event.cell_index = cell;
        event.target = target;
        event.origin = origin;
        event.repetition = std::move(repetition);
        return builder.add_reference(event);
    }
    // The cell must already hold a placement, since `back()` on an empty vector is undefined. The
    // reference points into that vector, so another `place` in the same cell may invalidate it;
    // tests call `last` again after each one.
    const ViewportSceneBuilder::PlacementRecord& last(std::size_t cell) const {
        return builder.cells[cell].placements.back();
    }
};

// A step divided by its divisor is the distance between neighbours. With divisor 1 the step is
// that distance itself; with the divisor equal to the count, the step spans the whole array, as in
// 10 units over 3 columns.
LayoutRepetition lattice(uint32_t columns, uint32_t rows, Vector2i column_step, Vector2i row_step,
                         uint32_t column_divisor = 1, uint32_t row_divisor = 1) {
    LayoutRepetition repetition;
    repetition.kind = LayoutRepetition::lattice;
    repetition.columns = columns;
    repetition.rows = rows;
    repetition.column_step = column_step;
    repetition.row_step = row_step;
    repetition.column_divisor = column_divisor;
    repetition.row_divisor = row_divisor;
    return repetition;
}

// The offsets are file units relative to the event's origin, not absolute positions.
LayoutRepetition points(std::vector<Vector2i> offsets) {
    LayoutRepetition repetition;
    repetition.kind = LayoutRepetition::explicit_offsets;
    repetition.offsets = std::move(offsets);
    return repetition;
}

// A reference without repetition is stored as a grid of one column and one row with zero steps, so
// a reader of the records needs no separate kind for it. At 100/1 the origin (-3, 7) becomes
// (-300, 700), held both as integers in `origin` and as doubles in `base`.
TEST(ViewportBuilderPlacements, SingleReferenceKeepsTheEventAndScalesItsOrigin) {
    Builder run;
    ReferenceEvent event;
    event.cell_index = 0;
    event.target = "A";
    event.origin = Vector2i{{-3, 7}};
    event.rotation = 90.0;
    event.magnification = 2.5;
    event.x_reflection = true;
    event.source_offset = 4242;
    ASSERT_TRUE(run.builder.add_reference(event));
    const auto& record = run.last(0);
    EXPECT_EQ(record.target_name, "A");
    // Cell "A" exists already as cell 1, yet the record keeps only the name: adding a reference
    // does not look up its target, so a target may also be defined later.
    EXPECT_EQ(record.child_cell, ViewportSceneBuilder::unresolved);
    EXPECT_TRUE(record.offsets.empty());
    const ViewportPlacementRecord& p = record.placement;
    EXPECT_EQ(p.parent_cell, 0u);
    EXPECT_EQ(p.origin, (Vector2i{{-300, 700}}));
    EXPECT_EQ(p.base, (Vector2d{{-300.0, 700.0}}));
    EXPECT_EQ(p.rotation, 90.0);
    EXPECT_EQ(p.scaling, 2.5);
    EXPECT_TRUE(p.x_reflection);
    EXPECT_EQ(p.repetition_kind, viewport_repetition_grid);
    EXPECT_EQ(p.columns, 1u);
    EXPECT_EQ(p.rows, 1u);
    EXPECT_EQ(p.column_step, (Vector2d{{0.0, 0.0}}));
    EXPECT_EQ(p.row_step, (Vector2d{{0.0, 0.0}}));
    EXPECT_EQ(p.spacing, (Vector2i{{0, 0}}));
    // The tag carries the event's `source_offset`, which leads from a placement back to its place
    // in the source.
    EXPECT_EQ(p.tag, 4242u);
}

TEST(ViewportBuilderPlacements, ArrayStepsStayUnroundedAndSpacingRoundsThem) {
    Builder run;
    // A GDSII array: 3 columns whose far point is 10 units away, 2 rows 7 units apart.
    ASSERT_TRUE(run.place(0, "A", Vector2i{{0, 0}}, lattice(3, 2, Vector2i{{10, 0}}, Vector2i{{0, 14}}, 3, 2)));
    const ViewportPlacementRecord& p = run.last(0).placement;
    EXPECT_EQ(p.columns, 3u);
    EXPECT_EQ(p.rows, 2u);
    // 10 × 100 / 3 = 333.33…, kept as a double. Rounding the step first would shift later columns,
    // since the error is multiplied by the column index; only `spacing` holds the rounded 333.
    EXPECT_EQ(p.column_step[0], 1000.0 / 3.0);
    EXPECT_EQ(p.column_step[1], 0.0);
    EXPECT_EQ(p.row_step, (Vector2d{{0.0, 700.0}}));
    EXPECT_EQ(p.spacing, (Vector2i{{333, 700}}));

    // A skewed lattice keeps no spacing.
    ASSERT_TRUE(run.place(0, "A", Vector2i{{0, 0}}, lattice(2, 2, Vector2i{{5, 1}}, Vector2i{{0, 5}})));
    EXPECT_EQ(run.last(0).placement.spacing, (Vector2i{{0, 0}}));
    // The y part of 100 is what makes the lattice skewed. The steps still describe it in full, so
    // a zero `spacing` must not be read as elements lying on top of each other.
    EXPECT_EQ(run.last(0).placement.column_step, (Vector2d{{500.0, 100.0}}));
}

TEST(ViewportBuilderPlacements, ExplicitPointsRoundTheirAbsolutePositions) {
    // Ratio 1/2: origin 1 rounds to 1, the element at 1 + 1 = 2 to exactly 1, so its offset is 0
    // (scaling the displacement alone would give 1).
    Builder run(Rational{1, 2});
    ASSERT_TRUE(run.place(0, "A", Vector2i{{1, -1}}, points({{{0, 0}}, {{1, -1}}, {{4, 3}}})));
    const auto& record = run.last(0);
    EXPECT_EQ(record.placement.repetition_kind, viewport_repetition_points);
    EXPECT_EQ(record.placement.origin, (Vector2i{{1, -1}}));
    // For a point list `columns` holds the number of points and `rows` stays 1, so columns × rows
    // is still the number of elements.
    EXPECT_EQ(record.placement.columns, 3u);
    EXPECT_EQ(record.placement.rows, 1u);
    // In y the origin -1 scales to -0.5 and rounds away from zero to -1. The second point lies at
    // -1 - 1 = -2, which scales to exactly -1, so its offset is 0. The third lies at (5, 2),
    // scales to (3, 1), and minus the stored origin (1, -1) gives (2, 2).
    EXPECT_EQ(record.offsets, (std::vector<Vector2i>{{{0, 0}}, {{0, 0}}, {{2, 2}}}));
    // Each element lies where scaling its own file position puts it: round(5/2) = 3, round(2/2) = 1.
    EXPECT_EQ(record.placement.origin[0] + record.offsets[2][0], 3);
    EXPECT_EQ(record.placement.origin[1] + record.offsets[2][1], 1);

    // An empty list is a placement of nothing, accepted.
    ASSERT_TRUE(run.place(0, "A", Vector2i{{0, 0}}, points({})));
    EXPECT_EQ(run.last(0).placement.columns, 0u);
    EXPECT_TRUE(run.last(0).offsets.empty());
}

TEST(ViewportBuilderPlacements, OutOfRangeNumbersFailWithTheirMessages) {
    struct Case {
        const char* what;
        Rational units;
        Vector2i origin;
        LayoutRepetition repetition;
        std::string message;  // empty: any error
    };
    // Some cases differ in the step that overflows. In "far corner", int64_max / 100 + 1 times 100
    // is just past the limit while the origin is 0. "huge single step" has one element, at the
    // origin, and is refused for its step alone. "unscaled point" overflows when 1 is added to
    // int64_max, although half of that sum would fit, so the addition needs a check before
    // scaling.
    const std::vector<Case> cases = {
        {"origin", {100, 1}, Vector2i{{int64_max / 50, 0}}, {},
         "layout placement coordinate at byte 0: scaled value is outside the output range"},
        {"origin y", {100, 1}, Vector2i{{0, int64_min / 50}}, {},
         "layout placement coordinate at byte 0: scaled value is outside the output range"},
        {"far corner", {100, 1}, Vector2i{{0, 0}}, lattice(2, 1, Vector2i{{int64_max / 100 + 1, 0}}, Vector2i{{0, 0}}),
         "layout repetition endpoint exceeds the coordinate range"},
        {"far row corner", {1, 1}, Vector2i{{0, int64_min + 10}},
         lattice(1, 3, Vector2i{{0, 0}}, Vector2i{{0, -10000}}),
         "layout repetition endpoint exceeds the coordinate range"},
        {"zero divisor", {1, 1}, Vector2i{{0, 0}}, lattice(1, 1, Vector2i{{0, 0}}, Vector2i{{0, 0}}, 0, 1),
         "layout repetition endpoint exceeds the coordinate range"},
        {"huge single step", {100, 1}, Vector2i{{0, 0}}, lattice(1, 1, Vector2i{{int64_max, 0}}, Vector2i{{0, 0}}),
         "layout repetition endpoint exceeds the coordinate range"},
        {"scaled point", {100, 1}, Vector2i{{0, 0}}, points({{{0, 0}}, {{int64_max / 50, 0}}}),
         "layout repeated placement coordinate at byte 0: scaled value is outside the output range"},
        {"unscaled point", {1, 2}, Vector2i{{int64_max, 0}}, points({{{1, 0}}}),
         "layout repeated placement position exceeds the coordinate range"},
    };
    for (const Case& c : cases) {
        // A fresh builder for each case: the first error stays in its handler, so a shared one
        // would show the first case's message for all that follow.
        Builder run(c.units);
        EXPECT_FALSE(run.place(0, "A", c.origin, c.repetition)) << c.what;
        EXPECT_EQ(run.errors.message, c.message) << c.what;
        EXPECT_TRUE(run.builder.cells[0].placements.empty()) << c.what;  // a failed event leaves nothing
    }
}

TEST(ViewportBuilderPlacements, CornerCheckUsesTheLatticeAsStored) {
    // The far corner lands exactly on the last representable double below 2^63 (accepted) or one
    // step beyond it (refused), while the origin is always in range.
    const int64_t edge = 9223372036854774784;  // largest double below 2^63
    Builder inside(Rational{1, 1});
    EXPECT_TRUE(inside.place(0, "A", Vector2i{{0, 0}}, lattice(2, 1, Vector2i{{edge, 0}}, Vector2i{{0, 0}})));
    Builder beyond(Rational{1, 1});
    // 1024 + edge is exactly 2^63, which a double can hold but an int64 cannot. A shift of 1 would
    // not do here, because doubles this large lie 1024 apart and the sum would round back to
    // `edge`.
    EXPECT_FALSE(beyond.place(0, "A", Vector2i{{1024, 0}}, lattice(2, 1, Vector2i{{edge, 0}}, Vector2i{{0, 0}})));
    EXPECT_EQ(beyond.errors.message, "layout repetition endpoint exceeds the coordinate range");
}

TEST(ViewportBuilderPlacements, AnEarlierErrorStays) {
    Builder run;
    run.errors.error("first");
    // The step is out of range by itself and would give the endpoint message in a fresh builder.
    // Still reading "first" shows that a later failure does not replace the earlier message.
    EXPECT_FALSE(run.place(0, "A", Vector2i{{0, 0}}, lattice(2, 1, Vector2i{{int64_max, 0}}, Vector2i{{0, 0}})));
    EXPECT_EQ(run.errors.message, "first");
}

TEST(ViewportBuilderPlacements, EventsOutsideACellFail) {
    Builder run;
    // The default builder has cells 0 and 1, so 2 is the first index past the end.
    EXPECT_FALSE(run.place(2, "A", Vector2i{{0, 0}}));
    EXPECT_EQ(run.errors.message, "layout element outside a cell");
}

// Each pair places the named cell in the cell of that index.
void place_all(Builder& run, const std::vector<std::pair<std::size_t, std::string>>& placements) {
    // A target that names no cell is accepted here too, since names are resolved only when the
    // hierarchy is walked. The "missing target" case needs this.
    for (const auto& [parent, target] : placements) EXPECT_TRUE(run.place(parent, target, Vector2i{{0, 0}}));
}

TEST(ViewportBuilderPlacements, DependencyCycleAnswer) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::pair<std::size_t, std::string>> placements;
        bool cycle;
    };
    // In "diamond", B is reached through both L and R, so meeting a finished cell again must not
    // count as a cycle; only a cell still on the current path may. In "through a duplicate", B's
    // target "A" means cell 0, which places B, and that closes the cycle. Resolving to the last
    // "A", cell 2, would find none.
    const std::vector<Case> cases = {
        {"no cells", {}, {}, false},
        {"self", {"A"}, {{0, "A"}}, true},
        {"A B A", {"A", "B"}, {{0, "B"}, {1, "A"}}, true},
        {"target defined later", {"T", "A", "B"}, {{0, "B"}, {2, "A"}}, false},
        {"missing target", {"A"}, {{0, "NOWHERE"}}, false},
        {"diamond", {"T", "L", "R", "B"}, {{0, "L"}, {0, "R"}, {1, "B"}, {2, "B"}}, false},
        // The second A is never a target: names resolve to the first cell that bore them.
        {"duplicate name", {"A", "B", "A"}, {{0, "B"}, {2, "B"}, {1, "C"}}, false},
        {"through a duplicate", {"A", "B", "A"}, {{1, "A"}, {0, "B"}}, true},
    };
    for (const Case& c : cases) {
        Builder run(Rational{1, 1}, c.names);
        place_all(run, c.placements);
        EXPECT_EQ(run.builder.has_dependency_cycle(), c.cycle) << c.what;
        // This query only answers: even a cycle it finds leaves the handler without an error.
        // `selected_cycle` does report one.
        EXPECT_EQ(run.errors.level, ErrorHandler::none) << c.what;
    }
}

TEST(ViewportBuilderPlacements, DeepChainsNeedNoDeepStack) {
    // A chain deeper than any thread stack could recurse through, closed into a cycle at the end.
    constexpr std::size_t depth = 200000;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < depth; ++i) names.push_back("C" + std::to_string(i));
    Builder run(Rational{1, 1}, names);
    // Stops one cell short, so the last cell places nothing and the chain is open until the link
    // below joins it to cell 0.
    for (std::size_t i = 0; i + 1 < depth; ++i) ASSERT_TRUE(run.place(i, names[i + 1], Vector2i{{0, 0}}));
    // Asked once before and once after the closing link, so an answer remembered from the first
    // call would fail the second.
    EXPECT_FALSE(run.builder.has_dependency_cycle());
    ASSERT_TRUE(run.place(depth - 1, names[0], Vector2i{{0, 0}}));
    EXPECT_TRUE(run.builder.has_dependency_cycle());
}

TEST(ViewportBuilderPlacements, SelectedCycleFollowsOnlyTheSelection) {
    // T places A; A and B place each other, but B is not selected.
    Builder run(Rational{1, 1}, {"T", "A", "B"});
    place_all(run, {{0, "A"}, {1, "B"}, {2, "A"}});
    // Establishes that the whole hierarchy has a cycle, so the negative answer below can come only
    // from leaving B out.
    ASSERT_TRUE(run.builder.has_dependency_cycle());
    // Maps each selected cell index to its position in the list passed along with it. Cell 2 has
    // no entry, so A's placement of B leads out of the selection and is not followed.
    const std::unordered_map<uint64_t, uint64_t> selected = {{0, 0}, {1, 1}};
    EXPECT_FALSE(run.builder.selected_cycle({0, 1}, selected));
    EXPECT_EQ(run.errors.level, ErrorHandler::none);

    const std::unordered_map<uint64_t, uint64_t> all = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_TRUE(run.builder.selected_cycle({0, 1, 2}, all));
    EXPECT_EQ(run.errors.message, "Viewport scene component hierarchy contains a cycle.");

    // Indices beyond the cells are no cells at all.
    Builder other(Rational{1, 1}, {"T"});
    EXPECT_FALSE(other.builder.selected_cycle({7}, {{7, 0}}));
}

TEST(ViewportBuilderPlacements, ResolvedChildWinsOverTheName) {
    Builder run(Rational{1, 1}, {"T", "A", "B"});
    place_all(run, {{0, "A"}});
    // The record is edited in place through this reference. No placement is added afterwards, so
    // it stays valid to the end of the test.
    auto& record = run.builder.cells[0].placements.back();
    EXPECT_EQ(run.builder.resolve_child(record), 1u);
    record.child_cell = 2;
    EXPECT_EQ(run.builder.resolve_child(record), 2u);
    record.child_cell = 3;  // not a cell: the name again
    EXPECT_EQ(run.builder.resolve_child(record), 1u);
    record.target_name = "Z";
    // With neither a valid index nor a known name, the answer is the number of cells, here 3.
    // Callers must compare it with the cell count before using it as an index.
    EXPECT_EQ(run.builder.resolve_child(record), 3u);
}

}  // namespace
}  // namespace tessel::test_builder_placements
