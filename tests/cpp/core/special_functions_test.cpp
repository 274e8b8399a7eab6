// Fresnel integrals against numeric quadrature; inverse normal distribution against erfc.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/special_functions.hpp"

namespace tessel::test_special_functions {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double inf = std::numeric_limits<double>::infinity();

struct Fresnel {
    double s, c, sin_theta, cos_theta;
};

Fresnel fresnel(double x) {
    Fresnel r{};
    fresnel_integrals(x, r.s, r.c, r.sin_theta, r.cos_theta);
    return r;
}

// Composite Simpson rule of both integrands over [0, x], with steps fine enough for the phase
// pi t^2 / 2 that the rule's own error stays far below the accuracy under test.
Fresnel quadrature(double x) {
    const int n = 2 * static_cast<int>(std::ceil(20000.0 * std::max(1.0, x * x)));
    const double h = x / n;
    double s = 0.0, c = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double t = i * h;
        const double weight = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        s += weight * std::sin(pi / 2 * t * t);
        c += weight * std::cos(pi / 2 * t * t);
    }
    return {s * h / 3, c * h / 3, std::sin(pi / 2 * x * x), std::cos(pi / 2 * x * x)};
}

TEST(FresnelIntegrals, ZeroIsTheOrigin) {
    Fresnel r = fresnel(0.0);
    EXPECT_EQ(r.s, 0.0);
    EXPECT_EQ(r.c, 0.0);
    EXPECT_EQ(r.sin_theta, 0.0);
    EXPECT_EQ(r.cos_theta, 1.0);
}

TEST(FresnelIntegrals, MatchQuadratureInBothBranches) {
    struct Case { double x; double tolerance; };
    // The power series serves |x| <= 1.6 to a few 1e-10; above, the fitted auxiliary functions
    // hold a few 1e-8.
    const Case cases[] = {
        {0.05, 1e-12}, {0.3, 1e-12}, {0.8, 1e-11}, {1.0, 1e-10}, {1.3, 1e-9}, {1.6, 1e-9},
        {1.65, 5e-8},  {2.0, 5e-8},  {2.7, 5e-8},  {4.0, 5e-8},  {7.5, 5e-8},
    };
    for (const Case& k : cases) {
        const Fresnel expected = quadrature(k.x);
        for (double sign : {1.0, -1.0}) {
            const Fresnel got = fresnel(sign * k.x);
            EXPECT_NEAR(got.s, sign * expected.s, k.tolerance) << "x = " << sign * k.x;
            EXPECT_NEAR(got.c, sign * expected.c, k.tolerance) << "x = " << sign * k.x;
            EXPECT_NEAR(got.sin_theta, expected.sin_theta, 1e-14) << "x = " << sign * k.x;
            EXPECT_NEAR(got.cos_theta, expected.cos_theta, 1e-14) << "x = " << sign * k.x;
        }
    }
}

TEST(FresnelIntegrals, OddInBothBranches) {
    for (double x : {1e-3, 0.7, 1.6, 1.6000001, 3.3, 250.0}) {
        const Fresnel a = fresnel(x), b = fresnel(-x);
        EXPECT_EQ(b.s, -a.s) << x;
        EXPECT_EQ(b.c, -a.c) << x;
        EXPECT_EQ(b.sin_theta, a.sin_theta) << x;
        EXPECT_EQ(b.cos_theta, a.cos_theta) << x;
    }
}

TEST(FresnelIntegrals, BranchesMeetAtTheBoundary) {
    const double below = 1.6, above = std::nextafter(1.6, 2.0);
    const Fresnel series = fresnel(below), asymptotic = fresnel(above);
    const Fresnel expected = quadrature(below);
    // The series is the more accurate side of the seam.
    EXPECT_NEAR(series.s, expected.s, 1e-9);
    EXPECT_NEAR(series.c, expected.c, 1e-9);
    // One step across the seam the integrals move by about 1e-16, so what remains is the
    // discrepancy of the two approximations: visible, but within the asymptotic accuracy.
    const double jump = std::max(std::fabs(series.s - asymptotic.s), std::fabs(series.c - asymptotic.c));
    EXPECT_GT(jump, 1e-9);
    EXPECT_LT(jump, 5e-8);
}

