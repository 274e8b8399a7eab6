// The runs of a placement array's axis on an output grid: every member in one run, each member less
// than one grid step from its exact place, one run wherever a single repetition can say the axis.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "layout_io/array_members.hpp"

namespace tessel::layout::test_array_members {
namespace {

struct Axis {
    std::string name;
    int64_t origin;
    int64_t spacing;
    uint32_t count;
    int64_t grid;
};

int128 magnitude(int128 v) { return v < 0 ? -v : v; }

// Every member lies in exactly one run, at less than one grid step from its exact place.
void expect_members_placed(const Axis& axis, const std::vector<ArrayRun>& runs) {
    std::vector<int> seen(axis.count, 0);
    for (const ArrayRun& run : runs) {
        ASSERT_GE(run.count, 1u) << axis.name;
        ASSERT_GE(run.stride, 1u) << axis.name;
        for (uint32_t j = 0; j < run.count; ++j) {
            const uint64_t k = uint64_t(run.first) + uint64_t(j) * run.stride;
            ASSERT_LT(k, axis.count) << axis.name;
            ++seen[k];
            const int128 written = (run.start + int128(j) * run.step) * axis.grid;
            const int128 exact = array_member_place(axis.origin, axis.spacing, k);
            ASSERT_LT(magnitude(written - exact), axis.grid) << axis.name << ", member " << uint64_t(k);
        }
    }
    for (uint32_t k = 0; k < axis.count; ++k) ASSERT_EQ(seen[k], 1) << axis.name << ", member " << k;
}

TEST(ArrayMembers, NearestGridStepsRoundsHalvesAwayFromZero) {
    const struct {
        int128 value;
        int64_t grid;
        int128 steps;
    } cases[] = {
        {150, 100, 2}, {-150, 100, -2}, {149, 100, 1}, {-149, 100, -1}, {0, 100, 0},
        {50, 100, 1},  {-50, 100, -1},  {49, 100, 0},  {7, 3, 2},       {-7, 3, -2},
        {5, 1, 5},     {int128(std::numeric_limits<int64_t>::max()) * 4 + 2, 4, int128(std::numeric_limits<int64_t>::max()) + 1},
    };
    for (const auto& c : cases) EXPECT_TRUE(nearest_grid_steps(c.value, c.grid) == c.steps);
}

TEST(ArrayMembers, OneRunWhereOneRepetitionKeepsEveryMember) {
    const Axis axes[] = {
        {"one member", 12345, 884850, 1, 100},
        {"spacing on the grid, origin off it", 149, 884800, 5000, 100},
        {"negative spacing on the grid", -151, -300, 70, 100},
        {"a unit grid", 7, 3, 1000, 1},
        {"drift of less than a step over the array", 0, 884801, 50, 100},
        {"no spacing", 50, 0, 9, 100},
    };
    for (const Axis& axis : axes) {
        const std::vector<ArrayRun> runs = array_axis_runs(axis.origin, axis.spacing, axis.count, axis.grid);
        ASSERT_EQ(runs.size(), 1u) << axis.name;
        EXPECT_EQ(runs[0].count, axis.count) << axis.name;
        expect_members_placed(axis, runs);
    }
}

TEST(ArrayMembers, AnAxisThatDriftsIsCutIntoRunsThatDoNot) {
    const Axis axes[] = {
        {"half a step per member", 0, 884850, 20, 100},
        {"half a step per member, odd count, origin off the grid", 77, 884850, 21, 100},
        {"a hundredth of a step per member", 0, 884801, 1000, 100},
        {"negative spacing and origin", -12345, -884833, 3000, 100},
        {"a third of a step on a grid of 3", 1, 10, 500, 3},
        {"spacing below one step", 0, 30, 40, 100},
        {"large places", std::numeric_limits<int64_t>::max() / 2, (int64_t(1) << 40) + 37, 4000, 1000},
        {"a coarse grid whose exact stride is longer than the array", 0, 1050001, 300, 100000},
    };
    for (const Axis& axis : axes) {
        const std::vector<ArrayRun> runs = array_axis_runs(axis.origin, axis.spacing, axis.count, axis.grid);
        EXPECT_GT(runs.size(), 1u) << axis.name;
        expect_members_placed(axis, runs);
    }
}

TEST(ArrayMembers, RunsAreFewWhereTheDriftIsRegular) {
    // Every second member is a whole number of steps further: two interleaved runs, each member at
    // its place rounded once.
    const std::vector<ArrayRun> halves = array_axis_runs(0, 884850, 20, 100);
    ASSERT_EQ(halves.size(), 2u);
    for (uint32_t r = 0; r < 2; ++r) {
        EXPECT_EQ(halves[r].first, r);
        EXPECT_EQ(halves[r].stride, 2u);
        EXPECT_EQ(halves[r].count, 10u);
        EXPECT_TRUE(halves[r].step * 100 == 2 * 884850);
        EXPECT_TRUE(halves[r].start == nearest_grid_steps(array_member_place(0, 884850, r), 100));
    }
    // A hundredth of a step per member: every hundredth member falls on the grid again, so runs of
    // a hundred consecutive members, fewer than the hundred interleaved runs of the exact stride.
    const std::vector<ArrayRun> hundredths = array_axis_runs(0, 884801, 1000, 100);
    ASSERT_EQ(hundredths.size(), 10u);
    for (std::size_t r = 0; r < hundredths.size(); ++r) {
        EXPECT_EQ(hundredths[r].first, 100 * r);
        EXPECT_EQ(hundredths[r].stride, 1u);
        EXPECT_EQ(hundredths[r].count, 100u);
    }
}

}  // namespace
}  // namespace tessel::layout::test_array_members
