// Rectangle geometry: corners, measures, bounds, line intervals, transforms, SVG and text forms.
#include "layout/rectangle.hpp"

#include <cmath>
#include <numbers>
#include <sstream>
#include <utility>

#include "core/cache_key_bytes.hpp"
#include "core/saturating.hpp"
#include "layout/svg_document.hpp"
#include "core/units.hpp"
#include "core/vector_text.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

// Models a rectangle as a centre, a non-negative size and a rotation in degrees, and derives its
// geometry from these three. Rotations that are exact quarter turns are handled in integers; any
// other goes through corners() and the snapped polygon from to_polygon() for bounds and line
// intervals. Coordinate sums are formed in 128 bits, then either refused with an error or
// saturated. Methods that move the rectangle compute first and store last, so a refused change
// leaves it as it was.
int64_t absolute(int64_t value) { return value < 0 ? saturating_negate(value) : value; }

Vector2i absolute(const Vector2i& v) { return Vector2i{{absolute(v[0]), absolute(v[1])}}; }

// Saturation leaves a value alone exactly when it lies in range.
bool fits_int64(int128 value) { return value == int128(saturate_to_int64(value)); }

void report_rotation(ErrorHandler& errors) { errors.error("Rectangle rotation must be a finite number."); }

}  // namespace

Rectangle::Rectangle(const Vector2i& center, const Vector2i& size, double rotation)
    : Structure(StoreType::Rectangle, StructureKind::Rectangle),
      center_(center),
      size_(absolute(size)),
      rotation_(rotation) {}

Rectangle::Rectangle(const Box2i& box, double rotation)
    : Structure(StoreType::Rectangle, StructureKind::Rectangle), rotation_(rotation) {
    for (int i = 0; i < 2; ++i) {
        // The sum of two int64 halves fits an int64 again; the difference may not.
        center_[i] = int64_t((int128(box.min[i]) + box.max[i]) / 2);
        // A box with its ends swapped yields the same size, as the sign is dropped: 300 and 100
        // give 200. Extents above the int64 maximum are cut to it.
        const int128 extent = int128(box.max[i]) - box.min[i];
        size_[i] = saturate_to_int64(extent < 0 ? -extent : extent);
    }
}

Rectangle::~Rectangle() = default;

void Rectangle::set_size(const Vector2i& size) { size_ = absolute(size); }

bool Rectangle::set_rotation(double rotation, ErrorHandler& errors) {
    // The constructors store a rotation unchecked, so corners() repeats this test.
    if (!std::isfinite(rotation)) {
        report_rotation(errors);
        return false;
    }
    rotation_ = rotation;
    return true;
}

std::optional<int64_t> Rectangle::quarter_turns() const { return exact_quarter_turns(rotation_, 1.0); }

// --- BaseType ----------------------------------------------------------------------------------

bool Rectangle::append_cache_key(std::string& key, CacheKeyOrdinals&) const {
    append_key_bytes(key, static_cast<int32_t>(StructureKind::Rectangle));
    append_key_bytes(key, center_);
    append_key_bytes(key, size_);
    // The rotation goes in as stored, so 0 and 360 degrees give different keys for the same shape.
    append_key_bytes(key, rotation_);
    return true;
}

std::string Rectangle::to_string(bool repr) const {
    std::ostringstream out;
    if (repr) {
        out << "Rectangle(center=" << user_units(center_) << ", size=" << user_units(size_)
            << ", rotation=" << rotation_ << ')';
    } else {
        out << "Rectangle at " << user_units(center_);
    }
    return out.str();
}

// --- Structure ---------------------------------------------------------------------------------

std::shared_ptr<Structure> Rectangle::copy() const {
    auto result = std::make_shared<Rectangle>(center_, size_, rotation_);
    result->copy_properties_from(*this);
    return result;
}

