// Path section construction, spine evaluation, lateral curve points, transforms, text forms and
// equality of the segment, arc, Bézier and parametric kinds.
#include "layout/path_sections.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/grid.hpp"
#include "core/point_runs.hpp"
#include "core/units.hpp"
#include "layout/path_math.hpp"
#include "core/vector_text.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

using path_math::close;
using path_math::cos_sin_degrees;
using path_math::radians;
using path_math::rotated;
using path_math::value_tolerance;

// A double holds integers exactly only up to 2^53, so larger coordinates lose their lowest bits
// here.
Vector2d to_real(const Vector2i& p) { return Vector2d{{double(p[0]), double(p[1])}}; }

// Values above the 32-bit maximum become that maximum instead of wrapping to a small count.
uint32_t saturated_u32(uint64_t value) {
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(value);
}

int64_t saturated_i64(int128 value) {
    if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

// The transform methods call this before they change a member, so a NaN or infinite argument
// leaves the section as it was.
bool finite_transform(double rotation, double scaling, ErrorHandler& errors) {
    if (std::isfinite(rotation) && std::isfinite(scaling)) return true;
    errors.error("Path transformation requires finite rotation and scaling.");
    return false;
}

const char* const range_message = "Path transformation moves coordinates beyond the integer range.";

// The lateral offset of a spine point and the gradient of the lateral curve (steps shared by the
// base and the segment evaluation).
void lateral(const Vector2d& spine, const Vector2d& derivative, double width, double width_derivative, double offset,
             double size, double fw, double fo, double extra, CurvePoint& out) {
    // The unit tangent (x, y) becomes the left normal (-y, x): a derivative of (10, 0) gives n =
    // (0, 1). A derivative shorter than value_tolerance is not scaled up, so the point then stays
    // practically on the spine.
    Vector2d n = scaled_to_length(derivative, 1.0);
    n = Vector2d{{-n[1], n[0]}};
    // The sign of fw picks the side. With offset 10, width 4 and fo 1, an fw of 0.5 gives 12 and
    // an fw of -0.5 gives 8.
    const double distance = fo * offset + fw * width;
    // The width profile is evaluated at u / size, so its derivative is divided by size to become a
    // rate per unit of u, the unit of the spine derivative.
    const double slope = fw * width_derivative / size;
    out.gradient = Vector2d{{derivative[0] + slope * n[0], derivative[1] + slope * n[1]}};
    // Beyond an end, the curve goes on in a straight line along its gradient. With a gradient of
    // (10, 0), an extra of -0.1 moves the point back by 1.
    out.position = Vector2d{{spine[0] + distance * n[0] + extra * out.gradient[0],
                             spine[1] + distance * n[1] + extra * out.gradient[1]}};
    out.width = width;
    out.offset = offset;
    // The callers that want a curvature overwrite this zero afterwards.
    out.curvature = 0;
}

// Signed curvature from the gradients a little before and after a point.
double difference_curvature(const Vector2d& g, const Vector2d& before, const Vector2d& after, double step) {
    // The result is (x'y'' - y'x'') / |g|^3, which is positive where the curve turns left. The
    // second derivative comes from the two neighbouring gradients, so step must be the parameter
    // distance between them.
    const double length = std::sqrt(g[0] * g[0] + g[1] * g[1]);
    // The negated comparison also catches a NaN length. A vanishing gradient has no direction, and
    // dividing by its cube would blow up.
    if (!(length > value_tolerance)) return 0;
    const double ddx = (after[0] - before[0]) / step;
    const double ddy = (after[1] - before[1]) / step;
    return (ddy * g[0] - ddx * g[1]) / (length * length * length);
}

// Only the returned flag matters; it is taken to mean that the profile has a single value, and the
// average itself is dropped.
bool profile_constant(const PathInterpolator& profile) {
    double ignored = 0;
    return profile.average(ignored);
}

// de Casteljau's algorithm over points given as doubles.
Vector2d bezier_point(std::vector<Vector2d> points, double t) {
    // An empty list is valid input: a Bézier with one control has no derivative controls and so
    // gets a zero derivative.
    if (points.empty()) return Vector2d{};
    // Each round replaces neighbours with their blend and shortens the list by one, in place,
    // which is why points is taken by value. For (0,0), (10,0), (10,10) at t = 0.5, the first
    // round gives (5,0), (10,5) and the second (7.5,2.5).
    for (std::size_t n = points.size(); n > 1; --n)
        for (std::size_t i = 0; i + 1 < n; ++i)
            points[i] = Vector2d{{(1 - t) * points[i][0] + t * points[i + 1][0],
                                  (1 - t) * points[i][1] + t * points[i + 1][1]}};
    return points[0];
}

std::vector<Vector2d> to_real(const std::vector<Vector2i>& points) {
    std::vector<Vector2d> result;
    result.reserve(points.size());
    for (const Vector2i& p : points) result.push_back(to_real(p));
    return result;
}

// A position along a section of length `size`, clamped to it; `extra` is how far `u` lies beyond
// the end it was clamped to (negative before the start).
void clamp_to_section(double u, double size, double& t, double& extra) {
    // With size 3, u = 3.5 gives t = 3 and extra = 0.5, and u = -0.25 gives t = 0 and extra =
    // -0.25. A NaN fails both comparisons and is passed on as t.
    t = u;
    extra = 0;
    if (u < 0) {
        t = 0;
        extra = u;
    } else if (u > size) {
        t = size;
        extra = u - size;
    }
}

}  // namespace

