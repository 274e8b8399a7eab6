// Point transforms, angle periodicity, arc discretisation and box and circle recognition.
#include "geometry/geometry_utils.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/exact_arithmetic.hpp"
#include "core/units.hpp"
#include "core/worker_pool.hpp"
#include "geometry/outline_blocks.hpp"

namespace tessel {

namespace {

using std::numbers::pi;
constexpr double angle_tolerance = 1e-16;

bool fits_int64(int128 value) {
    return value >= std::numeric_limits<int64_t>::min() && value <= std::numeric_limits<int64_t>::max();
}

// Rotates (x, y) by q counter-clockwise quarter turns.
template <typename T>
void quarter_turn(T x, T y, int64_t q, T& out_x, T& out_y) {
    switch (q) {
        case 0: out_x = x; out_y = y; break;
        case 1: out_x = -y; out_y = x; break;
        case 2: out_x = -x; out_y = -y; break;
        default: out_x = y; out_y = -x; break;
    }
}

// Generator coordinates are bounded by their radii, so only the very ends of the range saturate.
// Kept out of the point loops, which then inline the common case.
[[gnu::noinline]] int64_t saturated_generated(double value) { return round_to_int64_saturating(value); }

inline int64_t round_generated(double value) {
    int64_t out = 0;
    if (round_to_int64(value, out) == Rounding::ok) [[likely]]
        return out;
    return saturated_generated(value);
}

uint64_t limited_point_count(uint64_t wanted, bool* capped) {
    if (capped) *capped = wanted > max_ellipse_points;
    return std::min(wanted, max_ellipse_points);
}

}  // namespace

int64_t round_to_int64_saturating(double value) {
    int64_t out = 0;
    switch (round_to_int64(value, out)) {
        case Rounding::ok: return out;
        case Rounding::not_finite:
            if (std::isnan(value)) return 0;
            break;
        case Rounding::out_of_range: break;
    }
    return value > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool differs_by_multiple(double a, double b, double period) {
    const double r = std::fmod(std::fabs(a - b), period);
    return r < angle_tolerance || period - r < angle_tolerance;
}

std::optional<int64_t> exact_quarter_turns(double rotation, double scaling) {
    // Beyond 2^53 every double is an integer and llround would leave its range long before the
    // quarter-turn test could matter; such rotations take the general path.
    if (scaling != 1.0 || !(std::fabs(rotation) < 9.0e15)) return std::nullopt;
    const int64_t k = std::llround(rotation / 90.0);
    if (!(std::fabs(double(k) * 90.0 - rotation) < angle_tolerance)) return std::nullopt;
    return k;
}


PointTransform::PointTransform(int64_t tx, int64_t ty, bool x_reflection, double rotation, double scaling)
    : tx_(tx), ty_(ty), x_reflection_(x_reflection), scaling_(scaling),
      valid_(std::isfinite(rotation) && std::isfinite(scaling)) {
    if (!valid_) return;
    if (const auto k = exact_quarter_turns(rotation, scaling)) {
        turns_ = ((*k % 4) + 4) % 4;
        return;
    }
    const double theta = rotation / 180.0 * pi;
    s_ = std::sin(theta);
    c_ = std::cos(theta);
}

bool PointTransform::apply_other(const Vector2i& point, Vector2i& out) const {
    if (!valid_) return false;
    if (turns_ >= 0) {
        if (apply_exact_int64(point, out)) return true;
        // Some step left the int64 range; in 128 bits the result may still fit.
        const int128 x = point[0];
        const int128 y = x_reflection_ ? -int128(point[1]) : int128(point[1]);
        int128 rx = 0;
        int128 ry = 0;
        quarter_turn(x, y, turns_, rx, ry);
        rx += tx_;
        ry += ty_;
        if (!fits_int64(rx) || !fits_int64(ry)) return false;
        out = Vector2i{{int64_t(rx), int64_t(ry)}};
        return true;
    }
    const double mx = double(point[0]) * scaling_;
    const double my = double(point[1]) * (x_reflection_ ? -scaling_ : scaling_);
    const double x = (c_ * mx + double(tx_)) - s_ * my;
    const double y = (s_ * mx + double(ty_)) + c_ * my;
    return round_to_int64(x, out[0]) == Rounding::ok && round_to_int64(y, out[1]) == Rounding::ok;
}

bool PointTransform::apply_exact_int64(const Vector2i& point, Vector2i& out) const {
    int64_t x = point[0];
    int64_t y = point[1];
    if (x_reflection_ && __builtin_sub_overflow(int64_t(0), y, &y)) return false;
    int64_t rx = x;
    int64_t ry = y;
    switch (turns_) {
        case 0: break;
        case 1: if (__builtin_sub_overflow(int64_t(0), y, &rx)) return false; ry = x; break;
        case 2:
            if (__builtin_sub_overflow(int64_t(0), x, &rx) || __builtin_sub_overflow(int64_t(0), y, &ry))
                return false;
            break;
        default: rx = y; if (__builtin_sub_overflow(int64_t(0), x, &ry)) return false; break;
    }
    return !__builtin_add_overflow(rx, tx_, &out[0]) && !__builtin_add_overflow(ry, ty_, &out[1]);
}

std::optional<Vector2i> transform_point(const Vector2i& point, int64_t tx, int64_t ty, bool x_reflection,
                                        double rotation, double scaling) {
    Vector2i out;
    if (!PointTransform(tx, ty, x_reflection, rotation, scaling).apply(point, out)) return std::nullopt;
    return out;
}

std::optional<std::vector<Vector2i>> transform_points(const std::vector<Vector2i>& points, int64_t tx, int64_t ty,
                                                      bool x_reflection, double rotation, double scaling) {
    const PointTransform transform(tx, ty, x_reflection, rotation, scaling);
    std::vector<Vector2i> result(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!transform.apply(points[i], result[i])) return std::nullopt;
    return result;
}

Vector2d transform_real_point(const Vector2d& point, bool x_reflection, double tx, double ty, double rotation,
                              double scaling) {
    const double y_in = x_reflection ? -point[1] : point[1];
    if (const auto k = exact_quarter_turns(rotation, scaling)) {
        double x = 0;
        double y = 0;
        quarter_turn(point[0], y_in, ((*k % 4) + 4) % 4, x, y);
        return Vector2d{{tx + x, ty + y}};
    }
    const double theta = rotation / 180.0 * pi;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const double mx = point[0] * scaling;
    const double my = y_in * scaling;
    return Vector2d{{(c * mx + tx) - s * my, (s * mx + ty) + c * my}};
}

std::vector<Vector2d> transform_real_points(const std::vector<Vector2d>& points, bool x_reflection, double tx,
                                            double ty, double rotation, double scaling) {
    std::vector<Vector2d> result;
    result.reserve(points.size());
    for (const Vector2d& p : points) result.push_back(transform_real_point(p, x_reflection, tx, ty, rotation, scaling));
    return result;
}

uint64_t arc_segment_count(double span, double radius, int64_t tolerance) {
    const double x = 1.0 - std::fabs(double(tolerance) / radius);
    const double h = x < -1.0 ? pi : std::acos(x);
    const double count = std::fabs(span) * 0.5 / h + 0.5;
    if (!(count >= 0.0)) return 0;  // not a number
    if (count >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(count);
}

double ellipse_parametric_angle(double t, double a, double b) {
    if (t == 0.0 || t == pi || a == b) return t;
    double w = std::fmod(t + pi, 2.0 * pi);
    if (w < 0.0) w += 2.0 * pi;
    return std::atan2(a * std::sin(t), b * std::cos(t)) + (t - (w - pi));
}

namespace {

// The points of `ellipse_points` and `ellipse_arc_points` by index, so that any range of an outline
// can be made apart from the rest with the same bits.
struct EllipsePoint {
    double rx;
    double ry;
    double step;

    EllipsePoint(int64_t x_radius, int64_t y_radius, uint64_t n, bool clockwise)
        : rx(double(x_radius)), ry(double(y_radius)), step((clockwise ? -1.0 : 1.0) / double(n)) {}

    double angle(uint64_t i) const { return (2.0 * double(i) * pi) * step; }
    void angles(uint64_t first, std::size_t m, double* out) const { turn_angle_block(first, step, out, m); }

    Vector2i operator()(uint64_t i) const {
        const double phi = angle(i);
        return Vector2i{{round_generated(rx * std::cos(phi)), round_generated(std::sin(phi) * ry)}};
    }
};

uint64_t ellipse_point_count(int64_t rx, int64_t ry, uint32_t min_points, int64_t tolerance, bool* capped) {
    return limited_point_count(
        std::max<uint64_t>({3, min_points, arc_segment_count(2.0 * pi, double(std::max(rx, ry)), tolerance)}), capped);
}

// The parametric span of an elliptic arc and its point count.
struct EllipseArc {
    double p0;
    double p1;
    uint64_t n;
};

EllipseArc ellipse_arc(uint32_t min_points, double rx, double ry, double start, double end, int64_t tolerance,
                       bool* capped) {
    const double p0 = ellipse_parametric_angle(start, rx, ry);
    const double p1 = ellipse_parametric_angle(end, rx, ry);
    // The points are spaced evenly in the parametric angle, so that span sets the chord count (for a
    // circle it is the polar span; for an ellipse the polar span may be shorter and the chords would
    // stray beyond the tolerance).
    const uint64_t n = limited_point_count(
        std::max<uint64_t>({2, min_points, arc_segment_count(p1 - p0, std::max(rx, ry), tolerance)}), capped);
    return {p0, p1, n};
}

struct EllipseArcPoint {
    double rx;
    double ry;
    EllipseArc arc;

    double angle(uint64_t i) const {
        const double f = double(i) / double(arc.n - 1);
        return (1.0 - f) * arc.p0 + f * arc.p1;
    }
    void angles(uint64_t first, std::size_t m, double* out) const {
        span_angle_block(first, double(arc.n - 1), arc.p0, arc.p1, out, m);
    }

    Vector2i operator()(uint64_t i) const {
        const double theta = angle(i);
        return Vector2i{{round_generated(rx * std::cos(theta)), round_generated(std::sin(theta) * ry)}};
    }
};

// Ranges of the outlines made on the kernel's threads: each point is its own sine and cosine, so
// ranges need nothing from each other.
constexpr uint64_t outline_range_points = 1024;
// Points worked together in the vector path: its arrays stay within the first-level cache.
constexpr std::size_t outline_block_points = 256;

// Places points first .. last − 1 of `point_at` into to[first ..], each mapped by `transform` and
// rounded by `grid`. Returns the first index the transform cannot map, or last.
template <typename PointAt>
uint64_t place_range(uint64_t first, uint64_t last, const PointAt& point_at, const PointTransform& transform,
                     const GridRounder& grid, Vector2i* to) {
    auto place = [&](const Vector2i& point, Vector2i& out) {
        Vector2i q;
        if (!transform.apply(point, q)) return false;
        out = Vector2i{{grid(q[0]), grid(q[1])}};
        return true;
    };
    const bool blocks = std::fabs(point_at.rx) <= outline_block_limit && std::fabs(point_at.ry) <= outline_block_limit;
    if (!blocks) {
        for (uint64_t i = first; i < last; ++i)
            if (!place(point_at(i), to[i])) return i;
        return last;
    }
    constexpr int64_t limit = int64_t(outline_block_limit);
    const bool translated = transform.is_translation() && transform.tx() >= -limit && transform.tx() <= limit &&
                            transform.ty() >= -limit && transform.ty() <= limit && grid.step() <= limit;
    double angle[outline_block_points];
    double sine[outline_block_points];
    double cosine[outline_block_points];
    double xy[2 * outline_block_points];
    double sure[2 * outline_block_points];
    for (uint64_t begin = first; begin < last; begin += outline_block_points) {
        const std::size_t m = std::size_t(std::min<uint64_t>(outline_block_points, last - begin));
        point_at.angles(begin, m, angle);
        sine_cosine_block(angle, sine, cosine, m);
        // The few points whose rounding the vector sine and cosine cannot vouch for are made as
        // the generator makes them; the radii bound those coordinates as they bound the others.
        if (!rounded_radius_block(cosine, sine, point_at.rx, point_at.ry, xy, sure, m)) {
            for (std::size_t j = 0; j < m; ++j) {
                if (sure[2 * j] > 0 && sure[2 * j + 1] > 0) continue;
                const Vector2i p = point_at(begin + j);
                xy[2 * j] = double(p[0]);
                xy[2 * j + 1] = double(p[1]);
            }
        }
        if (translated) {
            translated_grid_block(xy, transform.tx(), transform.ty(), grid, to + begin, m);
            continue;
        }
        for (std::size_t j = 0; j < m; ++j)
            if (!place(Vector2i{{int64_t(xy[2 * j]), int64_t(xy[2 * j + 1])}}, to[begin + j])) return begin + j;
    }
    return last;
}

// Appends the n points of `point_at`, each mapped by `transform` and rounded by `grid`. False when
// the transform cannot map a point; `out` then holds the points before it, as a loop in order
// would leave it.
template <typename PointAt>
bool append_placed(uint64_t n, const PointAt& point_at, const PointTransform& transform, const GridRounder& grid,
                   std::vector<Vector2i>& out) {
    const std::size_t base = out.size();
    out.resize(base + n);
    Vector2i* to = out.data() + base;
    uint64_t end = n;
    if (n < threaded_outline_points || kernel_threads() == 1) {
        end = place_range(0, n, point_at, transform, grid, to);
    } else {
        // The first point each range could not map (n when none); the earliest of them ends the
        // outline.
        std::vector<uint64_t> unmapped((n - 1) / outline_range_points + 1, n);
        parallel_ranges(n, outline_range_points, [&](std::size_t first, std::size_t last) {
            const uint64_t stop = place_range(first, last, point_at, transform, grid, to);
            if (stop != last) unmapped[first / outline_range_points] = stop;
        });
        end = *std::min_element(unmapped.begin(), unmapped.end());
    }
    out.resize(base + end);
    return end == n;
}

}  // namespace

std::vector<Vector2i> ellipse_points(int64_t rx, int64_t ry, uint32_t min_points, bool clockwise, int64_t tolerance,
                                     bool* capped) {
    const uint64_t n = ellipse_point_count(rx, ry, min_points, tolerance, capped);
    const EllipsePoint point_at(rx, ry, n, clockwise);
    std::vector<Vector2i> points;
    points.reserve(n);
    for (uint64_t i = 0; i < n; ++i) points.push_back(point_at(i));
    return points;
}

bool placed_ellipse_points(int64_t rx, int64_t ry, uint32_t min_points, bool clockwise, int64_t tolerance,
                           const PointTransform& transform, const GridRounder& grid, std::vector<Vector2i>& out,
                           bool* capped) {
    const uint64_t n = ellipse_point_count(rx, ry, min_points, tolerance, capped);
    return append_placed(n, EllipsePoint(rx, ry, n, clockwise), transform, grid, out);
}

std::vector<Vector2i> arc_points(double radius, double start, double end, double cx, double cy, int64_t tolerance) {
    const uint64_t n = std::max<uint64_t>(2, arc_segment_count(end - start, radius, tolerance));
    std::vector<Vector2i> points;
    points.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        const double f = double(i) / double(n - 1);
        const double theta = (1.0 - f) * start + f * end;
        points.push_back(
            {{round_generated(radius * std::cos(theta) + cx), round_generated(cy + std::sin(theta) * radius)}});
    }
    return points;
}

std::vector<Vector2i> ellipse_arc_points(uint32_t min_points, double rx, double ry, double start, double end,
                                         int64_t tolerance, bool* capped) {
    const EllipseArc arc = ellipse_arc(min_points, rx, ry, start, end, tolerance, capped);
    const EllipseArcPoint point_at{rx, ry, arc};
    std::vector<Vector2i> points;
    points.reserve(arc.n);
    for (uint64_t i = 0; i < arc.n; ++i) points.push_back(point_at(i));
    return points;
}

bool placed_ellipse_arc_points(uint32_t min_points, double rx, double ry, double start, double end,
                               int64_t tolerance, const PointTransform& transform, const GridRounder& grid,
                               std::vector<Vector2i>& out, bool* capped) {
    const EllipseArc arc = ellipse_arc(min_points, rx, ry, start, end, tolerance, capped);
    return append_placed(arc.n, EllipseArcPoint{rx, ry, arc}, transform, grid, out);
}

bool as_axis_aligned_box(const std::vector<Vector2i>& ring, Box2i& box) {
    if (ring.size() != 4) return false;
    const Vector2i &p0 = ring[0], &p1 = ring[1], &p2 = ring[2], &p3 = ring[3];
    const bool vertical_first = p0[0] == p1[0] && p1[1] == p2[1] && p2[0] == p3[0] && p3[1] == p0[1];
    const bool horizontal_first = p0[1] == p1[1] && p1[0] == p2[0] && p2[1] == p3[1] && p3[0] == p0[0];
    if (!vertical_first && !horizontal_first) return false;
    box.min = {{std::min(p0[0], p2[0]), std::min(p0[1], p2[1])}};
    box.max = {{std::max(p0[0], p2[0]), std::max(p0[1], p2[1])}};
    return true;
}

namespace {

bool within_grid_step(const Vector2i& a, const Vector2i& b, int64_t step) {
    int64_t dx = 0;
    int64_t dy = 0;
    if (__builtin_sub_overflow(a[0], b[0], &dx) || __builtin_sub_overflow(a[1], b[1], &dy)) return false;
    return dx <= step && dx >= -step && dy <= step && dy >= -step;
}

// Whether the circle of `radius` about `center`, written out as a Circle of ring.size() points
// (sampled from the positive x axis anticlockwise, placed, snapped to the grid, repeats removed),
// gives the ring's vertices again, each coordinate within one grid step. The ring may start at any
// of them and run either way round: the outline is the same. The first ring vertex picks where the
// walk starts (the sample nearest it in angle, or a neighbour); the rest must follow in order.
bool reproduces_sampled_circle(const std::vector<Vector2i>& ring, int64_t radius, const Vector2i& center,
                               GridSettings settings) {
    const std::size_t n = ring.size();
    // A count other than the ring's (more chords for the radius, or the cap) writes other points.
    if (ellipse_point_count(radius, radius, 0, settings.tolerance, nullptr) > n || n > max_ellipse_points) return false;
    const int64_t step = std::max<int64_t>(settings.grid, 1);
    const EllipsePoint point_at(radius, radius, n, false);
    const PointTransform place(center[0], center[1], false, 0.0, 1.0);
    const GridRounder grid(step);
    // The few samples near the first vertex are made one by one, as the generator makes every
    // point, so that most outlines that are no such circle are refused before the others are made.
    const auto sample = [&](std::size_t i, Vector2i& out) {
        Vector2i q;
        if (!place.apply(point_at(i), q)) return false;
        out = Vector2i{{grid(q[0]), grid(q[1])}};
        return true;
    };
    const double angle = std::atan2(double(int128(ring[0][1]) - center[1]), double(int128(ring[0][0]) - center[0]));
    const int64_t count = int64_t(n);
    const int64_t nearest = (std::llround(angle / (2.0 * pi) * double(n)) % count + count) % count;
    std::size_t starts[3];
    std::size_t start_count = 0;
    for (const int64_t shift : {int64_t(0), int64_t(-1), int64_t(1)}) {
        const std::size_t start = std::size_t((nearest + shift + count) % count);
        Vector2i first;
        if (sample(start, first) && within_grid_step(first, ring[0], step)) starts[start_count++] = start;
    }
    if (start_count == 0) return false;

    std::vector<Vector2i> samples(n);
    if (place_range(0, n, point_at, place, grid, samples.data()) != n) return false;
    // A repeated sample would be dropped from the outline, leaving fewer vertices than the ring has.
    for (std::size_t i = 0; i < n; ++i)
        if (samples[i] == samples[i == 0 ? n - 1 : i - 1]) return false;
    for (std::size_t s = 0; s < start_count; ++s) {
        const std::size_t start = starts[s];
        std::size_t i = 1;
        for (std::size_t j = start + 1 == n ? 0 : start + 1; i < n && within_grid_step(samples[j], ring[i], step); ++i)
            j = j + 1 == n ? 0 : j + 1;
        if (i == n) return true;
        i = 1;
        for (std::size_t j = start == 0 ? n - 1 : start - 1; i < n && within_grid_step(samples[j], ring[i], step); ++i)
            j = j == 0 ? n - 1 : j - 1;
        if (i == n) return true;
    }
    return false;
}

}  // namespace

bool recognize_circle(const std::vector<Vector2i>& ring, GridSettings settings, int64_t& radius, Vector2i& center) {
    using real = long double;
    const std::size_t n = ring.size();
    if (n <= 4 || settings.tolerance <= 0) return false;

    real mean_x = 0;
    real mean_y = 0;
    for (const Vector2i& p : ring) {
        mean_x += real(p[0]);
        mean_y += real(p[1]);
    }
    mean_x /= real(n);
    mean_y /= real(n);

    real suu = 0, svv = 0, suv = 0, bu = 0, bv = 0;
    for (const Vector2i& p : ring) {
        const real u = real(p[0]) - mean_x;
        const real v = real(p[1]) - mean_y;
        const real r2 = u * u + v * v;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        bu += u * r2;
        bv += v * r2;
    }
    suu *= 4;
    svv *= 4;
    suv *= 4;
    bu *= 2;
    bv *= 2;

    const real g = suv * suv + std::fabs(suu * svv);
    const real det = suu * svv - suv * suv;
    if (g == 0 || real(1e-8) * g >= std::fabs(det)) return false;
    const real cx = mean_x + (svv * bu - suv * bv) / det;
    const real cy = mean_y + (suu * bv - suv * bu) / det;
    if (!std::isfinite(cx) || !std::isfinite(cy)) return false;

    // Most outlines are no circle, and the extended-precision distances below are slow. A circle
    // keeps every vertex within the tolerance of r around the rounded centre, which lies within
    // sqrt(1/2) of (cx, cy): so its distances from (cx, cy) spread by at most 2 × tolerance + sqrt(2).
    // Measured in doubles, with a margin far above their rounding, a wider spread refuses early and
    // never refuses a ring that the full test would take.
    {
        double nearest = std::numeric_limits<double>::infinity();
        double farthest = 0.0;
        for (const Vector2i& p : ring) {
            const double dx = static_cast<double>(real(p[0]) - cx);
            const double dy = static_cast<double>(real(p[1]) - cy);
            const double d = std::sqrt(dx * dx + dy * dy);
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
        }
        const double allowed = 2.0 * double(settings.tolerance) + 2.0 + 1e-9 * farthest;
        if (std::isfinite(farthest) && farthest - nearest > allowed) return false;
    }

    real mean_distance = 0;
    // The squares of int64 differences are far inside the extended range, so the plain root serves
    // where hypot's scaling would cost several times as much.
    for (const Vector2i& p : ring) {
        const real dx = real(p[0]) - cx;
        const real dy = real(p[1]) - cy;
        mean_distance += std::sqrt(dx * dx + dy * dy);
    }
    mean_distance /= real(n);
    constexpr real limit = 9223372036854775808.0L;  // 2^63
    const real r = std::round(mean_distance);
    if (!std::isfinite(r) || r <= 0 || r >= limit) return false;
    const real rcx = std::round(cx);
    const real rcy = std::round(cy);
    if (!(rcx >= -limit && rcx < limit && rcy >= -limit && rcy < limit)) return false;

    radius = static_cast<int64_t>(r);
    center = {{static_cast<int64_t>(rcx), static_cast<int64_t>(rcy)}};
    if (uint64_t(n) < arc_segment_count(2.0 * pi, double(radius), settings.tolerance)) return false;

    const real tolerance = real(settings.tolerance);
    const real chord = real(2 * settings.grid) + 2 * r * real(std::sin(pi / double(n)));
    const real max_edge2 = chord * chord;
    // Vertices near a circle do not make one: the ring must also go once around the centre. Seen
    // from the centre, every step turns the same way as the others (a repeated direction turns by
    // nothing) and by less than a half turn; the ring then winds as often as it crosses the ray
    // from the centre along +x, which it crosses upwards when turning anticlockwise and downwards
    // when turning clockwise (below the ray is y < 0). No trigonometry needed.
    int direction = 0;
    uint64_t crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& p = ring[i];
        const Vector2i& prev = ring[i == 0 ? n - 1 : i - 1];
        const real dx = real(p[0]) - rcx;
        const real dy = real(p[1]) - rcy;
        if (std::fabs(std::sqrt(dx * dx + dy * dy) - r) > tolerance) return false;
        const real ex = real(p[0]) - real(prev[0]);
        const real ey = real(p[1]) - real(prev[1]);
        if (ex * ex + ey * ey > max_edge2) return false;
        const real px = real(prev[0]) - rcx;
        const real py = real(prev[1]) - rcy;
        if ((dx == 0 && dy == 0) || (px == 0 && py == 0)) return false;
        const real cross = px * dy - py * dx;
        if (cross == 0) {
            if (px * dx + py * dy < 0) return false;  // a half turn
            continue;
        }
        const int sign = cross > 0 ? 1 : -1;
        if (direction != 0 && sign != direction) return false;
        direction = sign;
        if (sign > 0 ? (py < 0 && dy >= 0) : (py >= 0 && dy < 0)) ++crossings;
    }
    if (crossings != 1) return false;
    // The tests above are cheap and refuse most outlines; they still take small convex polygons
    // whose few vertices happen to lie near a circle. A circle is kept only when writing it gives
    // the ring back, so that loading never changes a shape.
    return reproduces_sampled_circle(ring, radius, center, settings);
}

Vector2i box_center(const Box2i& box) {
    return {{int64_t((int128(box.min[0]) + box.max[0]) / 2), int64_t((int128(box.min[1]) + box.max[1]) / 2)}};
}

}  // namespace tessel
