// Euler bend set-up, spine evaluation, transform, text form and equality.
#include "layout/path_euler.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "core/error_handler.hpp"
#include "layout/path_math.hpp"
#include "core/special_functions.hpp"
#include "core/units.hpp"
#include "core/vector_text.hpp"

namespace tessel {

namespace {

using path_math::close;
using path_math::cos_sin_degrees;
using path_math::pi;
using path_math::radians;
using path_math::rotated;

}  // namespace

// Stores the six geometric inputs as given, then lets `set_up` derive everything else. The set-up
// may rewrite `euler_fraction_` (clamped, or 0 after a reported error), so read the fraction back
// from the section instead of relying on the argument.
EulerPathSection::EulerPathSection(const Vector2d& endpoint_delta, const Vector2d& origin, int64_t radius_eff,
                                   double initial_angle, double final_angle, double euler_fraction,
                                   uint32_t min_evals_, uint32_t max_evals_, std::shared_ptr<PathInterpolator> w,
                                   std::shared_ptr<PathInterpolator> o, ErrorHandler& errors)
    : PathSection(PathSectionKind::Euler, 1.0, 5, min_evals_, max_evals_, std::move(w), std::move(o)),
      endpoint_delta_(endpoint_delta),
      origin_(origin),
      radius_eff_(radius_eff),
      initial_angle_(initial_angle),
      final_angle_(final_angle),
      euler_fraction_(euler_fraction) {
    set_up(errors);
}

// The section is first built with a zero correction. `uncorrected` never reads `endpoint_delta_`,
// so the end it gives is where the bend lands by itself, and the gap to `end` becomes the
// correction. If the set-up fell back to a circular bend, the gap is measured on that bend, so the
// end point is still met.
std::shared_ptr<EulerPathSection> EulerPathSection::from_start_to_end(
    const Vector2i& start, const Vector2i& end, int64_t radius_eff, double initial_angle, double final_angle,
    double euler_fraction, uint32_t min_evals_, uint32_t max_evals_, std::shared_ptr<PathInterpolator> w,
    std::shared_ptr<PathInterpolator> o, ErrorHandler& errors) {
    auto section = std::make_shared<EulerPathSection>(
        Vector2d{}, Vector2d{{double(start[0]), double(start[1])}}, radius_eff, initial_angle, final_angle,
        euler_fraction, min_evals_, max_evals_, std::move(w), std::move(o), errors);
    const Vector2d reached = section->uncorrected(1, nullptr);
    section->endpoint_delta_ = Vector2d{{double(end[0]) - reached[0], double(end[1]) - reached[1]}};
    return section;
}

std::shared_ptr<PathSection> EulerPathSection::duplicate() const {
    auto copy = std::make_shared<EulerPathSection>(*this);
    copy->clone_profiles();
    return copy;
}

void EulerPathSection::after_clone() {
    // The source was set up already, so a failure here can only repeat a reported one.
    ErrorHandler ignored;
    set_up(ignored);
}

// Derives the spiral data in normalised units, for a counter-clockwise bend that starts at the
// origin along +x; `uncorrected` applies direction, scale and place afterwards. The loop runs at
// most twice: both error branches need f > 0 and set the fraction to 0 before retrying.
void EulerPathSection::set_up(ErrorHandler& errors) {
    for (;;) {
        double f = euler_fraction_;
        // NaN is tested apart because `std::clamp` would hand it back unchanged.
        f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
        euler_fraction_ = f;
        clockwise_ = initial_angle_ > final_angle_;
        // The path runs at right angles to the radius at the initial angle. A bend from 0 to 90
        // degrees sets out at 90, one from 90 to 0 sets out at 0.
        cos_sin_degrees(clockwise_ ? initial_angle_ - 90 : initial_angle_ + 90, start_cos_, start_sin_);
        const double half_turn = std::fabs(final_angle_ - initial_angle_) * 0.5;
        const double beta = radians(half_turn);
        // Each spiral takes the fraction f of half the turn. For a 90 degree turn with f = 0.5,
        // beta is π/4 and the spiral angle π/8, so the two spirals together turn 45 degrees.
        spiral_angle_ = beta * f;
        // At the midpoint the tangent has turned by half the turn, so this is the direction of the
        // normal there, the bend's axis of symmetry: 45 - 90 = -45 degrees for a quarter turn.
        mirror_angle_ = half_turn - 90;
        cos_sin_degrees(mirror_angle_, mirror_cos_, mirror_sin_);
        if (f > 0 && !(spiral_angle_ > 0)) {
            // The spiral would have an infinite circle radius: no geometry to build.
            errors.error("Euler bend requires a non-zero turning angle.");
            euler_fraction_ = 0;
            continue;
        }
        // The circle takes the curvature the spiral ends with, so curvature does not jump at the
        // joint. With a spiral angle of π/8 the radius is 2/π, about 0.637, the spiral length 0.5
        // and the total length 2 * (0.25 + 0.5) = 1.5. With fraction 0 the radius is already in
        // grid units, hence the scale of 1 below.
        circle_radius_ = f > 0 ? 1.0 / std::sqrt(2 * pi * spiral_angle_) : double(radius_eff_);
        spiral_length_ = std::sqrt(0.6366197723675814 * spiral_angle_);
        total_length_ = 2 * ((1 - f) * circle_radius_ * beta + spiral_length_);
        double s = 0, c = 0, sin_theta = 0, cos_theta = 0;
        fresnel_integrals(spiral_length_, s, c, sin_theta, cos_theta);
        // The point where the circle, continued backwards, would have a horizontal tangent.
        // Measured from here, the circle passes through the spiral's end at the spiral angle.
        circle_start_ = Vector2d{{c - circle_radius_ * std::sin(spiral_angle_),
                                  s - circle_radius_ * (1 - std::cos(spiral_angle_))}};
        midpoint_ = Vector2d{{circle_start_[0] + circle_radius_ * std::sin(beta),
                              circle_start_[1] + circle_radius_ * (1 - std::cos(beta))}};
        // Height at which the normal at the midpoint crosses the normal at the start: the centre
        // of the equivalent arc, whose radius is therefore d. Dividing `radius_eff_` by it gives
        // the scale.
        const double d = midpoint_[1] + midpoint_[0] / std::tan(beta);
        // With fraction 0 the circle itself is the bend (d equals the radius), so there is nothing to
        // fall back to, whatever the radius.
        if (f > 0 && d <= 0) {
            errors.error("Arc angle too large for required Euler fraction. Please decrease the 'euler_fraction' value.");
            euler_fraction_ = 0;
            continue;
        }
        scale_ = f > 0 ? double(radius_eff_) / d : 1.0;
        return;
    }
}

// u runs along the length of the whole bend. Only the first half is computed; a point past 0.5 is
// taken at 1 - u and mirrored. With a total length of 1.5 and spirals of 0.5, u = 0.2 gives s =
// 0.3 on the spiral, and u = 0.9 gives s = 0.15 on the spiral, then mirrored.
Vector2d EulerPathSection::uncorrected(double u, Vector2d* derivative) const {
    const double s = (u > 0.5 ? 1 - u : u) * total_length_;
    Vector2d p{};
    Vector2d tangent{};
    if (s <= spiral_length_) {
        double fs = 0, fc = 0, sin_theta = 0, cos_theta = 0;
        fresnel_integrals(s, fs, fc, sin_theta, cos_theta);
        p = Vector2d{{fc, fs}};
        tangent = Vector2d{{cos_theta, sin_theta}};
    } else {
        // The tangent angle, which continues from the spiral angle at the joint and reaches half
        // the turn at u = 0.5.
        const double phi = (s - spiral_length_) / circle_radius_ + spiral_angle_;
        p = Vector2d{{circle_start_[0] + circle_radius_ * std::sin(phi),
                      circle_start_[1] + circle_radius_ * (1 - std::cos(phi))}};
        tangent = Vector2d{{std::cos(phi), std::sin(phi)}};
    }
    if (u > 0.5) {
        // Across the line through the midpoint at the mirror angle; the tangent then runs backwards.
        const double c = mirror_cos_;
        const double sn = mirror_sin_;
        // Turns the axis onto x, flips y and turns back. Positions must be taken relative to the
        // midpoint first; tangents are directions and need no shift.
        auto mirror = [&](Vector2d v) {
            v = rotated(v, c, -sn);
            v[1] = -v[1];
            return rotated(v, c, sn);
        };
        p = mirror(Vector2d{{p[0] - midpoint_[0], p[1] - midpoint_[1]}});
        p = Vector2d{{p[0] + midpoint_[0], p[1] + midpoint_[1]}};
        tangent = mirror(tangent);
        tangent = Vector2d{{-tangent[0], -tangent[1]}};
    }
    // The flip has to come before the rotation to the start direction, while the bend still sets
    // out along +x.
    if (clockwise_) {
        p[1] = -p[1];
        tangent[1] = -tangent[1];
    }
    const Vector2d placed = rotated(Vector2d{{scale_ * p[0], scale_ * p[1]}}, start_cos_, start_sin_);
    if (derivative) {
        // The tangent has unit length, so the derivative by u is the tangent times the bend's full
        // length in grid units.
        const double factor = scale_ * total_length_;
        *derivative = rotated(Vector2d{{factor * tangent[0], factor * tangent[1]}}, start_cos_, start_sin_);
    }
    return Vector2d{{origin_[0] + placed[0], origin_[1] + placed[1]}};
}

// Spreads the end-point correction linearly: none at t = 0, so the start stays at the origin
// point, and all of it at t = 1.
bool EulerPathSection::evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler&) const {
    const Vector2d p = uncorrected(t, &derivative);
    position = Vector2d{{p[0] + t * endpoint_delta_[0], p[1] + t * endpoint_delta_[1]}};
    return true;
}