// --- helpers -------------------------------------------------------------------------------------

Vector2d scaled_to_length(const Vector2d& v, double length) {
    const double current = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // A vector of almost no length has no usable direction, so it comes back unchanged rather than
    // being divided by nearly zero. Callers can't rely on the result having the requested length.
    if (current < value_tolerance) return v;
    const double factor = length / current;
    return Vector2d{{v[0] * factor, v[1] * factor}};
}

// Each coordinate is rounded on its own, so the length is only approximate: (1, 1) at length 10
// becomes (7, 7), whose length is about 9.9. Coordinates out of range saturate instead of failing.
Vector2i rounded_to_length(const Vector2d& v, double length) {
    const Vector2d scaled = scaled_to_length(v, length);
    return Vector2i{{round_to_int64_saturating(scaled[0]), round_to_int64_saturating(scaled[1])}};
}

// The squares are formed in double because the square of a large 64-bit coordinate would overflow
// as an integer.
double point_length(const Vector2i& p) {
    const double x = double(p[0]);
    const double y = double(p[1]);
    return std::sqrt(x * x + y * y);
}

// Subtracting two int64 coordinates of opposite sign can overflow, so the differences are taken as
// doubles by path_math::difference.
double point_distance(const Vector2i& a, const Vector2i& b) {
    const double x = path_math::difference(a[0], b[0]);
    const double y = path_math::difference(a[1], b[1]);
    return std::sqrt(x * x + y * y);
}

// The position is first rounded to whole integers and then to the grid. On failure the error is
// reported and out keeps its old value.
bool snap_curve_position(const Vector2d& position, bool half_grid, Vector2i& out, ErrorHandler& errors) {
    int64_t x = 0;
    int64_t y = 0;
    if (round_to_int64(position[0], x) != Rounding::ok || round_to_int64(position[1], y) != Rounding::ok)
        return report_curve_range(errors);
    // Callers set half_grid when fw is 0, that is for points of the centre line rather than of an
    // edge. With a grid of 10, such points land on multiples of 5.
    const int64_t grid = half_grid ? active_grid_settings().grid / 2 : active_grid_settings().grid;
    out = Vector2i{{round_to_grid(x, grid), round_to_grid(y, grid)}};
    return true;
}

// The constant false lets a caller report the error and fail in a single return statement.
bool report_curve_range(ErrorHandler& errors) {
    errors.error("Path coordinates are not finite or exceed the integer range.");
    return false;
}

// The step is chosen by the same rule as in snap_curve_position with half_grid set to fw == 0. The
// grid setting is read once here, so a later change to it does not reach a rounder that already
// exists.
GridRounder curve_rounder(double fw) {
    const int64_t grid = active_grid_settings().grid;
    return GridRounder(fw == 0 ? grid / 2 : grid);
}

bool round_length_value(double value, int64_t& out, ErrorHandler& errors) {
    if (round_to_int64(value, out) == Rounding::ok) return true;
    errors.error("Path width or offset is not a finite number within the integer range.");
    return false;
}

std::string user_point_text(const Vector2i& point) {
    std::ostringstream out;
    out << Vector2d{{double(point[0]) * user_length_per_unit, double(point[1]) * user_length_per_unit}};
    return out.str();
}

void write_point(std::ostream& out, const Vector2i& point) { out << '(' << point[0] << ", " << point[1] << ')'; }

void write_points(std::ostream& out, const std::vector<Vector2i>& points) {
    out << '[';
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) out << ", ";
        write_point(out, points[i]);
    }
    out << ']';
}

// --- base --------------------------------------------------------------------------------------

PathSection::PathSection(PathSectionKind kind, double size, uint64_t factor, uint32_t requested_min_evals,
                         uint32_t max, std::shared_ptr<PathInterpolator> w, std::shared_ptr<PathInterpolator> o)
    : max_evals(max), width(std::move(w)), offset(std::move(o)), size_(size), kind_(kind) {
    // The profiles must be set and non-null by now, since their evaluation counts are read at
    // once. The factor arrives as an argument because a base constructor cannot reach a derived
    // class's evaluation_factor().
    raise_min_evals(factor, requested_min_evals);
}

PathSection::~PathSection() = default;

