// Circle sampling into its cached polygon, closed-form measures, transforms, SVG and text forms.
#include "layout/circle.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>

#include "core/cache_key_bytes.hpp"
#include "core/circle_constants.hpp"
#include "core/global_config.hpp"
#include "core/saturating.hpp"
#include "layout/svg_document.hpp"
#include "core/units.hpp"
#include "core/vector_text.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

// Saturation leaves a value alone exactly when it already fits, so equality after the round trip
// is the range test.
bool fits_int64(int128 value) { return value == int128(saturate_to_int64(value)); }

// The lowest int64 value has no positive counterpart, so negation saturates at the largest one
// instead of overflowing.
int64_t absolute(int64_t value) { return value < 0 ? saturating_negate(value) : value; }

// A length in doubles truncated toward zero. Lengths only leave the int64 range for radii near its
// ends and saturate there; NaN arises only as 0 × ∞ (a zero radius over an endless sector).
int64_t truncated_length(double value) {
    // Converting NaN to an integer is undefined in C++, so it is caught before the comparisons,
    // which would all be false for it.
    if (std::isnan(value)) return 0;
    // The bound is 2^63 because the largest int64 value has no exact double. The upper test
    // therefore includes equality, while -2^63 itself is representable and passes on to the cast.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) return std::numeric_limits<int64_t>::max();
    if (value < -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// An area in doubles truncated toward zero, as an exact Area; magnitudes of 2^128 and more
// saturate, NaN (0 × ∞ as above) gives 0.
Area truncated_area(double value) {
    if (std::isnan(value)) return {};
    constexpr double limit = 340282366920938463463374607431768211456.0;  // 2^128
    // Area takes magnitude and sign apart, so the fraction is cut from the absolute value: -2.7
    // becomes magnitude 2 with the negative flag.
    const double magnitude = std::trunc(std::fabs(value));
    return Area(magnitude < limit ? static_cast<uint128>(magnitude) : ~uint128(0), value < 0);
}

// Callers that need fewer than three angles pass 0.0 for the others, which always passes the test.
bool finite_angles(double start, double end, double rotation, ErrorHandler& errors) {
    if (std::isfinite(start) && std::isfinite(end) && std::isfinite(rotation)) return true;
    errors.error("Circle sector and rotation must be finite numbers.");
    return false;
}

}  // namespace

// Takes every field as given: neither finiteness nor the one-turn limit of set_sector is checked
// here, which is why the queries test the angles again.
Circle::Circle(const Vector2i& radius, const Vector2i& inner_radius, const Vector2i& center, double sector_start,
               double sector_end, double rotation, uint32_t min_evals)
    : Structure(StoreType::Circle, StructureKind::Circle),
      radius_(radius),
      inner_radius_(inner_radius),
      center_(center),
      sector_start_(sector_start),
      sector_end_(sector_end),
      rotation_(rotation),
      min_evals_(min_evals) {
    // A NaN angle makes this comparison false, so the pair then stays in the order given.
    if (sector_start_ > sector_end_) std::swap(sector_start_, sector_end_);
}

// The polygon cache is left out of the initialiser list and so starts empty; the copy builds its
// own on first need. A new field has to be added here, in copy() and in append_cache_key.
Circle::Circle(const Circle& other)
    : Structure(other),
      radius_(other.radius_),
      inner_radius_(other.inner_radius_),
      center_(other.center_),
      sector_start_(other.sector_start_),
      sector_end_(other.sector_end_),
      rotation_(other.rotation_),
      min_evals_(other.min_evals_) {}

Circle::~Circle() = default;

// --- fields ------------------------------------------------------------------------------------

void Circle::drop_cache() { polygon_cache_ = Polygon(); }

void Circle::set_radius(const Vector2i& radius) {
    drop_cache();
    radius_ = radius;
}

void Circle::set_inner_radius(const Vector2i& inner_radius) {
    drop_cache();
    inner_radius_ = inner_radius;
}

void Circle::set_center(const Vector2i& center) {
    drop_cache();
    center_ = center;
}

// Infinite or NaN angles yield true, so finiteness has to be tested separately, as set_sector does
// first. The order of the angles does not matter: 350 and 710 are 360 apart and pass, -1 and 360
// are 361 apart and do not.
bool Circle::sector_within_one_turn(double start, double end) {
    return !(std::isfinite(start) && std::isfinite(end) && std::fabs(end - start) > 360.0);
}

bool Circle::set_sector(double start, double end, ErrorHandler& errors) {
    if (!finite_angles(start, end, 0.0, errors)) return false;
    if (!sector_within_one_turn(start, end)) {
        errors.error(sector_span_message);
        return false;
    }
    // Both refusals come before this point, so a rejected sector leaves the fields and the cached
    // polygon as they were. A span of 0 to 360 is accepted but remains a sector, since is_full
    // asks for equal angles.
    drop_cache();
    sector_start_ = start;
    sector_end_ = end;
    if (sector_start_ > sector_end_) std::swap(sector_start_, sector_end_);
    return true;
}

bool Circle::set_rotation(double rotation, ErrorHandler& errors) {
    if (!finite_angles(0.0, 0.0, rotation, errors)) return false;
    drop_cache();
    rotation_ = rotation;
    return true;
}

void Circle::set_min_evals(uint32_t min_evals) {
    drop_cache();
    min_evals_ = min_evals;
}

// --- BaseType ----------------------------------------------------------------------------------

bool Circle::append_cache_key(std::string& key, CacheKeyOrdinals&) const {
    // The order and width of these appends define the key. Angles enter as stored, so sectors 0 to
    // 90 and 360 to 450 give different keys although they cover the same region.
    append_key_bytes(key, static_cast<int32_t>(StructureKind::Circle));
    append_key_bytes(key, radius_);
    append_key_bytes(key, inner_radius_);
    append_key_bytes(key, center_);
    append_key_bytes(key, sector_start_);
    append_key_bytes(key, sector_end_);
    append_key_bytes(key, rotation_);
    append_key_bytes(key, min_evals_);
    return true;
}

std::string Circle::to_string(bool repr) const {
    std::ostringstream out;
    if (repr) {
        // Lengths are converted to user units; the angles are already in degrees and are printed
        // unchanged.
        out << "Circle(radius=" << user_units(radius_) << ", inner_radius=" << user_units(inner_radius_)
            << ", center=" << user_units(center_) << ", sector=" << Vector2d{{sector_start_, sector_end_}}
            << ", rotation=" << rotation_ << ", min_evals=" << min_evals_ << ')';
    } else {
        out << "Circle at " << user_units(center_);
    }
    return out.str();
}

// --- polygon -----------------------------------------------------------------------------------

bool Circle::build_polygon(Polygon& result, ErrorHandler& errors) const {
    // All three angles are tested even for a full shape, because equal infinite sector angles also
    // count as full.
    if (!finite_angles(sector_start_, sector_end_, rotation_, errors)) return false;
    // Each point is placed and snapped as it is made: a circle of 10^5 points would otherwise pass
    // through three lists of that size.
    const PointTransform place(center_[0], center_[1], false, rotation_, 1.0);
    const GridRounder grid(active_grid_settings().grid);
    Ring outer;
    std::vector<Ring> holes;
    bool outer_capped = false;
    bool inner_capped = false;
    // Failure is collected here instead of returning at once, so that every curve is still tried
    // and the cap flags are complete when the warning is decided.
    bool placed = true;
    const int64_t tolerance = active_grid_settings().tolerance;
    if (is_full()) {
        // The false here and the true in the call for the hole give the two rings opposite
        // directions.
        placed = placed_ellipse_points(radius_[0], radius_[1], min_evals_, false, tolerance, place, grid, outer,
                                       &outer_capped);
        if (has_hole()) {
            holes.emplace_back();
            // Made even after a failed outer ring: its cap still decides the warning.
            placed = placed_ellipse_points(inner_radius_[0], inner_radius_[1], min_evals_, true, tolerance, place,
                                           grid, holes.back(), &inner_capped) &&
                     placed;
        }
    } else {
        // Sector angles are converted to radians without the rotation; the rotation is applied by
        // `place` as each point is made.
        const double from = sector_start_ / 180.0 * pi;
        const double to = sector_end_ / 180.0 * pi;
        placed = placed_ellipse_arc_points(min_evals_, double(radius_[0]), double(radius_[1]), from, to, tolerance,
                                           place, grid, outer, &outer_capped);
        // One inner component below 1 is enough to close through the centre, the exact opposite of
        // has_hole. The centre goes through the same placement and grid rounding as the arc
        // points.
        if (inner_radius_[0] < 1 || inner_radius_[1] < 1) {
            Vector2i centre;
            if (place.apply(Vector2i{}, centre)) {
                outer.push_back(Vector2i{{grid(centre[0]), grid(centre[1])}});
            } else {
                placed = false;
            }
        } else {
            // The inner arc runs from end to start and is appended to the same ring, so the
            // outline goes out along one arc and back along the other. With a sector of 0 to 90
            // the outer arc ends at 90 and the inner one begins there.
            placed = placed_ellipse_arc_points(min_evals_, double(inner_radius_[0]), double(inner_radius_[1]), to,
                                               from, tolerance, place, grid, outer, &inner_capped) &&
                     placed;
        }
    }
    // One warning covers both curves. It comes before the range check, so an outline that is
    // capped and also out of range reports both messages.
    if (outer_capped || inner_capped)
        errors.warning("Circle outline limited to " + std::to_string(max_ellipse_points) + " points per curve.");
    if (!placed) {
        errors.error("Circle outline lies beyond the integer coordinate range.");
        return false;
    }
    // The result is written once nothing can fail any more; on an error the caller's polygon is
    // untouched.
    result = Polygon();
    result.vertices = std::move(outer);
    // Snapping can put neighbouring points on the same grid position, which is where the repeats
    // come from.
    result.holes = std::move(holes);
    // Every point is on the grid already; only repeats are left to remove.
    remove_repeated_points(result.vertices);
    for (Ring& hole : result.holes) remove_repeated_points(hole);
    // The vertex lists were edited directly, so anything the polygon derived from them must be
    // discarded.
    result.clear_caches();
    return true;
}

// The pointer refers to the member and its contents last until the next drop_cache. A failed build
// stores nothing, so each later query tries again and reports the error again.
const Polygon* Circle::cached_polygon(ErrorHandler& errors) const {
    if (polygon_cache_.vertices.empty()) {
        Polygon built;
        if (!build_polygon(built, errors)) return nullptr;
        polygon_cache_ = std::move(built);
    }
    return &polygon_cache_;
}

// The cache holds bare geometry and the properties are copied onto each returned polygon, so
// changing them does not require dropping the cache. After a failure the result has no vertices
// but still carries the properties.
Polygon Circle::to_polygon(ErrorHandler& errors) const {
    const Polygon* cached = cached_polygon(errors);
    Polygon result = cached ? *cached : Polygon();
    result.copy_properties_from(*this);
    return result;
}

// --- measures ----------------------------------------------------------------------------------

Area Circle::area(ErrorHandler& errors) const {
    // The products are formed in doubles because two int64 radii can overflow: 4e9 times 4e9 is
    // 1.6e19, above 2^63.
    const double whole = (double(radius_[0]) * double(radius_[1]) - double(inner_radius_[0]) * double(inner_radius_[1])) * pi;
    if (is_full()) return truncated_area(whole);
    // On a circle the area of a sector is proportional to its angle, so 0 to 90 takes 90 / 360 =
    // 0.25 of the whole. An ellipse lacks this property and goes through the polygon.
    if (is_round()) {
        if (!finite_angles(sector_start_, sector_end_, 0.0, errors)) return {};
        return truncated_area(whole * ((sector_end_ - sector_start_) / 360.0));
    }
    const Polygon* polygon = cached_polygon(errors);
    return polygon ? polygon->area() : Area{};
}

int64_t Circle::perimeter(ErrorHandler& errors) const {
    if (!is_round()) {
        const Polygon* polygon = cached_polygon(errors);
        return polygon ? polygon->perimeter() : 0;
    }
    // The lengths of the outer and the inner circle together; an inner radius of 0 adds nothing.
    const double length = (double(radius_[0]) + double(inner_radius_[0])) * two_pi;
    if (is_full()) return truncated_length(length + 0.5);
    if (!finite_angles(sector_start_, sector_end_, 0.0, errors)) return 0;
    // Adding 0.5 before truncation rounds to the nearest unit. For radius 10, inner radius 4 and a
    // sector of 0 to 90, the full length is about 87.96, a quarter is 21.99, and the arcs come to
    // 22.
    const int64_t arcs = truncated_length((sector_end_ - sector_start_) * length / 360.0 + 0.5);
    // Each straight side runs from the inner to the outer radius. In the example above this is 2 *
    // (10 - 4) = 12, for a perimeter of 34. Both components of each radius are equal here, so
    // either index serves.
    const int128 sides = 2 * (int128(radius_[0]) - inner_radius_[1]);
    return saturate_to_int64(arcs + sides);
}

Box2i Circle::bounds(ErrorHandler& errors) const {
    if (is_full()) {
        if (const auto k = exact_quarter_turns(rotation_, 1.0)) {
            // Negative radii are allowed in the fields, so absolute values keep the lower corner
            // below the upper one. The 128-bit type lets the sums with the centre run past int64
            // before they saturate.
            int128 hx = absolute(radius_[0]);
            int128 hy = absolute(radius_[1]);
            // An odd number of quarter turns lays the first semi-axis along y: radii (30, 10)
            // turned by 90 degrees reach 10 in x and 30 in y.
            if (*k % 2 != 0) std::swap(hx, hy);
            return Box2i{{{saturate_to_int64(center_[0] - hx), saturate_to_int64(center_[1] - hy)}},
                         {{saturate_to_int64(center_[0] + hx), saturate_to_int64(center_[1] + hy)}}};
        }
    }
    const Polygon* polygon = cached_polygon(errors);
    return polygon ? polygon->bounds() : Box2i{};
}

// Looks at the outer radii alone; the sector and the hole play no part.
bool Circle::is_empty(ErrorHandler&) const { return radius_[0] == 0 || radius_[1] == 0; }

std::vector<Interval> Circle::line_intervals(int axis, int64_t position, ErrorHandler& errors) const {
    if (axis != 0 && axis != 1) return {};
    if (!is_full() || !is_round()) {
        const Polygon* polygon = cached_polygon(errors);
        return polygon ? polygon->line_intervals(axis, position, errors) : std::vector<Interval>{};
    }
    // The line is fixed at `position` on `axis`, and the intervals run along the other axis: axis
    // 0 cuts at a given x and returns ranges of y.
    const int128 offset = int128(position) - center_[axis];
    const int128 distance = offset < 0 ? -offset : offset;
    const int128 c = center_[1 - axis];
    // Half the chord of a circle of radius r at this distance, rounded; r² − d² as (r − d)(r + d)
    // with the difference exact, so that lines near the rim lose no digits.
    auto half_chord = [&](int64_t r) {
        const double gap = double(int128(r) - distance);
        return int128(std::round(std::sqrt(gap * (double(r) + double(distance)))));
    };
    // Beyond the tangent case this also drops negative radii, since the distance is at least 0,
    // and it keeps the gap under the square root positive.
    if (radius_[0] <= distance) return {};
    const int128 w = half_chord(radius_[0]);
    std::vector<Interval> pieces;
    if (inner_radius_[0] > distance) {
        const int128 v = half_chord(inner_radius_[0]);
        // For a centre at 0, radius 25, inner radius 17 and distance 15, w is sqrt(10 * 40) = 20
        // and v is sqrt(2 * 32) = 8, giving -20 to -8 and 8 to 20.
        pieces = {{saturate_to_int64(c - w), saturate_to_int64(c - v)}, {saturate_to_int64(c + v), saturate_to_int64(c + w)}};
    } else {
        pieces = {{saturate_to_int64(c - w), saturate_to_int64(c + w)}};
    }
    // A hole as wide as the shape on this line (hand-made data) leaves nothing.
    std::erase_if(pieces, [](const Interval& piece) { return piece.lo >= piece.hi; });
    return pieces;
}

// --- transforms --------------------------------------------------------------------------------

void Circle::transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                       ErrorHandler& errors) {
    // All new values are worked out in locals and assigned together at the end, so each early
    // return leaves the circle unchanged.
    if (!std::isfinite(rotation) || !std::isfinite(scaling)) {
        errors.error("Circle transformation requires finite rotation and scaling.");
        return;
    }
    const auto center = transform_point(center_, translation[0], translation[1], x_reflection, rotation, scaling);
    if (!center) {
        errors.error("Circle transformation moves the center beyond the integer range.");
        return;
    }
    Vector2i radius = radius_;
    Vector2i inner = inner_radius_;
    const double magnification = std::fabs(scaling);
    // Skipping the factor 1 avoids a trip through double, which would lose digits in radii above
    // 2^53.
    if (magnification != 1.0) {
        for (Vector2i* v : {&radius, &inner}) {
            for (int i = 0; i < 2; ++i) {
                if (round_to_int64(double((*v)[i]) * magnification, (*v)[i]) != Rounding::ok) {
                    errors.error("Circle transformation makes a radius exceed the integer range.");
                    return;
                }
            }
        }
    }
    // With s = -1 the angles are mirrored: a sector of 0 to 90 becomes 0 to -90, which the swap
    // below restores to -90 to 0, and a rotation of 30 becomes -30 before the new rotation is
    // added.
    const double s = x_reflection == (scaling < 0) ? 1.0 : -1.0;
    const double turned = s * rotation_ + rotation;
    if (!std::isfinite(turned)) {
        errors.error("Circle sector and rotation must be finite numbers.");
        return;
    }
    drop_cache();
    center_ = *center;
    radius_ = radius;
    inner_radius_ = inner;
    sector_start_ *= s;
    sector_end_ *= s;
    if (sector_start_ > sector_end_) std::swap(sector_start_, sector_end_);
    rotation_ = turned;
}

