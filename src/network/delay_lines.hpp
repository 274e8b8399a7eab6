// Ring-buffer delay lines that time-domain simulation keeps around the body of a stepper or of a
// circuit instance, one line per key (or port) with a positive delay.
#pragma once

#include <cassert>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel {

struct ErrorHandler;

// The delay lines of one direction (input or output) of one stepper or instance.
//
// Key k with delay d > 0 owns the d + 1 slots of `storage` from offsets[k] on; heads[k] (0 <= head
// <= d) is where the next value goes. The extra slot lets a sample read its oldest value before
// pushing the new one without a second buffer: read first, then push, and the value read at sample
// s is the one pushed at sample s - d (zero until d values were pushed since preparing or
// resetting). Keys with delay 0 own no slots; callers never read or push them.
//
// Limits: a line holds at most `max_delay_steps` samples (2^28, 4 GiB of storage) and the lines of
// one set together at most `max_delay_slots` slots (2^29, 8 GiB); `prepare` refuses anything larger
// instead of allocating it. Delays are counted in time steps, so these bounds lie far beyond any
// physical delay a circuit simulation asks for.
//
// Not thread-safe: a set belongs to one stepper or instance, stepped from one thread at a time.
struct DelayLineSet {
    static constexpr int64_t max_delay_steps = int64_t{1} << 28;
    static constexpr int64_t max_delay_slots = int64_t{1} << 29;

    std::vector<int64_t> delays;   // one per key, in samples; 0 = no line
    std::vector<int64_t> offsets;  // one per key: start of its ring in `storage`
    std::vector<int64_t> heads;    // one per key: next write position within its ring
    std::vector<std::complex<double>> storage;  // every ring end to end

    // Sizes offsets and heads to the key count of `delays`, computes the offsets, zeroes heads and
    // storage. A negative delay, a line longer than `max_delay_steps` or a set larger than
    // `max_delay_slots` is reported and leaves the set unchanged; false then.
    bool prepare(ErrorHandler& errors);
    // Every head to 0 and every stored sample to zero; delays and offsets stay.
    void reset();

    // The value pushed `delays[key]` pushes ago. Precondition: the set is prepared and
    // delays[key] > 0.
    std::complex<double> oldest(size_t key) const {
        assert(key < delays.size() && delays[key] > 0 && key < heads.size());
        const int64_t head = heads[key];
        return storage[static_cast<size_t>(offsets[key] + (head == delays[key] ? 0 : head + 1))];
    }
    // Precondition as for `oldest`.
    void push(size_t key, std::complex<double> value) {
        assert(key < delays.size() && delays[key] > 0 && key < heads.size());
        int64_t& head = heads[key];
        storage[static_cast<size_t>(offsets[key] + head)] = value;
        head = head == delays[key] ? 0 : head + 1;
    }
};

// The delay lines the stepping loop keeps for one time stepper across its runs, with the work
// vectors of the sample in flight. Owned by the stepper's Python object.
struct StepperDelayLines {
    DelayLineSet input_lines;
    DelayLineSet output_lines;
    std::vector<std::complex<double>> held_inputs;   // one per key: the current sample's work values
    std::vector<std::complex<double>> body_outputs;  // one per key: the body's outputs (native road)

    // Prepares both sets (their `delays` already hold one entry per key, the same count) and sizes
    // the work vectors to that count of zeros. False after reporting, as `DelayLineSet::prepare`.
    bool prepare(ErrorHandler& errors);
    // Resets both sets; the work vectors are rewritten every sample and stay as they are.
    void reset();
    // Whether any key has a positive input or output delay.
    bool has_delays() const;
};

}  // namespace tessel
