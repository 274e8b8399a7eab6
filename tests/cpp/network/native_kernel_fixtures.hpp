// Shared pieces of the native kernel tests: a kernel bound to its state arrays and stepped as a
// binding stepper would step it, and a complex comparison within a tolerance.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "network/kernels/native_kernels.hpp"
#include "network/time_domain_model.hpp"

namespace tessel::native_kernel_fixtures {

using C = std::complex<double>;
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// A kernel with its arrays; every call is prepared (its state copied and checked) first, as a
// binding stepper prepares every run.
struct Bound {
    const NativeKernel* kernel;
    std::vector<double> s;
    std::vector<C> c;
    int64_t keys;
    Expression* expression = nullptr;
    TimeDomainModel* model = nullptr;

    std::vector<C> step(std::vector<C> in, bool update = true, int64_t time_index = 0, int64_t* rc = nullptr) {
        ErrorHandler errors;
        PreparedKernel prepared;
        const bool fits = prepared.prepare(*kernel, context(), arrays(), errors);
        EXPECT_TRUE(fits) << errors.message;
        if (!fits) return {};  // the kernel would index outside the arrays
        in.resize(static_cast<size_t>(keys));
        std::vector<C> out(static_cast<size_t>(keys), C(-99, -99));
        const int64_t code = prepared.step()(in.data(), out.data(), time_index, update ? 1 : 0, 0, prepared.context(),
                                             s.data(), c.empty() ? nullptr : c.data());
        if (rc != nullptr) *rc = code;
        else EXPECT_EQ(code, 0);
        return out;
    }
    NativeKernelArrays arrays() const {
        return {keys, s.data(), static_cast<int64_t>(s.size()), static_cast<int64_t>(c.size()), expression, model};
    }
    void* context() const { return expression != nullptr ? static_cast<void*>(expression) : model; }
};

inline Bound bound_kernel(std::string_view name, std::vector<double> s, std::vector<C> c, int64_t keys) {
    const NativeKernel* kernel = find_native_kernel(name);
    EXPECT_NE(kernel, nullptr) << name;
    return {kernel, std::move(s), std::move(c), keys, nullptr, nullptr};
}

inline void expect_near(C a, C b, double tolerance = 1e-12) {
    EXPECT_NEAR(a.real(), b.real(), tolerance) << a << " vs " << b;
    EXPECT_NEAR(a.imag(), b.imag(), tolerance) << a << " vs " << b;
}

}  // namespace tessel::native_kernel_fixtures
