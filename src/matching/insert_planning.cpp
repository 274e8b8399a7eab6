// The insert planners: the host leg of a measured route, the grid-quantized height of trombones and
// staircases, and the smallest sufficient offset of a shallow S-bend dip.
#include "matching/insert_planning.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "matching/group_match_context.hpp"
#include "matching/route_measure.hpp"
#include "routing/optical_router.hpp"

namespace tessel {

namespace {

// Length kept free at each end of the host leg beyond the bend radius.
constexpr double leg_end_clearance = 2.0;

const char* const note_reached = "insert: the route already reaches the target";
const char* const note_no_s_bend = "insert: the router cannot build the s-bend a shallow insert needs";

}  // namespace

void plan_insert(InsertPlan& plan, const RouteMeasure& measure, InsertKind kind, int32_t loops,
                 const InsertGeometry& geometry, double deficit, double span, double spacing, int64_t grid) {
    plan = InsertPlan{};
    // A NaN deficit cannot be planned for either; it reads as nothing to add.
    if (!(deficit > 0.0)) {
        plan.note = note_reached;
        return;
    }
    const std::size_t leg_count = measure.legs.size();
    if (leg_count < 3) {
        plan.note = "insert: the route has no leg outside its access regions";
        return;
    }
    const double radius = geometry.radius;
    plan.kind = kind;
    plan.loops = loops;
    plan.span = span;
    plan.pitch = 2.0 * radius + spacing;

    // The access legs (first and last) never host an insert.
    const double least_value = 2.0 * (radius + leg_end_clearance) + span;
    bool found = false;
    double best = 0.0;
    for (std::size_t l = 1; l + 1 < leg_count; ++l) {
        const RouteLeg& leg = measure.legs[l];
        if (leg.from + 1 >= measure.ports.size()) continue;
        const Vector2i& a = measure.ports[leg.from].center;
        const Vector2i& b = measure.ports[leg.from + 1].center;
        int32_t axis = 0;
        if (a[1] == b[1]) {
            axis = 0;
        } else if (a[0] == b[0]) {
            axis = 1;
        } else {
            continue;  // diagonal legs are never hosts
        }
        if (!(leg.value >= least_value) || (found && !(leg.value > best))) continue;
        found = true;
        best = leg.value;
        const double along_a = double(a[axis]) / units_per_user_length;
        const double along_b = double(b[axis]) / units_per_user_length;
        plan.leg = l;
        plan.axis = axis;
        plan.center = 0.5 * (along_a + along_b);
        plan.leg_min = std::min(along_a, along_b);
        plan.leg_max = std::max(along_a, along_b);
        plan.margin = radius + leg_end_clearance;
        plan.transverse = double(a[1 - axis]) / units_per_user_length;
    }
    if (!found) {
        plan.note = "insert: no leg is long enough to host the insert";
        return;
    }
    if (kind == InsertKind::shallow) {
        plan.planned = true;  // the height is the shallow planner's
        return;
    }

    // The insert's own rises run across the host leg.
    InsertGeometry rises = geometry;
    rises.axis = 1 - plan.axis;
    const bool staircase = kind == InsertKind::staircase;
    const double exact = insert_depth(staircase, loops, rises, deficit);
    // A trombone's rises are split over its loops and a staircase rises twice, so their heights
    // step by a fraction of the grid for the corners to land on it.
    const double grid_um = double(grid) / units_per_user_length;
    const double quantum = staircase ? grid_um / 2.0 : grid_um / double(std::max(loops, int32_t(1)));
    const double lower = std::floor(exact / quantum) * quantum;
    const double upper = lower + quantum;
    const double lower_error = std::fabs(insert_delta(staircase, loops, rises, lower) - deficit);
    const double upper_error = std::fabs(insert_delta(staircase, loops, rises, upper) - deficit);
    plan.height = std::max(2.0 * radius, lower_error <= upper_error ? lower : upper);
    plan.planned = true;
}

void plan_trombone(InsertPlan& plan, const RouteMeasure& measure, const InsertGeometry& geometry, double target,
                   double spacing, int64_t grid) {
    plan_insert(plan, measure, InsertKind::trombone, 1, geometry, target - measure.total,
                spacing + 2.0 * geometry.radius, spacing, grid);
}

void plan_bend_insert(InsertPlan& plan, const RouteMeasure& measure, int32_t added_bends,
                      const InsertGeometry& geometry, double target, double spacing, int64_t grid) {
    const double deficit = target - measure.total;
    const double pitch = 2.0 * geometry.radius + spacing;
    if (added_bends > 0 && added_bends % 4 == 0) {
        const int32_t loops = added_bends / 4;
        plan_insert(plan, measure, InsertKind::trombone, loops, geometry, deficit, (2.0 * loops - 1.0) * pitch,
                    spacing, grid);
        return;
    }
    if (added_bends == 6) {
        plan_insert(plan, measure, InsertKind::staircase, 1, geometry, deficit, 4.0 * geometry.radius + spacing,
                    spacing, grid);
        return;
    }
    plan = InsertPlan{};
    plan.note = "insert: no insert carries " + std::to_string(added_bends) + " bends";
}

ShallowDip measure_shallow_dip(const OpticalRouter& router, MeasureContext& context, int64_t offset,
                               const InsertGeometry& geometry, int32_t axis) {
    ShallowDip dip;
    if (offset == std::numeric_limits<int64_t>::min()) return dip;
    const int64_t magnitude = std::llabs(offset);
    const std::shared_ptr<Component> s_bend = router.s_bend_component(magnitude);
    if (!s_bend || s_bend->ports.size() != 2) return dip;
    const Port* first = s_bend->ports.begin()->second.get();
    const Port* second = std::next(s_bend->ports.begin())->second.get();
    if (!first || !second || first->center[0] == second->center[0]) return dip;
    const Port& p = first->center[0] > second->center[0] ? *first : *second;
    const Port& q = first->center[0] > second->center[0] ? *second : *first;
    // 128-bit differences: a factory's ports may lie anywhere in the int64 range.
    const __int128 rise = __int128(p.center[1]) - __int128(q.center[1]);
    if ((rise < 0 ? -rise : rise) != __int128(magnitude)) return dip;
    dip.run = double(__int128(p.center[0]) - __int128(q.center[0])) / units_per_user_length;
    const double value = measure_component(context, s_bend, axis == 1);
    const double index = axis == 1 ? geometry.index_y : geometry.index_x;
    // The two S bends replace two straights of their own run; the dip's bottom replaces an equal
    // straight and adds nothing.
    dip.added = 2.0 * (value - index * dip.run);
    dip.ok = true;
    return dip;
}

void plan_shallow_insert(InsertPlan& plan, const RouteMeasure& measure, GroupMatchContext& context, double target) {
    plan = InsertPlan{};
    const double deficit = target - measure.total;
    if (!(deficit > 0.0)) {
        plan.note = note_reached;
        return;
    }
    const InsertGeometry& geometry = context.bend;
    const double radius = geometry.radius;
    const double spacing = context.spacing;
    const int64_t grid = context.grid;

    InsertPlan probe;
    plan_insert(probe, measure, InsertKind::shallow, 1, geometry, deficit, spacing + 4.0 * radius, spacing, grid);
    const int32_t axis = probe.planned ? probe.axis : 0;

    // The largest offset is 2R on the grid; the dip's S bends cannot be deeper than their radius
    // allows.
    const double steps = 2.0 * radius * units_per_user_length / double(grid);
    if (!context.router || grid <= 0 || !(steps < double(std::numeric_limits<int64_t>::max() / grid))) {
        plan.note = note_no_s_bend;
        return;
    }
    const int64_t largest = std::llround(steps) * grid;
    if (largest < grid) {
        plan.note = note_no_s_bend;
        return;
    }
    const OpticalRouter& router = *context.router;
    MeasureContext& measuring = context.measure;
    const ShallowDip deepest = measure_shallow_dip(router, measuring, largest, geometry, axis);
    if (!deepest.ok) {
        plan.note = note_no_s_bend;
        return;
    }
    if (deepest.added < deficit) {
        plan.note = "insert: a shallow dip cannot add that much";
        return;
    }

    // Bisection on whole grid steps for the smallest sufficient offset, keeping the offset that
    // misses the deficit least among those tried.
    int64_t best = largest;
    if (largest > grid) {
        double best_error = std::fabs(deepest.added - deficit);
        int64_t lo = 0;
        int64_t hi = largest;
        int64_t range = largest;
        while (true) {
            const int64_t step = (range / (2 * grid)) * grid;
            range = step;
            const int64_t mid = lo + step;
            if (step <= 0) break;
            const ShallowDip dip = measure_shallow_dip(router, measuring, mid, geometry, axis);
            if (dip.ok && std::fabs(dip.added - deficit) < best_error) {
                best = mid;
                best_error = std::fabs(dip.added - deficit);
            }
            if (dip.ok && dip.added >= deficit) {
                hi = mid;
            } else {
                lo = mid;
                range = hi - mid;
            }
            if (range <= grid) break;
        }
    }
    const ShallowDip chosen = measure_shallow_dip(router, measuring, best, geometry, axis);
    if (!chosen.ok) {
        plan.note = note_no_s_bend;
        return;
    }
    plan_insert(plan, measure, InsertKind::shallow, 1, geometry, deficit, spacing + 2.0 * chosen.run, spacing, grid);
    if (plan.planned) {
        plan.pitch = spacing;
        plan.height = double(best) / units_per_user_length;
    }
}

}  // namespace tessel
