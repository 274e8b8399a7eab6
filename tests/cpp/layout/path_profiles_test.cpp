// Path width and offset profiles: values and derivatives of every kind, sign-keeping shifts,
// constancy, slices, parametric validity, equality, clones and text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "path_test_support.hpp"

namespace tessel::test_path_profiles {
namespace {

using namespace path_testing;

struct Evaluated {
    double value = NAN;
    double derivative = NAN;
};

Evaluated eval(const PathInterpolator& profile, double s) {
    Evaluated out;
    ErrorHandler errors;
    EXPECT_TRUE(profile.evaluate(s, out.value, out.derivative, errors)) << errors.message;
    return out;
}

// The value of x^2 + 1 in user units and its derivative.
Expression square_profile() { return expression({"s"}, {{"value", "s^2 + 1"}, {"slope", "2 * s"}}); }

TEST(PathProfiles, KindsAndEvaluationCounts) {
    const auto parametric = std::make_shared<ParametricPathInterpolator>(square_profile());
    const struct {
        std::shared_ptr<PathInterpolator> profile;
        PathInterpolatorKind kind;
        uint32_t min_evals;
    } cases[] = {
        {constant(3), PathInterpolatorKind::Constant, 1},
        {linear(0, 1), PathInterpolatorKind::Linear, 2},
        {smooth(0, 1), PathInterpolatorKind::Smooth, 5},
        {parametric, PathInterpolatorKind::Parametric, 5},
        {std::make_shared<SlicePathInterpolator>(*smooth(0, 1), 0, 0.5), PathInterpolatorKind::Slice, 5},
        {std::make_shared<SlicePathInterpolator>(*linear(0, 1), 0, 0.5), PathInterpolatorKind::Slice, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.profile->kind(), c.kind);
        EXPECT_EQ(c.profile->min_evals(), c.min_evals);
        // A clone is the same kind with the same count and compares equal.
        const auto copy = c.profile->clone();
        EXPECT_EQ(copy->kind(), c.kind);
        EXPECT_EQ(copy->min_evals(), c.min_evals);
        EXPECT_TRUE(*copy == *c.profile);
    }
}

TEST(PathProfiles, ValuesAndDerivatives) {
    const double a = 300, b = 1100;
    const struct {
        std::shared_ptr<PathInterpolator> profile;
        double s, value, derivative;
    } cases[] = {
        {constant(a), 0.3, a, 0},
        {linear(a, b), 0, a, b - a},
        {linear(a, b), 0.25, a + 0.25 * (b - a), b - a},
        {linear(a, b), 1.5, a + 1.5 * (b - a), b - a},  // outside [0, 1]: the same formula
        {smooth(a, b), 0, a, 0},
        {smooth(a, b), 1, b, 0},
        {smooth(a, b), 0.5, (a + b) / 2, 1.5 * (b - a)},
        // Slice (0.5, 1) of a linear 0 → 100: the base at 0.75, its derivative unscaled.
        {std::make_shared<SlicePathInterpolator>(*linear(0, 100), 0.5, 1), 0.5, 75, 100},
        // Parametric: (s² + 1)·1e5·scaling + offset and 2s·1e5·scaling.
        {std::make_shared<ParametricPathInterpolator>(square_profile(), 2.0, 7.0), 0.5, 1.25e5 * 2 + 7, 1e5 * 2},
    };
    for (const auto& c : cases) {
        const Evaluated e = eval(*c.profile, c.s);
        EXPECT_DOUBLE_EQ(e.value, c.value) << c.profile->to_string() << " at " << c.s;
        EXPECT_DOUBLE_EQ(e.derivative, c.derivative) << c.profile->to_string() << " at " << c.s;
    }
}

TEST(PathProfiles, SmoothDerivativeMatchesDifferenceQuotient) {
    const auto profile = smooth(-200, 900);
    for (double s : {0.1, 0.37, 0.8}) {
        const double h = 1e-6;
        const double numeric = (eval(*profile, s + h).value - eval(*profile, s - h).value) / (2 * h);
        EXPECT_NEAR(eval(*profile, s).derivative, numeric, 1e-4);
    }
}

TEST(PathProfiles, ShiftKeepsSign) {
    const struct {
        double start;
        bool keep_sign;
        double delta;
        double expected;
    } cases[] = {
        {2, true, -3, 0},   // would cross zero: clamped
        {2, true, -2, 0},   // lands on zero exactly
        {0, true, 5, 5},    // a zero start is never clamped
        {0, true, -5, -5},
        {2, false, -3, -1},
        {-4, true, 6, 0},
        {-4, true, 3, -1},
    };
    for (const auto& c : cases) {
        ConstantPathInterpolator profile(c.start);
        profile.shift(c.keep_sign, c.delta);
        EXPECT_EQ(profile.value, c.expected) << c.start << " " << c.keep_sign << " " << c.delta;
        LinearPathInterpolator transition(c.start, 10);
        transition.shift(c.keep_sign, c.delta);
        EXPECT_EQ(transition.values[0], c.expected);
    }
    // NaN is non-zero and not positive: never clamped.
    ConstantPathInterpolator nan_profile(std::numeric_limits<double>::quiet_NaN());
    nan_profile.shift(true, 1);
    EXPECT_TRUE(std::isnan(nan_profile.value));
    // Parametric profiles ignore keep_sign and move their offset; slices forward to their base.
    ParametricPathInterpolator parametric(square_profile(), 1, 10);
    parametric.shift(true, -50);
    EXPECT_EQ(parametric.offset, -40);
    SlicePathInterpolator slice(*linear(10, 20), 0, 1);
    slice.shift(true, -15);
    EXPECT_EQ(eval(slice, 0).value, 0);
    EXPECT_EQ(eval(slice, 1).value, 5);
}

TEST(PathProfiles, ScaleMultipliesTheProfile) {
    for (const auto& profile : {constant(3), linear(1, 5), smooth(-2, 4),
                                std::shared_ptr<PathInterpolator>(std::make_shared<SlicePathInterpolator>(
                                    *linear(1, 5), 0.25, 0.75)),
                                std::shared_ptr<PathInterpolator>(
                                    std::make_shared<ParametricPathInterpolator>(square_profile(), 1, 3))}) {
        const auto original = profile->clone();
        profile->scale(-2.5);
        for (double s : {0.0, 0.3, 1.0}) {
            EXPECT_DOUBLE_EQ(eval(*profile, s).value, -2.5 * eval(*original, s).value) << profile->to_string();
            EXPECT_DOUBLE_EQ(eval(*profile, s).derivative, -2.5 * eval(*original, s).derivative);
        }
    }
}

TEST(PathProfiles, Average) {
    double value = -1;
    EXPECT_TRUE(linear(0, 1e-17)->average(value));
    EXPECT_EQ(value, 5e-18);
    EXPECT_FALSE(linear(0, 1e-15)->average(value));
    EXPECT_EQ(value, 5e-16);  // written, though not constant
    EXPECT_TRUE(smooth(4, 4)->average(value));
    EXPECT_EQ(value, 4);
    // A slice answers with its base's end values, not its own range.
    EXPECT_FALSE(SlicePathInterpolator(*linear(0, 100), 0.5, 0.5).average(value));
    EXPECT_EQ(value, 50);
    // Parametric profiles are never constant and leave the output alone.
    value = 123;
    EXPECT_FALSE(ParametricPathInterpolator(square_profile()).average(value));
    EXPECT_EQ(value, 123);
}

TEST(PathProfiles, InvalidParametricExpressionReports) {
    // One parameter and only one further entry: no derivative.
    ParametricPathInterpolator invalid(expression({"s"}, {{"value", "s"}}));
    EXPECT_FALSE(invalid.valid());
    double value = 11, derivative = 12;
    ErrorHandler errors;
    EXPECT_FALSE(invalid.evaluate(0.5, value, derivative, errors));
    EXPECT_EQ(errors.message, "Invalid parametric interpolator expression.");
    EXPECT_EQ(value, 11);
    EXPECT_EQ(derivative, 12);
    // Two parameters are invalid too; one parameter and two entries are valid.
    EXPECT_FALSE(ParametricPathInterpolator(expression({"s", "t"}, {{"a", "s"}, {"b", "t"}})).valid());
    EXPECT_TRUE(ParametricPathInterpolator(expression({"s"}, {{"a", "s"}, {"b", "1"}})).valid());
}

TEST(PathProfiles, ClonesAreIndependent) {
    SlicePathInterpolator slice(*linear(0, 100), 0, 1);
    const auto copy = slice.clone();
    slice.scale(2);
    EXPECT_EQ(eval(*copy, 1).value, 100);
    EXPECT_EQ(eval(slice, 1).value, 200);
    // A parametric clone evaluates its own expression.
    ParametricPathInterpolator parametric(square_profile());
    const auto other = parametric.clone();
    EXPECT_DOUBLE_EQ(eval(*other, 1).value, 2e5);
    EXPECT_DOUBLE_EQ(eval(parametric, 0).value, 1e5);
    EXPECT_DOUBLE_EQ(eval(*other, 1).value, 2e5);
}

TEST(PathProfiles, Equality) {
    EXPECT_TRUE(*constant(1) == *constant(1 + 1e-17));
    EXPECT_FALSE(*constant(1) == *constant(1 + 1e-15));
    // Different kinds are never equal, even when they describe the same function.
    EXPECT_FALSE(*constant(5) == *linear(5, 5));
    EXPECT_FALSE(*linear(0, 1) == *smooth(0, 1));
    // Slices: equal limits and equal bases.
    EXPECT_TRUE(SlicePathInterpolator(*linear(0, 1), 0, 0.5) == SlicePathInterpolator(*linear(0, 1), 0, 0.5));
    EXPECT_FALSE(SlicePathInterpolator(*linear(0, 1), 0, 0.5) == SlicePathInterpolator(*linear(0, 2), 0, 0.5));
    EXPECT_FALSE(SlicePathInterpolator(*linear(0, 1), 0, 0.5) == SlicePathInterpolator(*linear(0, 1), 0.5, 1));
    // Parametric: equal expressions, scaling and offset.
    EXPECT_TRUE(ParametricPathInterpolator(square_profile(), 2, 1) == ParametricPathInterpolator(square_profile(), 2, 1));
    EXPECT_FALSE(ParametricPathInterpolator(square_profile(), 2, 1) ==
                 ParametricPathInterpolator(square_profile(), 2, 1.5));
    EXPECT_FALSE(ParametricPathInterpolator(square_profile()) ==
                 ParametricPathInterpolator(expression({"s"}, {{"value", "s^2 + 2"}, {"slope", "2 * s"}})));
}

TEST(PathProfiles, TextForms) {
    EXPECT_EQ(linear(50000, 100000)->to_string(), "LinearPathInterpolator(50000, 100000, min_evals=2)");
    EXPECT_EQ(constant(0.5)->to_string(), "ConstantPathInterpolator(0.5, min_evals=1)");
    EXPECT_EQ(smooth(1e6, -3)->to_string(), "SmoothPathInterpolator(1e+06, -3, min_evals=5)");
    EXPECT_EQ(SlicePathInterpolator(*constant(2), 0.25, 1).to_string(),
              "SlicePathInterpolator(ConstantPathInterpolator(2, min_evals=1), 0.25, 1, min_evals=1)");
    const Expression e = square_profile();
    EXPECT_EQ(ParametricPathInterpolator(e, 2, 3).to_string(),
              "ParametricPathInterpolator(" + e.to_string(false) + ", 2, 3, min_evals=5)");
}

}  // namespace
}  // namespace tessel::test_path_profiles
