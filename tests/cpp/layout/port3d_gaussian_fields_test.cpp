// The Gaussian beam of a 3D port: polarization turned about the input vector, amplitudes against
// the Gaussian beam's closed form (waist, spreading, Gouy phase) and the unit-power normalization.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "layout/port3d.hpp"
#include "layout/port3d_gaussian_fields.hpp"
#include "layout/port_mode.hpp"

namespace tessel::test_port3d_gaussian_fields {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double um = 1e5;  // grid units per µm

Vector3d cross(const Vector3d& a, const Vector3d& b) {
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

double dot(const Vector3d& a, const Vector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Port3D port(const Vector3d& input, double waist_radius, double polarization_angle = 0) {
    return Port3D({{0, 0, 0}}, input, std::make_shared<GaussianMode>(waist_radius, 0, polarization_angle, 1e-3));
}

const GaussianMode& mode_of(const Port3D& p) { return static_cast<const GaussianMode&>(*p.mode); }

TEST(Port3DGaussianFields, PolarizationTurnsAboutTheInputVector) {
    const double s = 1 / std::sqrt(2.0);
    const Vector3d inputs[] = {{{0, 0, 1}}, {{0, 0, -1}}, {{1, 0, 0}}, {{s, 0, s}}, {{0.6, -0.48, 0.64}}};
    for (const Vector3d& input : inputs) {
        for (double angle : {0.0, 30.0, 90.0, -135.0}) {
            const Port3D p = port(input, 2 * um, angle);
            const Vector3d& k = p.input_vector;
            const Vector3d u = p.polarization_reference();
            const Vector3d e = gaussian_electric_polarization(p, mode_of(p));
            const double a = angle * pi / 180;
            EXPECT_NEAR(dot(e, e), 1, 1e-14);
            EXPECT_NEAR(dot(e, k), 0, 1e-14);
            EXPECT_NEAR(dot(e, u), std::cos(a), 1e-14) << angle;
            EXPECT_NEAR(dot(e, cross(k, u)), std::sin(a), 1e-14) << angle;

            const GaussianBeamFields fields = gaussian_beam_fields(p, mode_of(p), {{{0}, {0}, {0}}}, 1, {2e14}, {1});
            const Vector3d h = cross(k, e);
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(fields.electric_polarization[i], e[i]);
                EXPECT_NEAR(fields.magnetic_polarization[i], h[i], 1e-15);
            }
        }
    }
    // Along the plane's normal the reference is x, so the angle turns x toward y.
    const Port3D p = port({{0, 0, 1}}, 2 * um, 30);
    const Vector3d e = gaussian_electric_polarization(p, mode_of(p));
    EXPECT_NEAR(e[0], std::sqrt(3.0) / 2, 1e-15);
    EXPECT_NEAR(e[1], 0.5, 1e-15);
    EXPECT_EQ(e[2], 0);
}

TEST(Port3DGaussianFields, AmplitudesFollowTheBeamClosedForm) {
    const double w0 = 2.0;  // µm
    const Port3D p = port({{0, 0, 1}}, w0 * um);
    const std::vector<double> frequencies{193.4e12, 229e12};
    const std::vector<double> permittivities{1.0, 2.25};
    // Points: the waist centre, 50 µm down the axis and 1.5 µm off the axis in the waist plane; y
    // is one value shared by all three.
    const std::array<std::vector<double>, 3> coordinates{{{0, 0, 1.5 * um}, {0}, {0, 50 * um, 0}}};
    const GaussianBeamFields fields = gaussian_beam_fields(p, mode_of(p), coordinates, 3, frequencies, permittivities);
    ASSERT_EQ(fields.amplitudes.size(), 6u);
    constexpr double c = 2.99792458e14;  // µm/s
    for (std::size_t f = 0; f < 2; ++f) {
        const double n = std::sqrt(permittivities[f]);
        const double k = 2 * pi * frequencies[f] * n / c;  // 1/µm
        const double rayleigh = pi * w0 * w0 * n * frequencies[f] / c;
        const double z = 50;
        const std::complex<double> on_axis =
            std::polar(1 / std::sqrt(1 + (z / rayleigh) * (z / rayleigh)), k * z - std::atan(z / rayleigh));
        const std::complex<double> expected[] = {1.0, on_axis, std::exp(-(1.5 / w0) * (1.5 / w0))};
        for (std::size_t point = 0; point < 3; ++point) {
            const std::complex<double> a = fields.amplitudes[point * 2 + f];
            EXPECT_NEAR(a.real(), expected[point].real(), 1e-12) << point << " at " << f;
            EXPECT_NEAR(a.imag(), expected[point].imag(), 1e-12) << point << " at " << f;
        }
    }
}

TEST(Port3DGaussianFields, NormalizationCarriesUnitPower) {
    const double w0 = 2.5;  // µm
    const Port3D p = port({{1, 0, 0}}, w0 * um);
    const std::vector<double> permittivities{1.0, 2.25, 12.1};
    const GaussianBeamFields fields =
        gaussian_beam_fields(p, mode_of(p), {{{0}, {0}, {0}}}, 1, {1e14, 2e14, 3e14}, permittivities);
    ASSERT_EQ(fields.electric_norm.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const double eta = 376.730313668 / std::sqrt(permittivities[i]);
        const double e = fields.electric_norm[i];
        // Power of a Gaussian beam: |E0|² / (2η) over the area π w0² / 2.
        EXPECT_NEAR(e * e / (2 * eta) * pi * w0 * w0 / 2, 1, 1e-9);
        EXPECT_NEAR(fields.magnetic_norm[i], e / eta, 1e-12);
    }
}

}  // namespace
}  // namespace tessel::test_port3d_gaussian_fields
