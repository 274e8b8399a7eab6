// A 3D port's Gaussian beam evaluated at points and frequencies, with its polarization and
// normalization.
#include "layout/port3d_gaussian_fields.hpp"

#include <cmath>
#include <numbers>

#include "core/units.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

// Samples a port's Gaussian beam at points and frequencies, together with its polarization vectors
// and unit-power amplitudes. The electric polarization comes first, because the magnetic one is
// the input vector crossed with it. Amplitudes per frequency follow, then each point is turned
// into beam coordinates and evaluated at every frequency. Permittivities are read by frequency
// index, so that list must be at least as long as the frequencies.
Vector3d cross(const Vector3d& a, const Vector3d& b) {
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

double dot(const Vector3d& a, const Vector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

Vector3d gaussian_electric_polarization(const Port3D& port, const GaussianMode& mode) {
    const Vector3d u = port.polarization_reference();
    if (mode.polarization_angle == 0.0) return u;
    Vector3d k = port.input_vector;
    const double length = std::sqrt(dot(k, k));
    // The rotation below needs a unit axis; a zero vector is left alone, which reduces the result
    // to the reference times the cosine.
    if (!(length < 1e-16))
        for (double& component : k.c) component /= length;
    const double angle = mode.polarization_angle * pi / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const Vector3d k_cross_u = cross(k, u);
    const double k_dot_u = dot(k, u);
    Vector3d e;
    // With k along z, u along x and 90 degrees, k × u is y, so the polarization turns from x to y.
    for (std::size_t i = 0; i < 3; ++i) e[i] = u[i] * c + k_cross_u[i] * s + k[i] * k_dot_u * (1.0 - c);
    return e;
}

GaussianBeamFields gaussian_beam_fields(const Port3D& port, const GaussianMode& mode,
                                        const std::array<std::vector<double>, 3>& coordinates, std::size_t count,
                                        const std::vector<double>& frequencies,
                                        const std::vector<double>& permittivities) {
    GaussianBeamFields fields;
    fields.electric_polarization = gaussian_electric_polarization(port, mode);
    fields.magnetic_polarization = cross(port.input_vector, fields.electric_polarization);

    const std::size_t f_count = frequencies.size();
    fields.electric_norm.resize(f_count);
    fields.magnetic_norm.resize(f_count);
    for (std::size_t i = 0; i < f_count; ++i) {
        // The mode's amplitudes are for a waist radius in grid units.
        const auto [e, h] = mode.unit_power_amplitudes(permittivities[i]);
        // Amplitude goes as one over the waist radius, so a radius expressed in the larger user
        // unit gives a proportionally larger number.
        fields.electric_norm[i] = e * units_per_user_length;
        fields.magnetic_norm[i] = h * units_per_user_length;
    }

    fields.amplitudes.resize(count * f_count);
    for (std::size_t j = 0; j < count; ++j) {
        Vector3d point;
        // A list of one value serves every point, so a plane of constant z needs just one z entry.
        for (std::size_t axis = 0; axis < 3; ++axis)
            point[axis] = coordinates[axis][coordinates[axis].size() == 1 ? 0 : j];
        double r = 0;
        double z = 0;
        // Beam coordinates do not depend on frequency, so they are found once per point. With 3
        // frequencies, point 2 at frequency 1 lands at index 7.
        port.beam_coordinates(point, r, z);
        for (std::size_t i = 0; i < f_count; ++i)
            fields.amplitudes[j * f_count + i] = mode.field_at(r, z, frequencies[i], permittivities[i]);
    }
    return fields;
}

}  // namespace tessel
