// The outcome of one batch routing run: one result per net with the run's totals and phase times.
#pragma once

#include <cstdint>
#include <vector>

#include "routing/router_result.hpp"

namespace tessel {

// Durations are microseconds of the steady clock, truncated; a phase that did not run stays 0.
struct BatchRouterResult {
    std::vector<OpticalRouterResult> routes;  // one per net, ascending net_key
    int32_t total_nets = 0;
    int32_t successful_nets = 0;
    int32_t failed_nets = 0;
    int32_t total_crossings = 0;  // over the successful routes
    double total_cost = 0.0;      // over the successful routes
    double worst_net_cost = 0.0;  // largest cost of a successful route; 0 without one
    int64_t route_all_time_us = 0;
    int64_t prepare_time_us = 0;        // port congestion avoidance
    int64_t initial_route_time_us = 0;  // the initial pass
    int64_t reroute_time_us = 0;        // every rip-up round, from its start to the end of its pass
    int64_t cleanup_time_us = 0;        // releasing the reservations, restoring the history weight
};

}  // namespace tessel