// The section needs factor times the larger profile count, unless the caller requests more. With
// factor 5 and a profile count of 2, a request of 4 gives 10 and a request of 20 stays 20.
void PathSection::raise_min_evals(uint64_t factor, uint32_t requested) {
    const uint64_t profile = std::max(width->min_evals(), offset->min_evals());
    uint64_t product = 0;
    // A profile count of 0 leaves the request alone in charge. A factor beyond 32 bits is not
    // multiplied, because the result saturates anyway and the product might wrap around to a small
    // number.
    if (profile != 0) product = factor > std::numeric_limits<uint32_t>::max() ? factor : factor * profile;
    min_evals = std::max(requested, saturated_u32(product));
}

// Copying a section copies only the shared pointers, so without this step an edit to a profile of
// the copy would also show in the original.
void PathSection::clone_profiles() {
    width = width->clone();
    offset = offset->clone();
}

// The evaluation count is worked out again from the copy's current geometry, with the original's
// min_evals as the request, so a clone never has fewer than its source. The after_clone() hook
// runs last, on a complete copy.
std::shared_ptr<PathSection> PathSection::clone() const {
    std::shared_ptr<PathSection> copy = duplicate();
    copy->raise_min_evals(copy->evaluation_factor(), min_evals);
    copy->after_clone();
    return copy;
}

// The caller supplies the width and offset values, so the section's own profiles are not
// evaluated. The width slope is taken as 0, and out.curvature is left at 0.
bool PathSection::at_constant_profiles(double u, double fw, double fo, double width_value, double offset_value,
                                       CurvePoint& out, ErrorHandler& errors) const {
    double t = 0;
    double extra = 0;
    clamp_to_section(u, size_, t, extra);
    Vector2d spine{};
    Vector2d derivative{};
    // The handler is checked as well as the return value, so an error that was recorded without a
    // false result also stops the evaluation.
    if (!evaluate(t, spine, derivative, errors) || errors.has_error()) return false;
    lateral(spine, derivative, width_value, 0.0, offset_value, size_, fw, fo, extra, out);
    return true;
}

bool PathSection::at(double u, double fw, double fo, bool want_curvature, CurvePoint& out,
                     ErrorHandler& errors) const {
    double t = 0;
    double extra = 0;
    clamp_to_section(u, size_, t, extra);
    // Profiles run over the whole section as a fraction: with size 3, t = 1.5 is evaluated at s =
    // 0.5.
    const double s = t / size_;
    Vector2d spine{};
    Vector2d derivative{};
    double w = 0, dw = 0, o = 0, dO = 0;
    bool ok = evaluate(t, spine, derivative, errors);
    // The call stands before "&& ok" so that it still runs after a failed step, and each failing
    // part can report its own error.
    ok = width->evaluate(s, w, dw, errors) && ok;
    ok = offset->evaluate(s, o, dO, errors) && ok;
    if (!ok || errors.has_error()) return false;
    lateral(spine, derivative, w, dw, o, size_, fw, fo, extra, out);
    if (!want_curvature) return true;
    // The curvature is a numeric difference over a millionth of the section on either side. The
    // neighbours are clamped to the section, so at an end the difference is one-sided; at t = 0
    // with size 1 it runs from 0 to 1e-6.
    const double h = size_ * 1e-6;
    const double before = std::max(t - h, 0.0);
    const double after = std::min(t + h, size_);
    CurvePoint a, b;
    // The neighbours are asked for without curvature, which ends the recursion after one level.
    if (!at(before, fw, fo, false, a, errors) || !at(after, fw, fo, false, b, errors)) return false;
    // The divisor is the real distance between the neighbours, not 2h, because clamping may have
    // shortened it.
    out.curvature = difference_curvature(out.gradient, a.gradient, b.gradient, after - before);
    return true;
}

// Only out.grid is snapped; out.position keeps the unrounded point.
bool PathSection::grid_point_at(double u, double fw, double fo, bool want_curvature, CurvePoint& out,
                                ErrorHandler& errors) const {
    if (!at(u, fw, fo, want_curvature, out, errors)) return false;
    return snap_curve_position(out.position, fw == 0, out.grid, errors);
}

// Here the caller picks the rounding, so fw does not influence the grid step. A rounder from
// curve_rounder(fw) keeps the half grid for the centre line.
bool PathSection::grid_point_at(double u, double fw, double fo, bool want_curvature, const GridRounder& grid,
                                CurvePoint& out, ErrorHandler& errors) const {
    return at(u, fw, fo, want_curvature, out, errors) && snap_curve_position(out.position, grid, out.grid, errors);
}

// The text starts with a comma and ends with the parenthesis that each to_string() opened, so it
// has to come last there.
std::string PathSection::common_text() const {
    std::ostringstream out;
    out << ", size=" << size_ << ", min_evals=" << min_evals << ", max_evals=" << max_evals
        << ", width=" << width->to_string() << ", offset=" << offset->to_string() << ')';
    return out.str();
}

// The kinds must be compared before same_geometry(), which casts the other section to its own type
// unchecked. Profiles are compared by value, while min_evals and max_evals don't count.
bool operator==(const PathSection& a, const PathSection& b) {
    if (&a == &b) return true;
    if (a.kind() != b.kind() || !(a.size() == b.size())) return false;
    if (!(*a.width == *b.width) || !(*a.offset == *b.offset)) return false;
    return a.same_geometry(b);
}

