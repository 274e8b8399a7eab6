// The batch routing run: preparation, the initial pass, rip-up-and-reroute rounds, and one result
// per net with the run's totals and phase times.
#include <algorithm>
#include <chrono>

#include "core/error_handler.hpp"
#include "routing/batch_router.hpp"
#include "routing/batch_router_result.hpp"
#include "routing/optical_router.hpp"

namespace tessel {

namespace {

using Clock = std::chrono::steady_clock;

int64_t microseconds_since(Clock::time_point start) {
    return duration_us(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

void sort_by_key(std::vector<OpticalRouterResult>& routes) {
    std::sort(routes.begin(), routes.end(),
              [](const OpticalRouterResult& a, const OpticalRouterResult& b) { return a.net_key < b.net_key; });
}

}  // namespace

BatchRouterResult BatchRouter::route_all() {
    const Clock::time_point t0 = Clock::now();
    // The totals saturate at INT32_MAX because they are reported in 32 bits; the route list itself
    // is still sized from nets.
    const int32_t n = int32_t(std::min<std::size_t>(nets.size(), INT32_MAX));
    BatchRouterResult out;
    out.total_nets = n;
    ErrorHandler errors;
    const Clock::time_point t1 = Clock::now();
    const bool prepared = avoid_port_congestion(errors);
    out.prepare_time_us = microseconds_since(t1);
    // A failed preparation returns before this method changes the history weight or reserves
    // anything, so there is nothing to restore. Each net still gets a result with the same error
    // text.
    if (!prepared) {
        out.routes.reserve(nets.size());
        for (const BatchRouterNet& net : nets) {
            OpticalRouterResult failed;
            failed.net_key = net.key;
            failed.failure_message = errors.message;
            out.routes.push_back(std::move(failed));
        }
        out.failed_nets = n;
        out.route_all_time_us = microseconds_since(t0);
        sort_by_key(out.routes);
        report_progress(0, n, n, true);
        return out;
    }

    // Corridors are cleared before reserve_all_access because both change obstacle counts:
    // clearing afterwards would also wipe counts the reservations had just added.
    clear_escape_corridors(*router, nets);
    const double saved_history_weight = router->history_weight;
    // A weight of 0 is replaced by reroute_history_cost for this run only; a nonzero weight stays
    // in force. The saved value goes back during cleanup.
    if (router->history_weight == 0.0) router->history_weight = reroute_history_cost;
    reset_access_regions(nets);
    std::vector<uint8_t> access_reserved(nets.size(), 0);
    reserve_all_access(*router, nets, access_reserved);

    std::vector<OpticalRouterResult> results(nets.size());
    std::vector<uint8_t> has_result(nets.size(), 0), committed(nets.size(), 0), displaced(nets.size(), 0);
    std::vector<uint64_t> key_order;
    key_order.reserve(nets.size());
    for (const BatchRouterNet& net : nets) key_order.push_back(net.key);

    Clock::time_point t = Clock::now();
    route_keys(key_order, results, has_result, committed, access_reserved, displaced, max_reroute_rounds > 0, 1);
    out.initial_route_time_us = microseconds_since(t);

    int32_t last_round = 1;
    // r counts finished rip-up rounds and the initial pass is number 1, so with max_reroute_rounds
    // = 2 the loop can run passes 2 and 3. A limit of 0 or a stopped router skips it.
    for (int32_t r = 0; max_reroute_rounds > 0 && !router->stopped;) {
        t = Clock::now();
        const RoundConflicts conflicts = collect_conflicts(key_order, results, has_result, committed);
        // A round needs both a failed net and a conflict edge to build groups from. Without them
        // the last pass that ran is r + 1, so 1 when r is still 0.
        if (conflicts.failed.empty() || conflicts.edges.empty()) {
            out.reroute_time_us += microseconds_since(t);
            last_round = r + 1;
            break;
        }
        const KeySet failed(conflicts.failed.begin(), conflicts.failed.end());
        const std::vector<ConflictGroup> groups = form_conflict_groups(key_order, conflicts.edges, failed);
        if (groups.empty()) {
            out.reroute_time_us += microseconds_since(t);
            last_round = r + 1;
            break;
        }
        std::vector<uint64_t> new_order, rip_up;
        rip_up_order(key_order, groups, new_order, rip_up);
        key_order = std::move(new_order);

        // Releasing comes first because it subtracts the boxes a net holds at that moment; if a
        // ripped-up net's boxes changed before that, cells other than the reserved ones would be
        // given back.
        release_access_of(*router, nets, rip_up, net_index, access_reserved);
        reset_access_regions(nets);
        stagger_target_access(*router, nets, net_index, groups);
        reserve_access_of(*router, nets, rip_up, net_index, access_reserved);
        for (uint64_t key : rip_up) {
            const auto found = net_index.find(key);
            // Clearing the committed flag below keeps a repeated key from being unmarked twice.
            if (found == net_index.end() || found->second >= committed.size() || committed[found->second] == 0)
                continue;
            mark_result(results[found->second], false);
            committed[found->second] = 0;
        }

        last_round = r + 2;
        r += 1;
        route_keys(rip_up, results, has_result, committed, access_reserved, displaced, r < max_reroute_rounds,
                   last_round);
        out.reroute_time_us += microseconds_since(t);
        if (r >= max_reroute_rounds) break;
    }

    out.routes.reserve(key_order.size());
    for (uint64_t key : key_order) {
        const auto found = net_index.find(key);
        OpticalRouterResult result;
        // A key without a stored result becomes a failure, so successes and failures together add
        // up to the number of keys.
        if (found != net_index.end() && found->second < has_result.size() && has_result[found->second] != 0) {
            result = std::move(results[found->second]);
        } else {
            result.net_key = key;
            result.failure_message = "Net was not routed.";
        }
        if (result.success) {
            out.successful_nets += 1;
            out.total_cost += result.total_cost;
            out.total_crossings += result.num_crossings;
            out.worst_net_cost = std::max(out.worst_net_cost, result.total_cost);
        } else {
            out.failed_nets += 1;
        }
        out.routes.push_back(std::move(result));
    }

    const Clock::time_point tc = Clock::now();
    // Works from the flags, so it gives back just the reservations still held, whichever way the
    // loop ended.
    release_all_access(*router, nets, access_reserved);
    router->history_weight = saved_history_weight;
    out.cleanup_time_us = microseconds_since(tc);
    // Read before the final sort and the last progress report, so neither counts towards the
    // total.
    out.route_all_time_us = microseconds_since(t0);
    sort_by_key(out.routes);
    report_progress(last_round, out.successful_nets + out.failed_nets, n, true);
    return out;
}

}  // namespace tessel
