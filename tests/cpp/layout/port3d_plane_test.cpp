// Beam and mode-plane geometry of 3D ports: normal axis, direction and angles, Gaussian plane
// extents with the tilted-beam search, fiber plane extents and extrusion length, the beam field,
// unit-power amplitudes, beam coordinates and the polarization reference.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_port3d_plane {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double c0 = 2.99792458e19;  // grid units per second

std::shared_ptr<GaussianMode> beam(double waist_radius = 250000, double waist_position = 0, double tolerance = 1e-3) {
    return std::make_shared<GaussianMode>(waist_radius, waist_position, 0, tolerance);
}

std::shared_ptr<FiberMode> fiber(int64_t w, int64_t h) {
    return std::make_shared<FiberMode>(std::vector<FiberMode::Entry>{}, Vector2i{{w, h}}, Vector2i{{-1, 1}}, 1.45, 1, 0,
                                       Polarization::none);
}

// The port-plane radius at which the field falls to the tolerance, from the beam formulas.
double edge_radius(const GaussianMode& m, double f, double eps) {
    const double k = f * 2 * pi * std::sqrt(eps) / c0;
    const double zr = 0.5 * m.waist_radius * m.waist_radius * k;
    return m.waist_radius * std::sqrt(1 + std::pow(m.waist_position / zr, 2)) * std::sqrt(-std::log(m.field_tolerance));
}

TEST(Port3DPlane, AxisDirectionAndAngles) {
    struct Case { Vector3d v; uint64_t axis; char sign; double theta; double phi; };
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        {{{0, 0, -1}}, 2, '-', 0, 0},
        {{{r, r, 0}}, 0, '+', 45, 0},  // a tie goes to the lower axis
        {{{-0.6, 0, -0.8}}, 2, '-', std::acos(0.8) * 180 / pi, 360},
        {{{0, 1, 0}}, 1, '+', 0, 0},
        {{{-1, 0, 0}}, 0, '-', 0, 0},
        {{{0.6, 0, 0.8}}, 2, '+', std::acos(0.8) * 180 / pi, 0},
        {{{0, 0.8, 0.6}}, 1, '+', std::acos(0.8) * 180 / pi, 90},
        {{{0, 0, 0}}, 0, '-', 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v[0] << ", " << c.v[1] << ", " << c.v[2]);
        const Port3D port({{100, 200, 300}}, c.v, beam());
        const auto props = port.axis_aligned_properties({}, {});
        EXPECT_EQ(props.axis, c.axis);
        EXPECT_EQ(props.direction, c.sign);
        EXPECT_NEAR(props.theta, c.theta, 1e-9);
        EXPECT_NEAR(props.phi, c.phi, 1e-9);
        EXPECT_EQ(props.center, (Vector3d{{100, 200, 300}}));
        EXPECT_EQ(props.extrusion_length, 0);
        // Without frequencies a Gaussian port's plane has no extent.
        EXPECT_EQ(props.size, (Vector3d{{0, 0, 0}}));
    }
}

TEST(Port3DPlane, GaussianPlaneSize) {
    const double f = 2e14;
    const double eps = 2.25;
    auto mode = beam(250000, 100000);
    const double radius = edge_radius(*mode, f, eps);

    // Along an axis: 2R across both transverse axes.
    const auto straight = Port3D({{0, 0, 0}}, {{0, 0, 1}}, mode).axis_aligned_properties({f}, {eps});
    EXPECT_NEAR(straight.size[0], 2 * radius, 1e-6 * radius);
    EXPECT_NEAR(straight.size[1], 2 * radius, 1e-6 * radius);
    EXPECT_EQ(straight.size[2], 0);

    // Tilted toward x about the normal y: phi 0, so the searched extent 2R' lies along z and 2R along x.
    const auto tilted = Port3D({{0, 0, 0}}, {{0.5, std::sqrt(0.75), 0}}, mode).axis_aligned_properties({f}, {eps});
    EXPECT_EQ(tilted.axis, 1u);
    EXPECT_NEAR(tilted.phi, 0, 1e-12);
    EXPECT_NEAR(tilted.size[0], 2 * radius, 1e-6 * radius);
    EXPECT_EQ(tilted.size[1], 0);
    // R' is R grown by whole factors of 1.2 until the field at the tilted edge falls below the
    // tolerance; it is at least R.
    const double grown = tilted.size[2] / 2;
    EXPECT_GE(grown, radius);
    const double steps = std::log(grown / radius) / std::log(1.2);
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    const double slope = std::tan(30.0 / 180 * pi);
    const double ra = grown / radius * (radius / std::sqrt(slope * slope + 1));
    EXPECT_LE(std::abs(mode->field_at(ra, slope * ra, f, eps)),
              std::abs(mode->field_at(0, 0, f, eps)) * mode->field_tolerance);

    // Over several frequencies the largest extent wins; a frequency without permittivity is skipped.
    const auto two = Port3D({{0, 0, 0}}, {{1, 0, 0}}, mode).axis_aligned_properties({f, 4e14}, {eps, eps});
    const double wider = std::max(edge_radius(*mode, f, eps), edge_radius(*mode, 4e14, eps));
    EXPECT_NEAR(two.size[1], 2 * wider, 1e-6 * wider);
    const auto skipped = Port3D({{0, 0, 0}}, {{1, 0, 0}}, mode).axis_aligned_properties({f, 4e14}, {eps});
    EXPECT_NEAR(skipped.size[1], 2 * radius, 1e-6 * radius);
}

