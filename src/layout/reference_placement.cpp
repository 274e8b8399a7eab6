// Placement edits of references: composing transforms, mirroring, and splitting a lattice into
// single-element references.
#include <cmath>
#include <numbers>

#include "core/error_handler.hpp"
#include "core/saturating.hpp"
#include "core/update_kwargs.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

Vector2i saturate(__int128 x, __int128 y) { return Vector2i{{saturate_to_int64(x), saturate_to_int64(y)}}; }

// The reference of one lattice element: same component and placement moved by the element's
// offset, a 1 × 1 lattice, the element's share of the update arguments, no properties.
Reference single_element(const Reference& source, uint64_t index, const Vector2i& offset) {
    Reference result(source.component);
    result.origin = source.placed_origin(offset);
    result.rotation = source.rotation;
    result.scaling = source.scaling;
    result.x_reflection = source.x_reflection;
    if (source.update_kwargs) result.update_kwargs = source.update_kwargs->for_instance(index);
    return result;
}

}  // namespace

Vector2i Reference::placed_origin(const Vector2i& offset) const {
    return Vector2i{{saturating_add(origin[0], offset[0]), saturating_add(origin[1], offset[1])}};
}

void Reference::transform(const Vector2i& translation, double angle, double factor, bool reflect) {
    const double sign = reflect ? -1.0 : 1.0;
    if (const auto turns = exact_quarter_turns(angle, factor)) {
        // In 128 bits, so that negating or adding extreme coordinates cannot overflow before the
        // result is brought back into range.
        const __int128 x = origin[0];
        const __int128 y = reflect ? -__int128(origin[1]) : __int128(origin[1]);
        const __int128 tx = translation[0];
        const __int128 ty = translation[1];
        switch (*turns % 4) {
            case 0: origin = saturate(tx + x, ty + y); break;
            case 1: case -3: origin = saturate(tx - y, ty + x); break;
            case 2: case -2: origin = saturate(tx - x, ty - y); break;
            default: origin = saturate(tx + y, ty - x); break;  // 3 or -1
        }
    } else {
        // The turned and scaled origin is rounded before the translation is added, so a large
        // translation costs no precision.
        const double theta = angle / 180.0 * pi;
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        const double x = double(origin[0]);
        const double y = sign * double(origin[1]);
        origin[0] = saturating_add(translation[0], round_to_int64_saturating((c * x - s * y) * factor));
        origin[1] = saturating_add(translation[1], round_to_int64_saturating(factor * (s * x + c * y)));
        scaling *= factor;
    }
    rotation = sign * rotation + angle;
    x_reflection = x_reflection != reflect;
}

void Reference::mirror(const Vector2i& axis_endpoint, const Vector2i& axis_origin) {
    if (axis_endpoint == axis_origin) return;
    origin = Vector2i{{saturating_subtract(origin[0], axis_origin[0]), saturating_subtract(origin[1], axis_origin[1])}};
    if (axis_endpoint[1] == axis_origin[1]) {
        transform(axis_origin, 0.0, 1.0, true);
        return;
    }
    // The direction is taken in 128 bits: the difference of two coordinates may not fit in 64.
    const double dx = double(__int128(axis_endpoint[0]) - axis_origin[0]);
    const double dy = double(__int128(axis_endpoint[1]) - axis_origin[1]);
    const double theta = std::atan2(dy, dx) / pi * 180.0;
    transform(Vector2i{{0, 0}}, -theta, 1.0, false);
    transform(axis_origin, theta, 1.0, true);
}

Reference Reference::get_repetition(uint64_t index, ErrorHandler& errors) const {
    return single_element(*this, index, repetition.offset(index, errors));
}

std::vector<Reference> Reference::get_repetitions() const {
    std::vector<Reference> result;
    result.reserve(repetition.size());
    append_repetitions(result);
    return result;
}

void Reference::append_repetitions(std::vector<Reference>& out) const {
    uint64_t index = 0;
    for (const Vector2i& offset : repetition.offsets()) out.push_back(single_element(*this, index++, offset));
}

}  // namespace tessel
