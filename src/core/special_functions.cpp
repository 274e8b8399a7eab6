// Fresnel integrals by power series and auxiliary functions; inverse normal distribution by AS 241.
#include "core/special_functions.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace tessel {

namespace {

// Polynomial with coefficients from the constant term upwards, by Horner's rule.
template <std::size_t N>
double horner(const std::array<double, N>& coefficients, double t) {
    double sum = 0.0;
    for (std::size_t i = N; i-- > 0;) sum = sum * t + coefficients[i];
    return sum;
}

// Taylor coefficients in t = x^4, rounded to ten significant digits:
// a_n = (-1)^n (pi/2)^(2n) / ((2n)! (4n+1)) for C(x) / x,
// b_n = (-1)^n (pi/2)^(2n+1) / ((2n+1)! (4n+3)) for S(x) / x^3.
constexpr std::array<double, 12> fresnel_cos_series = {
    1.0,
    -0.24674011,
    0.02818550088,
    -1.604883136e-03,
    5.407413381e-05,
    -1.200097256e-06,
    1.884349912e-08,
    -2.202276925e-10,
    1.989685792e-12,
    -1.430918973e-14,
    8.384729705e-17,
    -4.079981449e-19,
};
constexpr std::array<double, 12> fresnel_sin_series = {
    0.5235987756,
    -0.09228058536,
    7.244784204e-03,
    -3.121169424e-04,
    8.444272884e-06,
    -1.564714450e-07,
    2.108212193e-09,
    -2.157430681e-11,
    1.733410209e-13,
    -1.122324479e-15,
    5.980053239e-18,
    -2.667871363e-20,
};

// Auxiliary functions f(x) = r P(r^2) and g(x) = r Q(r^2), r = 1/x, fitted for x > 1.6.
constexpr std::array<double, 12> fresnel_aux_f = {
    0.318309844,  9.34626e-8,   -0.09676631,  6.06222e-4,   0.325539361, 0.325206461,
    -7.450551455, 32.20380908,  -78.8035274,  118.5343352,  -102.4339798, 39.06207702,
};
constexpr std::array<double, 12> fresnel_aux_g = {
    0.0,          0.101321519,  -4.07292e-5,  -0.152068115, -0.046292605, 1.622793598,
    -5.199186089, 7.477942354,  -0.695291507, -15.10996796, 22.28401942,  -10.89968491,
};

// Algorithm AS 241 (PPND16) of Applied Statistics (1988): rational approximations in
// three ranges. Denominators have constant term 1.
constexpr std::array<double, 8> normal_central_num = {
    3.3871328727963666080e0, 1.3314166789178437745e+2, 1.9715909503065514427e+3,
    1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
    3.3430575583588128105e+4, 2.5090809287301226727e+3,
};
constexpr std::array<double, 8> normal_central_den = {
    1.0, 4.2313330701600911252e+1, 6.8718700749205790830e+2, 5.3941960214247511077e+3,
    2.1213794301586595867e+4, 3.9307895800092710610e+4, 2.8729085735721942674e+4,
    5.2264952788528545610e+3,
};
constexpr std::array<double, 8> normal_tail_num = {
    1.42343711074968357734e0, 4.63033784615654529590e0, 5.76949722146069140550e0,
    3.64784832476320460504e0, 1.27045825245236838258e0, 2.41780725177450611770e-1,
    2.27238449892691845833e-2, 7.74545014278341407640e-4,
};
constexpr std::array<double, 8> normal_tail_den = {
    1.0, 2.05319162663775882187e0, 1.67638483018380384940e0, 6.89767334985100004550e-1,
    1.48103976427480074590e-1, 1.51986665636164571966e-2, 5.47593808499534494600e-4,
    1.05075007164441684324e-9,
};
constexpr std::array<double, 8> normal_far_tail_num = {
    6.65790464350110377720e0, 5.46378491116411436990e0, 1.78482653991729133580e0,
    2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
    2.71155556874348757815e-5, 2.01033439929228813265e-7,
};
constexpr std::array<double, 8> normal_far_tail_den = {
    1.0, 5.99832206555887937690e-1, 1.36929880922735805310e-1, 1.48753612908506148525e-2,
    7.86869131145613259100e-4, 1.84631831751005468180e-5, 1.42151175831644588870e-7,
    2.04426310338993978564e-15,
};

}  // namespace

void fresnel_integrals(double x, double& s, double& c, double& sin_theta, double& cos_theta) {
    const double theta = x * (std::numbers::pi / 2.0) * x;
    sin_theta = std::sin(theta);
    cos_theta = std::cos(theta);

    if (std::fabs(x) <= 1.6) {
        const double t = x * x * x * x;
        c = x * horner(fresnel_cos_series, t);
        s = x * x * x * horner(fresnel_sin_series, t);
        return;
    }
    const double half = std::copysign(0.5, x);
    if (std::isinf(theta)) {
        // f and g are below 1e-154 here, far under the resolution of 0.5; only the limit is left.
        s = half;
        c = half;
        return;
    }
    const double r = 1.0 / x;
    const double u = r * r;
    const double f = r * horner(fresnel_aux_f, u);
    const double g = r * horner(fresnel_aux_g, u);
    c = half + f * sin_theta - g * cos_theta;
    s = half - f * cos_theta - g * sin_theta;
}

double inverse_normal_cdf(double p) {
    if (p <= 0.0) return -std::numeric_limits<double>::infinity();
    if (p >= 1.0) return std::numeric_limits<double>::infinity();

    const double q = p - 0.5;
    if (std::fabs(q) <= 0.425) {
        const double r = 0.180625 - q * q;
        return q * horner(normal_central_num, r) / horner(normal_central_den, r);
    }
    double r = q <= 0.0 ? p : 1.0 - p;
    r = std::sqrt(-std::log(r));
    double value;
    if (r <= 5.0) {
        r -= 1.6;
        value = horner(normal_tail_num, r) / horner(normal_tail_den, r);
    } else {
        r -= 5.0;
        value = horner(normal_far_tail_num, r) / horner(normal_far_tail_den, r);
    }
    return q < 0.0 ? -value : value;
}

}  // namespace tessel
