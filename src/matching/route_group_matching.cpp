// The route-group matching driver: measure, resolve targets, choose a strategy by the bend
// contract, try every change on a copy of the results, and put the whole group back when it misses.
#include "matching/route_group_matching.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "layout/path_length_matching.hpp"
#include "matching/bend_census.hpp"
#include "matching/insert_application.hpp"
#include "matching/insert_formulas.hpp"
#include "matching/insert_planning.hpp"
#include "matching/ride_bus.hpp"
#include "matching/route_measure.hpp"
#include "matching/shared_window.hpp"
#include "matching/spacing_floor.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"

namespace tessel {
namespace {

// Drives a group from measurement to a committed or restored result, with this enum steering the
// top-level function between strategies. `start` measures the routes and fills the shared state, a
// strategy then edits copies of `results`, and `finish` measures again and decides whether the
// group keeps its changes. Under the `equal` contract the bus ride is tried first and the census
// plan is the fallback; the other contracts go straight to classifying and lengthening. Each
// commit must be followed by a footprint refresh, because later collision tests read the cached
// footprints. Errors end the call, while a refusal becomes a note.
enum class Next { finish, lengthen, end };

// Everything one call works on; the router results belong to the caller.
struct GroupRun {
    GroupRun(GroupMatchReport& report_, std::vector<OpticalRouterResult>& results_,
             const std::vector<std::size_t>& members_, const PathLengthMatching& spec_, GroupMatchContext& context_,
             ErrorHandler& errors_)
        : report(report_), results(results_), members(members_), spec(spec_), context(context_), errors(errors_) {}

    GroupMatchReport& report;
    std::vector<OpticalRouterResult>& results;
    const std::vector<std::size_t>& members;
    const PathLengthMatching& spec;
    GroupMatchContext& context;
    ErrorHandler& errors;

    double tolerance = 0.0;
    // Indexed by group position, like the totals, bends, targets, `saved` and `summaries` around
    // it. Filled once in `start` and not updated after a commit, so it describes the routes as
    // they arrived.
    std::vector<RouteMeasure> measures;
    std::vector<double> first_totals;
    std::vector<int32_t> first_bends;
    // Not fixed after `start`: a committed bus ride, a census plan or the `equal_added` raise
    // replaces these values, and `report.targets` has to be written along with them.
    std::vector<double> targets;
    std::vector<OpticalRouterResult> saved;
    // Indexed by result index, not by group position, and it covers routes outside the group too.
    // A result that was not routed keeps an empty entry.
    std::vector<std::vector<Polygon>> footprints;
    std::vector<CensusNet> summaries;
    std::vector<RideBusNet> fan_input;  // empty when some member has no access region
    std::vector<double> access;
    // Bends to add per group position. While it is unset, `lengthen` picks the kind of insert from
    // the missing length alone.
    std::optional<std::vector<int32_t>> bend_plan;
    std::vector<std::string> notes;

    void note(std::string text) { notes.push_back(std::move(text)); }
    // The position is the one within the group, not the result index: position 2 gives "r2: longer
    // than its target".
    static std::string route_note(std::size_t position, const std::string& text) {
        std::string out = "r";
        out += std::to_string(position);
        out += ": ";
        out += text;
        return out;
    }

    // Reads the current entry of `results`, so the same call gives the old length in `start` and
    // the new one in `finish`.
    bool measure(std::size_t position, RouteMeasure& out) {
        return measure_route(results[members[position]], *context.port_names, context.measure, context.s_bend,
                             context.grid, out, errors);
    }

    // Recomputes the footprints of committed results; false on an error.
    bool refresh_footprints(const std::vector<std::size_t>& changed) {
        for (std::size_t index : changed) {
            footprints[index] = context.builder->route_footprint(results[index], *context.port_names, errors);
            if (errors.has_error()) return false;
        }
        return true;
    }

