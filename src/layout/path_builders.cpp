// The operations that append sections to a path and move its end state: segments, arcs, Euler
// bends, turns, S bends, Bézier and parametric curves.
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/point_runs.hpp"
#include "layout/path.hpp"
#include "layout/path_s_bend.hpp"
#include "core/text_utils.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

const char* const range_message = "Path coordinates exceed the integer range.";

// Takes a 128-bit value because the sum or difference of two int64 coordinates can need 65 bits.
// Computed in int64 it would overflow before any range test could see it.
bool fits(int128 v) { return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max(); }

// a + b, or false (reported) when a coordinate leaves the int64 range.
bool checked_sum(const Vector2i& a, const Vector2i& b, Vector2i& out, ErrorHandler& errors) {
    // Both coordinates are computed and tested before out is written. On failure out keeps its
    // value, and out may be the same object as a, which the loops in `segment` and `bezier` rely
    // on when they shift a point in place. For example, 9223372036854775807 + 1 is held exactly
    // here and then rejected.
    const int128 x = int128(a[0]) + b[0];
    const int128 y = int128(a[1]) + b[1];
    if (!fits(x) || !fits(y)) {
        errors.error(range_message);
        return false;
    }
    out = Vector2i{{int64_t(x), int64_t(y)}};
    return true;
}

// The counterpart of `checked_sum` for a − b, used to turn an absolute endpoint into a
// displacement. Opposite signs are what can leave the range: 0 − (−9223372036854775808) is one
// more than the largest int64 and is reported.
bool checked_difference(const Vector2i& a, const Vector2i& b, Vector2i& out, ErrorHandler& errors) {
    const int128 x = int128(a[0]) - b[0];
    const int128 y = int128(a[1]) - b[1];
    if (!fits(x) || !fits(y)) {
        errors.error(range_message);
        return false;
    }
    out = Vector2i{{int64_t(x), int64_t(y)}};
    return true;
}

// Adds evaluation counts without wrapping: 4294967290 + 10 gives 4294967295 instead of 4. A
// wrapped sum would turn a large minimum into a tiny one. The sum is formed in 64 bits, which is
// enough because b is a point count or a 32-bit setting in both calls.
uint32_t saturated_sum(uint32_t a, uint64_t b) {
    const uint64_t sum = uint64_t(a) + b;
    return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(sum);
}

// Whether a new straight piece continues the last section instead of starting one.
SegmentPathSection* extendable(const std::vector<std::shared_ptr<PathSection>>& sections, bool round_joins,
                               double join_limit, const std::shared_ptr<PathInterpolator>& width,
                               const std::shared_ptr<PathInterpolator>& offset) {
    // The kind test must come first, as it is what makes the static_cast below valid. The pointer
    // returned does not own the section; it stays usable because the callers leave `path_sections`
    // alone while they hold it.
    if (sections.empty() || sections.back()->kind() != PathSectionKind::Segment) return nullptr;
    auto* last = static_cast<SegmentPathSection*>(sections.back().get());
    // Written as a negated equality so that a NaN join limit matches nothing and starts a new
    // section.
    if (!(last->bevel_join_limit == join_limit) || last->round_joins != round_joins) return nullptr;
    // A profile spans its whole section, so vertices added to a section with a varying width or
    // offset would stretch that profile and change the part already drawn. A constant is the same
    // at any length.
    if (last->width->kind() != PathInterpolatorKind::Constant || last->offset->kind() != PathInterpolatorKind::Constant)
        return nullptr;
    // An empty argument means carrying on with the current value, so it never prevents an
    // extension. A given profile is compared by value, not by pointer, so a separate but equal
    // constant still extends the section.
    if (width && !(*width == *last->width)) return nullptr;
    if (offset && !(*offset == *last->offset)) return nullptr;
    return last;
}

}  // namespace

