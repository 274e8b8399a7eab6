// The rows of the kernel library: how each kernel runs when prepared, its layout against what its
// check reads, and state checks that read (and copy for a prepared run) only the structure a kernel
// indexes through.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "network/kernels/kernel_state_check.hpp"
#include "network/kernels/native_kernels.hpp"

namespace tessel::test_native_kernel_rows {
namespace {

using C = std::complex<double>;

TEST(NativeKernelRows, RunAsTheyAreOnlyWithAFixedLayoutAndNoExpression) {
    for (const NativeKernel& kernel : native_kernel_table) {
        // A fixed layout runs as it is, with its own context, but for an expression, which evaluates
        // with the run's own values; a variable one reads its structure from the prepared copy.
        const bool runs_as_it_is = kernel.layout == KernelLayout::fixed && kernel.context != KernelContext::expression;
        EXPECT_EQ(kernel.prepared_step == kernel.step, runs_as_it_is) << kernel.name;
    }
}

TEST(NativeKernelRows, ALayoutIsFixedExactlyWhenItsCheckReadsNoSlot) {
    // Zeros, longer than any kernel's fixed slots, with room for every key and complex value and the
    // context a row names: a fixed check (sizes alone) passes and copies nothing; a variable one
    // reads at least its first count, mode or flag, whether or not a zero there passes.
    const std::vector<double> zeros(4096, 0.0);
    Expression expression({"x", "y"});
    for (const NativeKernel& kernel : native_kernel_table) {
        const Expression* given = kernel.context == KernelContext::expression ? &expression : nullptr;
        const NativeKernelArrays arrays{64, zeros.data(), static_cast<int64_t>(zeros.size()), 4096, given, nullptr};
        std::vector<double> shape = {-1};
        ErrorHandler errors;
        const bool fits = check_native_kernel_state(kernel, arrays, shape, errors);
        if (kernel.layout == KernelLayout::fixed) {
            EXPECT_TRUE(fits) << kernel.name << ": " << errors.message;
            EXPECT_TRUE(shape.empty()) << kernel.name << " reads " << shape.size() << " slots";
        } else {
            EXPECT_FALSE(shape.empty()) << kernel.name;
        }
    }
}

// The copy a check leaves, which a prepared run indexes through.
std::vector<double> checked_shape(std::string_view name, const std::vector<double>& s, int64_t cstate, int64_t keys) {
    std::vector<double> shape = {-1};
    ErrorHandler errors;
    const NativeKernelArrays arrays{keys, s.data(), static_cast<int64_t>(s.size()), cstate, nullptr, nullptr};
    EXPECT_TRUE(check_native_kernel_state(*find_native_kernel(name), arrays, shape, errors)) << errors.message;
    return shape;
}

TEST(NativeKernelRows, ChecksCopyTheStructureAndNotTheValuesAfterIt) {
    // "filter" in mode 0 with a cutoff table of a million points: the table length is the last slot
    // read, whatever the table holds.
    const int64_t points = 1000000;
    std::vector<double> table(10 + 2 * points, 0.0);
    table[1] = 1, table[5] = static_cast<double>(points);
    const std::vector<double> shape = checked_shape("filter", table, 0, 3);
    EXPECT_EQ(shape, std::vector<double>(table.begin(), table.begin() + 6));

    // A fixed layout reads no slot.
    EXPECT_TRUE(checked_shape("cw_laser", std::vector<double>(13, 0.5), 2, 1).empty());

    // The waveguide reads up to the flags of its last table block (two grid points: six values
    // after them); one section with dispersion slot 1, two modes, three taps.
    std::vector<double> guide = {1, 1, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0};
    const std::vector<double> blocks = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 3, 0, 1, 0, 0, 0, 0};
    guide.insert(guide.end(), blocks.begin(), blocks.end());
    const std::vector<double> waveguide_shape = checked_shape("analytic_waveguide", guide, 2 + 3 + 24, 4);
    EXPECT_EQ(waveguide_shape, std::vector<double>(guide.begin(), guide.end() - 6));
}

TEST(NativeKernelRows, APreparedTableIsReadInPlace) {
    // "filter" mode 0 with a constant cutoff table of two points: rewriting a value is seen by the
    // next sample; rewriting the length is not (until the next preparation).
    std::vector<double> s = {0, 1, 1, 1e-9, 0, 2, 0, 0, 0, 0, 0, 1, 1e20, 1e20};
    const NativeKernelArrays arrays{3, s.data(), static_cast<int64_t>(s.size()), 0, nullptr, nullptr};
    PreparedKernel prepared;
    ErrorHandler errors;
    ASSERT_TRUE(prepared.prepare(*find_native_kernel("filter"), nullptr, arrays, errors)) << errors.message;
    const C in[3] = {C(2, 0), C(0, 0), C(0.5, 0)};
    C out[3];
    ASSERT_EQ(prepared.step()(in, out, 0, 0, 0, prepared.context(), s.data(), nullptr), 0);
    EXPECT_EQ(out[1], C(2, 0));  // a cutoff far above the sampling rate passes the input
    s[12] = s[13] = 0;           // no cutoff: the low pass holds its state
    s[5] = 1000;
    ASSERT_EQ(prepared.step()(in, out, 1, 0, 0, prepared.context(), s.data(), nullptr), 0);
    EXPECT_EQ(out[1], C(0, 0));
    ErrorHandler again;
    EXPECT_FALSE(prepared.prepare(*find_native_kernel("filter"), nullptr, arrays, again));
    EXPECT_EQ(again.message, "Native kernel \"filter\": state array too short: 14 values given, at least 2010 needed.");
}

}  // namespace
}  // namespace tessel::test_native_kernel_rows
