// Grid settings put in place for one thread: what outlines built on that thread work with.
#include <gtest/gtest.h>

#include <thread>

#include "../support/config_guards.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/circle.hpp"
#include "layout/polygon.hpp"

namespace tessel::test_scoped_grid_settings {
namespace {

using test_support::GridGuard;

// The number of vertices stands for the fineness of the outline: a larger tolerance allows longer
// chords and so fewer points.
std::size_t outline_points(const Circle& circle) {
    ErrorHandler errors;
    const Polygon polygon = circle.to_polygon(errors);
    EXPECT_FALSE(errors.has_error());
    return polygon.vertices.size();
}

TEST(ScopedGridSettings, ScopesNestAndStayOnTheirThread) {
    GridGuard guard(100, 500);
    EXPECT_EQ(active_grid_settings().grid, 100);
    {
        const ScopedGridSettings outer(GridSettings{400, 2000});
        EXPECT_EQ(active_grid_settings().grid, 400);
        {
            // Both values are replaced together, and leaving the inner scope brings back those of
            // the outer one, not the global ones.
            const ScopedGridSettings inner(GridSettings{800, 50});
            EXPECT_EQ(active_grid_settings().tolerance, 50);
        }
        EXPECT_EQ(active_grid_settings().grid, 400);
        EXPECT_EQ(active_grid_settings().tolerance, 2000);
        int64_t other_thread_grid = 0;
        // The thread starts inside the scope and still sees the global 100, so scopes are not
        // inherited. Joining first makes the read of the result well defined.
        std::thread([&] { other_thread_grid = active_grid_settings().grid; }).join();
        EXPECT_EQ(other_thread_grid, 100);
        global_config.grid = 200;  // a setting changed meanwhile does not reach the scoped thread
        EXPECT_EQ(active_grid_settings().grid, 400);
    }
    // Ending the last scope uncovers the current global value, 200, not the 100 in force when the
    // scope began.
    EXPECT_EQ(active_grid_settings().grid, 200);
}

TEST(ScopedGridSettings, OutlinesFollowTheScopedValues) {
    GridGuard guard(100, 10);
    const Circle circle(Vector2i{1'000'000, 1'000'000}, Vector2i{}, Vector2i{}, 0, 360, 0, 8);
    const std::size_t fine = outline_points(circle);
    std::size_t coarse_scoped = 0;
    {
        const ScopedGridSettings scoped(GridSettings{100, 5000});
        coarse_scoped = outline_points(Circle(circle));
    }
    global_config.tolerance = 5000;
    EXPECT_EQ(coarse_scoped, outline_points(Circle(circle)));
    // Without this check, the equality above would also hold if the tolerance were ignored
    // altogether.
    EXPECT_LT(coarse_scoped, fine);

    // A global grid of 4 would snap 1003 to 1004, so the expected 1000 can only come from the
    // scoped grid.
    global_config.grid = 4;
    Polygon polygon(Ring{{0, 0}, {1003, 0}, {1003, 1003}});
    {
        const ScopedGridSettings scoped(GridSettings{1000, 500});
        polygon.snap_to_grid();
    }
    EXPECT_EQ(polygon.vertices, (Ring{{0, 0}, {1000, 0}, {1000, 1000}}));
}

}  // namespace
}  // namespace tessel::test_scoped_grid_settings