// --- segment -----------------------------------------------------------------------------------

SegmentPathSection::SegmentPathSection(std::vector<Vector2i> vertices, double limit, bool round,
                                       uint32_t min_evals_, uint32_t max_evals_,
                                       std::shared_ptr<PathInterpolator> w, std::shared_ptr<PathInterpolator> o)
    : PathSection(PathSectionKind::Segment, double(vertices.size()) - 1.0, vertices.size(), min_evals_, max_evals_,
                  std::move(w), std::move(o)),
      bevel_join_limit(limit),
      round_joins(round),
      vertices_(std::move(vertices)) {}

// The copy constructor shares the profiles with this section until clone_profiles() replaces them.
std::shared_ptr<PathSection> SegmentPathSection::duplicate() const {
    auto copy = std::make_shared<SegmentPathSection>(*this);
    copy->clone_profiles();
    return copy;
}

void SegmentPathSection::append_vertices(const std::vector<Vector2i>& points, bool clean) {
    vertices_.insert(vertices_.end(), points.begin(), points.end());
    // The whole list is processed, so a new point that equals the old last vertex is dropped too,
    // as are repeats that were already there.
    if (clean) remove_consecutive_repeats(vertices_);
    // Each edge spans one unit of u, so 4 vertices give size 3. The size has to be set after the
    // repeats are gone, because split() relies on it to find the edge.
    size_ = double(vertices_.size()) - 1.0;
}

// A profile matters only if its factor is not 0. With constant profiles, the lateral curve over
// one edge is a line parallel to that edge.
bool SegmentPathSection::straight_curve(double fw, double fo) const {
    return !((fw != 0 && !profile_constant(*width)) || (fo != 0 && !profile_constant(*offset)));
}

// Splits u into an edge index and a position on that edge, and needs at least two vertices. With
// size 3, u = 2.25 gives edge 2 and 0.25, u = 3 gives edge 2 and 1, u = 3.5 gives edge 2 and 1.5,
// and u = -0.5 gives edge 0 and -0.5.
bool SegmentPathSection::split(double u, std::size_t& i, double& a, ErrorHandler& errors) const {
    // A NaN would fail both range tests below and reach the integer cast, whose result is then
    // undefined.
    if (std::isnan(u)) {
        errors.error("Invalid path section parameter.");
        return false;
    }
    if (u < 0) {
        i = 0;
        a = u;
    } else if (u >= size_) {
        i = vertices_.size() - 2;
        a = u - double(i);
    } else {
        i = static_cast<std::size_t>(u);
        a = u - double(i);
    }
    return true;
}

// The derivative is the full edge vector, since an edge is one unit long in t. An a outside 0 to 1
// extends the first or last edge in a straight line.
bool SegmentPathSection::evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler& errors) const {
    std::size_t i = 0;
    double a = 0;
    if (!split(t, i, a, errors)) return false;
    const Vector2d p = to_real(vertices_[i]);
    const Vector2d q = to_real(vertices_[i + 1]);
    derivative = Vector2d{{q[0] - p[0], q[1] - p[1]}};
    position = Vector2d{{p[0] + a * derivative[0], p[1] + a * derivative[1]}};
    return true;
}

// Evaluates edge i on its own, where i must be at most the vertex count minus 2. At an inner
// vertex, edge i at a = 1 and edge i + 1 at a = 0 share the spine point but use different normals,
// so a corner has two lateral points.
bool SegmentPathSection::piece_at(std::size_t i, double a, double fw, double fo, bool want_curvature,
                                  CurvePoint& out, ErrorHandler& errors) const {
    if (std::isnan(a)) {
        errors.error("Invalid path section parameter.");
        return false;
    }
    const double clamped = std::clamp(a, 0.0, 1.0);
    const double extra = a < 0 ? a : (a > 1 ? a - 1 : 0.0);
    // The edge position is turned back into a fraction of the whole section: i = 1 and a = 0.5
    // with size 3 give s = 0.5.
    const double s = (double(i) + clamped) / size_;
    double w = 0, dw = 0, o = 0, dO = 0;
    bool ok = width->evaluate(s, w, dw, errors);
    ok = offset->evaluate(s, o, dO, errors) && ok;
    if (!ok || errors.has_error()) return false;
    const Vector2d p = to_real(vertices_[i]);
    const Vector2d q = to_real(vertices_[i + 1]);
    const Vector2d d{{q[0] - p[0], q[1] - p[1]}};
    const Vector2d spine{{p[0] + clamped * d[0], p[1] + clamped * d[1]}};
    lateral(spine, d, w, dw, o, size_, fw, fo, extra, out);
    // A straight lateral curve keeps the curvature of 0 set by lateral() and saves two more
    // evaluations.
    if (!want_curvature || straight_curve(fw, fo)) return true;
    const double h = size_ * 1e-6;
    // The neighbours are clamped to this edge rather than to the section. A difference across a
    // corner would mix two edge directions and give a huge curvature.
    const double before = std::max(clamped - h, 0.0);
    const double after = std::min(clamped + h, 1.0);
    CurvePoint pa, pb;
    if (!piece_at(i, before, fw, fo, false, pa, errors) || !piece_at(i, after, fw, fo, false, pb, errors)) return false;
    out.curvature = difference_curvature(out.gradient, pa.gradient, pb.gradient, after - before);
    return true;
}

