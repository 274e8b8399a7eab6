// In-place transforms of a path (all sections and the end state together, or nothing) and copies.
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "layout/path.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

// Works out every result of an affine change before storing it. Each operation drops the path's
// caches, maps the end state into local variables, then hands `transform_sections` a step to run
// on copies of the sections; the end fields are assigned only after that succeeds, so sections and
// end state stay in line. The one branch that writes in place is a mirror whose two axis points
// coincide. The checking helpers report their own errors, so callers just return on false.
const char* const range_message = "Path transformation moves coordinates beyond the integer range.";

bool finite_factors(double rotation, double scaling, ErrorHandler& errors) {
    if (std::isfinite(rotation) && std::isfinite(scaling)) return true;
    errors.error("Path transformation requires finite rotation and scaling.");
    return false;
}

bool fits(int128 v) { return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max(); }

// −v, or false (reported) when a component is the most negative int64.
bool negated(const Vector2i& v, Vector2i& out, ErrorHandler& errors) {
    if (!fits(-int128(v[0])) || !fits(-int128(v[1]))) {
        errors.error(range_message);
        return false;
    }
    out = Vector2i{{-v[0], -v[1]}};
    return true;
}

// p + sign·d, summed in 128 bits. Passing sign −1 subtracts without negating d first, so d may
// hold the most negative int64 as long as the result fits. `out` is written only on success.
bool shifted(const Vector2i& p, const Vector2i& d, int sign, Vector2i& out, ErrorHandler& errors) {
    const int128 x = int128(p[0]) + sign * int128(d[0]);
    const int128 y = int128(p[1]) + sign * int128(d[1]);
    if (!fits(x) || !fits(y)) {
        errors.error(range_message);
        return false;
    }
    out = Vector2i{{int64_t(x), int64_t(y)}};
    return true;
}

bool mapped(const Vector2i& p, const Vector2i& translation, bool x_reflection, double rotation, double scaling,
            Vector2i& out, ErrorHandler& errors) {
    const auto result = transform_point(p, translation[0], translation[1], x_reflection, rotation, scaling);
    if (!result) {
        errors.error(range_message);
        return false;
    }
    out = *result;
    return true;
}

// The product is a double, so lengths beyond 2^53 may lose low digits. 7 scaled by 1.2 is 8.4 and
// gives 8.
bool scaled_length(int64_t value, double factor, int64_t& out, ErrorHandler& errors) {
    return round_length_value(double(value) * factor, out, errors);
}

// −value, saturated for the most negative int64.
int64_t negated_length(int64_t value) {
    return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
}

}  // namespace

// Runs `step` on a copy of each section and replaces the list only when every step returned true;
// the first false discards the copies. They come from `exact_copy` because `clone` would derive
// `min_evals` anew. After success the path holds new section objects, so a pointer taken earlier
// still shows the old geometry.
template <typename Step>
bool Path::transform_sections(Step&& step, ErrorHandler& errors) {
    std::vector<std::shared_ptr<PathSection>> result;
    result.reserve(path_sections.size());
    for (const auto& section : path_sections) {
        std::shared_ptr<PathSection> copy = section->exact_copy();
        if (!step(*copy)) return false;
        result.push_back(std::move(copy));
    }
    path_sections = std::move(result);
    return true;
}

void Path::transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                     ErrorHandler& errors) {
    clear_caches();
    if (!finite_factors(rotation, scaling, errors)) return;
    const bool scaled = scale_profile && scaling != 1;
    Vector2i position;
    int64_t width = end_width;
    int64_t offset = end_offset;
    if (!mapped(end_position, translation, x_reflection, rotation, scaling, position, errors)) return;
    if (scaled && (!scaled_length(end_width, scaling, width, errors) || !scaled_length(end_offset, scaling, offset, errors)))
        return;
    // Positive offsets lie to the left of travel and a reflection swaps the sides, so the sign
    // flips here as in each section's offset profile: an end offset of 30 with profile scaling by
    // 2 becomes 60, then −60.
    if (x_reflection) offset = negated_length(offset);
    const bool done = transform_sections(
        [&](PathSection& section) {
            if (x_reflection) section.offset->scale(-1.0);
            if (scaled) {
                section.width->scale(scaling);
                section.offset->scale(scaling);
            }
            return section.transform(translation, rotation, scaling, x_reflection, errors);
        },
        errors);
    if (!done) return;
    end_position = position;
    end_width = width;
    end_offset = offset;
}

void Path::translate(const Vector2i& translation, ErrorHandler& errors) {
    clear_caches();
    Vector2i position;
    if (!shifted(end_position, translation, 1, position, errors)) return;
    if (!transform_sections([&](PathSection& s) { return s.transform(translation, 0, 1, false, errors); }, errors))
        return;
    end_position = position;
}