bool EulerPathSection::transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                                 ErrorHandler& errors) {
    // Everything that can fail is checked before the first member changes, so a refused
    // transformation leaves the section as it was.
    if (!std::isfinite(rotation) || !std::isfinite(scaling)) {
        errors.error("Path transformation requires finite rotation and scaling.");
        return false;
    }
    int64_t radius = radius_eff_;
    if (scaling != 1) {
        // The stored radius is cut towards zero (1001 scaled by 0.5 becomes 500), while `scale_`
        // below takes the exact factor.
        const double scaled = std::trunc(double(radius_eff_) * scaling);
        if (round_to_int64(scaled, radius) != Rounding::ok) {
            errors.error("Path transformation moves coordinates beyond the integer range.");
            return false;
        }
    }
    // The corrected end is taken before any member changes and then moved through the same steps
    // as the origin: reflection, scaling, rotation, translation.
    Vector2d end = uncorrected(1, nullptr);
    end = Vector2d{{end[0] + endpoint_delta_[0], end[1] + endpoint_delta_[1]}};
    if (x_reflection) {
        initial_angle_ = -initial_angle_;
        final_angle_ = -final_angle_;
        origin_[1] = -origin_[1];
        end[1] = -end[1];
        // Negating the sine mirrors the start direction, and the sense of the turn reverses with
        // it; the cosine is unaffected.
        start_sin_ = -start_sin_;
        clockwise_ = !clockwise_;
    }
    if (scaling != 1) {
        end = Vector2d{{end[0] * scaling, end[1] * scaling}};
        origin_ = Vector2d{{origin_[0] * scaling, origin_[1] * scaling}};
        scale_ *= scaling;
        radius_eff_ = radius;
    }
    if (rotation != 0) {
        initial_angle_ += rotation;
        final_angle_ += rotation;
        double c = 1, s = 0;
        cos_sin_degrees(rotation, c, s);
        origin_ = rotated(origin_, c, s);
        end = rotated(end, c, s);
        const Vector2d start = rotated(Vector2d{{start_cos_, start_sin_}}, c, s);
        start_cos_ = start[0];
        start_sin_ = start[1];
    }
    if (translation != Vector2i{}) {
        origin_ += Vector2d{{double(translation[0]), double(translation[1])}};
        end += Vector2d{{double(translation[0]), double(translation[1])}};
    }
    // The correction is worked out afresh from the transformed bend and the transformed end, which
    // also takes up rounding differences between the two.
    const Vector2d reached = uncorrected(1, nullptr);
    endpoint_delta_ = Vector2d{{end[0] - reached[0], end[1] - reached[1]}};
    return true;
}