bool SegmentPathSection::piece_grid_point(std::size_t i, double a, double fw, double fo, bool want_curvature,
                                          CurvePoint& out, ErrorHandler& errors) const {
    if (!piece_at(i, a, fw, fo, want_curvature, out, errors)) return false;
    return snap_curve_position(out.position, fw == 0, out.grid, errors);
}

bool SegmentPathSection::piece_grid_point(std::size_t i, double a, double fw, double fo, bool want_curvature,
                                          const GridRounder& grid, CurvePoint& out, ErrorHandler& errors) const {
    return piece_at(i, a, fw, fo, want_curvature, out, errors) &&
           snap_curve_position(out.position, grid, out.grid, errors);
}

// Going through the edges keeps the curvature from being measured across a corner, as the base
// version would do. A whole-number u belongs to the edge that starts there, except at the end of
// the section, where the last edge is used.
bool SegmentPathSection::at(double u, double fw, double fo, bool want_curvature, CurvePoint& out,
                            ErrorHandler& errors) const {
    std::size_t i = 0;
    double a = 0;
    return split(u, i, a, errors) && piece_at(i, a, fw, fo, want_curvature, out, errors);
}

bool SegmentPathSection::grid_point_at(double u, double fw, double fo, bool want_curvature, CurvePoint& out,
                                       ErrorHandler& errors) const {
    std::size_t i = 0;
    double a = 0;
    return split(u, i, a, errors) && piece_grid_point(i, a, fw, fo, want_curvature, out, errors);
}

bool SegmentPathSection::transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                                   ErrorHandler& errors) {
    if (!finite_transform(rotation, scaling, errors)) return false;
    auto moved = transform_points(vertices_, translation[0], translation[1], x_reflection, rotation, scaling);
    // The points are transformed into a new list, so when a coordinate leaves the integer range
    // the old vertices are still intact. The width and offset profiles are not changed here.
    if (!moved) {
        errors.error(range_message);
        return false;
    }
    vertices_ = std::move(*moved);
    return true;
}

std::string SegmentPathSection::to_string() const {
    std::ostringstream out;
    out << "SegmentPathSection(";
    write_points(out, vertices_);
    out << ", " << bevel_join_limit << ", " << (round_joins ? 1 : 0) << common_text();
    return out.str();
}

// The cast relies on operator== having compared the kinds. Vertices must match exactly, while the
// bevel limit is compared with a tolerance.
bool SegmentPathSection::same_geometry(const PathSection& other) const {
    const auto& o = static_cast<const SegmentPathSection&>(other);
    return vertices_ == o.vertices_ && round_joins == o.round_joins && close(bevel_join_limit, o.bevel_join_limit);
}

// --- arc ---------------------------------------------------------------------------------------

namespace {
// The count depends on the sweep, the larger radius and the tolerance setting at the time of the
// call, so the same arc can get another count after that setting changes.
uint64_t arc_factor(double initial_angle, double final_angle, const Vector2d& radius) {
    return arc_segment_count(radians(final_angle - initial_angle), std::max(radius[0], radius[1]),
                             active_grid_settings().tolerance);
}
}  // namespace

ArcPathSection::ArcPathSection(const Vector2d& endpoint_delta, const Vector2d& radius, const Vector2d& center,
                               double initial_angle, double final_angle, double rotation, uint32_t min_evals_,
                               uint32_t max_evals_, std::shared_ptr<PathInterpolator> w,
                               std::shared_ptr<PathInterpolator> o)
    : PathSection(PathSectionKind::Arc, 1.0, arc_factor(initial_angle, final_angle, radius), min_evals_, max_evals_,
                  std::move(w), std::move(o)),
      endpoint_delta_(endpoint_delta),
      radius_(radius),
      center_(center),
      initial_angle_(initial_angle),
      final_angle_(final_angle),
      rotation_(rotation) {
    // The base and the arc's own members are in place by now; uncorrected() needs the values
    // derived here.
    derive();
}