    // The collision test, then the spacing floor, of `changed` result indices in `trial`.
    bool accepts(const std::vector<OpticalRouterResult>& trial, const std::vector<std::size_t>& changed,
                 ErrorHandler& check_errors) const {
        // Takes its own error handler so that `place_insert` can pass a throwaway one, while
        // `shared_window` passes the call's. Nothing is committed here: `results` still holds the
        // old routes that `trial` is compared with.
        if (!routes_clear(results, trial, changed, footprints, *context.builder, *context.port_names, check_errors))
            return false;
        return keeps_spacing_floor(results, trial, members, changed, context, check_errors);
    }

    // Steps up to the choice of a strategy; false when the call ends.
    bool start();
    // Whether a non-empty group already meets its targets with one cell census throughout: the
    // "equal" contract holds, and a strategy could only lengthen the routes.
    bool already_equal() const;
    bool ride_bus();
    Next census();
    Next classify(std::vector<std::size_t>& shorts);
    // Shared window first, then one insert per short route; false when the call ends on an error.
    bool lengthen(const std::vector<std::size_t>& shorts);
    int shared_window(const std::vector<std::size_t>& shorts);  // 1 committed, 0 not, -1 error
    bool place_insert(std::size_t position, const InsertPlan& plan);  // false on an error
    bool finish();
};

bool GroupRun::start() {
    if (!context.router || !context.builder || !context.port_names) {
        report.notes = "matching: incomplete router context";
        return false;
    }
    // Checked for the whole group before anything is measured, since every later step indexes
    // `results` through `members` without a bounds test.
    for (std::size_t index : members) {
        if (index >= results.size() || !results[index].success) {
            report.notes = "matching: the group names a net that was not routed";
            return false;
        }
    }
    measures.resize(members.size());
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (!measure(k, measures[k])) {
            // A walk that fails always says why; a measure that stops silently must not look matched.
            if (!errors.has_error()) errors.error("Cannot measure a route of a matching group.");
            return false;
        }
        report.lengths.push_back(measures[k].total);
        first_totals.push_back(measures[k].total);
        first_bends.push_back(measures[k].bends);
    }
    targets = resolve_targets(report.lengths, spec.target, spec.offsets, errors);
    if (errors.has_error()) {
        report.notes = errors.message;
        return false;
    }
    report.targets = targets;
    // Copies in group order, taken before any strategy runs; `finish` puts these back when the
    // group misses.
    for (std::size_t index : members) saved.push_back(results[index]);

    footprints.resize(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].success) continue;
        footprints[i] = context.builder->route_footprint(results[i], *context.port_names, errors);
        if (errors.has_error()) return false;
    }

    bool fan = true;
    for (const RouteMeasure& m : measures) {
        summaries.push_back({m.total, m.bends});
        // The bus needs both access legs and the path between them. A walk with just its two
        // endpoint events yields four ports and three legs, the least that passes. One member
        // below that leaves `fan_input` empty for the whole group.
        fan = fan && m.ports.size() > 3 && m.legs.size() >= 3;
    }
    if (fan) {
        for (const RouteMeasure& m : measures) {
            const double arms = m.legs.front().value + m.legs.back().value;
            access.push_back(arms);
            // Splits the total into the part between the path's ends and the two access legs. With
            // a total of 500 and end legs of 10 and 15, `arms` is 25 and the inner part 475. Ports
            // 1 and size - 2 are the path's own ends, just inside the net's ports.
            fan_input.push_back({m.total - arms, arms, m.ports[1].center, m.ports[m.ports.size() - 2].center});
        }
    }
    return true;
}

bool GroupRun::already_equal() const {
    // Guards the `members[0]` access below; an empty group goes on to the other strategies'
    // refusals instead.
    if (members.empty()) return false;
    const auto first = route_cell_census(results[members[0]]);
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (std::fabs(targets[k] - measures[k].total) > tolerance) return false;
        if (k > 0 && route_cell_census(results[members[k]]) != first) return false;
    }
    return true;
}

