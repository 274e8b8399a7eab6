// Clean-up of open point runs and closed rings.
#include "core/point_runs.hpp"

#include <cstddef>

namespace tessel {

void remove_consecutive_repeats(std::vector<Vector2i>& points) {
    const std::size_t n = points.size();
    // Most runs have no repeat at all: a scan that only reads finds the first one, and only the
    // points after it are moved. Component comparisons: the array comparison compiles to a
    // library memcmp call per point.
    std::size_t first = 1;
    while (first < n && (points[first][0] != points[first - 1][0] || points[first][1] != points[first - 1][1]))
        ++first;
    if (first >= n) return;
    std::size_t kept = first;
    for (std::size_t i = first + 1; i < n; ++i)
        if (points[i][0] != points[kept - 1][0] || points[i][1] != points[kept - 1][1]) points[kept++] = points[i];
    points.resize(kept);
}

void remove_repeated_points(std::vector<Vector2i>& points) {
    remove_consecutive_repeats(points);
    if (points.size() >= 2 && points.back() == points.front()) points.pop_back();
}

}  // namespace tessel