// The common first step of the builders, run before a section is added or extended. The arguments
// are references because an empty pointer is replaced in the caller, which then hands the resolved
// profile to its section. Success is judged by `errors` as a whole, so an error already there on
// entry also makes it return false.
bool Path::prepare_section(std::shared_ptr<PathInterpolator>& width, std::shared_ptr<PathInterpolator>& offset,
                           ErrorHandler& errors) {
    // Emptied before anything can fail. `append_curved` does not clear the caches itself, so a
    // builder that reaches it without passing through here would leave an outline and samples that
    // lack the new section.
    clear_caches();
    double value = 0;
    double derivative = 0;
    int64_t rounded = 0;
    if (width) {
        // The end value follows the profile: after a width running from 2000 to 3000, `end_width`
        // is 3000, and a next section without a width of its own continues at 3000. If evaluation
        // or rounding fails, the old value stays.
        if (width->evaluate(1.0, value, derivative, errors) && round_length_value(value, rounded, errors))
            end_width = rounded;
    } else {
        width = std::make_shared<ConstantPathInterpolator>(double(end_width));
    }
    // Stops before the offset is looked at, so a failed width leaves `end_offset` unchanged.
    if (errors.has_error()) return false;
    if (offset) {
        if (offset->evaluate(1.0, value, derivative, errors) && round_length_value(value, rounded, errors))
            end_offset = rounded;
    } else {
        offset = std::make_shared<ConstantPathInterpolator>(double(end_offset));
    }
    return !errors.has_error();
}

bool Path::current_direction(Vector2d& direction, ErrorHandler& errors) const {
    // A path without sections heads along +x, so a first `turn` by 90 degrees starts at the arc
    // angle −90 and ends at 0.
    if (path_sections.empty()) {
        direction = Vector2d{{1, 0}};
        return true;
    }
    const PathSection& last = *path_sections.back();
    CurvePoint end;
    if (!last.grid_point_at(last.size(), 0, 1, false, end, errors)) return false;
    direction = end.gradient;
    return true;
}

// Appends a curved section whose end can be evaluated; one whose end cannot (an invalid
// expression, coordinates beyond the range) is reported and left out, so the path stays usable.
namespace {
bool append_curved(Path& path, std::shared_ptr<PathSection> section, ErrorHandler& errors) {
    // The evaluation gets its own handler because `errors` may already hold an error:
    // `append_euler` still adds its fallback bend after a failed set-up. Only the outcome of this
    // evaluation decides whether the section goes in.
    ErrorHandler local;
    CurvePoint end;
    if (!section->grid_point_at(section->size(), 0, 0, false, end, local)) {
        errors.error(local.message);
        return false;
    }
    path.path_sections.push_back(std::move(section));
    // Taken from the evaluated section rather than from a requested endpoint, so the next section
    // starts where this one really ends on the grid.
    path.end_position = end.grid;
    return true;
}
}  // namespace

void Path::segment(std::vector<Vector2i> points, bool relative, bool round_joins, double join_limit,
                   uint32_t min_evals, uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                   std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors) {
    // Every point is shifted by the same `end_position`, so relative points are measured from the
    // start of the call and not from one another. With the end at (100, 0), the points (10, 0) and
    // (20, 0) become (110, 0) and (120, 0). `points` is a copy, so returning halfway leaves the
    // path as it was.
    if (relative)
        for (Vector2i& p : points)
            if (!checked_sum(p, end_position, p, errors)) return;
    if (SegmentPathSection* last = extendable(path_sections, round_joins, join_limit, width, offset)) {
        // Local copies are passed because `prepare_section` may rewrite its arguments, and the
        // section must keep its own pointers. The call is still needed here: it empties the caches
        // and sets the end values from the section's constants.
        std::shared_ptr<PathInterpolator> own_width = last->width;
        std::shared_ptr<PathInterpolator> own_offset = last->offset;
        if (!prepare_section(own_width, own_offset, errors)) return;
        last->append_vertices(points, true);
        // Read back from the section rather than from `points`, which may be empty.
        end_position = last->vertices().back();
        // The extended section must serve the old and new pieces together, so the minimums add up,
        // with at least one evaluation per new point: 10 before, 3 points and a `min_evals` of 2
        // give 13. The maximum is a ceiling for the section and takes the larger value instead.
        last->min_evals = saturated_sum(last->min_evals, std::max<uint64_t>(points.size(), min_evals));
        last->max_evals = std::max(last->max_evals, max_evals);
        return;
    }
    if (!prepare_section(width, offset, errors)) return;
    // The new section has to begin at the current end. A caller that repeats that point causes no
    // zero-length piece: with the end at (0, 0), the points (0, 0), (10, 0), (10, 0) reduce to (0,
    // 0), (10, 0).
    points.insert(points.begin(), end_position);
    remove_consecutive_repeats(points);
    // A single remaining point means that nothing moves, so no section is added. The caches have
    // been emptied and the end values set by then.
    if (points.size() <= 1) return;
    // Must come before the vertices are moved into the section, after which `points` can no longer
    // be read.
    end_position = points.back();
    path_sections.push_back(std::make_shared<SegmentPathSection>(std::move(points), join_limit, round_joins,
                                                                 min_evals, max_evals, width, offset));
}

