// The electrical routing run's entry and everything it does once before the first pass: the
// processing order, the groups, the router's preparation and the joined endpoints.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_net_groups.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/electrical_run.hpp"
#include "electrical/electrical_run_state.hpp"
#include "geometry/point_in_polygon.hpp"
#include "geometry/polygon_intersection.hpp"

namespace tessel::electrical_run {

// Follows parent links to the entry that is its own parent, pointing each visited entry at its
// grandparent on the way so later walks are shorter. With parent {0, 0, 1, 2}, a call for 3
// relinks 3 to 1, steps to 1 and returns 0. It writes to `parent` even though it reads like a
// lookup.
uint64_t find_root(std::vector<uint64_t>& parent, uint64_t e) {
    while (parent[e] != e) {
        parent[e] = parent[parent[e]];
        e = parent[e];
    }
    return e;
}

// Both arguments must already be roots, since overwriting the link of a non-root would cut it off
// from its old set. The lower index stays root, so a set's root is its smallest member.
std::pair<uint64_t, uint64_t> join_roots(std::vector<uint64_t>& parent, uint64_t a, uint64_t b) {
    const uint64_t kept = std::min(a, b), other = std::max(a, b);
    parent[other] = kept;
    return {kept, other};
}

namespace {

// Coordinates are widened before subtracting because the difference of two int64_t values, or the
// sum of two such differences, can overflow 64 bits.
__int128 manhattan_length(const ElectricalNet& net) {
    const __int128 dx = static_cast<__int128>(net.end[0]) - net.start[0];
    const __int128 dy = static_cast<__int128>(net.end[1]) - net.start[1];
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

// The own metal of the endpoint's net on the endpoint's rule that holds the endpoint (edges count).
Pads endpoint_pads(const ElectricalNet& net, bool start) {
    const int64_t rule = start ? net.start_rule : net.end_rule;
    const Vector2i& point = start ? net.start : net.end;
    Pads pads;
    for (const auto& [r, polygon] : net.own_metal)
        if (r == rule && point_in_polygon(point, polygon.vertices)) pads.emplace_back(r, polygon);
    return pads;
}

// An endpoint without pads touches nothing, so it stays in a set of its own.
bool pads_touch(const Pads& a, const Pads& b) {
    for (const auto& [ra, pa] : a)
        for (const auto& [rb, pb] : b)
            if (ra == rb && polygons_intersect(pa, pb)) return true;
    return false;
}

// Endpoint 2 * i is the start of net i and 2 * i + 1 its end. Without `join_connected` each
// endpoint remains its own root and the pad lists stay empty.
void join_endpoints(Run& run) {
    const size_t endpoints = 2 * run.nets.size();
    run.endpoint_root.resize(endpoints);
    for (size_t e = 0; e < endpoints; ++e) run.endpoint_root[e] = e;
    run.joined_pads.assign(endpoints, {});
    if (!run.join_connected) return;
    std::vector<Pads> pads(endpoints);
    for (size_t i = 0; i < run.nets.size(); ++i) {
        pads[2 * i] = endpoint_pads(run.nets[i], true);
        pads[2 * i + 1] = endpoint_pads(run.nets[i], false);
    }
    for (const std::vector<uint64_t>& members : run.groups) {
        std::vector<uint64_t> ends;
        for (uint64_t net : members) ends.insert(ends.end(), {2 * net, 2 * net + 1});
        std::sort(ends.begin(), ends.end());
        for (size_t i = 0; i < ends.size(); ++i)
            for (size_t j = i + 1; j < ends.size(); ++j) {
                const uint64_t a = find_root(run.endpoint_root, ends[i]);
                const uint64_t b = find_root(run.endpoint_root, ends[j]);
                // Comparing roots first spares the polygon test for pairs already joined through
                // other endpoints.
                if (a != b && pads_touch(pads[ends[i]], pads[ends[j]])) join_roots(run.endpoint_root, a, b);
            }
    }
    // The pads of a set gather at its root; the entries of the other members stay empty.
    for (size_t e = 0; e < endpoints; ++e) {
        const uint64_t root = find_root(run.endpoint_root, e);
        Pads& target = run.joined_pads[root];
        target.insert(target.end(), pads[e].begin(), pads[e].end());
    }
    // After this pass every entry names its root directly, so readers need no further walk.
    for (size_t e = 0; e < endpoints; ++e) run.endpoint_root[e] = find_root(run.endpoint_root, e);
}

}  // namespace

void prepare_run(Run& run) {
    const size_t n = run.nets.size();
    ElectricalRouter& router = run.router;
    run.order.resize(n);
    for (size_t i = 0; i < n; ++i) run.order[i] = i;
    // Longest nets come first, and equal lengths keep net order: lengths 5, 9, 5 give the order 1,
    // 0, 2.
    std::stable_sort(run.order.begin(), run.order.end(), [&](uint64_t a, uint64_t b) {
        return manhattan_length(run.nets[a]) > manhattan_length(run.nets[b]);
    });

    router.group_of_net = group_nets_by_metal(run.nets);
    // Groups are listed by their first net in `run.order`. With order 2, 0, 1 and group ids {0, 0,
    // 2}, the list becomes {2}, {0, 1}. Ids index this vector, so they must lie in [0, n).
    std::vector<int64_t> slot(n, -1);  // position of each group id in the group list
    for (uint64_t net : run.order) {
        const auto id = static_cast<size_t>(router.group_of_net[net]);
        if (slot[id] < 0) {
            slot[id] = static_cast<int64_t>(run.groups.size());
            run.groups.emplace_back();
        }
        run.groups[static_cast<size_t>(slot[id])].push_back(net);
    }

    router.index_own_metal(run.nets);
    std::vector<int64_t> xs, ys;
    xs.reserve(2 * n);
    ys.reserve(2 * n);
    // Both lists must grow in step, because build_tracks pairs xs[k] with ys[k] as one endpoint.
    for (const ElectricalNet& net : run.nets) {
        xs.insert(xs.end(), {net.start[0], net.end[0]});
        ys.insert(ys.end(), {net.start[1], net.end[1]});
    }
    router.build_tracks(xs, ys, run.errors);
    router.reserve_own_metal(run.nets);

    // Read only after build_tracks, which replaces the tracks and leaves none when it gives up;
    // the per-track lists below take this size.
    const size_t track_count = router.tracks.size();
    if (router.diagonal) {
        run.track_footprints.reserve(track_count);
        for (const ElectricalTrack& track : router.tracks)
            run.track_footprints.push_back(track.footprint(router.mesh.rules[track.rule].width / 2));
    }

    // Needs `run.groups`, as only endpoints within one group are compared.
    join_endpoints(run);

    router.present_use.assign(track_count, 0);
    router.neighbour_present_use.assign(track_count, 0);
    router.use_history.assign(track_count, 0);
    router.neighbour_history.assign(track_count, 0);
    router.blocking.assign(track_count, {});
    router.current_group = -1;
    run.routes.assign(n, ElectricalRoute{});
    run.tracks_used.assign(n, {});
    run.joined_nets.assign(n, {});
    run.failed.assign(n, false);
    run.failure_text.assign(n, {});
    run.track_owner.assign(track_count, -1);
}

}  // namespace tessel::electrical_run

namespace tessel {

// `routes` is emptied first and filled only at the end of finish_run, so every early return leaves
// it empty.
void route_electrical_nets(std::vector<ElectricalRoute>& routes, ElectricalRouter& router,
                           const std::vector<ElectricalNet>& nets, int64_t iterations, bool allow_partial,
                           bool join_connected, ErrorHandler& errors) {
    using namespace electrical_run;
    routes.clear();
    if (nets.empty()) return;
    if (iterations < 1) {
        if (!errors.has_error()) errors.error("Electrical routing needs at least one iteration.");
        return;
    }
    router.passes_run = 0;
    Run run(router, nets, iterations, allow_partial, join_connected, errors);
    prepare_run(run);
    bool conflicts_left = false;
    for (int64_t pass = 0; pass < iterations; ++pass) {
        router.passes_run = pass + 1;
        if (!route_pass(run, pass)) return;
        const PassVerdict verdict = evaluate_pass(run, pass);
        if (verdict == PassVerdict::failed) return;
        if (verdict == PassVerdict::clean) break;
        // Only this verdict makes finish_run leave nets out; after a clean pass it goes straight
        // to smoothing.
        if (verdict == PassVerdict::conflicts_left) {
            conflicts_left = true;
            break;
        }
    }
    finish_run(run, conflicts_left, routes);
}

}  // namespace tessel
