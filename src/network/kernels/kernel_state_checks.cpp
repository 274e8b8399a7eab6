// The checks that a pair of state arrays fits the library kernel bound to it, reading only the
// structure the kernel indexes through.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "network/kernels/kernel_state_check.hpp"
#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"
#include "network/kernels/native_kernels.hpp"
#include "network/time_domain_model.hpp"

namespace tessel {

namespace {

// Counts and sizes are bounded far below int64 so that the sums and products below cannot
// overflow: no state array of a real stepper comes near 2^40 values.
constexpr int64_t count_limit = int64_t{1} << 40;
// Iteration counts cost time per sample instead of memory; a larger one is a mistake that would
// stall the stepping loop.
constexpr int64_t iteration_limit = int64_t{1} << 20;

// Seventeen significant digits tell any two doubles apart, so a value just outside its range is
// not printed as the limit itself. The longest result, such as -1.7976931348623157e+308, has 24
// characters and fits the buffer.
std::string number(double x) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
}

}  // namespace

KernelStateCheck::KernelStateCheck(const NativeKernel& kernel, const NativeKernelArrays& arrays,
                                   std::vector<double>& shape, ErrorHandler& errors)
    : kernel_(kernel), arrays_(arrays), shape_(shape), errors_(errors) {
    // `read` takes the length of the copy as the number of slots already read, so values left from
    // an earlier check would be returned as this state's.
    shape_.clear();
}

// The slot must already have passed `state_holds(slot + 1)`; nothing here tests it again.
double KernelStateCheck::read(int64_t slot) {
    // Slots are read mostly in order; the copy grows to the slot, once.
    const auto end = static_cast<std::size_t>(slot) + 1;
    // Skipped slots are copied too, which keeps every index in the copy equal to its index in the
    // state. With 3 slots copied, reading slot 7 appends slots 3 to 7; a later read of slot 5 then
    // comes from the copy.
    if (end > shape_.size()) shape_.insert(shape_.end(), arrays_.state + shape_.size(), arrays_.state + end);
    return shape_[static_cast<std::size_t>(slot)];
}

// After a first failure this returns false whatever the size, so the checks chained behind it stop
// without a second report. A size of 0 asks for nothing and passes.
bool KernelStateCheck::state_holds(int64_t size) {
    if (failed_ || size <= arrays_.state_size) return !failed_;
    return fail("state array too short: " + std::to_string(arrays_.state_size) + " values given, at least " +
                std::to_string(size) + " needed.");
}

bool KernelStateCheck::cstate_holds(int64_t size) {
    if (failed_ || size <= arrays_.cstate_size) return !failed_;
    return fail("cstate array too short: " + std::to_string(arrays_.cstate_size) + " values given, at least " +
                std::to_string(size) + " needed.");
}

bool KernelStateCheck::keys_hold(int64_t count) {
    if (failed_ || count <= arrays_.key_count) return !failed_;
    return fail(std::to_string(arrays_.key_count) + " keys given, at least " + std::to_string(count) + " needed.");
}

// `value` is 0 after every failure, so a caller never sees a number outside [low, high] unless 0
// itself lies outside.
bool KernelStateCheck::count(int64_t slot, int64_t low, int64_t high, int64_t& value) {
    value = 0;
    if (!state_holds(slot + 1)) return false;
    const double x = read(slot);
    // Written as a negated comparison so that NaN fails as well. The magnitude is tested first
    // because `nint` is only meaningful for values that fit int64, whose limit is about 9.22e18.
    if (!(std::fabs(x) < 9.0e18) || kernels::nint(x) < low || kernels::nint(x) > high) {
        return fail("state slot " + std::to_string(slot) + " holds " + number(x) + ", not a count from " +
                    std::to_string(low) + " to " + std::to_string(high) + ".");
    }
    value = kernels::nint(x);
    return true;
}