void Path::segment_to(const Vector2i& point, bool relative, bool round_joins, double join_limit, uint32_t min_evals,
                      uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                      std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors) {
    Vector2i target = point;
    if (relative && !checked_sum(point, end_position, target, errors)) return;
    // Tested before `prepare_section`, so a repeated point changes neither the end width and
    // offset nor the caches. It also ensures that the two vertices of a new section differ, which
    // is why no repeats are removed below.
    if (target == end_position) return;
    if (SegmentPathSection* last = extendable(path_sections, round_joins, join_limit, width, offset)) {
        std::shared_ptr<PathInterpolator> own_width = last->width;
        std::shared_ptr<PathInterpolator> own_offset = last->offset;
        if (!prepare_section(own_width, own_offset, errors)) return;
        // Zero counts as one, matching `segment`, where each added point brings at least one
        // evaluation.
        last->min_evals = saturated_sum(last->min_evals, min_evals == 0 ? 1 : min_evals);
        last->max_evals = std::max(last->max_evals, max_evals);
        last->append_vertices({target}, false);
        end_position = target;
        return;
    }
    if (!prepare_section(width, offset, errors)) return;
    path_sections.push_back(std::make_shared<SegmentPathSection>(std::vector<Vector2i>{end_position, target},
                                                                 join_limit, round_joins, min_evals, max_evals,
                                                                 width, offset));
    end_position = target;
}

void Path::arc(int64_t radius_x, int64_t radius_y, double initial_angle, double final_angle, double rotation,
               uint32_t min_evals, uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
               std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors) {
    // The angles are used as given and the current direction is not consulted, so keeping the path
    // smooth is up to the caller. With equal radii and no rotation, an arc from −90 to 0 degrees
    // leaves along +x; on a path heading elsewhere it makes a corner. `turn` derives matching
    // angles itself.
    if (!prepare_section(width, offset, errors)) return;
    append_curved(*this,
                  ArcPathSection::from_start(end_position, radius_x, radius_y, initial_angle, final_angle, rotation,
                                             min_evals, max_evals, width, offset),
                  errors);
}

void Path::arc_to(const Vector2i& endpoint, int64_t radius_x, int64_t radius_y, double initial_angle,
                  double final_angle, double rotation, uint32_t min_evals, uint32_t max_evals,
                  std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                  ErrorHandler& errors) {
    if (!prepare_section(width, offset, errors)) return;
    append_curved(*this,
                  ArcPathSection::from_start_to_end(end_position, endpoint, radius_x, radius_y, initial_angle,
                                                    final_angle, rotation, min_evals, max_evals, width, offset),
                  errors);
}

void Path::append_euler(const std::optional<Vector2i>& endpoint, int64_t radius, double initial_angle,
                        double final_angle, double euler_fraction, uint32_t min_evals, uint32_t max_evals,
                        std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                        ErrorHandler& errors) {
    // Expects profiles already resolved by `prepare_section`, which the callers run. The two cases
    // treat a failed set-up differently: with an endpoint nothing is added, while without one the
    // fallback bend is.
    if (endpoint) {
        auto section = EulerPathSection::from_start_to_end(end_position, *endpoint, radius, initial_angle, final_angle,
                                                           euler_fraction, min_evals, max_evals, width, offset, errors);
        if (errors.has_error()) return;
        append_curved(*this, std::move(section), errors);
        return;
    }
    // Appended also after a failed set-up, as the circular bend it fell back to.
    auto section = std::make_shared<EulerPathSection>(Vector2d{}, Vector2d{{double(end_position[0]),
                                                                            double(end_position[1])}},
                                                      radius, initial_angle, final_angle, euler_fraction, min_evals,
                                                      max_evals, width, offset, errors);
    append_curved(*this, std::move(section), errors);
}

void Path::euler_arc(int64_t radius, double initial_angle, double final_angle, double euler_fraction,
                     uint32_t min_evals, uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                     std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors) {
    if (!prepare_section(width, offset, errors)) return;
    append_euler(std::nullopt, radius, initial_angle, final_angle, euler_fraction, min_evals, max_evals, width,
                 offset, errors);
}