TEST(FresnelIntegrals, ApproachHalfForLargeArguments) {
    // Two terms each of the asymptotic series of the auxiliary functions; the remainder is of
    // order 1/x^9, far below the accuracy of the fitted functions (a few 1e-9 at x = 20).
    for (double x : {20.0, 300.0, 1e4, 1e7}) {
        for (double sign : {1.0, -1.0}) {
            const Fresnel r = fresnel(sign * x);
            const double w = 1 / (pi * x * x * pi * x * x);
            const double f = (1 - 3 * w) / (pi * x), g = (1 - 15 * w) / (pi * pi * x * x * x);
            EXPECT_NEAR(r.c, sign * (0.5 + f * r.sin_theta - g * r.cos_theta), 1e-8) << sign * x;
            EXPECT_NEAR(r.s, sign * (0.5 - f * r.cos_theta - g * r.sin_theta), 1e-8) << sign * x;
            EXPECT_LE(std::fabs(std::fabs(r.c) - 0.5), f + g) << sign * x;
        }
    }
    // Where pi x^2 / 2 overflows only the limits remain.
    for (double x : {inf, -inf, 1e200, -1e160}) {
        const Fresnel r = fresnel(x);
        EXPECT_EQ(r.s, std::copysign(0.5, x)) << x;
        EXPECT_EQ(r.c, std::copysign(0.5, x)) << x;
        EXPECT_TRUE(std::isnan(r.sin_theta)) << x;
    }
}

// Phi(z) - p divided by the density: the error of z to first order.
double normal_error(double z, double p) {
    const double phi = 0.5 * std::erfc(-z / std::numbers::sqrt2);
    const double density = std::exp(-0.5 * z * z) / std::sqrt(2 * pi);
    return (phi - p) / density;
}

TEST(InverseNormalCdf, InvertsTheDistributionFunction) {
    const double e25 = std::exp(-25.0);  // r = 5, the edge of the far tail
    const double cases[] = {
        0.5,        0.975,      0.025,      0.3,        0.7,        0.075,      0.925,
        0.0749,     0.0751,     0.05,       0.01,       0.999,      1e-5,       e25 * 1.000001,
        e25,        e25 * 0.999999, 1e-12,  1e-50,      1e-300,     0.5 + 1e-12, 0.5 - 1e-12,
    };
    for (double p : cases) {
        const double z = inverse_normal_cdf(p);
        ASSERT_TRUE(std::isfinite(z)) << p;
        EXPECT_LE(std::fabs(normal_error(z, p)), 1e-14 * std::max(1.0, std::fabs(z))) << "p = " << p;
    }
    EXPECT_EQ(inverse_normal_cdf(0.5), 0.0);
    EXPECT_NEAR(inverse_normal_cdf(0.975), 1.959964, 1e-6);
}

TEST(InverseNormalCdf, EndsAndOutsideValues) {
    EXPECT_EQ(inverse_normal_cdf(0.0), -inf);
    EXPECT_EQ(inverse_normal_cdf(-0.5), -inf);
    EXPECT_EQ(inverse_normal_cdf(-inf), -inf);
    EXPECT_EQ(inverse_normal_cdf(1.0), inf);
    EXPECT_EQ(inverse_normal_cdf(7.0), inf);
    EXPECT_TRUE(std::isnan(inverse_normal_cdf(std::numeric_limits<double>::quiet_NaN())));
    // The smallest positive double is still finite, far out in the tail.
    const double tiny = inverse_normal_cdf(std::numeric_limits<double>::denorm_min());
    EXPECT_TRUE(std::isfinite(tiny));
    EXPECT_LT(tiny, -38.0);
}

TEST(InverseNormalCdf, SymmetricAboutOneHalf) {
    for (double p : {0.4, 0.2, 0.075, 0.05, 0.01, 1e-3, 1e-6}) {
        // 1 - p carries a rounding error of up to 1e-16 / p relative to the tail mass p.
        EXPECT_NEAR(inverse_normal_cdf(1 - p), -inverse_normal_cdf(p), 1e-15 / p) << p;
    }
}

TEST(InverseNormalCdf, ContinuousAndIncreasingAcrossBranchEdges) {
    // |p - 0.5| = 0.425 separates the central and tail formulas, r = 5 the tail and far tail.
    for (double edge : {0.5 - 0.425, 0.5 + 0.425, std::exp(-25.0)}) {
        double previous = inverse_normal_cdf(std::nextafter(edge, 0.0));
        for (int step = 0; step < 4; ++step) {
            double p = edge;
            for (int k = 0; k < step; ++k) p = std::nextafter(p, 1.0);
            const double z = inverse_normal_cdf(p);
            EXPECT_GE(z, previous) << "p = " << p;
            EXPECT_LT(z - previous, 1e-12 * std::max(1.0, std::fabs(z))) << "p = " << p;
            previous = z;
        }
    }
}

}  // namespace
}  // namespace tessel::test_special_functions