std::shared_ptr<ArcPathSection> ArcPathSection::from_start(const Vector2i& start, int64_t radius_x, int64_t radius_y,
                                                           double initial_angle, double final_angle, double rotation,
                                                           uint32_t min_evals_, uint32_t max_evals_,
                                                           std::shared_ptr<PathInterpolator> w,
                                                           std::shared_ptr<PathInterpolator> o) {
    auto arc = std::make_shared<ArcPathSection>(Vector2d{}, Vector2d{{double(radius_x), double(radius_y)}}, Vector2d{},
                                                initial_angle, final_angle, rotation, min_evals_, max_evals_,
                                                std::move(w), std::move(o));
    const Vector2d local = arc->uncorrected(0);  // the start relative to the centre
    // The arc was built around the origin, so moving the centre is enough: a start of (100, 0)
    // with radius 50 and initial angle 0 gives a local point of (50, 0) and a centre of (50, 0).
    // The derived angles don't depend on the centre and stay valid.
    arc->center_ = Vector2d{{double(start[0]) - local[0], double(start[1]) - local[1]}};
    return arc;
}

std::shared_ptr<ArcPathSection> ArcPathSection::from_start_to_end(
    const Vector2i& start, const Vector2i& end, int64_t radius_x, int64_t radius_y, double initial_angle,
    double final_angle, double rotation, uint32_t min_evals_, uint32_t max_evals_,
    std::shared_ptr<PathInterpolator> w, std::shared_ptr<PathInterpolator> o) {
    auto arc = from_start(start, radius_x, radius_y, initial_angle, final_angle, rotation, min_evals_, max_evals_,
                          std::move(w), std::move(o));
    const Vector2d reached = arc->uncorrected(1);
    // The gap between the requested end and the end that the angles give is stored, and evaluate()
    // spreads it over the arc in proportion to t. With a gap of (-0.4, 0), the point at t = 0.5
    // moves by (-0.2, 0), while the start stays put.
    arc->endpoint_delta_ = Vector2d{{double(end[0]) - reached[0], double(end[1]) - reached[1]}};
    return arc;
}

std::shared_ptr<PathSection> ArcPathSection::duplicate() const {
    auto copy = std::make_shared<ArcPathSection>(*this);
    copy->clone_profiles();
    return copy;
}

uint64_t ArcPathSection::evaluation_factor() const { return arc_factor(initial_angle_, final_angle_, radius_); }

// Must run again after a change to the angles, the radii or the rotation. The given angles include
// the rotation, so it is subtracted here and put back by uncorrected(): 90 degrees with a rotation
// of 30 gives 60 in the arc's own frame.
void ArcPathSection::derive() {
    theta0_ = radians(initial_angle_ - rotation_);
    theta1_ = radians(final_angle_ - rotation_);
    // On an ellipse, the direction angle of a point differs from the parameter that goes into cos
    // and sin, so both ends are converted. On a circle the two are equal.
    if (radius_[0] != radius_[1]) {
        theta0_ = ellipse_parametric_angle(theta0_, radius_[0], radius_[1]);
        theta1_ = ellipse_parametric_angle(theta1_, radius_[0], radius_[1]);
    }
    cos_sin_degrees(rotation_, cos_rotation_, sin_rotation_);
}

// Gives the arc point without the endpoint correction, which is what the factories and transform()
// need to measure that correction.
Vector2d ArcPathSection::uncorrected(double u) const {
    const double theta = (1 - u) * theta0_ + u * theta1_;
    const Vector2d local = rotated(Vector2d{{radius_[0] * std::cos(theta), radius_[1] * std::sin(theta)}},
                                   cos_rotation_, sin_rotation_);
    return Vector2d{{center_[0] + local[0], center_[1] + local[1]}};
}

bool ArcPathSection::evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler&) const {
    const double theta = (1 - t) * theta0_ + t * theta1_;
    // The span is negative for a clockwise arc, which makes the derivative point along the
    // direction of travel. For radius 10 from 0 to 90 degrees, the derivative at t = 0 is about
    // (0, 15.7).
    const double span = theta1_ - theta0_;
    const Vector2d base = uncorrected(t);
    position = Vector2d{{base[0] + t * endpoint_delta_[0], base[1] + t * endpoint_delta_[1]}};
    derivative = rotated(Vector2d{{-radius_[0] * span * std::sin(theta), radius_[1] * span * std::cos(theta)}},
                         cos_rotation_, sin_rotation_);
    return true;
}

bool ArcPathSection::transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                               ErrorHandler& errors) {
    if (!finite_transform(rotation, scaling, errors)) return false;
    // The true end, correction included, is taken before anything changes. It then goes through
    // the same steps as the centre: reflection, scaling, rotation, translation.
    Vector2d end = uncorrected(1);
    end = Vector2d{{end[0] + endpoint_delta_[0], end[1] + endpoint_delta_[1]}};
    // Mirroring at the x axis turns each angle a into -a, so an arc from 0 to 90 becomes one from
    // 0 to -90 and runs clockwise.
    if (x_reflection) {
        center_[1] = -center_[1];
        initial_angle_ = -initial_angle_;
        final_angle_ = -final_angle_;
        rotation_ = -rotation_;
        end[1] = -end[1];
    }
    if (scaling != 1) {
        for (Vector2d* v : {&radius_, &center_, &end}) *v = Vector2d{{(*v)[0] * scaling, (*v)[1] * scaling}};
        // A larger radius can need more segments for the same tolerance. The count is only raised,
        // so shrinking an arc keeps the earlier number.
        min_evals = std::max(min_evals, saturated_u32(evaluation_factor()));
    }
    // The three angles grow by the same amount, so the arc's angles in its own frame don't change.
    // The centre and the end turn about the origin.
    if (rotation != 0) {
        initial_angle_ += rotation;
        final_angle_ += rotation;
        rotation_ += rotation;
        double c = 1, s = 0;
        cos_sin_degrees(rotation, c, s);
        center_ = rotated(center_, c, s);
        end = rotated(end, c, s);
    }
    if (translation != Vector2i{}) {
        const Vector2d t = to_real(translation);
        center_ += t;
        end += t;
    }
    // The derived values must be renewed before uncorrected(1) is called. The correction is then
    // measured afresh, so the arc still ends at the transformed end point.
    derive();
    const Vector2d reached = uncorrected(1);
    endpoint_delta_ = Vector2d{{end[0] - reached[0], end[1] - reached[1]}};
    return true;
}

