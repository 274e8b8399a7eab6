// Bus-ride planning: every net climbs out of the fan on staggered risers, rides a level above
// (nets that rise) or below (nets that fall) the fan, and comes back, the levels chosen so that all
// nets reach one target.
#include "matching/ride_bus.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "core/units.hpp"

namespace tessel {

namespace {

// Sources (and goals) this close along the axis still count as one line: ports snapped to a fine
// grid from the same design coordinate may differ by a few database units.
constexpr double kAlignment = 0.001;
// Levels closer than this are one level: the fan's order would be ambiguous.
constexpr double kDistinctLevel = 1e-6;
// Kept between a bend's end and the next riser, and added per riser to the gap: room for the
// bend's own extent beyond its nominal radius.
constexpr double kRiserClearance = 2.0;
constexpr double kRiserPitchExtra = 1.5;
// Over the longest minimal detour, so that snapping the arms to the grid never ends a net short.
constexpr double kTargetMargin = 0.05;
constexpr double kDefaultGap = 5.0;
// The target is nudged in eighths of a grid over two grids at most.
constexpr int kGridCandidates = 16;
constexpr double kGridCandidateStep = 0.125;

double user(int64_t units) { return double(units) / units_per_user_length; }

bool fan_along(const std::vector<RideBusNet>& nets, int32_t axis, RideBusFan& fan) {
    const int across = 1 - axis;
    double source_min = user(nets.front().source[axis]), source_max = source_min;
    double goal_min = user(nets.front().goal[axis]), goal_max = goal_min;
    for (const RideBusNet& net : nets) {
        source_min = std::min(source_min, user(net.source[axis]));
        source_max = std::max(source_max, user(net.source[axis]));
        goal_min = std::min(goal_min, user(net.goal[axis]));
        goal_max = std::max(goal_max, user(net.goal[axis]));
    }
    if (source_max - source_min > kAlignment || goal_max - goal_min > kAlignment) return false;
    const double source = user(nets.front().source[axis]);
    const double goal = user(nets.front().goal[axis]);
    if (!(source < goal)) return false;

    std::vector<double> source_levels(nets.size()), goal_levels(nets.size());
    for (std::size_t k = 0; k < nets.size(); ++k) {
        source_levels[k] = user(nets[k].source[across]);
        goal_levels[k] = user(nets[k].goal[across]);
    }
    std::vector<std::size_t> order(nets.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return source_levels[a] < source_levels[b]; });
    // The nets must not cross between the two lines: strictly increasing at both ends.
    for (std::size_t p = 1; p < order.size(); ++p) {
        const std::size_t a = order[p - 1], b = order[p];
        if (!(source_levels[b] - source_levels[a] > kDistinctLevel)) return false;
        if (!(goal_levels[b] - goal_levels[a] > kDistinctLevel)) return false;
    }
    fan.axis = axis;
    fan.source = source;
    fan.goal = goal;
    fan.source_levels = std::move(source_levels);
    fan.goal_levels = std::move(goal_levels);
    return true;
}

}  // namespace

bool describe_fan(const std::vector<RideBusNet>& nets, RideBusFan& fan) {
    // Two nets are better served by ordinary inserts: a bus buys nothing over two detours.
    if (nets.size() < 3) return false;
    return fan_along(nets, 0, fan) || fan_along(nets, 1, fan);
}

