// The geometric matching driver: measure every route, hand the short ones to the strategies in a
// fixed order, clean up what collides, and put back a group it cannot finish.
#include "matching/geometric_matching.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "matching/census_matching.hpp"
#include "matching/cluster_matching.hpp"
#include "matching/ride_bus_matching.hpp"
#include "matching/route_checks.hpp"
#include "matching/route_sections.hpp"
#include "matching/route_stubs.hpp"
#include "matching/splice_support.hpp"
#include "matching/u_shift.hpp"

namespace tessel {
namespace {

// Values of context.bends. Any value other than these two takes the free-bend path with the
// targets as given.
constexpr uint8_t kBendsEqualAdded = 1;
constexpr uint8_t kBendsEqual = 2;
// Three passes settle the usual chains (a revert freeing a neighbour that then reverts nothing);
// a group still offending after them is not worth more.
constexpr int kCleanupPasses = 3;

std::string route_note(std::size_t index, const char* text) { return "r" + std::to_string(index) + text; }

// A radius list shorter than the group is allowed: routes past its end count as radius 0.
double given_radius(const SpliceContext& context, std::size_t i) {
    return i < context.radius.size() ? context.radius[i] : 0.0;
}

bool given_parametric(const SpliceContext& context, std::size_t i) {
    return i < context.parametric.size() && context.parametric[i] != 0;
}

// A null route falls back to the given radius, so the entries can be built before anyone checks
// the routes.
double bend_radius(const SpliceContext& context, std::size_t i) {
    const std::shared_ptr<Component>& route = context.routes[i];
    return route ? route_bend_radius(*route, given_radius(context, i)) : given_radius(context, i);
}

// Fills only what the context gives directly; target, polyline, cell and deficit are left for the
// caller.
SpliceEntry entry_for(const SpliceContext& context, std::size_t i) {
    SpliceEntry entry;
    entry.route_index = i;
    entry.route = context.routes[i];
    entry.parametric = given_parametric(context, i);
    entry.radius = bend_radius(context, i);
    return entry;
}

// Tries the bus first and falls back to the census with the same entries and state, so a bus that
// refuses must leave both fit for a second attempt. An error stops the fallback; a plain refusal
// only has its notes dropped, so they do not mix with those of the census.
MatchOutcome match_equal_bends(const SpliceContext& context, SpliceState& state, ErrorHandler& errors) {
    std::vector<SpliceEntry> entries;
    for (std::size_t i = 0; i < context.routes.size(); ++i) entries.push_back(entry_for(context, i));
    double bus_target = 0.0;
    if (match_ride_bus(entries, state, context, bus_target, errors)) {
        MatchOutcome outcome;
        outcome.handled = true;
        outcome.notes = join_notes(state.notes);
        outcome.targets.assign(entries.size(), bus_target);
        outcome.changed.assign(entries.size(), 1);
        return outcome;
    }
    if (errors.has_error()) return MatchOutcome{};
    state.notes.clear();
    return match_census(entries, state, context, errors);
}

// Close enough to one member for nested detours, and overlapping every member enough to share one
// place along the axis.
bool joins_cluster(const SpliceEntry& entry, const std::vector<std::size_t>& cluster,
                   const std::vector<SpliceEntry>& entries) {
    const InsertCell& cell = entry.cell;
    if (entries[cluster.front()].cell.axis != cell.axis) return false;
    double nearest = INFINITY;
    double largest_radius = entry.radius;
    for (const std::size_t m : cluster) {
        const InsertCell& other = entries[m].cell;
        const double overlap = std::min(cell.end, other.end) - std::max(cell.start, other.start);
        // Written so that an overlap of exactly half is refused too. Cells from 0 to 100 and from
        // 60 to 200 overlap by 40, less than half of 100, and stay apart.
        if (!(std::min(cell.length, other.length) * 0.5 < overlap)) return false;
        nearest = std::min(nearest, std::fabs(cell.position - other.position));
        largest_radius = std::max(largest_radius, entries[m].radius);
    }
    // Only the nearest member counts, so a cluster may grow wider than the limit. With radius 10
    // the limit is 61: positions 0, 50 and 100 chain into one cluster although the outer two are
    // 100 apart. With radius 25 it is 76.
    return nearest < std::max(3.0 * largest_radius, 60.0) + 1.0;
}

// The clean-up's revert: the counter and the note apply even when nothing was changed.
void revert_entry(SpliceEntry& entry, const SpliceContext& context) {
    if (entry.stub) {
        revert_stub(entry);
    } else if (entry.parametric) {
        if (context.restore) context.restore(entry.route_index);
        // Cleared so that the final report does not list the restored route as changed.
        entry.rebuilt = false;
    }
}

// Counts the routes that meet their targets in state.matched and accepts the group only if the
// count ends at the number of routes. A route skipped or left unmatched on the way is therefore
// enough to have everything put back. An empty group passes as handled unless the checks fail.
MatchOutcome match_free_bends(const SpliceContext& context, SpliceState& state, ErrorHandler& errors) {
    const std::size_t n = context.routes.size();
    if (context.targets.size() < n) {
        errors.error("Path-length matching needs one target per route.");
        return MatchOutcome{};
    }
    if (n > 0 && !context.measure) {
        errors.error("Path-length matching needs a measure of the routes.");
        return MatchOutcome{};
    }
    std::vector<double> targets = context.targets;
    if (context.bends == kBendsEqualAdded) {
        // Room for the bends every route gains, so that equal additions still reach the targets.
        double rmax = 0.0;
        for (std::size_t i = 0; i < n; ++i) rmax = std::max(rmax, bend_radius(context, i));
        // The same amount is added to every target, so the differences between them stay: a
        // largest radius of 10 adds 26.5. The raised targets are also the ones reported in the
        // outcome.
        for (double& target : targets) target += 2.35 * rmax + 3.0;
    }

    std::vector<SpliceEntry> entries;
    for (std::size_t i = 0; i < n; ++i) {
        SpliceEntry entry = entry_for(context, i);
        entry.target = targets[i];
        if (!entry.route || !recover_route_polyline(*entry.route, entry.polyline)) {
            state.notes.push_back(route_note(i, ": polyline recovery failed"));
            continue;
        }
        // Stored whatever the deficit turns out to be, so that routes needing no insert still
        // block the detours of others.
        state.polylines[i] = entry.polyline;
        const double r = entry.radius;
        entry.cell = find_insert_cell(*entry.route, 2.0 * r + context.spacing, r + 2.0);
        const double measured = context.measure(entry.route);
        // An insert in a cell along one axis adds its length across it.
        const StraightIndex& index = context.straight_index;
        const double per_um = !entry.cell.found      ? (index.x + index.y) / 2.0
                              : entry.cell.axis == 1 ? index.x
                                                     : index.y;
        // Converts the shortfall to the length of insert needed: 24 short at an index of 2.4 is a
        // deficit of 10.
        entry.deficit = (entry.target - measured) / per_um;
        if (entry.deficit > context.tolerance) {
            entries.push_back(std::move(entry));
            // No route has been altered yet, so this exit needs no revert, unlike those after the
            // clusters are formed.
            if (matching_interrupted(context, errors)) return MatchOutcome{};
        } else if (entry.deficit < -context.tolerance) {
            state.notes.push_back(route_note(i, ": target below current length"));
        } else {
            ++state.matched;
            // Settled routes become fixed lanes that the detours of a cluster must keep clear of.
            state.settled.push_back(SettledRoute{i, entry.polyline});
        }
    }

    // Clusters and the deferred list refer to entries by index, so the vector must not be
    // reordered or shortened from here on.
    const std::vector<std::vector<std::size_t>> clusters = cluster_entries(entries);
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (!entries[k].cell.found) state.deferred.push_back(k);

    const auto interrupted = [&] {
        if (!matching_interrupted(context, errors)) return false;
        revert_all_entries(entries, context);
        return true;
    };
    for (const std::vector<std::size_t>& cluster : clusters) {
        if (interrupted()) return MatchOutcome{};
        state.matched += match_cluster(cluster, entries, state, context);
    }
    if (interrupted()) return MatchOutcome{};
    const std::vector<std::size_t> deferred = state.deferred;
    for (const std::size_t k : deferred) {
        if (interrupted()) return MatchOutcome{};
        SpliceEntry& entry = entries[k];
        // Collected afresh for each entry, because a u-shift that succeeded just before has
        // changed state.polylines. The entry's own route is left out, or it would stand in its own
        // way.
        std::vector<std::vector<Vector2d>> others;
        for (const auto& [index, polyline] : state.polylines)
            if (index != entry.route_index) others.push_back(polyline);
        if (entry.parametric && u_shift(entry, state.obstacle_boxes, others, context)) {
            entry.rebuilt = true;
            state.polylines[entry.route_index] = entry.polyline;
            ++state.matched;
            state.notes.push_back(route_note(entry.route_index, ": u-shift"));
        } else {
            state.notes.push_back(route_note(entry.route_index, ": unmatched"));
        }
    }

    // Only routes with an entry can become offenders; for the others there is nothing to undo.
    std::map<std::size_t, std::size_t> by_route;
    for (std::size_t k = 0; k < entries.size(); ++k) by_route[entries[k].route_index] = k;

    for (int pass = 0; pass < kCleanupPasses; ++pass) {
        const std::vector<bool> collisions = flag_colliding_routes(context, errors, false, 0.0);
        const std::vector<bool> too_close = flag_spacing_violations(context, errors);
        if (errors.has_error()) {
            revert_all_entries(entries, context);
            return MatchOutcome{};
        }
        const auto flag = [](const std::vector<bool>& flags, std::size_t r) { return r < flags.size() && flags[r]; };
        // Gathered before anything is reverted, because erasing from by_route while iterating over
        // it would invalidate the iterator.
        std::vector<std::size_t> offenders;
        for (const auto& [r, k] : by_route)
            if (flag(collisions, r) || flag(too_close, r)) offenders.push_back(r);
        if (offenders.empty()) break;
        for (const std::size_t r : offenders) {
            const std::size_t k = by_route.at(r);
            by_route.erase(r);
            revert_entry(entries[k], context);
            // An entry left unmatched was never counted, but the group is incomplete by then, so
            // the lower count cannot change the verdict.
            --state.matched;
            state.notes.push_back(
                route_note(r, flag(collisions, r) ? ": REVERTED (collision)" : ": REVERTED (spacing floor)"));
        }
        // Reached only if the last pass still found offenders, since a clean pass leaves the loop
        // above.
        if (pass + 1 == kCleanupPasses)
            for (const auto& [r, k] : by_route) {
                revert_entry(entries[k], context);
                --state.matched;
                state.notes.push_back(route_note(r, ": REVERTED (global cleanup)"));
            }
    }

    MatchOutcome outcome;
    // Entries already reverted in the clean-up go through this again, so reverting must be
    // repeatable.
    if (state.matched != int(n)) {
        revert_all_entries(entries, context);
        state.notes.push_back("REVERTED (group incomplete)");
    }
    outcome.handled = state.matched == int(n);
    outcome.notes = join_notes(state.notes);
    // Clusters, u-shifts and failures leave notes, so without any the routes were all within
    // tolerance from the start, or there were none.
    if (outcome.notes.empty()) outcome.notes = "ok";
    outcome.targets = std::move(targets);
    outcome.changed.assign(n, 0);
    for (const auto& [r, k] : by_route)
        if (entries[k].stub || entries[k].rebuilt) outcome.changed[r] = 1;
    return outcome;
}

}  // namespace

std::vector<std::vector<std::size_t>> cluster_entries(const std::vector<SpliceEntry>& entries) {
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k].cell.found) order.push_back(k);
    // The ascending order is what lets members chain. Taken as 0, 100, 50 with a limit of 61,
    // position 100 would open a cluster of its own and 50 would join the first, leaving 100 alone.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].cell.position < entries[b].cell.position;
    });
    std::vector<std::vector<std::size_t>> clusters;
    for (const std::size_t k : order) {
        auto joined = std::find_if(clusters.begin(), clusters.end(), [&](const std::vector<std::size_t>& cluster) {
            return joins_cluster(entries[k], cluster, entries);
        });
        if (joined == clusters.end())
            clusters.push_back({k});
        else
            joined->push_back(k);
    }
    return clusters;
}

// Each call starts from a fresh state, so notes, counts and polylines do not carry over from one
// group to the next.
MatchOutcome match_geometry(const SpliceContext& context, ErrorHandler& errors) {
    SpliceState state;
    state.obstacle_boxes = context.obstacle_boxes;
    if (context.bends == kBendsEqual) return match_equal_bends(context, state, errors);
    return match_free_bends(context, state, errors);
}

}  // namespace tessel
