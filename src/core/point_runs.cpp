// Clean-up of open point runs and closed rings.
#include "core/point_runs.hpp"

#include <cstddef>

namespace tessel {

void remove_consecutive_repeats(std::vector<Vector2i>& points) {
    if (points.size() < 2) return;
    std::size_t kept = 1;
    // Component comparisons: the array comparison compiles to a library memcmp call per point.
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i][0] != points[kept - 1][0] || points[i][1] != points[kept - 1][1]) points[kept++] = points[i];
    points.resize(kept);
}

void remove_repeated_points(std::vector<Vector2i>& points) {
    remove_consecutive_repeats(points);
    if (points.size() >= 2 && points.back() == points.front()) points.pop_back();
}

}  // namespace tessel
