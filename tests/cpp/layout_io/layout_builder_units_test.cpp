// The layout builder's unit conversion, repetition offsets, placement origins, circle bounds,
// cell properties and dependency-cycle test.
#include <limits>

#include "layout_builder_fixture.hpp"

namespace tessel::layout::test_layout_builder_units {
namespace {

using builder_fixture::BuilderRun;
using builder_fixture::lattice;
using builder_fixture::placement;

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

// The factor is the scale rounded to an integer, half away from zero, so 5/2 gives 3. That is off
// by one half per unit: 2 would give 6 and not 5, hence the limit of 0. For 1/3 the rounded factor
// is 0.
TEST(LayoutBuilderUnits, FastFactorOfTheScale) {
    struct Case {
        int64_t numerator, denominator, factor, limit;
    };
    // 100: exact; 5/2: t = 3, limit (2 - 1) / 2 = 0; below one half: no fast path.
    for (const Case& c : {Case{100, 1, 100, int64_max}, Case{5, 2, 3, 0}, Case{1, 3, 0, 0}}) {
        BuilderRun run(false, c.numerator, c.denominator);
        EXPECT_EQ(run.builder.fast_factor, c.factor) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(run.builder.fast_limit, c.limit) << c.numerator << "/" << c.denominator;
    }
}

// Both ends of the range are tried at the last value that fits and the first that does not. At a
// factor of 100 the inputs run from -92233720368547758 to 92233720368547758.
TEST(LayoutBuilderUnits, ScaleCoordinateRangeAtAFactorOf100) {
    BuilderRun run(false, 100);
    int64_t out = 0;
    EXPECT_TRUE(run.builder.scale_coordinate(int64_max / 100, "c", out));
    EXPECT_EQ(out, int64_max / 100 * 100);
    // 2^63, the magnitude of the lowest int64, does not fit int64 itself, so the division is done
    // in uint64_t and the sign added afterwards.
    const int64_t lowest = -static_cast<int64_t>((uint64_t(1) << 63) / 100);
    EXPECT_TRUE(run.builder.scale_coordinate(lowest, "c", out));
    EXPECT_EQ(out, lowest * 100);
    EXPECT_FALSE(run.builder.scale_coordinate(lowest - 1, "c", out));
    EXPECT_EQ(run.errors.message, "c: scaled value is outside the coordinate range");

    // At a factor of 1 the whole range converts, the most negative value included.
    BuilderRun unit;
    // The magnitude of this value has no int64 counterpart, so a conversion that simply negated
    // its input would overflow here.
    EXPECT_TRUE(unit.builder.scale_coordinate(int64_min, "c", out));
    EXPECT_EQ(out, int64_min);

    BuilderRun high(false, 100);
    EXPECT_FALSE(high.builder.scale_coordinate(int64_max / 100 + 1, "GDSII path width", out));
    EXPECT_EQ(high.errors.message, "GDSII path width: scaled value is outside the coordinate range");
}

// At 5/2 the products are 2.5, -2.5 and 7.5, which round to 3, -3 and 8. The last also shows that
// the rounded factor was not used, as 3 * 3 would give 9.
TEST(LayoutBuilderUnits, ExactPathRoundsHalfAwayFromZero) {
    BuilderRun run(false, 5, 2);
    int64_t out = 0;
    EXPECT_TRUE(run.builder.scale_coordinate(1, "c", out));
    EXPECT_EQ(out, 3);
    EXPECT_TRUE(run.builder.scale_coordinate(-1, "c", out));
    EXPECT_EQ(out, -3);
    EXPECT_TRUE(run.builder.scale_coordinate(3, "c", out));
    EXPECT_EQ(out, 8);
    EXPECT_FALSE(run.errors.has_error());
}

// At a unit scale 7/2 = 3.5 rounds to 4, and the negative mirrors it. A zero denominator gets its
// own message before any division.
TEST(LayoutBuilderUnits, ScaleFractionRefusesABadDenominator) {
    BuilderRun run;
    int64_t out = 0;
    EXPECT_TRUE(run.builder.scale_fraction(7, 2, "f", out));
    EXPECT_EQ(out, 4);
    EXPECT_TRUE(run.builder.scale_fraction(-7, 2, "f", out));
    EXPECT_EQ(out, -4);
    EXPECT_FALSE(run.builder.scale_fraction(7, 0, "f", out));
    EXPECT_EQ(run.errors.message, "f: invalid denominator");
    BuilderRun wide;
    // The numerator is a cpp_int, so a value one past int64 can be passed in; the range check
    // applies to the result.
    EXPECT_FALSE(wide.builder.scale_fraction(cpp_int(int64_max) + 1, 1, "f", out));
    EXPECT_EQ(wide.errors.message, "f: scaled value is outside the coordinate range");
}

// A column step of 100 with a divisor of 3 puts instance 1 at 33.33. repetition_offset refuses to
// round it, while instance 0 passes because its offset is zero.
TEST(LayoutBuilderUnits, RepetitionOffsetMustBeIntegral) {
    BuilderRun run;
    LayoutRepetition repetition = lattice(2, 1, {100, 0}, {0, 0});
    repetition.column_divisor = 3;
    Vector2i offset;
    EXPECT_TRUE(run.builder.repetition_offset(repetition, 0, 0, offset));
    EXPECT_EQ(offset, (Vector2i{0, 0}));
    EXPECT_FALSE(run.builder.repetition_offset(repetition, 1, 0, offset));
    EXPECT_EQ(run.errors.message, "layout repetition offset exceeds the supported coordinate range");

    // The same lattice on a stored placement rounds each instance once after scaling.
    BuilderRun placed(false, 100);
    ReferenceEvent event = placement(0, "A", {0, 0}, repetition);
    event.origin_kind = ReferenceEvent::gds_array;
    Vector2i origin;
    ASSERT_TRUE(placed.builder.placement_origin(event, 1, 0, 0, origin));
    // Scaling comes before rounding: 100 * 100 / 3 = 3333.33 gives 3333. Rounding the offset first
    // would give 33 * 100 = 3300.
    EXPECT_EQ(origin, (Vector2i{3333, 0}));
}

// The event's origin kind selects the text in front of the range error. For OASIS placements the
// instance matters too: with zero steps both instances have the same coordinate, yet index 1 is
// reported as a repetition endpoint.
TEST(LayoutBuilderUnits, PlacementOriginLabels) {
    struct Case {
        uint32_t kind;
        uint32_t i;
        const char* label;
    };
    for (const Case& c : {Case{ReferenceEvent::gds_single, 0, "GDSII SREF coordinate"},
                          Case{ReferenceEvent::gds_array, 0, "GDSII AREF origin"},
                          Case{ReferenceEvent::oasis_placement, 0, "OASIS placement coordinate"},
                          Case{ReferenceEvent::oasis_placement, 1,
                               "OASIS repetition endpoint exceeds the coordinate range"}}) {
        BuilderRun run(false, 100);
        ReferenceEvent event = placement(0, "A", {int64_max / 100 + 1, 0}, lattice(2, 1, {0, 0}, {0, 0}));
        event.origin_kind = c.kind;
        Vector2i origin;
        EXPECT_FALSE(run.builder.placement_origin(event, c.i, 0, 0, origin));
        EXPECT_EQ(run.errors.message, std::string(c.label) + ": scaled value is outside the coordinate range");
    }
    BuilderRun run;
    Vector2i origin;
    // Asks for offset index 1 of a list with one entry. The call returns false without recording
    // an error, so a caller cannot rely on the error handler to notice it.
    EXPECT_FALSE(run.builder.placement_origin(placement(0, "A", {0, 0}, builder_fixture::explicit_offsets({{1, 1}})), 0,
                                              0, 1, origin));
    EXPECT_FALSE(run.errors.has_error());
}

// The bounds are inclusive: int64 max - 5 with radius 5 touches the maximum and passes, one more
// fails, and the lower end mirrors this. With a null error handler the answer is just the return
// value.
TEST(LayoutBuilderUnits, CircleBoundsAtTheEdgeOfTheRange) {
    EXPECT_TRUE(CompactTesselBuilder::check_circle_bounds(int64_max - 5, 0, 5, nullptr));
    ErrorHandler errors;
    EXPECT_FALSE(CompactTesselBuilder::check_circle_bounds(int64_max - 4, 0, 5, &errors));
    EXPECT_EQ(errors.message, "layout circle bounds exceed the coordinate range");
    EXPECT_TRUE(CompactTesselBuilder::check_circle_bounds(0, int64_min + 5, 5, nullptr));
    EXPECT_FALSE(CompactTesselBuilder::check_circle_bounds(0, int64_min + 4, 5, nullptr));
}

TEST(LayoutBuilderUnits, CellPropertiesReplaceTheComponents) {
    BuilderRun run;
    run.builder.begin_cell("A");
    auto properties = builder_fixture::properties_with("k", 1);
    // Passes a temporary copy of the pointer, which keeps the local one usable for the comparison
    // below.
    run.builder.set_cell_properties(0, std::shared_ptr<Properties>(properties));
    EXPECT_EQ(run.component(0).properties, properties);
    // A null pointer clears the properties set before instead of leaving them in place.
    run.builder.set_cell_properties(0, nullptr);
    EXPECT_EQ(run.component(0).properties, nullptr);
}

// Placements form the edges from cell to target. One edge from A to B is no cycle; adding B to A
// closes it, and the second query sees the new edge. A builder without cells has none.
TEST(LayoutBuilderUnits, DependencyCycle) {
    BuilderRun none;
    EXPECT_FALSE(none.builder.has_dependency_cycle());

    BuilderRun mutual;
    mutual.builder.begin_cell("A");
    mutual.builder.begin_cell("B");
    mutual.builder.add_reference(placement(0, "B", {0, 0}));
    EXPECT_FALSE(mutual.builder.has_dependency_cycle());
    mutual.builder.add_reference(placement(1, "A", {0, 0}));
    EXPECT_TRUE(mutual.builder.has_dependency_cycle());

    BuilderRun missing;
    missing.builder.begin_cell("A");
    // A target name with no cell behind it leads nowhere and cannot close a cycle; the query
    // accepts it without failing.
    missing.builder.add_reference(placement(0, "NOWHERE", {0, 0}));
    EXPECT_FALSE(missing.builder.has_dependency_cycle());
}

}  // namespace
}  // namespace tessel::layout::test_layout_builder_units
