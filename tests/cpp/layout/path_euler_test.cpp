// Euler bend sections: curvature linear in arc length on the spirals and constant between them,
// exact end directions and chords, the circular case, the set-up failures (too large a turn, no
// turn at all) with their fallback, clones and the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geometry/geometry_utils.hpp"
#include "path_test_support.hpp"

namespace tessel::test_path_euler {
namespace {

using namespace path_testing;

// Euler bends are built directly, without a Path, and checked against the geometry they must keep:
// curvature along the bend, end directions, the chord, and agreement with a circular arc. The
// helper places each bend at (1000, -2000) with zero width and offset, and set-up errors go to the
// caller's collector, since a bend is returned even when its set-up fails. The three samplers
// below evaluate one point at a parameter u from 0 to 1, each with a collector of its own, so an
// earlier set-up error can't affect the evaluation.
std::shared_ptr<EulerPathSection> bend(double initial, double final, double fraction, ErrorHandler& errors,
                                       int64_t radius = 50000) {
    return std::make_shared<EulerPathSection>(d(0, 0), d(1000, -2000), radius, initial, final, fraction, 0, 10000,
                                              constant(0), constant(0), errors);
}

// Curvature is requested by the fourth argument, which the two samplers below leave false. The
// value is signed: positive for a left turn and negative for a right one.
double curvature_at(const PathSection& section, double u) {
    ErrorHandler errors;
    CurvePoint p;
    EXPECT_TRUE(section.at(u, 0, 0, true, p, errors)) << errors.message;
    return p.curvature;
}

Vector2d gradient_at(const PathSection& section, double u) {
    ErrorHandler errors;
    CurvePoint p;
    EXPECT_TRUE(section.at(u, 0, 0, false, p, errors)) << errors.message;
    return p.gradient;
}

Vector2d position_at(const PathSection& section, double u) {
    ErrorHandler errors;
    CurvePoint p;
    EXPECT_TRUE(section.at(u, 0, 0, false, p, errors)) << errors.message;
    return p.position;
}

TEST(PathEuler, CurvatureIsLinearInLengthOnTheSpirals) {
    ErrorHandler errors;
    for (double fraction : {0.3, 0.6, 1.0}) {
        const auto s = bend(-90, 0, fraction, errors);
        ASSERT_EQ(errors.level, 0) << errors.message;
        // The spine runs at constant speed, so arc length is proportional to u.
        const double speed = std::hypot(gradient_at(*s, 0.1)[0], gradient_at(*s, 0.1)[1]);
        EXPECT_NEAR(std::hypot(gradient_at(*s, 0.9)[0], gradient_at(*s, 0.9)[1]), speed, 1e-9 * speed);
        // On the entry spiral κ / length is constant, and the exit spiral mirrors it.
        const double spiral_end = s->spiral_length() / s->total_length();
        const double slope = curvature_at(*s, 0.5 * spiral_end) / (0.5 * spiral_end * speed);
        // Fractions of the entry spiral, all above zero, because the check divides by the length
        // covered so far. 0.5 is left out since it gave the slope itself.
        for (double f : {0.15, 0.35, 0.8}) {
            const double u = f * spiral_end;
            EXPECT_NEAR(curvature_at(*s, u) / (u * speed), slope, 1e-4 * slope) << fraction << " " << u;
            EXPECT_NEAR(curvature_at(*s, 1 - u), curvature_at(*s, u), 1e-4 * slope * speed) << fraction;
        }
        // Between the spirals the curvature is that of the scaled circle.
        if (fraction < 1) {
            const double middle = 1 / (s->scale_factor() * s->circle_radius());
            EXPECT_NEAR(curvature_at(*s, 0.5), middle, 1e-4 * middle);
            EXPECT_NEAR(curvature_at(*s, spiral_end), middle, 1e-3 * middle);
        }
    }
}

TEST(PathEuler, EndDirectionAndChordAreExact) {
    const struct {
        double initial, final, fraction;
    } cases[] = {{-90, 0, 0.5}, {-90, 90, 1.0}, {0, 180, 1.0}, {90, -45, 0.7}, {30, 40, 0.2}};
    for (const auto& c : cases) {
        ErrorHandler errors;
        const auto s = bend(c.initial, c.final, c.fraction, errors);
        ASSERT_EQ(errors.level, 0) << errors.message;
        const Vector2d g0 = gradient_at(*s, 0);
        const Vector2d g1 = gradient_at(*s, 1);
        // atan2 wraps at 180 degrees, so the difference can be off by a full turn, which
        // remainder() removes. For 0 to 180 the directions are 90 and -90, a difference of -180
        // against the expected 180, and the remainder of -360 is 0.
        const double turn = (std::atan2(g1[1], g1[0]) - std::atan2(g0[1], g0[0])) * 180 / pi;
        const double expected = c.final - c.initial;
        EXPECT_NEAR(std::remainder(turn - expected, 360.0), 0, 1e-9) << c.initial << " " << c.final;
        // Starts along the direction of travel of an arc with these polar angles.
        const double start = (c.final > c.initial ? c.initial + 90 : c.initial - 90) * pi / 180;
        EXPECT_NEAR(std::atan2(g0[1], g0[0]), std::remainder(start, 2 * pi), 1e-12);
        // The chord is that of the circular arc of radius_eff with the same turn.
        const Vector2d a = position_at(*s, 0);
        const Vector2d b = position_at(*s, 1);
        EXPECT_EQ(a, d(1000, -2000));
        const double chord = std::hypot(b[0] - a[0], b[1] - a[1]);
        // For a half turn the chord is the diameter, 100000; for 30 to 40 degrees it is 100000 ·
        // sin 5°, about 8716.
        EXPECT_NEAR(chord, 2 * 50000 * std::sin(std::fabs(expected) / 2 * pi / 180), 1e-6 * chord);
    }
}

TEST(PathEuler, FractionZeroIsACircularArc) {
    ErrorHandler errors;
    const auto euler = bend(-90, 45, 0, errors);
    // With no spirals there is nothing to rescale, so the factor stays 1 and the radius is used as
    // given.
    EXPECT_EQ(euler->scale_factor(), 1);
    const auto arc = ArcPathSection::from_start(v(1000, -2000), 50000, 50000, -90, 45, 0, 0, 10000, constant(0),
                                                constant(0));
    for (double u : {0.0, 0.2, 0.5, 0.77, 1.0}) {
        const Vector2d p = position_at(*euler, u);
        const Vector2d q = position_at(*arc, u);
        EXPECT_NEAR(p[0], q[0], 1e-6) << u;
        EXPECT_NEAR(p[1], q[1], 1e-6) << u;
        EXPECT_NEAR(curvature_at(*euler, u), 1.0 / 50000, 1e-9);
    }
}

TEST(PathEuler, TurnTooLargeFallsBackToACircle) {
    ErrorHandler errors;
    // The section is still usable after the error: it turns by the same angles as a plain circle
    // of radius 50000, hence the curvature of 1/50000 below.
    const auto s = bend(0, 300, 0.5, errors);
    EXPECT_EQ(errors.message,
              "Arc angle too large for required Euler fraction. Please decrease the 'euler_fraction' value.");
    EXPECT_EQ(s->euler_fraction(), 0);
    EXPECT_EQ(s->scale_factor(), 1);
    EXPECT_NEAR(curvature_at(*s, 0.3), 1.0 / 50000, 1e-9);
    // A half turn made of spirals alone is possible: the equivalent radius is 0.438 normalised units.
    ErrorHandler fine;
    const auto full = bend(0, 180, 1, fine);
    EXPECT_EQ(fine.level, 0);
    EXPECT_EQ(full->euler_fraction(), 1);
    // The scale factor is the wanted radius over the equivalent radius in normalised units, so
    // dividing 50000 by it gives that normalised radius back.
    EXPECT_NEAR(50000 / full->scale_factor(), 0.438, 1e-3);
}

TEST(PathEuler, ZeroTurnIsReportedWithoutNaN) {
    ErrorHandler errors;
    // With equal angles the chord is 2 · 50000 · sin 0 = 0, which gives the spirals no size to be
    // scaled to. The loop makes sure that this never shows up as NaN at the ends or in the middle.
    const auto s = bend(30, 30, 0.5, errors);
    EXPECT_EQ(errors.message, "Euler bend requires a non-zero turning angle.");
    EXPECT_EQ(s->euler_fraction(), 0);
    for (double u : {0.0, 0.5, 1.0}) {
        CurvePoint p;
        ErrorHandler clean;
        ASSERT_TRUE(s->grid_point_at(u, 0.5, 1, false, p, clean)) << clean.message;
        EXPECT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.position[1]));
        EXPECT_TRUE(std::isfinite(p.gradient[0]) && std::isfinite(p.gradient[1]));
    }
    // The same with fraction 0 is a (degenerate) circular bend and no error.
    ErrorHandler none;
    bend(30, 30, 0, none);
    EXPECT_EQ(none.level, 0);
}