RideBusPlan plan_ride_bus(const RideBusFan& fan, const std::vector<RideBusNet>& nets, const InsertGeometry& geometry,
                          const std::vector<double>& base, double requested, double gap, int64_t grid) {
    RideBusPlan plan;
    const std::size_t n = nets.size();
    if (n == 0 || fan.source_levels.size() != n || fan.goal_levels.size() != n || (!base.empty() && base.size() != n)) {
        plan.notes = "ride_bus: fan does not describe this group";
        return plan;
    }
    auto base_of = [&](std::size_t k) { return base.empty() ? 0.0 : base[k]; };
    const std::vector<double>& s = fan.source_levels;
    const std::vector<double>& g = fan.goal_levels;

    // The four bends of an arm replace four sharp corners; their excess uses the weights as given,
    // even those the straight runs below replace.
    const double excess = 4.0 * bend_excess(geometry);
    const double G = gap > 0.0 ? gap : kDefaultGap;
    double hi = s.front(), lo = s.front();
    for (std::size_t k = 0; k < n; ++k) {
        hi = std::max({hi, s[k], g[k]});
        lo = std::min({lo, s[k], g[k]});
    }
    const double axial = fan.goal - fan.source;

    std::vector<bool> up(n);
    bool any_up = false, any_down = false;
    double up_floor = 0.0, down_ceiling = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        up[k] = s[k] <= g[k];
        if (up[k]) {
            up_floor = any_up ? std::min(up_floor, std::min(s[k], g[k])) : std::min(s[k], g[k]);
            any_up = true;
        } else {
            down_ceiling = any_down ? std::max(down_ceiling, std::max(s[k], g[k])) : std::max(s[k], g[k]);
            any_down = true;
        }
    }
    // Rising and falling nets leave through opposite sides of the fan; their risers would cross
    // if the two groups interleaved across the axis.
    if (any_up && any_down && up_floor < down_ceiling) {
        plan.notes = "ride_bus: up/down groups share a transverse band";
        return plan;
    }

    double wx = geometry.index_x, wy = geometry.index_y;
    if (!(wx > 0.0) || !(wy > 0.0)) wx = wy = 1.0;
    const double wa = fan.axis == 0 ? wx : wy;
    const double wt = fan.axis == 0 ? wy : wx;

    // The least each net can be: its bus one gap (and a unit) outside the whole fan.
    double least = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double detour = up[k] ? 2.0 * (hi + G + 1.0) - (s[k] + g[k]) : (s[k] + g[k]) - 2.0 * (lo - G - 1.0);
        const double run = std::max(2.0 * G, detour);
        const double minimal = axial * wa + run * wt + base_of(k) + excess;
        least = k == 0 ? minimal : std::max(least, minimal);
    }
    const double t0 = std::max(least, requested) + kTargetMargin;

    auto ride_level = [&](std::size_t k, double target) {
        const double run = (target - base_of(k) - excess - axial * wa) / wt;
        return up[k] ? (s[k] + g[k] + run) / 2.0 : (s[k] + g[k] - run) / 2.0;
    };
    double offset = 0.0;
    if (grid >= 1) {
        const double step = double(grid) / units_per_user_length;
        double best = 0.0;
        for (int i = 0; i < kGridCandidates; ++i) {
            const double candidate = i * step * kGridCandidateStep;
            double error = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                const double level = ride_level(k, t0 + candidate);
                const double snapped = std::round(level / step) * step;  // halves away from zero
                error = std::max(error, std::fabs(snapped - level) * 2.0 * wt);
            }
            if (i == 0 || error < best) {
                best = error;
                offset = candidate;
            }
        }
    }
    plan.target = t0 + offset;
    plan.rides.resize(n);
    for (std::size_t k = 0; k < n; ++k) plan.rides[k] = ride_level(k, plan.target);

    // Outer rides take the outer risers, so that no arm crosses another: rising nets from the
    // highest ride down, then falling nets from the lowest ride up, inside them.
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        if (up[k]) order.push_back(k);
    const std::size_t ups = order.size();
    for (std::size_t k = 0; k < n; ++k)
        if (!up[k]) order.push_back(k);
    std::stable_sort(order.begin(), order.begin() + std::ptrdiff_t(ups),
                     [&](std::size_t a, std::size_t b) { return plan.rides[a] > plan.rides[b]; });
    std::stable_sort(order.begin() + std::ptrdiff_t(ups), order.end(),
                     [&](std::size_t a, std::size_t b) { return plan.rides[a] < plan.rides[b]; });
    plan.source_risers.resize(n);
    plan.goal_risers.resize(n);
    const double first_riser = geometry.radius + kRiserClearance;
    const double pitch = G + kRiserPitchExtra;
    double source_max = 0.0, goal_min = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t k = order[p];
        plan.source_risers[k] = fan.source + first_riser + double(p) * pitch;
        plan.goal_risers[k] = fan.goal - first_riser - double(p) * pitch;
        source_max = p == 0 ? plan.source_risers[k] : std::max(source_max, plan.source_risers[k]);
        goal_min = p == 0 ? plan.goal_risers[k] : std::min(goal_min, plan.goal_risers[k]);
    }
    if (!(goal_min > source_max + G)) {
        plan.notes = "ride_bus: x budget exhausted (riser blocks overlap)";
        plan.rides.clear();
        plan.source_risers.clear();
        plan.goal_risers.clear();
        return plan;
    }
    plan.handled = true;
    return plan;
}

std::vector<Vector2i> ride_bus_arm_points(const RideBusFan& fan, const RideBusPlan& plan, std::size_t position,
                                          int64_t grid) {
    if (position >= plan.rides.size() || position >= fan.source_levels.size() ||
        position >= fan.goal_levels.size() || position >= plan.source_risers.size() ||
        position >= plan.goal_risers.size())
        return {};
    double ride = plan.rides[position];
    if (grid >= 1) {
        const double step = double(grid) / units_per_user_length;
        ride = std::round(ride / step) * step;
    }
    const double source_riser = plan.source_risers[position];
    const double goal_riser = plan.goal_risers[position];
    const double source_level = fan.source_levels[position];
    const double goal_level = fan.goal_levels[position];
    const double corners[6][2] = {{fan.source, source_level}, {source_riser, source_level}, {source_riser, ride},
                                  {goal_riser, ride},         {goal_riser, goal_level},     {fan.goal, goal_level}};
    std::vector<Vector2i> points(6);
    for (std::size_t i = 0; i < 6; ++i) {
        int64_t axial = 0, across = 0;
        if (round_to_int64(corners[i][0] * units_per_user_length, axial) != Rounding::ok ||
            round_to_int64(corners[i][1] * units_per_user_length, across) != Rounding::ok)
            return {};
        points[i] = fan.axis == 1 ? Vector2i{across, axial} : Vector2i{axial, across};
    }
    return points;
}

}  // namespace tessel
