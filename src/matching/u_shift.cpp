// U-shift of a parametric route and the box tests of the insert strategies.
#include "matching/u_shift.hpp"

#include <algorithm>
#include <cmath>

#include "matching/amplitude_solvers.hpp"
#include "matching/splice_records.hpp"
#include "matching/splice_support.hpp"

namespace tessel {

// Lengthens a route by moving the base of a U turn outward, with box tests that reject a move
// before the route is touched. u_shift takes candidate bases from straight_runs, estimates the
// shift from the missing objective, checks the swept region, and then lets a solver reshape the
// real route. Because trials edit that route, a failed candidate is restored before the next one
// is tried, while the entry's polyline changes only on success.
bool box_hits_boxes(const Box2d& box, const std::vector<Box2d>& boxes) {
    for (const Box2d& other : boxes)
        if (box.min[0] < other.max[0] && box.max[0] > other.min[0] && other.max[1] > box.min[1] &&
            box.max[1] > other.min[1])
            return true;
    return false;
}

// Compares bounding boxes only, so a diagonal can count as touching a box it passes by: (0,0) to
// (10,10) touches the box from (6,0) to (9,2).
bool segment_touches_box(const Vector2d& p, const Vector2d& q, const Box2d& box) {
    if (box.min[0] > std::max(p[0], q[0]) || std::min(p[0], q[0]) > box.max[0] || box.min[1] > std::max(p[1], q[1]))
        return false;
    return !(box.max[1] < std::min(p[1], q[1]));
}

bool polyline_touches_box(const std::vector<Vector2d>& polyline, const Box2d& box) {
    for (std::size_t k = 1; k < polyline.size(); ++k)
        if (segment_touches_box(polyline[k - 1], polyline[k], box)) return true;
    return false;
}

bool u_shift(SpliceEntry& entry, const std::vector<Box2d>& obstacle_boxes,
             const std::vector<std::vector<Vector2d>>& keep_clear, const SpliceContext& context) {
    const std::size_t n = entry.polyline.size();
    for (const StraightRun& run : straight_runs(entry.polyline)) {
        const std::size_t a = run.segment;
        // The base needs a segment on both sides. With four points only segment 1 qualifies.
        if (a < 1 || a + 2 >= n) continue;
        const std::size_t along = run.axis, across = 1 - run.axis;
        const Vector2d incoming = entry.polyline[a] - entry.polyline[a - 1];
        const Vector2d outgoing = entry.polyline[a + 2] - entry.polyline[a + 1];
        const Vector2d sum = incoming + outgoing;
        if (std::hypot(sum[0], sum[1]) > 1e-6) continue;
        const double o = incoming[across] < 0.0 ? -1.0 : 1.0;

        // The legs run across the base, so a base along y is weighted by the x index and the other
        // way round.
        const double w = run.axis == 1 ? context.straight_index.x : context.straight_index.y;
        const double current = context.measure ? context.measure(entry.route) : 0.0;
        // Each um of shift lengthens both legs by 1 um, hence the factor 2: 40 missing at a weight
        // of 4 gives a shift of 5.
        const double d = (entry.target - current) / (2.0 * w);
        // A weight of 0 gives no shift to aim at and no slope to solve with.
        if (!std::isfinite(d)) continue;

        const double far = run.position + o * (5.0 + d);
        Box2d swept;
        swept.min[along] = run.start - 5.0;
        swept.max[along] = run.end + 5.0;
        swept.min[across] = std::min(run.position, far);
        swept.max[across] = std::max(run.position, far);
        if (box_hits_boxes(swept, obstacle_boxes)) continue;
        if (std::any_of(keep_clear.begin(), keep_clear.end(),
                        [&](const std::vector<Vector2d>& line) { return polyline_touches_box(line, swept); }))
            continue;

        const auto shifted = [&](double x) {
            std::vector<Vector2d> trial = entry.polyline;
            // Both ends of the base move equally, so its length and direction hold and only the
            // legs grow. The absolute value keeps a negative trial moving outward.
            trial[a][across] += o * std::fabs(x);
            trial[a + 1][across] += o * std::fabs(x);
            return trial;
        };
        const AmplitudeEvaluation evaluate = [&](double x) {
            return reshape_and_measure(context, entry.route, entry.route, shifted(x), 20.0);
        };
        double achieved = 0.0;
        const double x = solve_fixed_slope(evaluate, achieved, entry.target, std::fabs(d), context.tolerance, 2.0 * w);
        if (std::fabs(entry.target - achieved) <= context.tolerance) {
            entry.polyline = shifted(x);
            return true;
        }
        // The next candidate measures this same route for its estimate, so leftovers of the failed
        // trial would distort it.
        if (context.restore) context.restore(entry.route_index);
    }
    return false;
}

}  // namespace tessel
