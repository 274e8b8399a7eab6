// The insert formulas against hand-computed values of a quarter-circle bend of radius 5.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "matching/insert_formulas.hpp"

namespace tessel::test_insert_formulas {
namespace {

// The indices and the axis keep their defaults, and the sums below work out with an index of one.
InsertGeometry quarter_circle() {
    InsertGeometry g;
    g.radius = 5.0;
    g.bend_length = 5.0 * std::numbers::pi / 2.0;
    return g;
}

TEST(InsertFormulas, AddedLengthOfOneLoopAndOfAStaircase) {
    const InsertGeometry g = quarter_circle();
    // The excess is 7.853982 - 10 = -2.146018: the arc is shorter than the two radii it replaces,
    // so bends reduce what an insert adds.
    const double e = 5.0 * std::numbers::pi / 2.0 - 10.0;
    EXPECT_DOUBLE_EQ(bend_excess(g), e);
    EXPECT_DOUBLE_EQ(insert_delta(false, 1, g, 10.0), 20.0 + 4.0 * e);
    EXPECT_NEAR(insert_delta(false, 1, g, 10.0), 11.415927, 1e-6);
    // A staircase adds four heights and six bend excesses: 40 - 12.876110 = 27.123890.
    EXPECT_NEAR(insert_delta(true, 1, g, 10.0), 27.123890, 1e-6);
    // The side does not matter, and no loop counts as one.
    EXPECT_DOUBLE_EQ(insert_delta(false, 0, g, -10.0), insert_delta(false, 1, g, 10.0));
    EXPECT_DOUBLE_EQ(insert_delta(false, 3, g, 10.0), 3.0 * insert_delta(false, 1, g, 10.0));
}

TEST(InsertFormulas, DepthInvertsTheAddedLengthAndNeverGoesBelowTwoRadii) {
    InsertGeometry g = quarter_circle();
    // Unequal indices make the result depend on the axis; axis -1 takes their mean, 1.5.
    g.index_y = 2.0;
    for (int axis : {-1, 0, 1}) {
        g.axis = axis;
        for (bool staircase : {false, true})
            for (int loops : {1, 3}) {
                const double delta = insert_delta(staircase, loops, g, 37.25);
                // The height of 37.25 lies above the floor of 2R = 10, so the clamp cannot hide a
                // wrong inverse.
                EXPECT_NEAR(insert_depth(staircase, loops, g, delta), 37.25, 1e-9);
                EXPECT_DOUBLE_EQ(insert_depth(staircase, loops, g, -1000.0), 10.0);
            }
    }
    g.axis = 1;
    EXPECT_DOUBLE_EQ(insert_index(g), 2.0);
    g.axis = -1;
    EXPECT_DOUBLE_EQ(insert_index(g), 1.5);
}

TEST(InsertFormulas, LeastLengthByAddedBends) {
    const InsertGeometry g = quarter_circle();
    EXPECT_EQ(min_insert_length(0, g), 0.0);
    for (int k : {-4, -1, 2, 3, 5, 7, 10}) EXPECT_EQ(min_insert_length(k, g), -1.0) << k;
    EXPECT_DOUBLE_EQ(min_insert_length(4, g), insert_delta(false, 1, g, 10.0));
    EXPECT_DOUBLE_EQ(min_insert_length(8, g), insert_delta(false, 2, g, 10.0));
    EXPECT_DOUBLE_EQ(min_insert_length(6, g), insert_delta(true, 1, g, 10.0));
    // The count is a multiple of four, but cut to 32 bits it would become 0 and answer 0.0 instead
    // of a refusal.
    EXPECT_EQ(min_insert_length(int64_t(1) << 40, g), -1.0);
}

}  // namespace
}  // namespace tessel::test_insert_formulas