// True when the group was re-laid along the bus and committed; the bus's common target is then
// every route's target.
bool GroupRun::ride_bus() {
    // Also covers an empty group, so `max_element` below has at least one target to point at.
    if (fan_input.empty()) {
        note("ride_bus: a net has no access region to leave from");
        return false;
    }
    RideBusFan fan;
    if (!describe_fan(fan_input, fan)) {
        note("ride_bus: the group is not an ordered fan");
        return false;
    }
    // The bus gives all routes one common length, so the largest of the single targets is what it
    // is asked for.
    const double requested = *std::max_element(targets.begin(), targets.end());
    const RideBusPlan plan =
        plan_ride_bus(fan, fan_input, context.bend, access, requested, context.spacing, context.grid);
    if (!plan.handled) {
        note(plan.notes);
        return false;
    }
    // All arms are rebuilt in a copy, so a failure at the last arm leaves `results` untouched.
    std::vector<OpticalRouterResult> trial = results;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const std::vector<Vector2i> arm = ride_bus_arm_points(fan, plan, k, context.grid);
        if (arm.empty() || !route_from_polyline(results[members[k]], arm, *context.router, trial[members[k]])) {
            note("ride_bus: an arm cannot be rebuilt");
            return false;
        }
    }
    // The same two tests as `accepts`, made separately so that the note can say which one turned
    // the ride down.
    if (!routes_clear(results, trial, members, footprints, *context.builder, *context.port_names, errors)) {
        note("ride_bus: reverted (collision)");
        return false;
    }
    if (!keeps_spacing_floor(results, trial, members, members, context, errors)) {
        note("ride_bus: reverted (spacing floor)");
        return false;
    }
    for (std::size_t index : members) results[index] = std::move(trial[index]);
    // `finish` measures residuals against these values. If the targets were 480 and 500 and the
    // plan settled on 520, both routes are now judged against 520.
    targets.assign(members.size(), plan.target);
    report.targets = targets;
    // False here means an error after the routes were already committed, so the caller must look
    // at `errors` before it tries another strategy.
    return refresh_footprints(members);
}

Next GroupRun::census() {
    const CensusPlan plan = bend_count(summaries, context.bend, tolerance);
    if (!plan.handled) {
        // Replaces the notes collected so far, so a refused bus ride is no longer mentioned when
        // the census plan refuses too.
        notes.assign(1, plan.notes);
        return Next::end;
    }
    targets.assign(members.size(), plan.target);
    report.targets = targets;
    bend_plan = plan.added_bends;
    return Next::lengthen;
}

Next GroupRun::classify(std::vector<std::size_t>& shorts) {
    for (std::size_t k = 0; k < members.size(); ++k) {
        // Only routes short by more than the tolerance are collected. With a tolerance of 0.1 and
        // a target of 500, a route of 499.95 is left alone, 499 is collected and 501 gets a note.
        // Nothing shortens a route, so that last one makes `finish` report a miss.
        const double deficit = targets[k] - measures[k].total;
        if (deficit > tolerance)
            shorts.push_back(k);
        else if (deficit < -tolerance)
            note(route_note(k, "longer than its target"));
    }
    return shorts.empty() ? Next::finish : Next::lengthen;
}

int GroupRun::shared_window(const std::vector<std::size_t>& shorts) {
    const double least = min_insert_length(4, context.bend);
    if (shorts.size() < 2) return 0;
    // All or nothing: one route that lacks less than a four-bend insert adds, or whose plan asks
    // for another bend count, sends the whole group to single inserts.
    for (std::size_t k : shorts) {
        if (targets[k] - measures[k].total < least) return 0;
        if (bend_plan && (*bend_plan)[k] != 4) return 0;
    }
    std::vector<RouteMeasure> short_measures;
    std::vector<double> short_targets;
    std::vector<std::size_t> changed;
    for (std::size_t k : shorts) {
        short_measures.push_back(measures[k]);
        short_targets.push_back(targets[k]);
        changed.push_back(members[k]);
    }
    // Tries the window on one side of the routes, then on the other. The three lists above and
    // `window.plans` follow the order of `shorts`, not of the group.
    for (double side : {1.0, -1.0}) {
        const SharedWindow window =
            plan_shared_window(short_measures, short_targets, context.bend, context.spacing, side, context.grid);
        if (!window.ok) continue;
        std::vector<OpticalRouterResult> trial = results;
        for (std::size_t i = 0; i < shorts.size(); ++i) {
            const std::size_t index = members[shorts[i]];
            // Reads the committed route and its matching measure, and writes only to `trial`, so
            // an error or a rejected side leaves `results` as it was.
            if (!apply_insert(results[index], measures[shorts[i]], window.plans[i], *context.router, context.grid,
                              trial[index], errors))
                return -1;
        }
        const bool accepted = accepts(trial, changed, errors);
        if (errors.has_error()) return -1;
        if (!accepted) continue;
        for (std::size_t index : changed) results[index] = std::move(trial[index]);
        return refresh_footprints(changed) ? 1 : -1;
    }
    return 0;
}

