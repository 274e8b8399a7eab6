// Small helpers the kernel files share: slot reading, the latency ring and the pattern generators.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>

#include "network/kernels/native_kernels.hpp"

namespace tessel::kernels {

using Complex = std::complex<double>;

// Count, index and mode slots: nearest integer, halves away from zero. Values no int64 holds
// become 0 rather than undefined behaviour; the state check keeps real counts far inside.
inline int64_t nint(double x) {
    const double r = std::round(x);
    return std::fabs(r) < 9.0e18 ? static_cast<int64_t>(r) : 0;
}
// Positions that the kernels advance with fmod are used truncated.
inline int64_t whole_part(double x) { return std::fabs(x) < 9.0e18 ? static_cast<int64_t>(x) : 0; }

// A ring position read from the state while a run may rewrite it: the truncated slot value when it
// lies in [0, length), else 0 (the state check keeps it there between runs; `length` > 0).
inline int64_t ring_position(double x, int64_t length) {
    const int64_t i = whole_part(x);
    return static_cast<uint64_t>(i) < static_cast<uint64_t>(length) ? i : 0;
}

inline Complex draw_pair(double* generator) {
    const double re = gaussian_draw(generator);
    const double im = gaussian_draw(generator);
    return {re, im};
}

// Steps a pattern generator (mode 0: every period; 7, 15, other: PRBS on the register slot) and
// says whether this period starts a pulse.
inline bool pattern_starts(int64_t mode, double& register_slot) {
    if (mode == 0) return true;
    const int64_t value = nint(register_slot);
    const uint64_t r = static_cast<uint64_t>(value);
    uint64_t bit;
    uint64_t next;
    if (mode == 7) {
        bit = ((r >> 6) ^ (r >> 5)) & 1;
        next = ((r << 1) | bit) & 0x7F;
    } else if (mode == 15) {
        bit = ((r >> 14) ^ (r >> 13)) & 1;
        next = ((r << 1) | bit) & 0x7FFF;
    } else {
        bit = ((r >> 30) ^ (r >> 27)) & 1;
        next = ((r << 1) | bit) & 0x7FFFFFFF;
    }
    register_slot = static_cast<double>(next);
    return bit == 1;
}

}  // namespace tessel::kernels