// Shifts the centre to the origin, then rotates and shifts back in one transform, since
// translation comes last there. About (10, 0), an end at (13, 0) becomes (3, 0), turns by 180° to
// (−3, 0) and lands on (7, 0).
void Path::rotate(double rotation, const Vector2i& center, ErrorHandler& errors) {
    clear_caches();
    if (!finite_factors(rotation, 1, errors)) return;
    Vector2i back;
    Vector2i relative;
    Vector2i position;
    if (!negated(center, back, errors) || !shifted(end_position, center, -1, relative, errors) ||
        !mapped(relative, center, false, rotation, 1, position, errors))
        return;
    const bool about_origin = center == Vector2i{};
    const bool done = transform_sections(
        [&](PathSection& s) {
            if (about_origin) return s.transform(Vector2i{}, rotation, 1, false, errors);
            return s.transform(back, 0, 1, false, errors) && s.transform(center, rotation, 1, false, errors);
        },
        errors);
    if (done) end_position = position;
}

void Path::scale(double scaling, const Vector2i& center, ErrorHandler& errors) {
    clear_caches();
    if (!finite_factors(0, scaling, errors)) return;
    Vector2i back;
    Vector2i relative;
    Vector2i position;
    int64_t width = end_width;
    int64_t offset = end_offset;
    if (!negated(center, back, errors) || !shifted(end_position, center, -1, relative, errors) ||
        !mapped(relative, center, false, 0, scaling, position, errors))
        return;
    // Width and offset follow the factor only when `scale_profile` is set, in the sections'
    // profiles and the end values alike; otherwise only the spine is scaled.
    if (scale_profile &&
        (!scaled_length(end_width, scaling, width, errors) || !scaled_length(end_offset, scaling, offset, errors)))
        return;
    const bool about_origin = center == Vector2i{};
    const bool done = transform_sections(
        [&](PathSection& s) {
            if (scale_profile) {
                s.width->scale(scaling);
                s.offset->scale(scaling);
            }
            if (about_origin) return s.transform(Vector2i{}, 0, scaling, false, errors);
            return s.transform(back, 0, 1, false, errors) && s.transform(center, 0, scaling, false, errors);
        },
        errors);
    if (!done) return;
    end_position = position;
    end_width = width;
    end_offset = offset;
}

void Path::mirror(const Vector2i& axis_endpoint, const Vector2i& axis_origin, ErrorHandler& errors) {
    clear_caches();
    // The axis direction in 128 bits: the two points may lie at opposite ends of the range.
    const int128 dx = int128(axis_endpoint[0]) - axis_origin[0];
    const int128 dy = int128(axis_endpoint[1]) - axis_origin[1];
    // Coinciding points give no axis direction: the spine stays where it is and only the offsets
    // change sign, in the path's own sections.
    if (dx == 0 && dy == 0) {
        for (const auto& section : path_sections) section->offset->scale(-1.0);
        end_offset = negated_length(end_offset);
        return;
    }
    const double phi = std::atan2(double(dy), double(dx)) / pi * 180.0;
    const Vector2i& o = axis_origin;
    Vector2i back;
    Vector2i relative;
    Vector2i position;
    if (!negated(o, back, errors) || !shifted(end_position, o, -1, relative, errors)) return;
    // A horizontal axis needs only a reflection of y, which avoids two turns and their rounding.
    // Across y = 5 with origin (0, 5), the point (2, 8) is relatively (2, 3), then (2, −3), and
    // ends at (2, 2).
    if (dy == 0) {
        if (!mapped(relative, o, true, 0, 1, position, errors)) return;
    } else {
        // Any other axis is first turned onto the x axis by −phi; reflecting y and turning back by
        // phi fit in one transform, as reflection comes before rotation. For a vertical axis (phi
        // = 90) the relative point (3, 1) goes to (1, −3), (1, 3) and (−3, 1).
        Vector2i turned;
        if (!mapped(relative, Vector2i{}, false, -phi, 1, turned, errors) ||
            !mapped(turned, o, true, phi, 1, position, errors))
            return;
    }
    const bool done = transform_sections(
        [&](PathSection& s) {
            s.offset->scale(-1.0);
            if (!s.transform(back, 0, 1, false, errors)) return false;
            if (dy == 0) return s.transform(o, 0, 1, true, errors);
            return s.transform(Vector2i{}, -phi, 1, false, errors) && s.transform(o, phi, 1, true, errors);
        },
        errors);
    if (!done) return;
    end_position = position;
    end_offset = negated_length(end_offset);
}

std::shared_ptr<Structure> Path::copy() const {
    auto result = std::make_shared<Path>(end_position, end_width, end_offset, cap_extensions, round_caps, scale_profile);
    result->path_sections.reserve(path_sections.size());
    // `clone` gives the copy its own width and offset profiles, so scaling or mirroring one path
    // leaves the other's alone.
    for (const auto& section : path_sections) result->path_sections.push_back(section->clone());
    result->copy_properties_from(*this);
    return result;
}

}  // namespace tessel