std::optional<Ring> Rectangle::corners(ErrorHandler& errors) const {
    if (!std::isfinite(rotation_)) {
        report_rotation(errors);
        return std::nullopt;
    }
    Vector2i u;
    Vector2i v;
    if (const auto k = quarter_turns()) {
        // Even turns keep the width along x, odd turns put it along y; the corner order differs
        // from a true turn, which normalisation puts right.
        if (*k % 2 == 0) {
            u = Vector2i{{size_[0] / 2, 0}};
            v = Vector2i{{0, size_[1] / 2}};
        } else {
            // With size 400 by 200 and one quarter turn, u is (-100, 0) and v is (0, 200): the
            // shape spans 200 along x and 400 along y.
            u = Vector2i{{-(size_[1] / 2), 0}};
            v = Vector2i{{0, size_[0] / 2}};
        }
    } else {
        // |c × size × 0.5| stays below 2^62, so these roundings never saturate.
        const double theta = rotation_ / 180.0 * pi;
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        const double sx = double(size_[0]);
        const double sy = double(size_[1]);
        // u and v run from the centre to the middle of two neighbouring sides. Size 2000 by 1000
        // at 30 degrees gives (866, 500) and (-250, 433), so the first corner lies at the centre
        // plus (616, 933).
        u = Vector2i{{round_to_int64_saturating(c * sx * 0.5), round_to_int64_saturating(sx * 0.5 * s)}};
        v = Vector2i{{round_to_int64_saturating(-s * sy * 0.5), round_to_int64_saturating(c * sy * 0.5)}};
    }
    Ring ring;
    ring.reserve(4);
    for (const auto& [a, b] : {std::pair{1, 1}, std::pair{-1, 1}, std::pair{-1, -1}, std::pair{1, -1}}) {
        const int128 x = int128(center_[0]) + a * int128(u[0]) + b * int128(v[0]);
        const int128 y = int128(center_[1]) + a * int128(u[1]) + b * int128(v[1]);
        // One corner out of range refuses the whole ring; clamping it would bend the shape.
        if (!fits_int64(x) || !fits_int64(y)) {
            errors.error("Rectangle corners lie beyond the integer coordinate range.");
            return std::nullopt;
        }
        ring.push_back(Vector2i{{int64_t(x), int64_t(y)}});
    }
    return ring;
}

Polygon Rectangle::to_polygon(ErrorHandler& errors) const {
    Polygon result;
    // When the corners fail, the polygon has no vertices but still receives the properties.
    if (auto ring = corners(errors)) {
        result.vertices = std::move(*ring);
        // Snapping comes first because it moves vertices, and normalising has to work on their
        // final places.
        result.snap_to_grid();
        result.normalize();  // a zero-area rectangle stays as snapped
    }
    result.copy_properties_from(*this);
    return result;
}

// Neither area nor perimeter depends on the rotation, so both use the size directly and report no
// error.
Area Rectangle::area(ErrorHandler&) const { return exact_product(size_[0], size_[1]); }

int64_t Rectangle::perimeter(ErrorHandler&) const { return saturate_to_int64(2 * (int128(size_[0]) + size_[1])); }

Box2i Rectangle::bounds(ErrorHandler& errors) const {
    const auto k = quarter_turns();
    if (!k) return to_polygon(errors).bounds();
    const bool odd = *k % 2 != 0;
    const int128 ex = odd ? size_[1] : size_[0];
    const int128 ey = odd ? size_[0] : size_[1];
    // The low side takes the odd unit, so the box keeps the full extent: 5 units around centre 0
    // run from -3 to 2.
    return Box2i{{{saturate_to_int64(center_[0] - (ex + 1) / 2), saturate_to_int64(center_[1] - (ey + 1) / 2)}},
                 {{saturate_to_int64(center_[0] + ex / 2), saturate_to_int64(center_[1] + ey / 2)}}};
}

bool Rectangle::is_empty(ErrorHandler&) const { return size_[0] == 0 || size_[1] == 0; }