void Path::euler_arc_to(const Vector2i& endpoint, int64_t radius, double initial_angle, double final_angle,
                        double euler_fraction, uint32_t min_evals, uint32_t max_evals,
                        std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                        ErrorHandler& errors) {
    if (!prepare_section(width, offset, errors)) return;
    append_euler(endpoint, radius, initial_angle, final_angle, euler_fraction, min_evals, max_evals, width, offset,
                 errors);
}

namespace {
// Start and end angles of a turn by angle degrees from the direction d: the centre lies on the left
// for a counter-clockwise turn and on the right otherwise.
void turn_angles(const Vector2d& d, double angle, double& initial, double& final) {
    // The start angle is that of the radius from the centre to the start point, at a right angle
    // to the heading. For d = (1, 0), a turn of 90 runs from −90 to 0 around a centre above the
    // start, and a turn of −90 runs from 90 to 0 around a centre below it.
    const double theta = std::atan2(d[1], d[0]) * 180.0 / pi;
    initial = angle >= 0 ? theta - 90 : theta + 90;
    final = initial + angle;
}
}  // namespace

void Path::append_turn(const std::optional<Vector2i>& endpoint, int64_t radius, double angle, double euler_fraction,
                       uint32_t min_evals, uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                       std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors) {
    if (!prepare_section(width, offset, errors)) return;
    Vector2d direction;
    if (!current_direction(direction, errors)) return;
    double initial = 0;
    double final = 0;
    turn_angles(direction, angle, initial, final);
    // A fraction of zero or less gives a circular arc: the same radius on both axes and no
    // rotation.
    if (euler_fraction > 0) {
        append_euler(endpoint, radius, initial, final, euler_fraction, min_evals, max_evals, width, offset, errors);
        return;
    }
    auto arc = endpoint ? ArcPathSection::from_start_to_end(end_position, *endpoint, radius, radius, initial, final, 0,
                                                            min_evals, max_evals, width, offset)
                        : ArcPathSection::from_start(end_position, radius, radius, initial, final, 0, min_evals,
                                                     max_evals, width, offset);
    append_curved(*this, std::move(arc), errors);
}

void Path::turn(int64_t radius, double angle, double euler_fraction, uint32_t min_evals, uint32_t max_evals,
                std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                ErrorHandler& errors) {
    append_turn(std::nullopt, radius, angle, euler_fraction, min_evals, max_evals, std::move(width), std::move(offset),
                errors);
}

void Path::turn_to(const Vector2i& endpoint, int64_t radius, double angle, double euler_fraction, uint32_t min_evals,
                   uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                   std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors) {
    append_turn(endpoint, radius, angle, euler_fraction, min_evals, max_evals, std::move(width), std::move(offset),
                errors);
}

