// Secant and fixed-slope amplitude searches, and the trial shapes of the matching evaluations.
#include "matching/amplitude_solvers.hpp"

#include <array>
#include <cmath>

#include "core/units.hpp"
#include "matching/insert_corners.hpp"
#include "matching/ride_bus.hpp"
#include "matching/splice_records.hpp"
#include "matching/splice_support.hpp"

namespace tessel {
namespace {

// Tracks the amplitude with the smallest error; a later one replaces it only when strictly better.
struct BestAmplitude {
    double x = 0.0;
    double error = 0.0;
    // `e` may carry either sign; the stored error is its absolute value. On a tie the earlier
    // amplitude stays.
    void offer(double candidate, double e) {
        if (std::fabs(e) < error) {
            x = candidate;
            error = std::fabs(e);
        }
    }
};

// Database units of a point in um; none when a coordinate is not finite or leaves the int64 range.
std::optional<Vector2i> to_database_point(const Vector2d& p) {
    Vector2i out;
    for (std::size_t i = 0; i < 2; ++i) {
        const double units = p[i] * units_per_user_length;
        // The bound lies just under 2^63 (about 9.223e18), so `llround` below cannot overflow.
        if (!std::isfinite(units) || std::fabs(units) >= 9.2e18) return std::nullopt;
        out[i] = std::llround(units);
    }
    return out;
}

}  // namespace

// `last` follows each evaluation because the geometry belongs to the latest call of `f`; it
// decides at the end whether the best amplitude must be built again.
double solve_secant(const AmplitudeEvaluation& f, double& achieved, double target, double x0, double x1,
                    double tolerance, double step) {
    const double f0 = f(x0);
    achieved = f0;
    const double e0 = f0 - target;
    if (std::fabs(e0) <= tolerance) return x0;

    BestAmplitude best{x0, std::fabs(e0)};
    double last = x0;
    double x_prev = x0, e_prev = e0, x = x1;
    for (int i = 0; i < 30; ++i) {
        const double v = f(x);
        achieved = v;
        last = x;
        const double e = v - target;
        best.offer(x, e);
        if (std::fabs(e) <= tolerance) return x;
        // Two nearly equal errors would make the divisor of the next step vanish, so the search
        // goes on to the probes.
        if (std::fabs(e - e_prev) < 1e-12) break;
        // With f(x) = 2x, target 10, and amplitudes 1 then 2, the errors are -8 and -6, and the
        // step gives |2 - 1 * (-6) / 2| = 5, which hits the target.
        double next = std::fabs(x - (x - x_prev) * e / (e - e_prev));
        if (next > 1000.0)
            next = 1000.0;
        else if (next < 0.1)
            next = 0.1;
        x_prev = x;
        e_prev = e;
        x = next;
    }

    // `best.x` is read anew for each probe, so an improvement moves the later ones: from 5 with
    // step 0.1, a better 4.8 puts the next probe at 4.7.
    for (const double k : {-2.0, -1.0, 1.0, 2.0}) {
        const double candidate = best.x + k * step;
        if (candidate <= 0.0) continue;
        const double v = f(candidate);
        achieved = v;
        last = candidate;
        const double e = v - target;
        best.offer(candidate, e);
        if (std::fabs(e) <= tolerance) return candidate;
    }

    // Skipped when the best amplitude was also the last one tried, which saves a reshape.
    if (best.x != last) achieved = f(best.x);
    return best.x;
}

// `slope` is the change of the measured value per unit of amplitude and must not be zero, since
// each step divides by it.
double solve_fixed_slope(const AmplitudeEvaluation& f, double& achieved, double target, double x, double tolerance,
                         double slope) {
    achieved = 0.0;
    for (int i = 0; i < 10; ++i) {
        const double v = f(x);
        achieved = v;
        if (std::fabs(target - v) <= tolerance) return x;
        // With target 10, a measured 6 and slope 2, the amplitude grows by 2. No clamp applies
        // here, so it may also turn negative.
        x += (target - v) / slope;
    }
    return x;
}

std::vector<Vector2d> bump_polyline(const Vector2d& a, const Vector2d& b, int32_t axis, double center, double span,
                                    double height) {
    // Any `axis` other than 1 is taken as x.
    const std::size_t along = axis == 1 ? 1 : 0;
    const std::size_t across = 1 - along;
    const double ua = a[along], va = a[across], ub = b[along], vb = b[across];
    // The sign makes the points run from A towards B even when B has the smaller coordinate.
    const double d = ua < ub ? 1.0 : -1.0;
    const auto base = [&](double u) {
        // Ends at the same coordinate along the axis would divide by zero; A's level then serves
        // for the whole line.
        return std::fabs(ub - ua) < 1e-9 ? va : va + (u - ua) * (vb - va) / (ub - ua);
    };
    // For span 60 the ramp reaches 42 from the centre and the plateau 8. With centre 100 and ends
    // at 0 and 200, the points lie at 29, 58, 92, 108, 142 and 171. A and B themselves are not
    // among them.
    const double ramp = (12.0 + span / 2.0) * d;
    const double plateau = std::max(5.0, span / 2.0 - 22.0) * d;
    const std::array<std::pair<double, double>, 6> uv{{
        {(center - ramp + ua) / 2.0, 0.0},
        {center - ramp, 0.0},
        {center - plateau, height},
        {center + plateau, height},
        {center + ramp, 0.0},
        {(center + ramp + ub) / 2.0, 0.0},
    }};
    std::vector<Vector2d> points;
    points.reserve(uv.size());
    for (const auto& [u, rise] : uv) {
        Vector2d p;
        p[along] = u;
        // The rise is added to the line's own level, so a sloping A-B tilts the bump, and a
        // negative `height` puts it on the other side.
        p[across] = base(u) + rise;
        points.push_back(p);
    }
    return points;
}

std::vector<Vector2d> trombone_polyline(const Vector2d& a, const Vector2d& b, int32_t axis, int32_t loops,
                                        double center, double span, double height, double pitch, int64_t grid) {
    const std::optional<Vector2i> from = to_database_point(a), to = to_database_point(b);
    // The corner builder works on integer coordinates, so an end that cannot be converted ends the
    // trial before it is called.
    if (!from || !to) return {};
    return to_user_points(trombone_corners(*from, *to, axis, loops, center, span, height, pitch, grid));
}

std::vector<Vector2d> staircase_polyline(const Vector2d& a, const Vector2d& b, int32_t axis, double center,
                                         double span, double height, int64_t grid) {
    const std::optional<Vector2i> from = to_database_point(a), to = to_database_point(b);
    if (!from || !to) return {};
    return to_user_points(staircase_corners(*from, *to, axis, center, span, height, grid));
}

std::vector<Vector2d> ride_bus_polyline(const RideBusFan& fan, const RideBusPlan& plan, std::size_t net,
                                        double level) {
    // `net` indexes all four lists, so each is checked before the first access.
    if (net >= fan.source_levels.size() || net >= fan.goal_levels.size() || net >= plan.source_risers.size() ||
        net >= plan.goal_risers.size())
        return {};
    const double source_level = fan.source_levels[net], goal_level = fan.goal_levels[net];
    const double first = plan.source_risers[net], second = plan.goal_risers[net];
    std::vector<Vector2d> points{
        Vector2d{{fan.source, source_level}}, Vector2d{{first, source_level}}, Vector2d{{first, level}},
        Vector2d{{second, level}},            Vector2d{{second, goal_level}}, Vector2d{{fan.goal, goal_level}},
    };
    // The corners were laid out as if the fan ran along x; swapping the coordinates turns (10, 3)
    // into (3, 10).
    if (fan.axis == 1)
        for (Vector2d& p : points) p = Vector2d{{p[1], p[0]}};
    return points;
}

double reshape_and_measure(const SpliceContext& context, const std::shared_ptr<Component>& reshaped,
                           const std::shared_ptr<Component>& route, const std::vector<Vector2d>& trial,
                           std::optional<double> min_segment) {
    const std::vector<Vector2d> points =
        min_segment ? segment_waypoints(trial, *min_segment, context.grid) : snap_points(trial, context.grid);
    // The reshape must come before the measurement, or `measure` would return the value of the
    // previous trial.
    if (context.reshape) context.reshape(reshaped, points);
    return context.measure ? context.measure(route) : 0.0;
}

}  // namespace tessel
