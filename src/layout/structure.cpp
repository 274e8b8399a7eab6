// Rotation, scaling and mirroring composed from each kind's own transform, and memoised copies.
#include "layout/structure.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "core/copy_memo.hpp"

namespace tessel {

namespace {

// Runs one step of a composed operation into its own collector, so that an error reported before
// the operation began does not stop it halfway; the step's reports are passed on. False when the
// step failed: the composition stops there.
template <typename Step>
bool run_step(ErrorHandler& errors, Step&& step) {
    ErrorHandler local;
    step(local);
    local.pass_on(errors);
    return !local.has_error();
}

// −v, or false (with an error) for a component whose negation does not fit an int64.
bool negated(const Vector2i& v, Vector2i& out, ErrorHandler& errors) {
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    if (v[0] == lowest || v[1] == lowest) {
        errors.error("Transformation center is outside the supported coordinate range.");
        return false;
    }
    out = Vector2i{{-v[0], -v[1]}};
    return true;
}

// A factor that is not finite is refused before the first step moves anything. A coordinate that
// leaves the int64 range in a later step is reported by that step, with the earlier steps applied.
bool finite_factor(double value, ErrorHandler& errors) {
    if (std::isfinite(value)) return true;
    errors.error("Transformation requires finite rotation and scaling.");
    return false;
}

}  // namespace

Structure::~Structure() = default;

void Structure::rotate(double rotation, const Vector2i& center, ErrorHandler& errors) {
    if (!finite_factor(rotation, errors)) return;
    if (center != Vector2i{}) {
        Vector2i back;
        if (!negated(center, back, errors)) return;
        if (!run_step(errors, [&](ErrorHandler& e) { transform(back, 0.0, 1.0, false, e); })) return;
    }
    run_step(errors, [&](ErrorHandler& e) { transform(center, rotation, 1.0, false, e); });
}

void Structure::scale(double scaling, const Vector2i& center, ErrorHandler& errors) {
    if (!finite_factor(scaling, errors)) return;
    if (center != Vector2i{}) {
        Vector2i back;
        if (!negated(center, back, errors)) return;
        if (!run_step(errors, [&](ErrorHandler& e) { transform(back, 0.0, 1.0, false, e); })) return;
    }
    run_step(errors, [&](ErrorHandler& e) { transform(center, 0.0, scaling, false, e); });
}

void Structure::mirror(const Vector2i& axis_endpoint, const Vector2i& axis_origin, ErrorHandler& errors) {
    // The direction in 128 bits: the two points may lie at opposite ends of the int64 range.
    const int128 dx = int128(axis_endpoint[0]) - axis_origin[0];
    const int128 dy = int128(axis_endpoint[1]) - axis_origin[1];
    if (dx == 0 && dy == 0) return;
    Vector2i back;
    if (!negated(axis_origin, back, errors)) return;
    if (!run_step(errors, [&](ErrorHandler& e) { translate(back, e); })) return;
    double theta = 0.0;  // the axis direction, degrees
    if (dy != 0) theta = dx == 0 ? 90.0 : std::atan2(double(dy), double(dx)) / std::numbers::pi * 180.0;
    if (theta != 0.0 && !run_step(errors, [&](ErrorHandler& e) { rotate(-theta, Vector2i{}, e); })) return;
    run_step(errors, [&](ErrorHandler& e) { transform(axis_origin, theta, 1.0, true, e); });
}

std::shared_ptr<Structure> copy_structure(const Structure* source, CopyMemo& memo) {
    if (auto existing = memo.find(source)) return existing;
    std::shared_ptr<Structure> result = source->copy();
    memo.insert(source, result);
    return result;
}

}  // namespace tessel