bool GroupRun::place_insert(std::size_t position, const InsertPlan& plan) {
    const std::size_t index = members[position];
    // `lo` and `hi` bound the insert's centre so that its span and margin stay on the leg. For a
    // leg from 0 to 100, a margin of 5 and a span of 20 they are 15 and 85.
    const double lo = plan.leg_min + plan.margin + plan.span / 2.0;
    const double hi = plan.leg_max - plan.margin - plan.span / 2.0;
    for (double side : {1.0, -1.0}) {
        // With those bounds and a planned centre of 50, the tries are 50, 32.5, 67.5, 15 and 85,
        // first on one side and then on the other. The first accepted try wins, so the planned
        // centre has priority.
        for (double fraction : {0.0, -0.25, 0.25, -0.5, 0.5}) {
            InsertPlan attempt = plan;
            attempt.center = std::min(std::max(plan.center + fraction * (hi - lo), lo), hi);
            // The sign of the planned height is dropped; `side` alone decides which way the insert
            // points.
            attempt.height = side * std::fabs(plan.height);
            std::vector<OpticalRouterResult> trial = results;
            if (!apply_insert(results[index], measures[position], attempt, *context.router, context.grid,
                              trial[index], errors))
                return false;
            // A try whose check fails, even with an error, only makes way for the next try.
            ErrorHandler check_errors;
            if (!accepts(trial, {index}, check_errors) || check_errors.has_error()) continue;
            results[index] = std::move(trial[index]);
            return refresh_footprints({index});
        }
    }
    note(route_note(position, "reverted (collision)"));
    // Running out of places is a refusal, not an error. The route stays short, the remaining
    // routes are still tried, and `finish` then puts the group back.
    return true;
}

bool GroupRun::lengthen(const std::vector<std::size_t>& shorts) {
    const int window = shared_window(shorts);
    if (window != 0) return window > 0;
    const double least = min_insert_length(4, context.bend);
    // Inserts are committed one by one, so each is tested against the footprints of those placed
    // before it, and the order of `shorts` can decide which places are still free.
    for (std::size_t k : shorts) {
        InsertPlan plan;
        // A bend plan takes precedence over the missing length. Without one, if `least` is 40, a
        // route lacking 55 gets a trombone and one lacking 12 a shallow insert.
        if (bend_plan)
            plan_bend_insert(plan, measures[k], (*bend_plan)[k], context.bend, targets[k], context.spacing,
                             context.grid);
        else if (targets[k] - measures[k].total >= least)
            plan_trombone(plan, measures[k], context.bend, targets[k], context.spacing, context.grid);
        else
            plan_shallow_insert(plan, measures[k], context, targets[k]);
        if (errors.has_error()) return false;
        if (!plan.planned) {
            note(route_note(k, plan.note));
            continue;
        }
        if (!place_insert(k, plan)) return false;
    }
    return true;
}

