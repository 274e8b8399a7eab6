// Timing and text of the batch routing status line.
#include "routing/routing_progress_line.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace tessel {

namespace {

// Values of 9 or less, negative ones included, count as one digit.
int32_t decimal_digits(int32_t value) {
    // One digit is added for each division until 9 or less is left: 1234 goes to 123, 12, 1 and
    // gives 4.
    int32_t digits = 1;
    for (int64_t rest = value; rest > 9; rest /= 10) ++digits;
    return digits;
}

}  // namespace

std::optional<std::string> RoutingProgressLine::report(const BatchRouterProgress& progress, Clock::time_point now) {
    // Before the deadline only a finished report gets through, and only to close a line already
    // begun.
    if (now < next_deadline_) {
        if (!(progress.finished && printed_)) return std::nullopt;
    } else if (!progress.finished) {
        // Counted from this report rather than from the old deadline, so a long silence is not
        // followed by a burst of lines.
        next_deadline_ = now + interval_;
    }
    spinner_index_ = (spinner_index_ + 1) % 4;
    int32_t total = std::max(progress.total, 0);
    // Clamped to 0..total, so 7 routed of 5 shows 5/5.
    int32_t shown = std::min(std::max(progress.routed, 0), total);
    int32_t remaining = std::max(progress.remaining, 0);
    count_width_ = std::max(count_width_, decimal_digits(total));
    round_width_ = std::max(round_width_, decimal_digits(progress.round));
    printed_ = true;

    static constexpr char spinner[4] = {'-', '\\', '|', '/'};
    std::ostringstream line;
    line << "\rRouting: round " << std::setw(round_width_) << progress.round << ", " << std::setw(count_width_)
         << shown << "/" << std::setw(count_width_) << total << " nets (" << std::setw(count_width_) << remaining
         << " remaining) ";
    // The blank overwrites the last spinner character before the line is ended.
    if (progress.finished)
        line << " \n";
    else
        line << spinner[spinner_index_];
    return line.str();
}

}  // namespace tessel
