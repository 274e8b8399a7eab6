// The bend-count ladder against hand-worked groups of a quarter-circle bend of radius 5.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/text_utils.hpp"
#include "matching/bend_census.hpp"
#include "matching/insert_formulas.hpp"

namespace tessel::test_bend_census {
namespace {

InsertGeometry quarter_circle() {
    InsertGeometry g;
    g.radius = 5.0;
    g.bend_length = 5.0 * std::numbers::pi / 2.0;
    return g;
}

std::vector<CensusNet> group(const std::vector<double>& lengths, const std::vector<int64_t>& bends) {
    std::vector<CensusNet> nets;
    for (std::size_t i = 0; i < lengths.size(); ++i) nets.push_back({lengths[i], bends[i]});
    return nets;
}

std::string expected_notes(int32_t k, double target) {
    return "bend_count K=" + std::to_string(k) + " T=" + format_number(target);
}

void expect_refused(const CensusPlan& plan, const std::string& notes) {
    EXPECT_FALSE(plan.handled);
    EXPECT_EQ(plan.notes, notes);
    EXPECT_EQ(plan.bend_count, 0);
    EXPECT_EQ(plan.target, 0.0);
    EXPECT_TRUE(plan.added_bends.empty());
}

TEST(BendCensus, RefusalsAreNotesNotErrors) {
    const InsertGeometry g = quarter_circle();
    const std::string parity = "bend_count: mixed 90-parity group needs 45-degree movers (S-jog/wedge/corner-cut)";
    const std::string ladder = "bend_count: no representable K ladder rung";
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    struct Case {
        std::vector<int64_t> bends;
        std::string notes;
    } cases[] = {
        {{}, "bend_count: empty group"},
        {{3, 4}, parity},
        {{4, 4, 7}, parity},
        {{-3, 2}, parity},
        // Every rung from 12 to 24 leaves some route a shortfall no insert carries.
        {{0, 2, 12}, ladder},
        // Rungs beyond the int32 result, and shortfalls that overflow 64 bits, are not representable.
        {{big, big - 2}, ladder},
        {{std::numeric_limits<int64_t>::min(), 0}, ladder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes);
        expect_refused(bend_count(group(std::vector<double>(c.bends.size(), 10.0), c.bends), g, 0.001), c.notes);
    }
}

TEST(BendCensus, OneRouteOrEqualCountsTakeNoInsertAndNoMargin) {
    const InsertGeometry g = quarter_circle();
    CensusPlan plan = bend_count(group({42.5}, {3}), g, 0.0);
    EXPECT_TRUE(plan.handled);
    EXPECT_EQ(plan.bend_count, 3);
    EXPECT_EQ(plan.target, 42.5);
    EXPECT_EQ(plan.added_bends, std::vector<int32_t>{0});
    EXPECT_EQ(plan.notes, "bend_count K=3 T=42.5");

    plan = bend_count(group({50.0, 50.0, 50.0}, {4, 4, 4}), g, 0.001);
    EXPECT_TRUE(plan.handled);
    EXPECT_EQ(plan.bend_count, 4);
    EXPECT_EQ(plan.target, 50.0);
    EXPECT_EQ(plan.added_bends, (std::vector<int32_t>{0, 0, 0}));

    // The largest int32 count is still a rung.
    plan = bend_count(group({1.0}, {std::numeric_limits<int32_t>::max()}), g, 0.0);
    EXPECT_TRUE(plan.handled);
    EXPECT_EQ(plan.bend_count, std::numeric_limits<int32_t>::max());

    // Six significant digits, as printf's %g.
    plan = bend_count(group({123.456789}, {0}), g, 0.0);
    EXPECT_EQ(plan.notes, "bend_count K=0 T=123.457");
}

TEST(BendCensus, RouteWithoutInsertMustLieWithinToleranceOfTheTarget) {
    const InsertGeometry g = quarter_circle();
    const double m4 = min_insert_length(4, g);
    const double m8 = min_insert_length(8, g);
    // K = 6 gives shortfalls (4, 0), but the second route would stay m4 + 0.05 short; K = 8 asks
    // for a shortfall of 2; K = 10 gives both routes an insert.
    CensusPlan plan = bend_count(group({100.0, 100.0}, {2, 6}), g, 0.001);
    EXPECT_TRUE(plan.handled);
    EXPECT_EQ(plan.bend_count, 10);
    EXPECT_EQ(plan.added_bends, (std::vector<int32_t>{8, 4}));
    EXPECT_DOUBLE_EQ(plan.target, 100.0 + m8 + 0.05);
    EXPECT_EQ(plan.notes, expected_notes(10, plan.target));

    // A tolerance reaching exactly that far accepts the first rung.
    const double reach = (100.0 + m4 + 0.05) - 100.0;
    plan = bend_count(group({100.0, 100.0}, {2, 6}), g, reach);
    EXPECT_TRUE(plan.handled);
    EXPECT_EQ(plan.bend_count, 6);
    EXPECT_EQ(plan.added_bends, (std::vector<int32_t>{4, 0}));
    EXPECT_EQ(plan.target, 100.0 + m4 + 0.05);

    // A longer route that takes no insert sets the target, still raised by the margin, which the
    // tolerance must cover.
    const double longer = 10.0 + m4 + 1.0;
    plan = bend_count(group({10.0, longer}, {0, 4}), g, 0.06);
    EXPECT_TRUE(plan.handled);
    EXPECT_EQ(plan.bend_count, 4);
    EXPECT_EQ(plan.added_bends, (std::vector<int32_t>{4, 0}));
    EXPECT_EQ(plan.target, longer + 0.05);
    EXPECT_EQ(bend_count(group({10.0, longer}, {0, 4}), g, 0.04).bend_count, 8);
}

TEST(BendCensus, StaircaseCarriesSixBends) {
    const InsertGeometry g = quarter_circle();
    // K = 2 and K = 4 leave a shortfall of 2; K = 6 gives (6, 4): a staircase and a trombone.
    const CensusPlan plan = bend_count(group({30.0, 0.0}, {0, 2}), g, 0.001);
    EXPECT_TRUE(plan.handled);
    EXPECT_EQ(plan.bend_count, 6);
    EXPECT_EQ(plan.added_bends, (std::vector<int32_t>{6, 4}));
    EXPECT_DOUBLE_EQ(plan.target, std::max(30.0 + min_insert_length(6, g), min_insert_length(4, g)) + 0.05);
}

}  // namespace
}  // namespace tessel::test_bend_census