void Path::s_bend(const Vector2i& endpoint, bool relative, const std::optional<Vector2d>& direction,
                  double euler_fraction, uint32_t min_evals, uint32_t max_evals,
                  std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                  ErrorHandler& errors) {
    if (!prepare_section(width, offset, errors)) return;
    Vector2i displacement = endpoint;
    if (!relative && !checked_difference(endpoint, end_position, displacement, errors)) return;
    // Unlike in `segment_to`, the end width and offset have already been set from the given
    // profiles here, although no section follows.
    if (displacement == Vector2i{}) return;

    Vector2d u{{1, 0}};
    if (direction) {
        // Unit length is needed for the projections below to be distances. A direction of (3, 4)
        // becomes (0.6, 0.8); a displacement of (100, 50) then gives 100 along and 0.6·50 −
        // 0.8·100 = −50 across, which is to the right of the heading.
        u = scaled_to_length(*direction, 1.0);
    } else if (!path_sections.empty()) {
        if (!current_direction(u, errors)) return;
        u = scaled_to_length(u, 1.0);
    }
    const double dx = double(displacement[0]);
    const double dy = double(displacement[1]);
    int64_t along = 0;
    int64_t across = 0;
    if (!round_length_value(u[0] * dx + u[1] * dy, along, errors) ||
        !round_length_value(u[0] * dy - u[1] * dx, across, errors))
        return;
    // The endpoint must lie ahead of the start. With the heading (1, 0), the displacements (0, 50)
    // and (−10, 50) give 0 and −10 along, and both are refused.
    if (along <= 0) {
        errors.error("Invalid S bend endpoint.");
        return;
    }
    const double theta = s_bend::arc_angle(double(along), double(across));
    const double theta_degrees = theta * 180.0 / pi;
    if (std::fabs(theta_degrees) < 1e-16 || std::fabs(std::sin(theta)) < 1e-16) {
        // Passes the displacement as a relative point, since `segment_to` adds `end_position`
        // itself. It may also extend the last section rather than add one.
        segment_to(displacement, true, false, -1.0, min_evals, max_evals, width, offset, errors);
        return;
    }
    const double phi = std::atan2(u[1], u[0]) * 180.0 / pi;
    // The first bend sweeps by theta and the second sweeps back, so the path leaves with the
    // heading it came in with. For phi = 0 and theta = 30 degrees the first runs from −90 to −60
    // and the second from 120 to 90; adding 180 puts the second centre on the opposite side of the
    // path.
    const double a0 = theta_degrees < 0 ? phi + 90 : phi - 90;
    const double a1 = a0 + theta_degrees;
    int64_t radius = 0;
    if (!round_length_value(s_bend::arc_radius(double(along), theta), radius, errors)) return;

    const Vector2i start = end_position;
    Vector2i end;
    Vector2i mid;
    if (!checked_sum(start, displacement, end, errors) ||
        !checked_sum(start, Vector2i{{displacement[0] / 2, displacement[1] / 2}}, mid, errors))
        return;
    // Each bend takes half of the profile, so a width going linearly from 1000 to 2000 is 1500
    // where the bends meet. The end values were set from the full profile, whose end is also the
    // end of the second half, so they need no update per bend.
    auto w0 = std::make_shared<SlicePathInterpolator>(*width, 0.0, 0.5);
    auto w1 = std::make_shared<SlicePathInterpolator>(*width, 0.5, 1.0);
    auto o0 = std::make_shared<SlicePathInterpolator>(*offset, 0.0, 0.5);
    auto o1 = std::make_shared<SlicePathInterpolator>(*offset, 0.5, 1.0);
    // Halved in 32-bit arithmetic.
    const uint32_t half_min = uint32_t(min_evals + 1u) / 2u;
    const uint32_t half_max = uint32_t(max_evals + 1u) / 2u;
    if (euler_fraction > 0) {
        auto first = EulerPathSection::from_start_to_end(start, mid, radius, a0, a1, euler_fraction, half_min,
                                                         half_max, w0, o0, errors);
        auto second = EulerPathSection::from_start_to_end(mid, end, radius, a1 + 180, a0 + 180, euler_fraction,
                                                          half_min, half_max, w1, o1, errors);
        // Checked once both bends are built, so a failed set-up of either one leaves out both.
        if (errors.has_error()) return;
        if (append_curved(*this, std::move(first), errors)) append_curved(*this, std::move(second), errors);
        return;
    }
    // The second bend starts at mid, so it may only follow a first one that was actually added.
    if (!append_curved(*this,
                       ArcPathSection::from_start_to_end(start, mid, radius, radius, a0, a1, 0, half_min, half_max, w0,
                                                         o0),
                       errors))
        return;
    append_curved(*this,
                  ArcPathSection::from_start_to_end(mid, end, radius, radius, a1 + 180, a0 + 180, 0, half_min,
                                                    half_max, w1, o1),
                  errors);
}

void Path::bezier(std::vector<Vector2i> controls, bool relative, uint32_t min_evals, uint32_t max_evals,
                  std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                  ErrorHandler& errors) {
    if (controls.empty()) {
        errors.error("Bezier curves require at least 2 control points.");
        return;
    }
    if (!prepare_section(width, offset, errors)) return;
    if (relative)
        for (Vector2i& p : controls)
            if (!checked_sum(p, end_position, p, errors)) return;
    // The current end becomes the first control point, so one given control is enough for a curve,
    // a straight line. It goes in after the shift above; otherwise it would be moved by
    // `end_position` as well.
    controls.insert(controls.begin(), end_position);
    append_curved(*this, std::make_shared<BezierPathSection>(std::move(controls), min_evals, max_evals, width, offset),
                  errors);
}

void Path::parametric(const Expression& expression, bool relative, uint32_t min_evals, uint32_t max_evals,
                      std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                      ErrorHandler& errors) {
    if (!prepare_section(width, offset, errors)) return;
    // With a zero origin the expression's values are taken as absolute positions, and nothing here
    // moves the curve to the current end of the path.
    const Vector2d origin = relative ? Vector2d{{double(end_position[0]), double(end_position[1])}} : Vector2d{};
    append_curved(*this,
                  std::make_shared<ParametricPathSection>(expression, origin, 0.0, 1.0, false, min_evals, max_evals,
                                                          width, offset),
                  errors);
}

}  // namespace tessel
