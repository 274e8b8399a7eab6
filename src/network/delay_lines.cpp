// Preparing and resetting the ring-buffer delay lines of time-domain simulation.
#include "network/delay_lines.hpp"

#include <algorithm>
#include <string>

#include "core/error_handler.hpp"

namespace tessel {

// Lays the rings of a set end to end in one buffer, and prepares, clears and queries the input and
// output sets of a stepper as a pair. The delays must be filled in before preparing, which derives
// the offsets, heads and storage that stepping then uses.
bool DelayLineSet::prepare(ErrorHandler& errors) {
    // Everything is computed before anything is assigned, so a refused set keeps its old rings.
    std::vector<int64_t> new_offsets(delays.size(), 0);
    int64_t total = 0;
    for (size_t key = 0; key < delays.size(); ++key) {
        const int64_t delay = delays[key];
        if (delay < 0) {
            errors.error("Delays cannot be negative.");
            return false;
        }
        if (delay > max_delay_steps) {
            errors.error("Delay of " + std::to_string(delay) + " time steps exceeds the limit of " +
                         std::to_string(max_delay_steps) + " time steps.");
            return false;
        }
        // A key without delay gets an offset too, but takes no room: delays 2, 0, 3 give offsets
        // 0, 3, 3 and a total of 7.
        new_offsets[key] = total;
        // Compared against the room left, so the running sum itself never overflows.
        if (delay > 0) {
            // Two lines of 2^28 steps are refused together, as each needs one extra slot.
            if (delay + 1 > max_delay_slots - total) {
                errors.error("Delay lines of more than " + std::to_string(max_delay_slots) +
                             " samples in total cannot be allocated.");
                return false;
            }
            total += delay + 1;
        }
    }
    // Allocated before the members change, so a failed allocation also leaves the old rings in
    // place.
    std::vector<std::complex<double>> new_storage(static_cast<size_t>(total));
    offsets = std::move(new_offsets);
    heads.assign(delays.size(), 0);
    storage = std::move(new_storage);
    return true;
}

// Clearing the samples as well as the heads makes reads return zero until new values have passed
// through.
void DelayLineSet::reset() {
    std::fill(heads.begin(), heads.end(), 0);
    std::fill(storage.begin(), storage.end(), std::complex<double>());
}

bool StepperDelayLines::prepare(ErrorHandler& errors) {
    assert(input_lines.delays.size() == output_lines.delays.size());
    if (!input_lines.prepare(errors) || !output_lines.prepare(errors)) return false;
    held_inputs.assign(input_lines.delays.size(), std::complex<double>());
    body_outputs.assign(input_lines.delays.size(), std::complex<double>());
    return true;
}

void StepperDelayLines::reset() {
    input_lines.reset();
    output_lines.reset();
}

// Looks only at the delays, so it can be asked before preparing.
bool StepperDelayLines::has_delays() const {
    const auto positive = [](int64_t delay) { return delay > 0; };
    return std::any_of(input_lines.delays.begin(), input_lines.delays.end(), positive) ||
           std::any_of(output_lines.delays.begin(), output_lines.delays.end(), positive);
}

}  // namespace tessel
