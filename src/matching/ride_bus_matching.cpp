// The bus ride of a fan of built routes: stubs in place of the routes, one bus level tuned per
// route, the group checked, and everything put back on any failure.
#include "matching/ride_bus_matching.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "matching/amplitude_solvers.hpp"
#include "matching/ride_bus.hpp"
#include "matching/route_checks.hpp"
#include "matching/route_sections.hpp"
#include "matching/route_stubs.hpp"
#include "matching/splice_support.hpp"

namespace tessel {
namespace {

// Gives null when the route has no port of that name, so callers test the result before using it.
std::shared_ptr<Port> route_port(const Component& route, const char* name) {
    const auto found = route.ports.find(name);
    return found == route.ports.end() ? nullptr : found->second;
}

// Four 90-degree bends of one kind and nothing else: a ride that an S-bend or an extra bend spoils
// would break the group's equal bend count even on target.
bool rides_with_four_bends(const Component& route) {
    // Two bends of one kind and two of another make two entries and are refused here, although the
    // total is four.
    const RouteBendCensus census = route_bend_census(route);
    if (census.entries.size() != 1) return false;
    const RouteBendCensus::Entry& kind = census.entries.front();
    return kind.count == 4 && kind.key.size() > 5 && kind.key.starts_with("bend90");
}

// The set is filled from the list first, so the removal does not walk the list it is changing.
void remove_all_references(Component& route) {
    const Component::IdentitySet<Reference> all(route.references.begin(), route.references.end());
    route.remove_references(all);
}

}  // namespace

// Puts each route back according to how it was changed. It may run after a partial pass: a
// non-parametric entry without a stub was never emptied and is left alone. `saved` runs parallel
// to `entries`.
void restore_ride_bus_routes(std::vector<SpliceEntry>& entries, const SpliceContext& context,
                             const SavedRouteReferences& saved) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SpliceEntry& entry = entries[k];
        if (entry.parametric) {
            if (context.restore) context.restore(entry.route_index);
        } else if (entry.stub) {
            if (entry.route) {
                remove_all_references(*entry.route);
                if (k < saved.size())
                    entry.route->references.insert(entry.route->references.end(), saved[k].begin(), saved[k].end());
            }
            // Clearing the stub marks the entry as restored, so a second call does not touch its
            // references again.
            entry.stub.reset();
        }
    }
}

