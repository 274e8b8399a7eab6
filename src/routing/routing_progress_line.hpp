// The self-overwriting status line of a batch routing run: when to write it and what it says.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "routing/batch_router_progress.hpp"

namespace tessel {

// The first line comes no earlier than one second after construction, later ones at most every
// 500 ms; the finished report closes the line only when something was written before, so a run
// shorter than a second writes nothing. Number widths only grow, so the line does not jitter.
class RoutingProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    explicit RoutingProgressLine(Clock::time_point created) : next_deadline_(created + std::chrono::seconds(1)) {}

    // The text to write for a report received at `now` (it starts with a carriage return and has no
    // line break before it), or nothing when the report is to be skipped.
    std::optional<std::string> report(const BatchRouterProgress& progress, Clock::time_point now);

private:
    std::chrono::milliseconds interval_{500};
    Clock::time_point next_deadline_;
    int32_t count_width_ = 1;
    int32_t spinner_index_ = 0;
    int32_t round_width_ = 1;
    bool printed_ = false;
};

}  // namespace tessel
