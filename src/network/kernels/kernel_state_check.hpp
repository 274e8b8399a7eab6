// The reader through which a kernel's state check reads the state, copying what it reads, and the
// checks of the kernels of the library, one a kernel, named in their table rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/kernels/native_kernels.hpp"

namespace tessel {

// Reads the slots a check reads as structure (counts, modes, flags, positions, map entries) once
// each into `shape`, which then holds the state up to the last slot read: the check reads the
// copy, not the arrays, so what it passes is what a prepared run indexes through, and it copies
// nothing of the values beyond. Every read slot lies inside the state (a read past it fails the
// check). Reports the first fault.
class KernelStateCheck {
public:
    KernelStateCheck(const NativeKernel& kernel, const NativeKernelArrays& arrays, std::vector<double>& shape,
                     ErrorHandler& errors);

    bool failed() const { return failed_; }

    // The state must hold index `size - 1`; the cstate likewise; the key count must cover `count`.
    bool state_holds(int64_t size);
    bool cstate_holds(int64_t size);
    bool keys_hold(int64_t count);
    // The slot value as nint, which must lie in [low, high]; the slot itself must exist.
    bool count(int64_t slot, int64_t low, int64_t high, int64_t& value);
    // A ring position the kernel advances with fmod: a whole number in [0, length), so that
    // rounding never reaches `length`.
    bool position(int64_t slot, int64_t length);
    // A position used truncated after fmod: finite and not negative keeps it inside the ring.
    bool truncated_position(int64_t slot);
    bool positive(int64_t slot);
    // A flag or mode slot read as it is (0 when the state does not hold it, which fails the check).
    double at(int64_t slot);
    bool fail(const std::string& text);

private:
    double read(int64_t slot);

    const NativeKernel& kernel_;
    const NativeKernelArrays& arrays_;
    std::vector<double>& shape_;
    ErrorHandler& errors_;
    bool failed_ = false;
};

// `check_native_kernel_state`, leaving in `shape` the copy of the state it read.
bool check_native_kernel_state(const NativeKernel& kernel, const NativeKernelArrays& arrays, std::vector<double>& shape,
                               ErrorHandler& errors);

// The state checks of the library's kernels, each named after its kernel.
namespace kernel_checks {
#define TESSEL_KERNEL_CHECK(name) bool name(KernelStateCheck& check, const NativeKernelArrays& arrays)
TESSEL_KERNEL_CHECK(differential);
TESSEL_KERNEL_CHECK(integral);
TESSEL_KERNEL_CHECK(expression);
TESSEL_KERNEL_CHECK(cw_laser);
TESSEL_KERNEL_CHECK(optical_noise);
TESSEL_KERNEL_CHECK(optical_amplifier);
TESSEL_KERNEL_CHECK(electrical_amplifier);
TESSEL_KERNEL_CHECK(phase_mod);
TESSEL_KERNEL_CHECK(amplitude_mod);
TESSEL_KERNEL_CHECK(mzm);
TESSEL_KERNEL_CHECK(terminated_mod);
TESSEL_KERNEL_CHECK(photodiode);
TESSEL_KERNEL_CHECK(avalanche_photodiode);
TESSEL_KERNEL_CHECK(filter);
TESSEL_KERNEL_CHECK(analytic_waveguide);
TESSEL_KERNEL_CHECK(polarization_mode_dispersion);
TESSEL_KERNEL_CHECK(ring);
TESSEL_KERNEL_CHECK(semiconductor_amplifier);
TESSEL_KERNEL_CHECK(electro_absorption_mod);
TESSEL_KERNEL_CHECK(optical_pulse);
TESSEL_KERNEL_CHECK(waveform);
TESSEL_KERNEL_CHECK(dm_laser);
#undef TESSEL_KERNEL_CHECK
}  // namespace kernel_checks

}  // namespace tessel