// Returns false without changing any route until the plan is accepted; from the stub loop on, each
// failure goes through `give_up`. `target` is written as soon as a plan exists, so it can differ
// after a false return too. On success the stubs stay in the entries.
bool match_ride_bus(std::vector<SpliceEntry>& entries, SpliceState& state, const SpliceContext& context,
                    double& target, ErrorHandler& errors) {
    std::vector<RideBusNet> nets;
    std::vector<std::shared_ptr<Component>> routes;
    double rmax = 0.0;
    // `nets` and `routes` are filled in entry order, so one index k serves the entries, the fan
    // and the plan below.
    for (const SpliceEntry& entry : entries) {
        if (!entry.route) return false;
        const std::shared_ptr<Port> p0 = route_port(*entry.route, "P0");
        const std::shared_ptr<Port> p1 = route_port(*entry.route, "P1");
        if (!p0 || !p1) return false;
        RideBusNet net;
        net.source = p0->center;
        net.goal = p1->center;
        nets.push_back(net);
        routes.push_back(entry.route);
        rmax = std::max(rmax, entry.radius);
    }

    RideBusFan fan;
    // P0 is the source and P1 the goal, so P0 must have the smaller coordinate along the axis for
    // the fan to be recognised.
    if (!describe_fan(nets, fan)) return false;
    const InsertGeometry bend = measure_group_bend(routes, context.measure, context.census_index, rmax);
    // The largest target is the floor for the whole group: 310, 325 and 318 request 325. The plan
    // goes higher when the longest minimal detour needs it.
    const double requested = context.targets.empty()
                                 ? 0.0
                                 : *std::max_element(context.targets.begin(), context.targets.end());
    const double gap = context.min_gap > 0.0 ? context.min_gap : context.spacing;
    const RideBusPlan plan = plan_ride_bus(fan, nets, bend, {}, requested, gap, context.grid);
    // The size tests cover the indexing by k in the loops below.
    if (!plan.handled || plan.rides.size() < entries.size() || fan.source_levels.size() < entries.size() ||
        fan.goal_levels.size() < entries.size())
        return false;
    const double T = plan.target;
    target = T;

    SavedRouteReferences saved(entries.size());
    const auto give_up = [&] {
        restore_ride_bus_routes(entries, context, saved);
        return false;
    };

    // Degrees: the source end gets 180 for a fan along x and 270 for one along y, the goal end 0
    // or 90.
    const double axial = fan.axis == 0 ? 0.0 : 90.0;
    const auto point = [&fan](double along, double across) {
        const double x = fan.axis == 0 ? along : across, y = fan.axis == 0 ? across : along;
        return Vector2i{{std::llround(x * units_per_user_length), std::llround(y * units_per_user_length)}};
    };
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SpliceEntry& entry = entries[k];
        if (entry.parametric) continue;  // regenerated through `reshape` while tuning
        // The ends use the fan's common axial coordinate, not each port's own, so ports that
        // differ within the alignment tolerance land on one line. Both ports were found non-null
        // in the first loop.
        const Port a = stub_end_port(*route_port(*entry.route, "P0"), point(fan.source, fan.source_levels[k]),
                                     std::fmod(axial + 180.0, 360.0), context.grid);
        const Port b =
            stub_end_port(*route_port(*entry.route, "P1"), point(fan.goal, fan.goal_levels[k]), axial, context.grid);
        std::shared_ptr<Component> stub = context.make_section ? context.make_section(a, b, entry.radius) : nullptr;
        if (!stub) return give_up();
        // Saved before the removal, and only once a stub exists, so a failed section leaves this
        // route as it was.
        saved[k] = entry.route->references;
        remove_all_references(*entry.route);
        entry.route->references.push_back(std::make_shared<Reference>(stub));
        entry.stub = std::move(stub);
    }

    // Riders above leave from the highest level of the fan, riders below from the lowest.
    double lowest = fan.source_levels.front(), highest = lowest;
    for (const std::vector<double>* levels : {&fan.source_levels, &fan.goal_levels})
        for (const double level : *levels) {
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
        }
    const double step = double(context.grid) / units_per_user_length;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const SpliceEntry& entry = entries[k];
        // Equal levels count as rising, the same rule the planner uses; otherwise the ride would
        // start from the wrong edge.
        const bool below = fan.goal_levels[k] < fan.source_levels[k];
        const double sign = below ? -1.0 : 1.0;
        const double edge = below ? lowest : highest;
        const std::shared_ptr<Component> reshaped = entry.stub ? entry.stub : entry.route;
        // The unknown is the distance outside the fan's edge. Its absolute value is used, so a
        // negative trial from the solver cannot put the bus inside the fan. With edge 40, x
        // 12.3037 and a 0.005 step, 52.3037 snaps to 52.305.
        const AmplitudeEvaluation ride = [&](double x) {
            double level = edge + sign * std::fabs(x);
            if (step > 0.0) level = std::nearbyint(level / step) * step;
            const std::vector<Vector2d> path = ride_bus_polyline(fan, plan, k, level);
            return reshape_and_measure(context, reshaped, entry.route, path, 2.0 * rmax);
        };
        // The plan keeps each ride at least the gap plus 1 um beyond the edge, so a 5 um gap
        // starts the search at 6 or more. The second guess, 0.3 further out, gives the secant its
        // slope.
        const double d0 = std::fabs(plan.rides[k] - edge);
        double achieved = 0.0;
        solve_secant(ride, achieved, T, d0, d0 + 0.3, context.tolerance, step);
        // Acceptance rests on the achieved value itself, not on what the solver returns.
        const bool tuned = std::fabs(T - achieved) <= context.tolerance && rides_with_four_bends(*entry.route);
        if (matching_interrupted(context, errors) || !tuned) return give_up();
    }

    // Tuning handles one net at a time, so the group is checked only after the last route has its
    // final shape.
    const std::vector<bool> collisions = flag_colliding_routes(context, errors, false, 0.0);
    const std::vector<bool> too_close = flag_spacing_violations(context, errors);
    // Errors are tested before the flags are read. A single flagged route then undoes the ride for
    // the whole group.
    if (errors.has_error()) return give_up();
    const auto flagged = [](const std::vector<bool>& flags) {
        return std::find(flags.begin(), flags.end(), true) != flags.end();
    };
    if (flagged(collisions) || flagged(too_close)) return give_up();

    // Ties count as up here too, so the two numbers add up to the group: five nets with three
    // rising give up=3 down=2.
    std::size_t up = 0;
    for (std::size_t k = 0; k < nets.size(); ++k)
        if (fan.source_levels[k] <= fan.goal_levels[k]) ++up;
    char note[96];
    std::snprintf(note, sizeof note, "ride_bus T=%.2f up=%zu down=%zu", T, up, nets.size() - up);
    state.notes.emplace_back(note);
    return true;
}

}  // namespace tessel