TEST(PathEuler, FractionIsClampedAndClonesAgree) {
    ErrorHandler errors;
    EXPECT_EQ(bend(-90, 0, 3, errors)->euler_fraction(), 1);
    EXPECT_EQ(bend(-90, 0, -1, errors)->euler_fraction(), 0);
    // NaN needs a case of its own, as comparisons with it are false and a plain clamp would let it
    // through. None of the three corrections is reported.
    EXPECT_EQ(bend(-90, 0, std::nan(""), errors)->euler_fraction(), 0);
    EXPECT_EQ(errors.level, 0);
    // By its radius and angles the bend would end at (40000, 40000). The given end is 1000 higher,
    // so the section carries a correction, and the clone has to carry it too to agree along the
    // whole bend.
    const auto s = EulerPathSection::from_start_to_end(v(0, 0), v(40000, 41000), 40000, -90, 0, 0.5, 0, 10000,
                                                       linear(100, 300), constant(0), errors);
    const Vector2d end = position_at(*s, 1);
    EXPECT_NEAR(end[0], 40000, 1e-9);
    EXPECT_NEAR(end[1], 41000, 1e-9);
    const auto copy = s->clone();
    EXPECT_TRUE(*copy == *s);
    for (double u : {0.1, 0.5, 0.9}) {
        EXPECT_NEAR(position_at(*copy, u)[0], position_at(*s, u)[0], 1e-9);
        EXPECT_NEAR(position_at(*copy, u)[1], position_at(*s, u)[1], 1e-9);
    }
    // Equality looks at the defining fields.
    EXPECT_FALSE(*bend(-90, 0, 0.5, errors) == *bend(-90, 0, 0.6, errors));
    // A single unit of radius is enough to make two bends unequal.
    EXPECT_FALSE(*bend(-90, 0, 0.5, errors, 50000) == *bend(-90, 0, 0.5, errors, 50001));
    EXPECT_TRUE(*bend(-90, 0, 0.5, errors) == *bend(-90, 0, 0.5, errors));
}