// Invalid modes give zeros rather than numbers that are not numbers.
TEST(Port3DPlane, InvalidGaussianModesGiveZeros) {
    for (const auto& mode : {beam(250000, 0, 1.0), beam(250000, 0, 0.0), beam(0, 0, 0.5), beam(-1, 0, 0.5),
                             beam(250000, INFINITY, 0.5)}) {
        const auto props = Port3D({{0, 0, 0}}, {{0.6, 0, 0.8}}, mode).axis_aligned_properties({2e14}, {1.0});
        EXPECT_EQ(props.size, (Vector3d{{0, 0, 0}}));
        EXPECT_EQ(mode->field_at(1, 1, 2e14, 1.0), std::complex<double>(0, 0));
        const auto [e, h] = mode->unit_power_amplitudes(1.0);
        EXPECT_EQ(e, 0);
        EXPECT_EQ(h, 0);
    }
}

TEST(Port3DPlane, FiberPlaneSize) {
    const int64_t w = 200000;
    const int64_t h = 100000;
    struct Case { Vector3d v; Vector3d size; int64_t extrusion; };
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        {{{1, 0, 0}}, {{0, double(w), double(h)}}, 0},
        {{{-1, 0, 0}}, {{0, double(w), double(h)}}, 0},
        {{{r, 0, r}}, {{0, double(w), std::sqrt(2.0) * h}}, h},
        {{{0, 0, 1}}, {{double(w), double(h), 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v[0] << ", " << c.v[1] << ", " << c.v[2]);
        const auto props = Port3D({{0, 0, 0}}, c.v, fiber(w, h)).axis_aligned_properties({2e14}, {1.0});
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(props.size[j], c.size[j], 1e-6) << j;
        EXPECT_EQ(props.extrusion_length, c.extrusion);
    }
    // A zero input vector moves no corner and gives a finite answer.
    const auto zero = Port3D({{0, 0, 0}}, {{0, 0, 0}}, fiber(w, h)).axis_aligned_properties({}, {});
    EXPECT_EQ(zero.extrusion_length, 0);
    for (double s : zero.size.c) EXPECT_TRUE(std::isfinite(s));
}

TEST(Port3DPlane, BeamField) {
    const double f = 1.9e14;
    auto mode = beam(300000, 0);
    EXPECT_EQ(mode->field_at(0, 0, f, 2.0), std::complex<double>(1, 0));
    // At the waist the magnitude is the Gaussian profile.
    const double r = 150000;
    EXPECT_NEAR(std::abs(mode->field_at(r, 0, f, 2.0)), std::exp(-0.25), 1e-12);
    // With the waist moved, the phase at the port centre is still 0.
    auto moved = beam(300000, 2000000);
    EXPECT_NEAR(std::arg(moved->field_at(0, 0, f, 2.0)), 0, 1e-12);
    EXPECT_LT(std::abs(moved->field_at(0, 0, f, 2.0)), 1);
    EXPECT_NEAR(std::abs(moved->field_at(0, 2000000, f, 2.0)), 1, 1e-12);

    const auto [e, hm] = mode->unit_power_amplitudes(4.0);
    const double eta = 376.73031366685353 / 2;
    EXPECT_DOUBLE_EQ(e, 2 / 300000.0 * std::sqrt(eta / pi));
    EXPECT_DOUBLE_EQ(hm, e / eta);
}

TEST(Port3DPlane, BeamCoordinatesAndPolarizationReference) {
    const Port3D port({{100, 0, 0}}, {{0, 0, 1}}, beam());
    double r = -1;
    double z = -1;
    EXPECT_EQ(port.beam_coordinates({{103, 4, 7}}, r, z), 5);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(z, 7);

    struct Case { Vector3d v; Vector3d reference; };
    const Case cases[] = {
        {{{0, 0, 1}}, {{1, 0, 0}}},
        {{{1, 0, 0}}, {{0, 1, 0}}},
        {{{0, -1, 0}}, {{1, 0, 0}}},
        {{{0.6, 0, 0.8}}, {{-0.8, 0, 0.6}}},
    };
    for (const Case& c : cases) {
        const Vector3d reference = Port3D({{0, 0, 0}}, c.v, beam()).polarization_reference();
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(reference[j], c.reference[j], 1e-12) << j;
    }
}

}  // namespace
}  // namespace tessel::test_port3d_plane
