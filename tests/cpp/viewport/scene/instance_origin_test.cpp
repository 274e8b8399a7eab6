// Instance positions of grid and point-list placements, rounding, and the refusal of overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_instance_origin {
namespace {

// Checks how ViewportScene::instance_origin turns a placement and an element's indices into an
// integer position. A grid placement uses column and row with base and steps in doubles, then
// rounds; a point list uses the point index into the scene's repetition_points and adds the
// integer origin. Anything out of range returns false, leaves the output as it was and marks the
// scene failed, which sidecar_valid then reports. That mark lasts, so each refusal needs a scene
// of its own.
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

// Leaves repetition_kind at its default, which instance_origin treats as a grid.
ViewportPlacementRecord grid(Vector2d base, Vector2d column_step, Vector2d row_step, uint32_t columns,
                             uint32_t rows) {
    ViewportPlacementRecord placement;
    placement.base = base;
    placement.column_step = column_step;
    placement.row_step = row_step;
    placement.columns = columns;
    placement.rows = rows;
    return placement;
}

// A mapped scene for the failure flag, holding the repetition points given.
std::shared_ptr<ViewportScene> scene_with_points(std::vector<Vector2i> points) {
    auto scene = std::make_shared<ViewportScene>();
    scene->bulk_tables().repetition_points = std::move(points);
    scene->validation = std::make_shared<ViewportSceneValidation>();
    return scene;
}

TEST(ViewportInstanceOrigin, GridElementsSitAtBasePlusSteps) {
    auto scene = scene_with_points({});
    // A skewed lattice, so that each step's two components both count.
    const ViewportPlacementRecord placement = grid({{10.0, -20.0}}, {{100.0, 1.0}}, {{-3.0, 1000.0}}, 3, 2);
    for (uint32_t row = 0; row < placement.rows; ++row) {
        for (uint32_t column = 0; column < placement.columns; ++column) {
            Vector2i at;
            // The point index 12345 is far outside the empty point table, which shows that grids
            // do not look at it.
            ASSERT_TRUE(scene->instance_origin(placement, column, row, 12345, at));
            // Column 2, row 1 gives x = 10 + 200 - 3 = 207 and y = -20 + 2 + 1000 = 982. The casts
            // keep the sums signed: -20 + column in uint32 would be 4294967276 for column 0.
            EXPECT_EQ(at, (Vector2i{{10 + 100 * column - 3 * int64_t(row), -20 + int64_t(column) + 1000 * row}}));
        }
    }
    EXPECT_TRUE(scene->sidecar_valid());
}

TEST(ViewportInstanceOrigin, GridRoundsHalfAwayFromZero) {
    struct Case {
        double base;
        int64_t expected;
    };
    // The last two cases catch shortcuts that work for small numbers: -1e15 - 0.5 is still exact
    // in a double and must round away from zero, and 2^63 - 1024 must not be refused although it
    // lies next to the limit.
    const std::vector<Case> cases = {{2.5, 3}, {-2.5, -3}, {0.5, 1}, {-0.5, -1}, {2.4999, 2}, {-1e15 - 0.5, -1000000000000001},
                                   {9223372036854774784.0, 9223372036854774784}};  // largest double below 2^63
    auto scene = scene_with_points({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        Vector2i at;
        // The y axis gets the negated base, so each case also tests its mirror image.
        ASSERT_TRUE(scene->instance_origin(grid({{c.base, -c.base}}, {}, {}, 1, 1), 0, 0, 0, at));
        EXPECT_EQ(at[0], c.expected);
        EXPECT_EQ(at[1], -c.expected);
    }
}

TEST(ViewportInstanceOrigin, RefusedInstancesMarkTheSceneFailed) {
    const double two_63 = 9223372036854775808.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::string what;
        ViewportPlacementRecord placement;
        uint32_t column;
        uint32_t row;
        uint64_t point;
    };
    ViewportPlacementRecord points;
    points.repetition_kind = viewport_repetition_points;
    points.columns = 2;
    points.rows = 1;
    points.point_range = {0, 2};
    ViewportPlacementRecord past_table = points;
    past_table.point_range = {1, 2};
    ViewportPlacementRecord wrapping = points;
    // Start 2^64 - 1 plus point 1 wraps to 0, a valid table index, so checking just the sum would
    // return the wrong point.
    wrapping.point_range = {std::numeric_limits<uint64_t>::max(), 2};
    ViewportPlacementRecord near_max = points;
    // With the scene's points (6, 0) and (0, -2), x becomes int64_max + 1 here, and y becomes
    // int64_min - 1 for near_min below. Both must be noticed before the addition, since signed
    // overflow is undefined.
    near_max.origin = {{int64_max - 5, 0}};
    ViewportPlacementRecord near_min = points;
    near_min.origin = {{0, int64_min + 1}};
    ViewportPlacementRecord unknown_kind = grid({}, {}, {}, 1, 1);
    unknown_kind.repetition_kind = 2;

    // Doubles just below 2^63 are 1024 apart, so adding 1023.5 to 2^63 - 1024 already gives 2^63,
    // one more than int64 can hold. -2^63 itself fits, so the case below it steps down by 2048, to
    // the next double.
    const std::vector<Case> cases = {
        {"column past the grid", grid({}, {}, {}, 2, 2), 2, 0, 0},
        {"row past the grid", grid({}, {}, {}, 2, 2), 0, 2, 0},
        {"empty grid", grid({}, {}, {}, 0, 5), 0, 0, 0},
        {"reaches 2^63", grid({{two_63 - 1024.0, 0.0}}, {{1024.0, 0.0}}, {}, 2, 1), 1, 0, 0},
        {"rounds up to 2^63", grid({{two_63 - 1024.0, 0.0}}, {{1023.5, 0.0}}, {}, 2, 1), 1, 0, 0},
        {"below -2^63", grid({{0.0, -two_63}}, {}, {{0.0, -2048.0}}, 1, 2), 0, 1, 0},
        {"not a number", grid({{nan, 0.0}}, {}, {}, 1, 1), 0, 0, 0},
        {"infinite step", grid({}, {{infinity, 0.0}}, {}, 2, 1), 1, 0, 0},
        {"point past the list", points, 0, 0, 2},
        {"list past the table", past_table, 0, 0, 1},
        {"list start plus point wraps", wrapping, 0, 0, 1},
        {"origin plus point above int64", near_max, 0, 0, 0},
        {"origin plus point below int64", near_min, 0, 0, 1},
        {"unknown repetition kind", unknown_kind, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = scene_with_points({{{6, 0}}, {{0, -2}}});
        // Values that no case would produce, so that a write before the refusal shows.
        Vector2i at{{42, 43}};
        EXPECT_FALSE(scene->instance_origin(c.placement, c.column, c.row, c.point, at));
        EXPECT_EQ(at, (Vector2i{{42, 43}}));
        EXPECT_FALSE(scene->sidecar_valid());
    }
}

TEST(ViewportInstanceOrigin, PointListElementsSitAtOriginPlusPoint) {
    auto scene = scene_with_points({{{100, 0}}, {{6, 0}}, {{-7, 8}}});
    ViewportPlacementRecord placement;
    placement.repetition_kind = viewport_repetition_points;
    placement.origin = {{int64_max - 6, int64_min + 8}};
    placement.base = {{1e300, 1e300}};  // a point list ignores base and steps
    placement.columns = 2;
    placement.rows = 1;
    // Point 0 is table entry 1, (6, 0), which takes x exactly to int64_max. If the start of the
    // range were ignored, entry 0 would add 100 and overflow. The base of 1e300 would likewise be
    // refused if it were used.
    placement.point_range = {1, 2};
    Vector2i at;
    // Column and row are ignored for point lists.
    ASSERT_TRUE(scene->instance_origin(placement, 99, 99, 0, at));
    EXPECT_EQ(at, (Vector2i{{int64_max, int64_min + 8}}));
    ASSERT_TRUE(scene->instance_origin(placement, 0, 0, 1, at));
    EXPECT_EQ(at, (Vector2i{{int64_max - 13, int64_min + 16}}));
    EXPECT_TRUE(scene->sidecar_valid());
}

// The point is in range and needs no large numbers, so the earlier failure alone causes the
// refusal.
TEST(ViewportInstanceOrigin, AFailedSceneRefusesPointListsEvenInRange) {
    auto scene = scene_with_points({{{1, 1}}});
    scene->mark_sidecar_failed();
    ViewportPlacementRecord placement;
    placement.repetition_kind = viewport_repetition_points;
    placement.columns = 1;
    placement.rows = 1;
    placement.point_range = {0, 1};
    Vector2i at;
    EXPECT_FALSE(scene->instance_origin(placement, 0, 0, 0, at));
}

TEST(ViewportInstanceOrigin, InstanceCounts) {
    ViewportPlacementRecord placement = grid({}, {}, {}, UINT32_MAX, UINT32_MAX);
    // (2^32 - 1)^2 still fits in 64 bits, but one factor has to be widened before multiplying; in
    // 32 bits the product would be 1.
    EXPECT_EQ(viewport_instance_count(placement), uint64_t(UINT32_MAX) * UINT32_MAX);
    placement.rows = 0;
    EXPECT_EQ(viewport_instance_count(placement), 0u);
    placement.repetition_kind = viewport_repetition_points;
    placement.point_range = {3, 7};
    // The count is the length of the range, 7, wherever the range starts. Rows is still 0 here, so
    // columns times rows plays no part for a point list.
    EXPECT_EQ(viewport_instance_count(placement), 7u);
}

}  // namespace
}  // namespace tessel::test_instance_origin
