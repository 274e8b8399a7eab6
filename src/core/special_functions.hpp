// Fresnel integrals for clothoid bends and the inverse standard normal distribution function.
#pragma once

namespace tessel {

// Fresnel integrals of the normalised kind, S(x) = integral from 0 to x of sin(pi t^2 / 2) dt and
// C(x) likewise with cos, together with sin and cos of theta = pi x^2 / 2, which clothoid
// builders need as well. Absolute accuracy is about 3e-10 for |x| <= 1.6 (power series) and 2e-8
// above (rational approximation of the auxiliary functions). Odd in x. When theta overflows
// (|x| above about 1.3e154, infinities included) S and C are their limits +-0.5 and the sine and
// cosine are NaN.
void fresnel_integrals(double x, double& s, double& c, double& sin_theta, double& cos_theta);

// The z with Phi(z) = p for the standard normal distribution function Phi, to about 16 significant
// digits. p <= 0 gives -infinity and p >= 1 gives +infinity; NaN gives NaN.
double inverse_normal_cdf(double p);

}  // namespace tessel
