// The polyline clean-up beside the ring clean-up: both drop consecutive repeats, only the ring one
// drops a last point that meets the first.
#include <gtest/gtest.h>

#include <vector>

#include "core/point_runs.hpp"
#include "core/text_utils.hpp"

namespace tessel::test_point_runs {
namespace {

Vector2i v(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

TEST(PolylinePoints, ConsecutiveRepeatsOnlyAndRingsBesideThem) {
    const Vector2i a = v(0, 0), b = v(10, 0), c = v(10, 10);
    struct Case {
        std::vector<Vector2i> points, polyline, ring;
    } cases[] = {
        {{a, b, c, a}, {a, b, c, a}, {a, b, c}},
        {{a, a, b, b, c, a, a}, {a, b, c, a}, {a, b, c}},
        {{a, b, a}, {a, b, a}, {a, b}},
        {{a, a, a}, {a}, {a}},
        // The first repeat after a run without any, then more of them.
        {{a, b, c, c, c, b, b, a}, {a, b, c, b, a}, {a, b, c, b}},
        {{a, b, c, c}, {a, b, c}, {a, b, c}},
        {{a, b}, {a, b}, {a, b}},
        {{a}, {a}, {a}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Vector2i> polyline = c.points, ring = c.points;
        remove_consecutive_repeats(polyline);
        remove_repeated_points(ring);
        EXPECT_EQ(polyline, c.polyline);
        EXPECT_EQ(ring, c.ring);
    }
}

}  // namespace
}  // namespace tessel::test_point_runs
