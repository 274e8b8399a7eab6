// The record that batch routing hands to its progress callback; the Python progress line reads it.
#pragma once

#include <cstdint>

namespace tessel {

struct BatchRouterProgress {
    int32_t round = 0;      // routing pass, 1 for the initial pass; 0 when no pass could run
    int32_t routed = 0;     // nets handled so far in the pass
    int32_t total = 0;      // nets in the pass
    int32_t remaining = 0;  // total - routed, never negative
    bool finished = false;  // only in the last report of a whole batch
};

}  // namespace tessel