// Judges the group by fresh measurements rather than by what the plans promised. Returns true for
// a miss as well; false is kept for a failed measurement, which leaves committed changes in place.
bool GroupRun::finish() {
    report.handled = true;
    report.residuals.clear();
    report.added_bends.clear();
    report.bend_census.clear();
    for (std::size_t k = 0; k < members.size(); ++k) {
        RouteMeasure now;
        if (!measure(k, now)) {
            if (!errors.has_error()) errors.error("Cannot measure a route of a matching group.");
            return false;
        }
        report.lengths[k] = now.total;
        const double residual = std::fabs(targets[k] - now.total);
        report.residuals.push_back(residual);
        report.added_bends.push_back(now.bends - first_bends[k]);
        if (residual > tolerance) report.handled = false;
        report.bend_census.push_back(route_cell_census(results[members[k]]));
    }
    // The bend contract is looked at only once all lengths fit, and comparing with position 0 is
    // enough to prove the group equal. Added bends of 4, 4 and 2 fail `equal_added` at the third
    // route.
    if (members.size() >= 2 && report.handled) {
        for (std::size_t k = 1; k < members.size(); ++k) {
            if (spec.bends == BendContract::equal_added && report.added_bends[k] != report.added_bends[0]) {
                report.handled = false;
                note("bends: the group did not end with the same number added");
                break;
            }
            if (spec.bends == BendContract::equal && report.bend_census[k] != report.bend_census[0]) {
                report.handled = false;
                note("bends: the group did not end with the same cell census");
                break;
            }
        }
    }
    if (report.handled) return true;
    // One miss undoes every member, including those that reached their target. The report is
    // rewritten to match: a route first measured at 480 with a target of 520 shows a residual of
    // 40 and no added bends.
    for (std::size_t k = 0; k < members.size(); ++k) {
        results[members[k]] = saved[k];
        report.lengths[k] = first_totals[k];
        report.residuals[k] = std::fabs(targets[k] - first_totals[k]);
        report.added_bends[k] = 0;
        // Must follow the restore above, as it reads the census from `results`.
        report.bend_census[k] = route_cell_census(results[members[k]]);
    }
    return true;
}

std::string joined(const std::vector<std::string>& notes) {
    std::string out;
    for (const std::string& n : notes) {
        if (!out.empty()) out += "; ";
        out += n;
    }
    return out;
}

}  // namespace

void match_route_group(GroupMatchReport& report, std::vector<OpticalRouterResult>& results,
                       const std::vector<std::size_t>& members, const PathLengthMatching& spec,
                       GroupMatchContext& context, ErrorHandler& errors) {
    report = GroupMatchReport{};
    GroupRun run(report, results, members, spec, context, errors);
    run.tolerance = spec.effective_tolerance();
    if (!run.start()) return;

    Next next = Next::lengthen;
    if (spec.bends == BendContract::equal) {
        // The order matters: the equality test changes nothing, and when it holds, the bus ride,
        // which would re-lay the routes, is not attempted.
        if (run.already_equal() || run.ride_bus()) {
            next = Next::finish;
        } else {
            // `ride_bus` returns false for a refusal and for an error alike; only a refusal may go
            // on to the census.
            if (errors.has_error()) return;
            next = run.census();
            if (next == Next::end) {
                report.notes = joined(run.notes);
                return;
            }
        }
    } else if (spec.bends == BendContract::equal_added) {
        // Raises all targets by the least a four-bend insert adds, so that the longest route can
        // take one too. Lengths 480 and 500 matched to the longest have targets of 500; a raise of
        // 40 makes them 540, leaving 60 and 40 to add.
        const double raise = min_insert_length(4, context.bend);
        for (double& t : run.targets) t += raise;
        report.targets = run.targets;
        run.bend_plan = std::vector<int32_t>(members.size(), 4);
    }

    if (next == Next::lengthen) {
        // An empty group has no route that could miss, so it counts as handled without going
        // through `finish`.
        if (members.empty()) {
            report.handled = true;
            report.notes = joined(run.notes);
            return;
        }
        std::vector<std::size_t> shorts;
        // When no route is short, `lengthen` is skipped but `finish` still runs, because an
        // overlong route or a broken bend contract has to be found there.
        if (run.classify(shorts) == Next::lengthen && !run.lengthen(shorts)) return;
    }
    if (!run.finish()) return;
    // Joined last, since `finish` may add notes about the bend contract.
    report.notes = joined(run.notes);
}

}  // namespace tessel