void Rectangle::transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                          ErrorHandler& errors) {
    if (!std::isfinite(rotation) || !std::isfinite(scaling)) {
        errors.error("Rectangle transformation requires finite rotation and scaling.");
        return;
    }
    const auto center = transform_point(center_, translation[0], translation[1], x_reflection, rotation, scaling);
    if (!center) {
        errors.error("Rectangle transformation moves the center beyond the integer range.");
        return;
    }
    Vector2i size = size_;
    const double magnification = std::fabs(scaling);
    // A factor of exactly 1 skips the trip through double, which could alter sizes beyond 2^53.
    if (magnification != 1.0) {
        for (int i = 0; i < 2; ++i) {
            if (round_to_int64(double(size_[i]) * magnification, size[i]) != Rounding::ok) {
                errors.error("Rectangle transformation makes the size exceed the integer range.");
                return;
            }
        }
    }
    // Mirroring reverses the sense of rotation: 30 degrees, reflected at positive scaling and then
    // turned by 90, ends at 60.
    const double factor = x_reflection == (scaling < 0) ? 1.0 : -1.0;
    const double turned = factor * rotation_ + rotation;
    // Two finite angles can still add up to infinity, and the constructors accept any rotation, so
    // the sum is tested too.
    if (!std::isfinite(turned)) {
        report_rotation(errors);
        return;
    }
    center_ = *center;
    size_ = size;
    rotation_ = turned;
}

void Rectangle::translate(const Vector2i& translation, ErrorHandler& errors) {
    // Added in 128 bits so that overflow is seen rather than wrapped.
    const int128 x = int128(center_[0]) + translation[0];
    const int128 y = int128(center_[1]) + translation[1];
    if (!fits_int64(x) || !fits_int64(y)) {
        errors.error("Translation moves the rectangle beyond the integer range.");
        return;
    }
    center_ = Vector2i{{int64_t(x), int64_t(y)}};
}

std::vector<Interval> Rectangle::line_intervals(int axis, int64_t position, ErrorHandler& errors) const {
    if (axis != 0 && axis != 1) return {};
    const auto k = quarter_turns();
    if (!k) return to_polygon(errors).line_intervals(axis, position, errors);
    const int other = 1 - axis;
    // Extents along x and y after the turn.
    const bool odd = *k % 2 != 0;
    const int64_t extent[2] = {odd ? size_[1] : size_[0], odd ? size_[0] : size_[1]};
    const int128 distance = int128(position) - center_[axis];
    // A line along an edge still counts. With centre 0, size 400 by 200 and no rotation, axis 0 at
    // position 200 is at distance 200, the limit, and yields -100 to 100 along y; 201 yields
    // nothing.
    if ((distance < 0 ? -distance : distance) > extent[axis] / 2) return {};
    const int128 half = extent[other] / 2;
    const Interval interval{saturate_to_int64(center_[other] - half), saturate_to_int64(center_[other] + half)};
    // A rectangle less than two units across covers no interval of the line.
    if (interval.lo >= interval.hi) return {};
    return {interval};
}

std::string Rectangle::to_svg(const std::string& css_class, bool element_only, ErrorHandler& errors) const {
    const double w = double(size_[0]) * user_length_per_unit;
    const double h = double(size_[1]) * user_length_per_unit;
    const double cx = double(center_[0]) * user_length_per_unit;
    const double cy = double(center_[1]) * user_length_per_unit;
    std::ostringstream out;
    out << "<rect class=\"" << css_class << "\" x=\"" << svg_number(cx - w * 0.5) << "\" y=\""
        << svg_number(cy - 0.5 * h) << "\" width=\"" << svg_number(w) << "\" height=\"" << svg_number(h) << '"';
    // The element's position and size are written unturned, and the rotation about its centre is
    // added separately, left out at 0.
    if (rotation_ != 0.0) write_svg_rotation(out, cx, cy, rotation_);
    out << " />";
    if (element_only) return out.str();
    // Bounds are needed for the view box alone, so the element by itself never touches the error
    // handler.
    return svg_document(out.str(), svg_area(bounds(errors)), "", "", 1.0);
}

}  // namespace tessel
