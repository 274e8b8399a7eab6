// The progress record that batch routing hands to its caller's progress callback.
#pragma once

#include <cstdint>
#include <functional>

namespace tessel {

struct BatchRouterProgress {
    int32_t round = 0;      // routing pass, 1 for the initial one; 0 when port congestion avoidance failed
    int32_t routed = 0;     // nets handled so far in the pass
    int32_t total = 0;      // nets in the pass
    int32_t remaining = 0;  // total − routed, or 0 when that is negative
    bool finished = false;  // true only in the final report of a run
};

// Called synchronously on the routing thread; empty when the caller wants no progress display.
using BatchRouterProgressCallback = std::function<void(const BatchRouterProgress&)>;

}  // namespace tessel