bool KernelStateCheck::position(int64_t slot, int64_t length) {
    if (!state_holds(slot + 1)) return false;
    const double x = read(slot);
    // For length 5, position 4 passes while 4.5 and 5 fail: 4.5 could round to 5, one past the
    // ring. NaN fails the first comparison.
    if (x >= 0 && x < static_cast<double>(length) && x == std::floor(x)) return true;
    return fail("state slot " + std::to_string(slot) + " holds " + number(x) + ", not a whole position below " +
                std::to_string(length) + ".");
}

bool KernelStateCheck::truncated_position(int64_t slot) {
    if (!state_holds(slot + 1)) return false;
    const double x = read(slot);
    // There is no upper bound, since fmod brings a large position back into the ring. Infinity has
    // to be refused because its fmod is NaN; NaN already fails the comparison.
    if (x >= 0 && std::isfinite(x)) return true;
    return fail("state slot " + std::to_string(slot) + " holds " + number(x) + ", not a position.");
}

bool KernelStateCheck::positive(int64_t slot) {
    if (!state_holds(slot + 1)) return false;
    const double x = read(slot);
    if (x > 0 && std::isfinite(x)) return true;
    return fail("state slot " + std::to_string(slot) + " holds " + number(x) + ", not a positive period.");
}

// A 0 from here can be a real value or a failure, and after an earlier failure it is 0 even for a
// slot that exists. Callers may branch on it, because the failure stays recorded and the next size
// check returns false.
double KernelStateCheck::at(int64_t slot) { return state_holds(slot + 1) ? read(slot) : 0; }

// Only the first fault reaches the error handler; later ones would often just follow from it. The
// result is always false, so a check can return the call directly.
bool KernelStateCheck::fail(const std::string& text) {
    if (!failed_) errors_.error("Native kernel \"" + std::string(kernel_.name) + "\": " + text);
    failed_ = true;
    return false;
}

namespace {

// The latency line of a modulator: length slot, position slot, L pairs of cstate.
bool check_latency(KernelStateCheck& check, int64_t length_slot, int64_t position_slot) {
    // A length of 0 means no line: the position slot is then not looked at, as no position lies
    // below 0, and no cstate is needed. A length of 3 needs 6 cstate values.
    int64_t length = 0;
    if (!check.count(length_slot, 0, count_limit, length)) return false;
    if (length > 0 && !check.position(position_slot, length)) return false;
    return check.cstate_holds(2 * length);
}

// The four table blocks from `offset`; each holds n >= 1 and 3n + 2 values, its flags read as the
// kernel reads them.
bool check_tables(KernelStateCheck& check, int64_t offset) {
    // The blocks lie end to end, so each offset depends on the count before it. A block at offset
    // 10 with n = 4 takes slots 10 to 23, and the next begins at 24.
    for (int table = 0; table < 4; ++table) {
        int64_t n = 0;
        // The offset moves on only after the whole block was found inside the state, which keeps
        // the sums bounded by the array's size.
        if (!check.count(offset, 1, count_limit, n) || !check.state_holds(offset + 3 * n + 2)) return false;
        // The value is not judged; the read is there to bring the flag into the copied shape,
        // which otherwise might end at the count.
        check.at(offset + 1);
        offset += 3 * n + 2;
    }
    return true;
}

}  // namespace