std::string ArcPathSection::to_string() const {
    std::ostringstream out;
    out << "ArcPathSection(" << endpoint_delta_ << ", " << radius_ << ", " << center_ << ", " << initial_angle_ << ", "
        << final_angle_ << ", " << rotation_ << common_text();
    return out.str();
}

// The rotation is compared modulo 360 degrees, but the start and end angles are not: arcs from 0
// to 90 and from 360 to 450 count as different.
bool ArcPathSection::same_geometry(const PathSection& other) const {
    const auto& o = static_cast<const ArcPathSection&>(other);
    return close(radius_, o.radius_) && close(center_, o.center_) && close(endpoint_delta_, o.endpoint_delta_) &&
           close(initial_angle_, o.initial_angle_) && close(final_angle_, o.final_angle_) &&
           differs_by_multiple(rotation_, o.rotation_, 360.0);
}

// --- Bézier ------------------------------------------------------------------------------------

BezierPathSection::BezierPathSection(std::vector<Vector2i> controls, uint32_t min_evals_, uint32_t max_evals_,
                                     std::shared_ptr<PathInterpolator> w, std::shared_ptr<PathInterpolator> o)
    : PathSection(PathSectionKind::Bezier, 1.0, controls.size(), min_evals_, max_evals_, std::move(w), std::move(o)),
      controls_(std::move(controls)) {
    // Needs controls_ to be filled, which the initializer list has done by now.
    derive();
}

std::shared_ptr<PathSection> BezierPathSection::duplicate() const {
    auto copy = std::make_shared<BezierPathSection>(*this);
    copy->clone_profiles();
    return copy;
}

// The derivative of a Bézier of degree n is a Bézier of degree n - 1 with the controls n * (P[i+1]
// - P[i]). For (0,0), (10,0), (10,10) these are (20,0) and (0,20). With fewer than two controls
// the list stays empty and the derivative is zero.
void BezierPathSection::derive() {
    derivative_controls_.clear();
    if (controls_.size() < 2) return;
    // The difference of two int64 values, and its product with the degree, can exceed 64 bits.
    // They are formed in 128 bits and then saturated.
    const int128 degree = int128(controls_.size() - 1);
    derivative_controls_.reserve(controls_.size() - 1);
    for (std::size_t i = 0; i + 1 < controls_.size(); ++i)
        derivative_controls_.push_back(
            Vector2i{{saturated_i64(degree * (int128(controls_[i + 1][0]) - controls_[i][0])),
                      saturated_i64(degree * (int128(controls_[i + 1][1]) - controls_[i][1]))}});
}

// Both curves are evaluated at the same t, and each call converts the two control lists anew, so
// its cost grows with the square of the number of controls.
bool BezierPathSection::evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler&) const {
    position = bezier_point(to_real(controls_), t);
    derivative = bezier_point(to_real(derivative_controls_), t);
    return true;
}

bool BezierPathSection::transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                                  ErrorHandler& errors) {
    if (!finite_transform(rotation, scaling, errors)) return false;
    auto moved = transform_points(controls_, translation[0], translation[1], x_reflection, rotation, scaling);
    if (!moved) {
        errors.error(range_message);
        return false;
    }
    controls_ = std::move(*moved);
    // The derivative controls must follow the new points, or evaluate() would combine the moved
    // curve with the old directions.
    derive();
    return true;
}

std::string BezierPathSection::to_string() const {
    std::ostringstream out;
    out << "BezierPathSection(";
    write_points(out, controls_);
    out << ", ";
    write_points(out, derivative_controls_);
    out << common_text();
    return out.str();
}

bool BezierPathSection::same_geometry(const PathSection& other) const {
    const auto& o = static_cast<const BezierPathSection&>(other);
    return controls_ == o.controls_ && derivative_controls_ == o.derivative_controls_;
}

// --- parametric --------------------------------------------------------------------------------

