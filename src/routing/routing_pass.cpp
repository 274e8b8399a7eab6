// One routing pass of the batch router: the listed nets searched one after the other on the shared
// grid, each route committed before the next search, with the crossing-free retry, crossing
// resolution and progress reports.
#include <algorithm>
#include <unordered_set>

#include "routing/batch_router.hpp"
#include "routing/optical_router.hpp"

namespace tessel {

namespace {

// The route search for a net between its route ports, its resolved ports checked at both ends.
OpticalRouterResult search_net(OpticalRouter& router, const BatchRouterNet& net, const SBendFactory& factory,
                               int64_t crossing_limit, bool strict, const SearchProgress& search_progress) {
    // An empty callback is passed as a null pointer, so the router is never handed a function it
    // cannot call.
    return router.find_route(net.route_ports[0], net.route_ports[1], net.ports[0], net.ports[1], factory,
                             crossing_limit, strict, search_progress ? &search_progress : nullptr);
}

// The search is given ports but no net key, so the key is filled in afterwards. A result has to be
// named before mark_result, which passes net_key on to the grid.
void name_result(OpticalRouterResult& result, const BatchRouterNet& net) {
    result.net_key = net.key;
    result.source_port = net.ports[0];
    result.target_port = net.ports[1];
}

}  // namespace

void BatchRouter::report_progress(int32_t round, int32_t routed, int32_t total, bool finished) const {
    if (!progress) return;
    // Subtracted in 64 bits and floored at zero below, so 5 routed of a total of 3 reports 0
    // remaining.
    const int64_t remaining = int64_t(total) - routed;
    progress(BatchRouterProgress{round, routed, total, int32_t(std::max<int64_t>(remaining, 0)), finished});
}

// Removal must be given the same result that was added, because what is unmarked follows from its
// states and net key.
void BatchRouter::mark_result(const OpticalRouterResult& result, bool add) {
    router->mark_route(router->grid, result.states, add, result.net_key);
    router->mark_port_extensions(result, add, s_bend_factory);
}

// After a net is handled, committed[p] tells whether results[p] is marked on the grid. A failed
// net also gets has_result 1, with the failure kept in results[p] and committed[p] at 0.
void BatchRouter::route_keys(const std::vector<uint64_t>& keys, std::vector<OpticalRouterResult>& results,
                             std::vector<uint8_t>& has_result, std::vector<uint8_t>& committed,
                             std::vector<uint8_t>& access_reserved, std::vector<uint8_t>& displaced,
                             bool more_rounds, int32_t round) {
    const int32_t total = int32_t(std::min<std::size_t>(keys.size(), INT32_MAX));
    int32_t routed = 0;
    for (uint64_t key : keys) {
        // A stopped run is discarded by its caller; the nets left have no result.
        if (router->stop_requested()) return;
        const auto found = net_index.find(key);
        const uint64_t p = found == net_index.end() ? 0 : found->second;
        // A position past any run vector is as unknown as a missing key.
        if (found == net_index.end() || p >= nets.size() || p >= results.size() || p >= has_result.size() ||
            p >= committed.size() || p >= access_reserved.size() || p >= displaced.size()) {
            // An unknown key still counts as handled, so the counter reaches the total in a pass
            // that is not stopped.
            report_progress(round, ++routed, total, false);
            continue;
        }
        // A key listed twice would otherwise enter a second route while the first stays.
        if (committed[p] != 0) {
            // results[p] must still hold the old route here, since it is what gets unmarked; it is
            // overwritten only at the end of the loop body.
            mark_result(results[p], false);
            committed[p] = 0;
        }
        // Stays empty unless the crossing-free retry in route_net ran and failed; its failure
        // message serves as that flag below.
        OpticalRouterResult crossing_free;
        SearchProgress search_progress;
        if (progress)
            search_progress = [this, round, &routed, total](int) { report_progress(round, routed, total, false); };
        OpticalRouterResult main =
            route_net(nets[p], access_reserved[p], more_rounds, &crossing_free, search_progress);
        if (!main.success) committed[p] = 0;
        if (main.success) {
            // On true, resolve_crossing has already marked and stored both nets, so the commit
            // below is skipped; otherwise this net would be marked a second time.
            if (!crossing_free.failure_message.empty() && main.num_crossings >= 1 &&
                resolve_crossing(p, main, crossing_free, results, has_result, committed, access_reserved, displaced,
                                 search_progress)) {
                report_progress(round, ++routed, total, false);
                continue;
            }
            mark_result(main, true);
            committed[p] = 1;
        }
        has_result[p] = 1;
        results[p] = std::move(main);
        report_progress(round, ++routed, total, false);
    }
}

// Finds a route but does not mark it; committing is left to the caller. The net's own access
// reservation is lifted for the searches and comes back only on failure, so a successful net
// returns with access_reserved released.
OpticalRouterResult BatchRouter::route_net(const BatchRouterNet& net, uint8_t& access_reserved, bool more_rounds,
                                           OpticalRouterResult* crossing_free, const SearchProgress& search_progress) {
    OpticalRouterResult result;
    result.net_key = net.key;
    if (crossing_free) *crossing_free = OpticalRouterResult();
    if (!net.message.empty()) {
        result.failure_message = net.message;
        result.source_port = net.ports[0];
        result.target_port = net.ports[1];
        return result;
    }
    const bool was_reserved = access_reserved != 0;
    if (was_reserved) release_net_access(*router, net, access_reserved);

    result = search_net(*router, net, s_bend_factory, crossing_limit, true, search_progress);
    // With a limit of 0 the first search was already crossing-free, so a retry would only repeat
    // it.
    if (result.success && result.num_crossings > 0 && crossing_limit != 0) {
        OpticalRouterResult retry = search_net(*router, net, s_bend_factory, 0, true, search_progress);
        if (!retry.success) {
            if (crossing_free) {
                name_result(retry, net);
                *crossing_free = std::move(retry);
            }
        } else if (result.total_cost >= retry.total_cost) {
            // A tie goes to the crossing-free route: at cost 50 against 50 the retry wins, at 51
            // the route with crossings stays.
            result = std::move(retry);
        }
    }
    name_result(result, net);

    if (more_rounds && !result.success) {
        // Other routes become passable, so the search can name every net in the way.
        OpticalRouterResult diagnosis = search_net(*router, net, s_bend_factory, crossing_limit, false, search_progress);
        // Only the net lists of the diagnosis are kept. Its route may run through other nets, so
        // it must not be returned as a result.
        result.violating_nets = std::move(diagnosis.violating_nets);
        if (result.blocking_nets.empty()) result.blocking_nets = std::move(diagnosis.blocking_nets);
    }
    if (was_reserved && !result.success && access_reserved == 0 && net.message.empty())
        reserve_net_access(*router, net, access_reserved);
    return result;
}

// Tries to remove a crossing by rerouting one crossed net at a time. The first exchange that costs
// no more in total is kept and true returned; each rejected attempt is undone before the next
// candidate, so on false the caller can still commit the crossing route.
bool BatchRouter::resolve_crossing(uint64_t position, const OpticalRouterResult& crossing,
                                   const OpticalRouterResult& crossing_free, std::vector<OpticalRouterResult>& results,
                                   std::vector<uint8_t>& has_result, std::vector<uint8_t>& committed,
                                   std::vector<uint8_t>& access_reserved, std::vector<uint8_t>& displaced,
                                   const SearchProgress& search_progress) {
    const std::unordered_set<uint64_t> in_the_way(crossing_free.blocking_nets.begin(),
                                                  crossing_free.blocking_nets.end());
    std::vector<uint64_t> candidates;
    std::unordered_set<uint64_t> seen;
    for (const PathEvent& event : crossing.events) {
        if (event.kind != PathEventKind::crossing || event.crossed_net == -1) continue;
        const uint64_t key = uint64_t(event.crossed_net);
        // A candidate must be both crossed by the route and named as blocking the crossing-free
        // one; the insert drops a net crossed twice.
        if (!in_the_way.contains(key) || !seen.insert(key).second) continue;
        const auto found = net_index.find(key);
        if (found == net_index.end() || found->second >= committed.size() || found->second >= displaced.size())
            continue;
        // A net already displaced is not moved again, which keeps nets from pushing each other
        // back and forth.
        if (committed[found->second] == 1 && displaced[found->second] == 0) candidates.push_back(key);
    }
    if (candidates.empty()) return false;

    const BatchRouterNet& net = nets[position];
    for (uint64_t key : candidates) {
        const auto found = net_index.find(key);
        if (found == net_index.end()) continue;
        const uint64_t q = found->second;
        if (q == position || q >= results.size() || q >= nets.size() || q >= access_reserved.size() ||
            has_result[q] == 0 || !results[q].success || committed[q] == 0)
            continue;
        const BatchRouterNet& other = nets[q];
        const OpticalRouterResult saved = results[q];
        const bool was = access_reserved[q] != 0;
        // Puts net q back exactly as it was: route committed, access as before.
        const auto restore = [&] {
            // Undoes the trial in reverse order: the reservation made after unmarking goes first,
            // then the route returns.
            if (access_reserved[q] != 0) release_net_access(*router, other, access_reserved[q]);
            mark_result(saved, true);
            committed[q] = 1;
            if (was && access_reserved[q] == 0 && other.message.empty())
                reserve_net_access(*router, other, access_reserved[q]);
        };

        mark_result(saved, false);
        committed[q] = 0;
        // Net q has lost its route, so its access is reserved while the other net searches;
        // route_net lifts that again for q's own search.
        if (access_reserved[q] == 0 && other.message.empty()) reserve_net_access(*router, other, access_reserved[q]);

        OpticalRouterResult direct = search_net(*router, net, s_bend_factory, 0, true, search_progress);
        name_result(direct, net);
        if (!direct.success) {
            restore();
            continue;
        }
        // The direct route goes on the grid first, so net q has to find its way with it in place.
        mark_result(direct, true);
        committed[position] = 1;
        OpticalRouterResult moved = route_net(other, access_reserved[q], false, nullptr, search_progress);
        // Both nets are weighed together: with crossing 120 and saved 80, direct 110 plus moved 90
        // is accepted at 200, while 201 is refused.
        if (moved.success && direct.total_cost + moved.total_cost <= crossing.total_cost + saved.total_cost) {
            mark_result(moved, true);
            committed[q] = 1;
            router->add_route_history(saved, 1);
            displaced[q] = 1;
            has_result[q] = 1;
            results[q] = std::move(moved);
            has_result[position] = 1;
            results[position] = std::move(direct);
            return true;
        }
        // The direct route comes off before the saved one returns, so the two are never marked
        // together.
        mark_result(direct, false);
        committed[position] = 0;
        restore();
    }
    return false;
}

}  // namespace tessel