TEST(PathEuler, TransformKeepsTheBendConsistent) {
    ErrorHandler errors;
    const auto s = bend(-90, 30, 0.4, errors);
    for (bool reflection : {false, true}) {
        // transform() changes the section in place, so it works on a copy and s stays as the
        // reference for both reflections.
        const auto moved = s->exact_copy();
        ASSERT_TRUE(moved->transform(v(700, -300), 25, 1.5, reflection, errors));
        for (double u : {0.0, 0.25, 0.5, 0.9, 1.0}) {
            const Vector2d expected = transform_real_point(position_at(*s, u), reflection, 700, -300, 25, 1.5);
            EXPECT_NEAR(position_at(*moved, u)[0], expected[0], 1e-6) << reflection << " " << u;
            EXPECT_NEAR(position_at(*moved, u)[1], expected[1], 1e-6) << reflection << " " << u;
        }
        // The curvature keeps its size (scaled) and changes sign with the reflection.
        EXPECT_NEAR(curvature_at(*moved, 0.5), (reflection ? -1 : 1) * curvature_at(*s, 0.5) / 1.5,
                    1e-6 * std::fabs(curvature_at(*s, 0.5)));
        // Lengths grow by 1.5, so the radius goes from 50000 to 75000 and the curvature is divided
        // by the same factor.
        EXPECT_EQ(static_cast<const EulerPathSection&>(*moved).radius_eff(), 75000);
    }
}

TEST(PathEuler, TextForm) {
    ErrorHandler errors;
    const std::string text = bend(-90, 0, 0.5, errors)->to_string();
    // The prefix stops before the bracket that closes the second point, 37 characters in, so a
    // mismatch in the later fields shows up in the next check, which prints the full text.
    EXPECT_EQ(text.substr(0, 37), "EulerPathSection((0, 0), (1000, -2000");
    EXPECT_NE(text.find(", 22.5, 0, -45, 0, size=1, min_evals=5, max_evals=10000, width="), std::string::npos) << text;
}

}  // namespace
}  // namespace tessel::test_path_euler
