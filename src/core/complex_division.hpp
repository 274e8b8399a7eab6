// Complex division by Smith's method, for the kernels whose quotients must stay in range where the
// textbook formula's |b|^2 would overflow or underflow.
#pragma once

#include <cmath>
#include <complex>

namespace tessel {

// a / b by Smith's method: the component of b of larger magnitude divides first, so no
// intermediate overflows where the quotient does not. b = 0 gives NaN parts.
inline std::complex<double> smith_divide(std::complex<double> a, std::complex<double> b) {
    const double ar = a.real(), ai = a.imag(), br = b.real(), bi = b.imag();
    if (std::fabs(br) >= std::fabs(bi)) {
        const double r = bi / br;
        const double den = br + bi * r;
        return {(ar + ai * r) / den, (ai - ar * r) / den};
    }
    const double r = br / bi;
    const double den = bi + br * r;
    return {(ar * r + ai) / den, (ai * r - ar) / den};
}

}  // namespace tessel