std::string EulerPathSection::to_string() const {
    std::ostringstream out;
    out << "EulerPathSection(" << endpoint_delta_ << ", " << origin_ << ", " << circle_start_ << ", " << midpoint_
        << ", " << scale_ << ", " << circle_radius_ << ", (" << total_length_ << ", " << spiral_length_ << "), "
        << spiral_angle_ / pi * 180 << ", " << std::atan2(start_sin_, start_cos_) / pi * 180 << ", " << mirror_angle_
        << ", " << (clockwise_ ? 1 : 0) << common_text();
    return out.str();
}

// The cast requires that `other` is an Euler section too. Only the inputs are compared, the radius
// exactly and the doubles through `close`; derived values are left out.
bool EulerPathSection::same_geometry(const PathSection& other) const {
    const auto& o = static_cast<const EulerPathSection&>(other);
    return close(endpoint_delta_[0], o.endpoint_delta_[0]) && close(endpoint_delta_[1], o.endpoint_delta_[1]) &&
           close(origin_[0], o.origin_[0]) && close(origin_[1], o.origin_[1]) && radius_eff_ == o.radius_eff_ &&
           close(initial_angle_, o.initial_angle_) && close(final_angle_, o.final_angle_) &&
           close(euler_fraction_, o.euler_fraction_);
}

}  // namespace tessel
