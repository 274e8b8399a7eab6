// Trombone and staircase corners computed in um along and across the host leg and returned in
// database units, and the bends the router places at the corners.
#include "matching/insert_corners.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <memory>

#include "core/finite_values.hpp"
#include "core/units.hpp"
#include "layout/reference.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"

namespace tessel {

namespace {

// The leg seen along its axis: along/across coordinates in um, the baseline between its ends, and
// the conversion back to database units. Any failed conversion spoils the whole list.
class LegFrame {
public:
    LegFrame(const Vector2i& from, const Vector2i& to, int32_t axis, int64_t grid)
        : axis_(axis), grid_um_(double(grid) * user_length_per_unit), usable_(grid > 0 && (axis == 0 || axis == 1)) {
        if (!usable_) return;
        u_from_ = along(from);
        v_from_ = across(from);
        u_to_ = along(to);
        v_to_ = across(to);
    }

    bool usable() const { return usable_; }
    double along(const Vector2i& p) const { return double(axis_ == 0 ? p[0] : p[1]) * user_length_per_unit; }
    double across(const Vector2i& p) const { return double(axis_ == 0 ? p[1] : p[0]) * user_length_per_unit; }
    // +1 when the leg runs towards larger along coordinates.
    double sense() const { return u_to_ > u_from_ ? 1.0 : -1.0; }

    // Across coordinate of the straight line from-to at along coordinate u.
    double base(double u) const {
        if (std::fabs(u_to_ - u_from_) < 1e-9) return v_from_;
        return v_from_ + (u - u_from_) * (v_to_ - v_from_) / (u_to_ - u_from_);
    }

    // The grid multiple nearest `value` um, as a count of grid steps (halves away from zero).
    double grid_steps(double value) {
        const double steps = value / grid_um_;
        if (!std::isfinite(steps) || std::fabs(steps) > 9.0e15) {
            usable_ = false;
            return 0.0;
        }
        return double(std::llround(steps));
    }
    double grid_um() const { return grid_um_; }

    void append(std::vector<Vector2i>& points, double u, double v) {
        int64_t a = 0;
        int64_t b = 0;
        if (!to_units(u, a) || !to_units(v, b)) {
            usable_ = false;
            return;
        }
        points.push_back(axis_ == 0 ? Vector2i{{a, b}} : Vector2i{{b, a}});
    }

private:
    static bool to_units(double um, int64_t& out) {
        const double value = um * units_per_user_length;
        // Stays clear of the int64 ends, where llround has no defined answer.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return false;
        out = std::llround(value);
        return true;
    }

    int32_t axis_;
    double grid_um_;
    bool usable_;
    double u_from_ = 0.0, v_from_ = 0.0, u_to_ = 0.0, v_to_ = 0.0;
};

// Direction of travel of the step p -> q in degrees; -1 when it is not a step along x or y.
int32_t step_direction(const Vector2i& p, const Vector2i& q) {
    if (p[1] == q[1] && p[0] != q[0]) return q[0] < p[0] ? 180 : 0;
    if (p[0] == q[0] && p[1] != q[1]) return q[1] > p[1] ? 90 : 270;
    return -1;
}

}  // namespace

std::vector<Vector2i> trombone_corners(const Vector2i& from, const Vector2i& to, int32_t axis, int32_t loops,
                                       double center, double span, double height, double pitch, int64_t grid) {
    LegFrame frame(from, to, axis, grid);
    if (!frame.usable() || loops > max_trombone_loops || !all_finite({center, span, height, pitch})) return {};
    const int32_t n = std::max(loops, int32_t(1));
    const double s = frame.sense();
    const double width = (span - double(n - 1) * pitch) / double(n);
    const double step = width + pitch;
    const double half = s * width / 2.0;

    std::vector<Vector2i> points;
    points.reserve(4 * std::size_t(n) + 2);
    points.push_back(from);
    // Each loop rises to the grid multiple nearest its share of the running total, so the loops
    // together rise by exactly the snapped total and none strays more than one step from `height`.
    double reached = 0.0;  // grid steps
    for (int32_t i = 1; i <= n; ++i) {
        const double middle = center + (double(i - 1) - double(n - 1) / 2.0) * step * s;
        const double a = middle - half;
        const double b = middle + half;
        const double total = frame.grid_steps(height * double(i));
        const double rise = (total - reached) * frame.grid_um();
        reached = total;
        frame.append(points, a, frame.base(a));
        frame.append(points, a, frame.base(a) + rise);
        frame.append(points, b, frame.base(b) + rise);
        frame.append(points, b, frame.base(b));
    }
    points.push_back(to);
    if (!frame.usable()) return {};
    return points;
}

std::vector<Vector2i> staircase_corners(const Vector2i& from, const Vector2i& to, int32_t axis, double center,
                                        double span, double height, int64_t grid) {
    LegFrame frame(from, to, axis, grid);
    if (!frame.usable() || !all_finite({center, span, height})) return {};
    const double c = frame.sense() * span / 2.0;
    const double first = frame.grid_steps(height) * frame.grid_um();
    const double second = frame.grid_steps(2.0 * height) * frame.grid_um();
    const double lo = center - c;
    const double hi = center + c;

    std::vector<Vector2i> points;
    points.reserve(8);
    points.push_back(from);
    frame.append(points, lo, frame.base(lo));
    frame.append(points, lo, frame.base(lo) + first);
    frame.append(points, center, frame.base(center) + first);
    frame.append(points, center, frame.base(center) + second);
    frame.append(points, hi, frame.base(hi) + second);
    frame.append(points, hi, frame.base(hi));
    points.push_back(to);
    if (!frame.usable()) return {};
    return points;
}

bool corner_events(const std::vector<Vector2i>& points, const OpticalRouter& router, std::vector<PathEvent>& events) {
    if (points.size() <= 2) return true;
    events.reserve(events.size() + points.size() - 2);
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const int32_t in = step_direction(points[i - 1], points[i]);
        const int32_t out = step_direction(points[i], points[i + 1]);
        // A reversal is no right-angle bend either: placed anyway it would leave a gap in the route.
        if (in < 0 || out < 0 || in == out || (in + 180) % 360 == out) return false;
        std::shared_ptr<Reference> bend = router.make_bend90_reference(in, out, points[i - 1], points[i + 1]);
        if (!bend) return false;
        events.push_back(PathEvent{std::move(bend), PathEventKind::bend90, -1});
    }
    return true;
}

}  // namespace tessel
