// The Gaussian beam of a 3D port: its field, unit-power amplitudes and the plane that holds it.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/circle_constants.hpp"
#include "layout/port_mode.hpp"

namespace tessel {

namespace {

constexpr double speed_of_light = 2.99792458e19;  // grid units per second
constexpr double free_space_impedance = 376.73031366685353;
using std::numbers::pi;
constexpr double growth = 1.2;
// A tilted beam's plane grows by 1.2 per step; the field has fallen below any tolerance long
// before this many steps (1.2^4096 overflows to infinity).
constexpr int max_growth_steps = 4096;

double wavenumber(double frequency, double permittivity) {
    return frequency * two_pi * std::sqrt(permittivity) / speed_of_light;
}

}  // namespace

std::complex<double> GaussianMode::field_at(double r, double z, double frequency, double permittivity) const {
    if (!valid()) return 0.0;
    const double k = wavenumber(frequency, permittivity);
    const double w0 = waist_radius;
    const double z0 = waist_position;
    const double rayleigh = 0.5 * w0 * w0 * k;
    const double d = z - z0;
    const double w = w0 * std::sqrt(1.0 + (d / rayleigh) * (d / rayleigh));
    const double curvature = d / (d * d + rayleigh * rayleigh);
    const double phase = (z + 0.5 * curvature * r * r) * k - (std::atan(d / rayleigh) + std::atan(z0 / rayleigh));
    return (w0 / w) * std::exp(-(r / w) * (r / w)) * std::polar(1.0, phase);
}

std::pair<double, double> GaussianMode::unit_power_amplitudes(double permittivity) const {
    if (!valid()) return {0.0, 0.0};
    const double eta = free_space_impedance / std::sqrt(permittivity);
    const double electric = 2.0 / waist_radius * std::sqrt(eta / pi);
    return {electric, electric / eta};
}

std::pair<double, double> GaussianMode::plane_size(const std::vector<double>& frequencies,
                                                   const std::vector<double>& permittivities, double theta,
                                                   double phi) const {
    std::pair<double, double> result{0.0, 0.0};
    if (!valid()) return result;
    const double phi_rad = phi / 180.0 * pi;
    const double sin_sum = 2.0 * std::fabs(std::sin(phi_rad));
    const double cos_sum = 2.0 * std::fabs(std::cos(phi_rad));
    const double slope = std::tan(theta / 180.0 * pi);
    const double cosine = 1.0 / std::sqrt(slope * slope + 1.0);
    const std::size_t count = std::min(frequencies.size(), permittivities.size());
    for (std::size_t i = 0; i < count; ++i) {
        const double f = frequencies[i];
        const double eps = permittivities[i];
        const double rayleigh = 0.5 * waist_radius * waist_radius * wavenumber(f, eps);
        const double ratio = waist_position / rayleigh;
        // Beam radius in the port plane, then the radius where the field falls to the tolerance.
        const double radius = waist_radius * std::sqrt(1.0 + ratio * ratio) * std::sqrt(-std::log(field_tolerance));
        double tilted = radius;
        if (slope > 1e-16) {
            // Only the side in front of the port plane is searched.
            const double reference = std::abs(field_at(0.0, 0.0, f, eps)) * field_tolerance;
            double ra = cosine * radius;
            double za = slope * ra;
            for (int step = 0; step < max_growth_steps && std::abs(field_at(ra, za, f, eps)) > reference; ++step) {
                ra *= growth;
                za *= growth;
                tilted *= growth;
            }
        }
        const double s1 = radius * sin_sum + tilted * cos_sum;
        const double s2 = tilted * sin_sum + radius * cos_sum;
        if (result.first < s1) result.first = s1;
        if (result.second < s2) result.second = s2;
    }
    return result;
}

}  // namespace tessel
