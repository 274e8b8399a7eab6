// Whether numbers are finite, for each kind of argument that kernels, readers and argument checks
// test: one vector or complex value, or every value of a list or an array.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

inline bool is_finite(std::complex<double> z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

template <std::size_t N>
bool is_finite(const Vector<double, N>& v) {
    for (std::size_t i = 0; i < N; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

inline bool all_finite(std::initializer_list<double> values) {
    for (double value : values)
        if (!std::isfinite(value)) return false;
    return true;
}

inline bool all_finite(const std::vector<double>& values) {
    for (double value : values)
        if (!std::isfinite(value)) return false;
    return true;
}

inline bool all_finite(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// True when every real and imaginary part of the `count` values is finite.
inline bool all_finite(const std::complex<double>* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!is_finite(values[i])) return false;
    return true;
}

}  // namespace tessel