ParametricPathSection::ParametricPathSection(const Expression& expression, const Vector2d& origin, double rotation,
                                             double scaling, bool x_reflection, uint32_t min_evals_,
                                             uint32_t max_evals_, std::shared_ptr<PathInterpolator> w,
                                             std::shared_ptr<PathInterpolator> o)
    : PathSection(PathSectionKind::Parametric, 1.0, 5, min_evals_, max_evals_, std::move(w), std::move(o)),
      expression_(expression),
      origin_(origin),
      rotation_(rotation),
      scaling_(scaling),
      x_reflection_(x_reflection) {
    bind();
}

// values_ holds addresses inside this object's own expression_. A default copy would keep pointing
// into the other section's expression, so the pointers are bound again here.
ParametricPathSection::ParametricPathSection(const ParametricPathSection& other)
    : PathSection(other),
      expression_(other.expression_),
      origin_(other.origin_),
      rotation_(other.rotation_),
      scaling_(other.scaling_),
      x_reflection_(other.x_reflection_) {
    bind();
}

// A usable expression has exactly one parameter and at least five entries; otherwise evaluate()
// reports an error and never reads the pointers.
void ParametricPathSection::bind() {
    // The copy held here is compiled, so the addresses stay valid and show every evaluation.
    valid_ = expression_.parameter_count == 1 && expression_.entries.size() >= 5;
    // The indexes run from -4 to -1. evaluate() reads values 0 and 1 as the position and values 2
    // and 3 as the derivative.
    for (int k = 0; k < 4; ++k) values_[k] = expression_.value_at(k - 4);
}

std::shared_ptr<PathSection> ParametricPathSection::duplicate() const {
    auto copy = std::make_shared<ParametricPathSection>(*this);
    copy->clone_profiles();
    return copy;
}

bool ParametricPathSection::evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler& errors) const {
    if (!valid_) {
        errors.error("Invalid parametric expression.");
        return false;
    }
    // This refreshes the results that values_ points to, so it has to come before the reads below;
    // each call overwrites those of the one before.
    expression_.evaluate(t);
    position =
        transform_real_point(Vector2d{{*values_[0] * units_per_user_length, *values_[1] * units_per_user_length}},
                             x_reflection_, origin_[0], origin_[1], rotation_, scaling_);
    // The origin is given as 0 because a direction is reflected, turned and scaled but not
    // shifted.
    derivative =
        transform_real_point(Vector2d{{*values_[2] * units_per_user_length, *values_[3] * units_per_user_length}},
                             x_reflection_, 0.0, 0.0, rotation_, scaling_);
    return true;
}

bool ParametricPathSection::transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                                      ErrorHandler& errors) {
    if (!finite_transform(rotation, scaling, errors)) return false;
    // The stored reflection is applied before the stored rotation, so mirroring the whole result
    // means flipping the flag and negating the angle: unreflected at 30 degrees becomes reflected
    // at -30.
    if (x_reflection) {
        x_reflection_ = !x_reflection_;
        origin_[1] = -origin_[1];
        rotation_ = -rotation_;
    }
    rotation_ += rotation;
    const Vector2d t = to_real(translation);
    // Quarter turns are done by swapping and negating coordinates, because cos and sin of 90
    // degrees in radians are not exact and would leave small errors. This branch leaves scaling_
    // as it is.
    if (const auto k = exact_quarter_turns(rotation, scaling)) {
        const double x = origin_[0];
        const double y = origin_[1];
        // The % operator keeps the sign in C++, so negative turns are shifted into 0 to 3. For k =
        // -1 the sum is 3, and (10, 0) becomes (0, -10).
        switch (((*k % 4) + 4) % 4) {
            case 0: origin_ = Vector2d{{x, y}}; break;
            case 1: origin_ = Vector2d{{-y, x}}; break;
            case 2: origin_ = Vector2d{{-x, -y}}; break;
            default: origin_ = Vector2d{{y, -x}}; break;
        }
    } else {
        scaling_ *= scaling;
        const Vector2d r = rotated(origin_, std::cos(radians(rotation)), std::sin(radians(rotation)));
        origin_ = Vector2d{{r[0] * scaling, r[1] * scaling}};
    }
    // The translation comes last, so it is neither turned nor scaled.
    origin_ += t;
    return true;
}

std::string ParametricPathSection::to_string() const {
    std::ostringstream out;
    out << "ParametricPathSection(" << expression_.to_string(false) << ", " << origin_ << ", " << rotation_ << ", "
        << scaling_ << ", " << (x_reflection_ ? 1 : 0) << common_text();
    return out.str();
}

// Expressions and the reflection flag must match exactly, the origin and scaling within a
// tolerance, and the rotation up to full turns.
bool ParametricPathSection::same_geometry(const PathSection& other) const {
    const auto& o = static_cast<const ParametricPathSection&>(other);
    return x_reflection_ == o.x_reflection_ && expression_ == o.expression_ && close(origin_, o.origin_) &&
           close(scaling_, o.scaling_) && differs_by_multiple(rotation_, o.rotation_, 360.0);
}

}  // namespace tessel
