// What one batch routing run returns: one result per net and the run's totals and phase times.
#pragma once

#include <cstdint>
#include <vector>

#include "routing/router_result.hpp"

namespace tessel {

// Durations are steady-clock microseconds, truncated; a phase that did not run stays 0. Costs and
// crossings count successful results only.
struct BatchRouterResult {
    std::vector<OpticalRouterResult> routes;  // one per net, ascending net_key
    int32_t total_nets = 0;
    int32_t successful_nets = 0;
    int32_t failed_nets = 0;
    int32_t total_crossings = 0;
    double total_cost = 0.0;
    double worst_net_cost = 0.0;  // largest total_cost of a successful result; 0 without one
    int64_t route_all_time_us = 0;
    int64_t prepare_time_us = 0;        // port congestion avoidance
    int64_t initial_route_time_us = 0;  // the first pass
    int64_t reroute_time_us = 0;        // every rip-up round together
    int64_t cleanup_time_us = 0;        // releasing reservations, restoring the history weight
};

}  // namespace tessel