void Circle::translate(const Vector2i& translation, ErrorHandler& errors) {
    // The sum of two int64 values cannot overflow 128 bits, so the range test sees the true
    // result. No rounding is involved, unlike in transform.
    const int128 x = int128(center_[0]) + translation[0];
    const int128 y = int128(center_[1]) + translation[1];
    if (!fits_int64(x) || !fits_int64(y)) {
        errors.error("Translation moves the circle beyond the integer range.");
        return;
    }
    drop_cache();
    center_ = Vector2i{{int64_t(x), int64_t(y)}};
}

// --- copies and SVG ----------------------------------------------------------------------------

std::shared_ptr<Structure> Circle::copy() const {
    // The constructor does not take the properties, so they are copied in a separate step; the
    // cached polygon is not carried over.
    auto result = std::make_shared<Circle>(radius_, inner_radius_, center_, sector_start_, sector_end_, rotation_,
                                           min_evals_);
    result->copy_properties_from(*this);
    return result;
}

std::string Circle::to_svg(const std::string& css_class, bool element_only, ErrorHandler& errors) const {
    // A single circle or ellipse element cannot express a hole or a sector, so these shapes are
    // drawn from their polygon.
    if (has_hole() || !is_full()) return to_polygon(errors).to_svg(css_class, element_only, errors);
    const double cx = double(center_[0]) * user_length_per_unit;
    const double cy = double(center_[1]) * user_length_per_unit;
    const double rx = double(radius_[0]) * user_length_per_unit;
    const double ry = double(radius_[1]) * user_length_per_unit;
    std::ostringstream out;
    const bool round = radius_[0] == radius_[1];
    out << (round ? "<circle class=\"" : "<ellipse class=\"") << css_class << "\" cx=\"" << svg_number(cx)
        << "\" cy=\"" << svg_number(cy);
    // The literal in either branch begins with the quote that closes the cy attribute, so both
    // must keep it.
    if (round) {
        out << "\" r=\"" << svg_number(rx) << '"';
    } else {
        out << "\" rx=\"" << svg_number(rx) << "\" ry=\"" << svg_number(ry) << '"';
    }
    if (rotation_ != 0.0) write_svg_rotation(out, cx, cy, rotation_);
    out << " />";
    if (element_only) return out.str();
    // The bounds are needed just for the enclosing document, so a bare element is returned without
    // computing them.
    return svg_document(out.str(), svg_area(bounds(errors)), "", "", 1.0);
}

}  // namespace tessel
