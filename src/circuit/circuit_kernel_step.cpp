// One sample of a circuit kernel: externals in, delay lines, the schedule of units and fused
// members, commits, externals and monitors out.
#include <cmath>

#include "circuit/circuit_kernel.hpp"

namespace tessel {

KernelComplex smith_divide(KernelComplex a, KernelComplex b) {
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
