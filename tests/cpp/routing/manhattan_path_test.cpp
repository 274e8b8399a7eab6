// Vertices of axis-aligned polylines: corner walks from turn coordinates, end-axis constraints,
// merged collinear steps and dropped back-tracking vertices.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "routing/manhattan_path.hpp"

namespace tessel::test_manhattan_path {
namespace {

using Points = std::vector<Vector2i>;

Points path(Vector2i c1, Vector2i c2, int64_t m1, int64_t m2, const std::vector<int64_t>& values, Points* skipped = nullptr) {
    m1 = clamp_path_axis(m1);
    m2 = clamp_path_axis(m2);
    Points dropped;
    Points vertices =
        manhattan_path_vertices(c1, c2, m1, m2, manhattan_corners_from_values(c1, c2, m1, m2, values), dropped);
    if (skipped) *skipped = dropped;
    return vertices;
}

TEST(ManhattanPath, WorkedValues) {
    struct Case {
        Vector2i c1, c2;
        int64_t m1, m2;
        std::vector<int64_t> values;
        Points expected;
    };
    const std::vector<Case> cases = {
        {{{0, 0}}, {{10, 5}}, -1, -1, {}, {{{0, 0}}, {{10, 0}}, {{10, 5}}}},
        {{{0, 0}}, {{0, 5}}, -1, -1, {}, {{{0, 0}}, {{0, 5}}}},
        {{{0, 0}}, {{10, 10}}, 0, -1, {5}, {{{0, 0}}, {{5, 0}}, {{5, 10}}, {{10, 10}}}},
        {{{0, 0}}, {{10, 10}}, 1, 0, {}, {{{0, 0}}, {{0, 10}}, {{10, 10}}}},
        // Axis 7 is y and -3 is free, as 1 and -1.
        {{{0, 0}}, {{10, 10}}, 7, -3, {}, {{{0, 0}}, {{0, 10}}, {{10, 10}}}},
        // Free start, end along x: built from the end, the middle of the last segment on x.
        {{{0, 0}}, {{10, 10}}, -1, 0, {}, {{{0, 0}}, {{0, 10}}, {{10, 10}}}},
    };
    for (const Case& c : cases) {
        Points skipped;
        EXPECT_EQ(path(c.c1, c.c2, c.m1, c.m2, c.values, &skipped), c.expected);
        EXPECT_TRUE(skipped.empty());
    }
}

TEST(ManhattanPath, CollinearPointsMergeAndBacktrackingDropsAVertex) {
    Points skipped;
    // Corners on the current segment merge into it.
    Points corners = {{{3, 0}}, {{6, 0}}};
    EXPECT_EQ(manhattan_path_vertices({{0, 0}}, {{10, 0}}, -1, -1, corners, skipped),
              (Points{{{0, 0}}, {{10, 0}}}));
    EXPECT_TRUE(skipped.empty());
    // Out to 8, back to 4 on the same line: the vertex at 8 is dropped and reported.
    corners = {{{8, 0}}, {{4, 0}}};
    EXPECT_EQ(manhattan_path_vertices({{0, 0}}, {{4, 5}}, 0, -1, corners, skipped),
              (Points{{{0, 0}}, {{4, 0}}, {{4, 5}}}));
    EXPECT_EQ(skipped, (Points{{{8, 0}}}));
}

}  // namespace
}  // namespace tessel::test_manhattan_path