namespace kernel_checks {

// A fixed layout needs only size checks. No slot is read, so the copied shape stays empty.
bool differential(KernelStateCheck& check, const NativeKernelArrays&) {
    return check.keys_hold(2) && check.state_holds(kernels::differential::size);
}

// An enabled reset takes a third key. Any nonzero flag counts as enabled.
bool integral(KernelStateCheck& check, const NativeKernelArrays&) {
    return check.state_holds(kernels::integral::size) &&
           check.keys_hold(check.at(kernels::integral::reset_enabled) != 0 ? 3 : 2);
}

bool expression(KernelStateCheck& check, const NativeKernelArrays& arrays) {
    // Must come first, since the counts below are read through this pointer.
    if (arrays.expression == nullptr) return check.fail("no expression to evaluate.");
    const auto parameters = static_cast<int64_t>(arrays.expression->parameter_count);
    const auto entries = static_cast<int64_t>(arrays.expression->entries.size());
    // The parameters fill the state, and the keys must cover the larger of the parameters and the
    // remaining entries: 2 parameters among 7 entries need 2 state values and 5 keys.
    return check.state_holds(parameters) && check.keys_hold(std::max(parameters, entries - parameters));
}

bool cw_laser(KernelStateCheck& check, const NativeKernelArrays&) {
    return check.keys_hold(1) && check.state_holds(kernels::cw_laser::size) && check.cstate_holds(2);
}

bool optical_noise(KernelStateCheck& check, const NativeKernelArrays&) {
    return check.keys_hold(1) && check.state_holds(kernels::optical_noise::size) && check.cstate_holds(2);
}

bool optical_amplifier(KernelStateCheck& check, const NativeKernelArrays&) {
    return check.keys_hold(2) && check.state_holds(kernels::optical_amplifier::size) && check.cstate_holds(1);
}

bool electrical_amplifier(KernelStateCheck& check, const NativeKernelArrays&) {
    return check.keys_hold(2) && check.state_holds(kernels::electrical_amplifier::size);
}

bool phase_mod(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::phase_mod::Slot;
    return check.keys_hold(3) && check.state_holds(size) && check_latency(check, latency_length, latency_position);
}

bool amplitude_mod(KernelStateCheck& check, const NativeKernelArrays&) {
    return check.keys_hold(3) && check.state_holds(kernels::amplitude_mod::size);
}

bool mzm(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::mzm::Slot;
    return check.state_holds(size) && check.keys_hold(check.at(dual_drive) != 0 ? 4 : 3);
}

bool terminated_mod(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::terminated_mod::Slot;
    int64_t n = 0;
    // The fixed slots are checked before the count, and the count before the size it decides. From
    // `response_taps` on, n taps need 2n - 1 values, so n = 4 needs 7.
    return check.keys_hold(3) && check.state_holds(response_taps) && check.count(response_length, 1, count_limit, n) &&
           check.state_holds(response_taps + 2 * n - 1) && check_latency(check, latency_length, latency_position);
}

bool photodiode(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::photodiode::Slot;
    int64_t m = 0;
    // A count of zero or below is accepted and needs nothing beyond the fixed slots; m = 3 needs 5
    // more values.
    return check.keys_hold(2) && check.state_holds(coloured_taps) && check.cstate_holds(1) &&
           check.count(coloured_tap_count, -count_limit, count_limit, m) &&
           check.state_holds(m > 0 ? coloured_taps + 2 * m - 1 : coloured_taps);
}

bool avalanche_photodiode(KernelStateCheck& check, const NativeKernelArrays&) {
    return check.keys_hold(2) && check.state_holds(kernels::avalanche_photodiode::size) && check.cstate_holds(1);
}

bool filter(KernelStateCheck& check, const NativeKernelArrays& arrays) {
    using enum kernels::filter::Slot;
    // The mode decides how everything from `mode_data` on is laid out: 0 is a table, 1 is
    // feed-forward and feedback coefficients, and any other value, negative ones included, is a
    // map onto a time-domain model.
    int64_t filter_mode = 0;
    if (!check.state_holds(mode_data) || !check.count(mode, -count_limit, count_limit, filter_mode)) return false;
    if (filter_mode == 0) {
        int64_t n = 0;
        return check.keys_hold(3) && check.count(table_length, 1, count_limit, n) &&
               check.state_holds(mode_data + 2 * n);
    }
    if (filter_mode == 1) {
        int64_t nb = 0;
        int64_t na = 0;
        // With nb = 3 and na = 2 the state must hold 2 * 3 - 1 + 2 * 2 = 9 values from `mode_data`
        // on. There may be no feedback, but at least one feed-forward value.
        return check.keys_hold(2) && check.count(feed_forward_count, 1, count_limit, nb) &&
               check.count(feedback_count, 0, count_limit, na) && check.state_holds(mode_data + 2 * nb - 1 + 2 * na);
    }
    int64_t n = 0;
    if (!check.count(map_length, 0, count_limit, n) || !check.state_holds(mode_data + 2 * n) ||
        !check.cstate_holds(2 * n) || !check.keys_hold(n)) {
        return false;
    }
    // The map is as long as the model's key list, so the two must agree exactly; a longer or
    // shorter map would pair entries with the wrong keys.
    if (arrays.model == nullptr) return check.fail("no time-domain model to filter with.");
    if (static_cast<int64_t>(arrays.model->keys.size()) != n) {
        return check.fail("the map has " + std::to_string(n) + " entries for a model with " +
                          std::to_string(arrays.model->keys.size()) + " keys.");
    }
    int64_t index = 0;
    // The map is two runs of n entries: the first indexes the caller's keys, the second the n map
    // entries themselves. `index` is only a place for `count` to write; the range test and the
    // copy into the shape are what matter. Repeated indices pass.
    for (int64_t j = 0; j < n; ++j) {
        if (!check.count(mode_data + j, 0, arrays.key_count - 1, index)) return false;
        if (!check.count(mode_data + n + j, 0, n - 1, index)) return false;
    }
    return true;
}

bool analytic_waveguide(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::analytic_waveguide::Slot;
    int64_t sections = 0;
    int64_t modes = 0;
    int64_t taps = 0;
    if (!check.state_holds(section_data) || !check.count(section_count, 0, count_limit, sections) ||
        !check.count(mode_count, 0, count_limit, modes) || !check.count(tap_count, 0, count_limit, taps) ||
        !check.keys_hold(2 * modes) || !check.state_holds(section_data + 4 * sections)) {
        return false;
    }
    // Without taps there is no history ring, and its position slot is left unread.
    if (taps > 0 && !check.position(history_position, taps)) return false;
    // A negative slot marks a section without dispersion, so -1 stands for no such section at all.
    // Slots -1, 0 and 2 give a highest slot of 2 and thus room for three histories per mode, even
    // though slot 1 is unused.
    int64_t highest_slot = -1;
    for (int64_t j = 0; j < sections; ++j) {
        int64_t slot = 0;
        if (!check.count(section_data + j, -count_limit, count_limit, slot)) return false;
        highest_slot = std::max(highest_slot, slot);
    }
    if (highest_slot >= 0 && taps == 0) return check.fail("a section has a dispersion slot but there are no taps.");
    // Dividing the limit by the taps compares the full product without multiplying the taps in
    // first.
    if (highest_slot >= 0 && (highest_slot + 1) * modes > count_limit / std::max<int64_t>(taps, 1)) {
        return check.fail("the dispersion histories are too large.");
    }
    // With 5 sections, 8 taps, 2 modes and a highest slot of 2, the histories take 2 * 3 * 2 * 8 =
    // 96 values, and the cstate needs 10 + 8 + 96 = 114.
    const int64_t histories = highest_slot >= 0 ? 2 * (highest_slot + 1) * modes * taps : 0;
    return check.cstate_holds(2 * sections + taps + histories) && check_tables(check, section_data + 4 * sections);
}

bool polarization_mode_dispersion(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::polarization_mode_dispersion::Slot;
    int64_t n = 0;
    // The count is at least 1, so the ring has at least one valid position. No size check goes
    // ahead, because `count` and `position` each test their own slot.
    return check.keys_hold(4) && check.count(tap_count, 1, count_limit, n) && check.position(history_position, n) &&
           check.cstate_holds(8 * n);
}

bool ring(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::ring::Slot;
    int64_t length = 0;
    int64_t lifetimes = 0;
    if (!check.state_holds(lifetime_grid) || !check.count(cavity_length, 0, count_limit, length) ||
        !check.count(lifetime_count, 0, count_limit, lifetimes) || !check.state_holds(lifetime_grid + 2 * lifetimes) ||
        !check.cstate_holds(4 + 2 * length)) {
        return false;
    }
    // Both couplers keep a position in a ring of the same length. A length of 0 has no valid
    // position, so neither slot is tested then.
    if (length > 0 && (!check.position(coupler_1_position, length) || !check.position(coupler_2_position, length))) {
        return false;
    }
    const bool add_drop = check.at(add_drop_flag) != 0;
    const bool driven = check.at(drive_enabled) != 0;
    // The two flags add up independently: a driven ring with add and drop ports needs 5 keys, an
    // undriven one without them 2.
    return check.keys_hold((add_drop ? 4 : 2) + (driven ? 1 : 0));
}

bool semiconductor_amplifier(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::semiconductor_amplifier::Slot;
    int64_t n = 0;
    // Only the upper bound guards the stepping time; zero and negative counts are accepted here.
    return check.keys_hold(2) && check.state_holds(size) && check.cstate_holds(1) &&
           check.count(iteration_count, -count_limit, iteration_limit, n);
}

bool electro_absorption_mod(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::electro_absorption_mod::Slot;
    int64_t m = 0;
    return check.keys_hold(3) && check.state_holds(absorption_grid) && check.count(table_length, 1, count_limit, m) &&
           check.state_holds(absorption_grid + 2 * m) && check_latency(check, latency_length, latency_position);
}

bool optical_pulse(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::optical_pulse::Slot;
    int64_t n = 0;
    int64_t m = 0;
    // The fixed slots come first, then the counts, then the size they decide: n = 3 and m = 4 need
    // 3 + 8 = 11 values from `phase_sequence` on.
    return check.keys_hold(1) && check.state_holds(phase_sequence) && check.cstate_holds(2) &&
           check.positive(nominal_period) && check.count(phase_sequence_length, 1, count_limit, n) &&
           check.count(pulse_slot_count, 1, count_limit, m) && check.state_holds(phase_sequence + n + 2 * m) &&
           check.truncated_position(phase_position) && check.truncated_position(slot_position);
}

bool waveform(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::waveform::Slot;
    int64_t n = 0;
    int64_t m = 0;
    if (!check.keys_hold(1) || !check.state_holds(pattern) || !check.positive(nominal_period) ||
        !check.count(pattern_length, 0, count_limit, n) || !check.count(waveform_slot_count, 1, count_limit, m) ||
        !check.state_holds(pattern + n + 2 * m) || !check.truncated_position(slot_position)) {
        return false;
    }
    // An empty pattern leaves the register unread. Otherwise the register runs over twice the
    // pattern length, so for n = 7 it may hold 0 to 13.
    return n == 0 || check.position(pattern_register, 2 * n);
}

bool dm_laser(KernelStateCheck& check, const NativeKernelArrays&) {
    using enum kernels::dm_laser::Slot;
    int64_t n = 0;
    return check.keys_hold(2) && check.state_holds(size) && check.cstate_holds(1) &&
           check.count(substep_count, -count_limit, iteration_limit, n);
}

}  // namespace kernel_checks

bool check_native_kernel_state(const NativeKernel& kernel, const NativeKernelArrays& arrays, std::vector<double>& shape,
                               ErrorHandler& errors) {
    KernelStateCheck check(kernel, arrays, shape, errors);
    // Comes before any slot is read. A null state of size 0 is allowed, since every read is
    // preceded by a size check that it fails.
    if (arrays.key_count < 0 || arrays.state_size < 0 || arrays.cstate_size < 0 ||
        (arrays.state == nullptr && arrays.state_size > 0)) {
        return check.fail("invalid array sizes.");
    }
    // The second test catches a check that got 0 from `at` for a missing slot and still returned
    // true.
    return kernel.check(check, arrays) && !check.failed();
}

// For callers that need only the verdict; the copied shape is dropped on return.
bool check_native_kernel_state(const NativeKernel& kernel, const NativeKernelArrays& arrays, ErrorHandler& errors) {
    std::vector<double> shape;
    return check_native_kernel_state(kernel, arrays, shape, errors);
}

}  // namespace tessel
