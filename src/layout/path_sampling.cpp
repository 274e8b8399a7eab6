// Adaptive sampling of section curves within the tolerance, joins of segment pieces, meeting points
// of consecutive pieces and sections, and the end directions of centre lines.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "layout/path.hpp"
#include "layout/path_math.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

using path_math::pi;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double gradient_tolerance = 1e-16;

int64_t saturated(int128 v) {
    if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

// p + sign·d, saturated at the ends of the coordinate range.
Vector2i moved(const Vector2i& p, const Vector2i& d, int sign) {
    return Vector2i{{saturated(int128(p[0]) + sign * int128(d[0])), saturated(int128(p[1]) + sign * int128(d[1]))}};
}

Vector2d difference(const Vector2i& from, const Vector2i& to) {
    return Vector2d{{path_math::difference(from[0], to[0]), path_math::difference(from[1], to[1])}};
}

double squared_distance(const Vector2i& a, const Vector2i& b) {
    const Vector2d d = difference(a, b);
    return d[0] * d[0] + d[1] * d[1];
}

// The sampling settings in force for one call.
struct Tolerance {
    const GridSettings settings = active_grid_settings();
    double t = double(settings.tolerance);
    double t2 = double(settings.tolerance) * double(settings.tolerance);
    int64_t grid = settings.grid;
};

std::string max_evals_message(const Vector2i& p) {
    return "Maximal number of path evaluations performed around " + user_point_text(p) +
           " before reaching desired tolerance.";
}

// Inlined: straight runs record a point per corner, and most of a call is the call itself.
[[gnu::always_inline]] inline void record(std::vector<Vector2i>& polyline, SectionSamples& samples, double u,
                                          const Vector2i& p) {
    if (samples.kept) {
        samples.u.push_back(u);
        samples.lengths.push_back(samples.lengths.empty() || polyline.empty() ? 0.0
                                                                               : point_distance(polyline.back(), p));
    }
    polyline.push_back(p);
}

// One curve sampled over a local parameter: a whole section, or one piece of a segment section
// whose parameters are recorded as piece index + fraction.
template <typename PointAt>
class CurveSampler {
public:
    CurveSampler(const PathSection& section, PointAt point_at, double recorded_offset,
                 std::vector<Vector2i>& polyline, SectionSamples& samples, ErrorHandler& errors)
        : section_(section),
          point_at_(point_at),
          offset_(recorded_offset),
          polyline_(polyline),
          samples_(samples),
          errors_(errors),
          evals_(std::min<uint64_t>(section.max_evals, max_path_curve_points)) {}

    // Accepts steps from u0 towards u1, each as long as its middle and one-third points stay
    // within the tolerance of its chord, doubling the next step up to du_max. start_rule: this is
    // the start of a centre line, whose first edge must follow the start direction; nudge: move
    // the first point off a start grid point the first step did not leave.
    bool run(const CurvePoint& start, double u0, double u1, double du_max, bool start_rule, bool nudge,
             double& u_last) {
        Vector2i p0 = start.grid;
        const Vector2d g0 = start.gradient;
        double cap = du_max;
        double u = u0;
        const uint64_t room = polyline_.size() < max_path_curve_points ? max_path_curve_points - polyline_.size() : 0;
        uint64_t remaining = std::min(evals_, room);
        while (u < u1 && remaining > 0) {
            double step = std::min(du_max, cap);
            if (u + step > u1) step = u1 - u;
            double ue = u + step;
            double um = u + step / 2;
            Vector2i pe, pm, p3;
            if (!grid_point(ue, pe) || !grid_point(um, pm)) return false;
            for (;;) {
                bool pass = !(squared_line_distance(pm, p0, pe) > tolerance_.t2);
                if (pass) {
                    if (!grid_point(u + step / 3, p3)) return false;
                    pass = !(squared_line_distance(p3, p0, pe) > tolerance_.t2);
                }
                // A step that vanishes against u evaluates the start point again, which passes; this
                // only guards curves whose points never settle on the grid.
                if (pass || !(u + step / 2 > u)) break;
                drop(ue, pe);
                pe = pm;
                ue = um;
                step /= 2;
                um = u + step / 2;
                if (!grid_point(um, pm)) return false;
            }
            record(polyline_, samples_, offset_ + u, p0);
            u_last = u;
            Vector2i next = pe;
            if (start_rule && u == 0 && step > 0) {
                if (nudge && pe == p0) {
                    if (!nudge_start(p0, g0, u, step, next)) return false;
                } else {
                    if (!guarantee_start(g0, u + step)) return false;
                    u += step;
                }
            } else {
                u += step;
            }
            cap = 2 * step;
            --remaining;
            p0 = next;
        }
        if (u < u1) {
            errors_.error(max_evals_message(p0));
            return false;
        }
        return true;
    }

    // Adds a point near the start when the first edge strays from the start direction g0 by a
    // grid unit or more (directions scaled to the start width). x: the end of the first step.
    bool guarantee_start(const Vector2d& g0, double x) {
        double w0 = 0, dw = 0;
        if (!section_.width->evaluate(0.0, w0, dw, errors_)) return false;
        CurvePoint q;
        if (!point(x, q)) return false;
        const Vector2i last = polyline_.back();
        const Vector2i a = rounded_to_length(g0, w0);
        auto deviation = [&](const Vector2i& to) {
            return round_to_int64_saturating(point_distance(a, rounded_to_length(difference(last, to), w0)));
        };
        if (deviation(q.grid) < tolerance_.grid) return true;
        for (uint64_t k = 1; k <= evals_ / 10; ++k) {
            const double xk = std::ldexp(x, -int(std::min<uint64_t>(k, 2000)));
            if (xk == 0) break;
            if (!point(xk, q)) return false;
            if (deviation(q.grid) < tolerance_.grid) {
                samples_.u.push_back(offset_ + xk);
                samples_.lengths.push_back(point_distance(q.grid, last));
                polyline_.push_back(q.grid);
                return true;
            }
        }
        errors_.warning("Unable to guarantee starting gradient at " + user_point_text(last) + ".");
        return true;
    }

    // Makes the last edge follow the end direction: a point between the last sample and the end
    // (or, when the end coincides with the last point, a point just before it along the
    // direction). end: the local parameter of the section end; u_last: start of the last step.
    bool guarantee_end(double end, double u_last) {
        if (polyline_.empty()) return true;
        double w1 = 0, dw = 0;
        if (!section_.width->evaluate(1.0, w1, dw, errors_)) return false;
        CurvePoint pe;
        if (!point(end, pe)) return false;
        const Vector2i last = polyline_.back();
        const Vector2i a = rounded_to_length(pe.gradient, w1);
        auto deviation = [&](const Vector2i& from) {
            return round_to_int64_saturating(point_distance(a, rounded_to_length(difference(from, pe.grid), w1)));
        };
        if (pe.grid == last) {
            if (polyline_.size() >= 2 && deviation(polyline_[polyline_.size() - 2]) >= tolerance_.grid) {
                const Vector2i back = rounded_to_length(pe.gradient, tolerance_.t * sqrt2);
                polyline_.insert(polyline_.end() - 1, moved(pe.grid, back, -1));
            }
            return true;
        }
        if (deviation(last) < tolerance_.grid) return true;
        double previous = u_last;
        for (uint64_t k = 1; k <= evals_ / 10; ++k) {
            const double f = std::ldexp(1.0, -int(std::min<uint64_t>(k, 2000)));
            const double v = (1 - f) * end + f * u_last;
            if (v == previous) break;  // no longer moves
            previous = v;
            CurvePoint q;
            if (!point(v, q)) return false;
            if (deviation(q.grid) < tolerance_.grid) {
                samples_.u.push_back(offset_ + v);
                samples_.lengths.push_back(point_distance(q.grid, last));
                polyline_.push_back(q.grid);
                return true;
            }
        }
        errors_.warning("Unable to guarantee end gradient at " + user_point_text(pe.grid) + ".");
        return true;
    }

    // Records the end u1 of a centre line: its parameter and distance, not its point.
    bool record_end(double u1) {
        CurvePoint pe;
        if (!point(u1, pe)) return false;
        const double param = offset_ + u1;
        if (!samples_.u.empty() && !polyline_.empty() && (param <= samples_.u.back() || pe.grid == polyline_.back()))
            return true;
        samples_.u.push_back(param);
        samples_.lengths.push_back(samples_.lengths.empty() || polyline_.empty()
                                       ? 0.0
                                       : point_distance(pe.grid, polyline_.back()));
        return true;
    }

private:
    bool point(double u, CurvePoint& out) { return point_at_(u, out); }

    // The grid point at u. A halved step drops the point at its end, and the next steps often ask
    // for it again, at the very same parameter: such a point is taken from the last few dropped
    // instead of evaluated again (an evaluation gives the same point for the same parameter).
    bool grid_point(double u, Vector2i& out) {
        for (const Dropped& dropped : dropped_) {
            if (std::bit_cast<uint64_t>(dropped.u) == std::bit_cast<uint64_t>(u)) {
                out = dropped.grid;
                return true;
            }
        }
        CurvePoint p;
        if (!point(u, p)) return false;
        out = p.grid;
        return true;
    }
    void drop(double u, const Vector2i& grid) { dropped_[dropped_next_++ % dropped_.size()] = {u, grid}; }

    // The first step stayed on the start grid point: the next chord starts a nudge t·√2 ahead
    // along the start direction, and u moves to the parameter closest to it.
    bool nudge_start(const Vector2i& p0, const Vector2d& g0, double& u, double& step, Vector2i& next) {
        const Vector2i target = moved(p0, rounded_to_length(g0, tolerance_.t * sqrt2), 1);
        int64_t closest = round_to_int64_saturating(point_distance(target, p0));
        if (evals_ < 10) {
            u += step;
        } else {
            bool left = false;
            for (uint64_t k = 0; k < evals_ / 10 && !left; ++k) {
                const double a = u + step;
                CurvePoint q;
                if (!point(a, q)) return false;
                const int64_t d = round_to_int64_saturating(point_distance(target, q.grid));
                if (d < closest) {
                    closest = d;
                    u = a;
                } else if (a != u) {
                    u = a;
                    left = true;
                } else {
                    step *= 2;  // the step vanished in rounding
                }
            }
            if (!left) u += step;
        }
        next = target;
        return true;
    }

    const PathSection& section_;
    PointAt point_at_;
    double offset_;
    std::vector<Vector2i>& polyline_;
    SectionSamples& samples_;
    ErrorHandler& errors_;
    uint64_t evals_;
    Tolerance tolerance_;
    struct Dropped {
        double u = std::numeric_limits<double>::quiet_NaN();  // matches no parameter until set
        Vector2i grid;
    };
    std::array<Dropped, 4> dropped_{};
    std::size_t dropped_next_ = 0;
};

struct Steps {
    double a = 0;
    double b = 0;
};

// A gradient's length and direction, as the Newton step divides it; `valid` when the length is not
// negligible.
struct Direction {
    Vector2d unit;
    double length = 0;
    bool valid = false;

    Direction() = default;
    explicit Direction(const Vector2d& gradient)
        : length(std::sqrt(gradient[0] * gradient[0] + gradient[1] * gradient[1])),
          valid(length >= gradient_tolerance) {
        if (valid) unit = Vector2d{{gradient[0] / length, gradient[1] / length}};
    }

    // The same for a whole-number vector. Along an axis and below 2^26 its square is exact, so the
    // root is the magnitude and the quotients are ±1 and the zero itself: no root or division.
    static Direction of_whole(const Vector2d& d) {
        constexpr double exact = 67108864.0;  // 2^26
        const int axis = d[1] == 0 ? 0 : (d[0] == 0 ? 1 : -1);
        if (axis < 0 || !(std::fabs(d[axis]) < exact)) return Direction(d);
        Direction direction;
        direction.length = std::fabs(d[axis]);
        direction.valid = direction.length >= gradient_tolerance;
        if (direction.valid) {
            direction.unit[axis] = d[axis] > 0 ? 1.0 : -1.0;
            direction.unit[1 - axis] = d[1 - axis];
        }
        return direction;
    }
};

// Parameter steps that move the grid points p and q, whose gradients have the directions a and b,
// onto the intersection of their tangent lines. Zero when a gradient has no length or the tangents
// are parallel: there is no such intersection.
Steps newton_steps(const Vector2i& p, const Direction& a, const Vector2i& q, const Direction& b) {
    if (!a.valid || !b.valid) return {};
    const Vector2d d = difference(p, q);
    const Vector2d& u = a.unit;
    const Vector2d& v = b.unit;
    const double k = u[0] * v[1] - u[1] * v[0];
    if (!(std::fabs(k) >= gradient_tolerance)) return {};
    // Division by ±1 (perpendicular directions along the axes) is exact without dividing.
    auto over_k = [k](double x) { return k == 1.0 ? x : (k == -1.0 ? -x : x / k); };
    Steps s{over_k(d[0] * v[1] - d[1] * v[0]) / a.length, over_k(d[0] * u[1] - d[1] * u[0]) / b.length};
    if (!std::isfinite(s.a) || !std::isfinite(s.b)) return {};
    return s;
}

Steps newton_steps(const CurvePoint& p, const CurvePoint& q) {
    return newton_steps(p.grid, Direction(p.gradient), q.grid, Direction(q.gradient));
}

// Moves u_a (on the earlier curve) and u_b (on the later one) to where the curves meet within the
// tolerance, by damped Newton steps. one_step: both curves are straight and a single step is exact.
// The iteration stops with an error when it stalls: after `limit` iterations with negligible
// steps, when the damping has vanished, or after a hard bound of iterations.
template <typename A, typename B>
bool intersect(A point_a, B point_b, double& u_a, double& u_b, uint32_t limit, bool one_step, const char* what,
               ErrorHandler& errors) {
    const Tolerance tolerance;
    CurvePoint p, q;
    if (!point_a(u_a, p) || !point_b(u_b, q)) return false;
    double h = squared_distance(p.grid, q.grid);
    if (h <= tolerance.t2) return true;
    Steps s = newton_steps(p, q);
    if (one_step) {
        u_a += s.a;
        u_b += s.b;
        return true;
    }
    const Vector2i p0 = p.grid;
    const Vector2i q0 = q.grid;
    const double small = 1.0 / double(limit);
    const uint64_t hard_limit = std::min<uint64_t>(2 * uint64_t(limit) + 2000, 1000000);
    double f = 1;
    for (uint64_t i = 0;; ++i) {
        const bool stalled = i >= limit && std::fabs(s.a * f) <= small && std::fabs(s.b * f) <= small;
        if (stalled || f == 0 || i >= hard_limit) {
            errors.error(std::string("Unable to find intersection between ") + what + " around " +
                         user_point_text(p0) + " and " + user_point_text(q0) + ".");
            return false;
        }
        const double ta = u_a + f * s.a;
        const double tb = u_b + f * s.b;
        if (!point_a(ta, p) || !point_b(tb, q)) return false;
        const double m = squared_distance(p.grid, q.grid);
        if (!(m < h)) {
            f /= 2;
            continue;
        }
        u_a = ta;
        u_b = tb;
        if (m < tolerance.t2) return true;
        s = newton_steps(p, q);
        h = m;
    }
}

// The lateral extent of a piece's flush rectangle at a corner, left of the spine: the inner edge's
// distance (the curve being sampled) and the other edge's, widened by `slack` either way for the
// rounding of grid points (one and a half grid steps).
struct CornerBand {
    CornerBand(double fw, double fo, double width, double offset, int64_t grid)
        : inner(fo * offset + fw * width),
          lo(std::min(inner, fo * offset - fw * width) - 1.5 * double(grid)),
          hi(std::max(inner, fo * offset - fw * width) + 1.5 * double(grid)),
          slack(1.5 * double(grid)) {}

    double inner;
    double lo;
    double hi;
    double slack;
};

// Whether the inner corner of a → b → c (the inner edges meeting within both pieces) keeps the ends
// of both pieces covered. The ring goes from before the end of one piece's inner edge to the corner
// and on from after the start of the next, so it leaves out what lies between unless each inner end
// corner lies in the other piece's rectangle; a piece shorter than the inner edge's reach across the
// other, or a band that leaves the spine, fails that. l1, l2: the lengths of a → b and b → c as
// `StraightPiece` gives them. Right angles are left to the meeting fractions (see below), so the
// straight route's corners between axis pieces need only those.
bool corner_keeps_piece_ends(const Vector2i& a, const Vector2i& b, const Vector2i& c, double l1, double l2,
                             const CornerBand& band) {
    const Vector2d d1 = difference(a, b);
    const Vector2d d2 = difference(b, c);
    const double lengths = l1 * l2;
    const double dot = d1[0] * d2[0] + d1[1] * d2[1];
    // A piece of no length has no rectangle to cover. At a right angle the corner lies within both
    // pieces exactly when the end corners do (for a band that holds the spine), which the meeting
    // fractions tell already.
    if (!(lengths > 0) || dot == 0) return true;
    // Each inner end corner seen from the other piece: how far along it (the same for both) and how
    // far across.
    const double along = band.inner * ((d1[0] * d2[1] - d1[1] * d2[0]) / lengths);
    const double across = band.inner * (dot / lengths);
    return along >= -band.slack && along <= std::min(l1, l2) + band.slack && across >= band.lo && across <= band.hi;
}

// One straight piece of a segment section: start, direction (end − start) and left unit normal,
// as `SegmentPathSection::piece_at` derives them. With a constant width the direction is also the
// gradient of every lateral curve (the slope term adds a zero), so the Newton step's division of it
// is made once per piece.
struct StraightPiece {
    Vector2d start;
    Vector2d d;
    Vector2d n;
    Direction direction;

    static StraightPiece of(const std::vector<Vector2i>& vertices, std::size_t i) {
        StraightPiece piece;
        const Vector2i& p = vertices[i];
        const Vector2i& q = vertices[i + 1];
        piece.start = Vector2d{{double(p[0]), double(p[1])}};
        piece.d = Vector2d{{double(q[0]) - piece.start[0], double(q[1]) - piece.start[1]}};
        piece.direction = Direction::of_whole(piece.d);
        // scaled_to_length(d, 1), sharing the length.
        const double length = piece.direction.length;
        const double factor = 1.0 / length;
        const Vector2d n =
            length < path_math::value_tolerance ? piece.d : Vector2d{{piece.d[0] * factor, piece.d[1] * factor}};
        piece.n = Vector2d{{-n[1], n[0]}};
        return piece;
    }
};

// turn_sign(a, b, c), in 64 bits unless that overflows.
int corner_turn(const Vector2i& a, const Vector2i& b, const Vector2i& c) {
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, left = 0, right = 0, cross = 0;
    if (__builtin_sub_overflow(b[0], a[0], &x1) || __builtin_sub_overflow(b[1], a[1], &y1) ||
        __builtin_sub_overflow(c[0], b[0], &x2) || __builtin_sub_overflow(c[1], b[1], &y2) ||
        __builtin_mul_overflow(x1, y2, &left) || __builtin_mul_overflow(y1, x2, &right) ||
        __builtin_sub_overflow(left, right, &cross))
        return turn_sign(a, b, c);
    return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

// The length `Direction::of_whole` gives a whole-number vector along one axis of signed length L.
double axis_length(double along) {
    return std::fabs(along) < 67108864.0 ? std::fabs(along) : std::sqrt(along * along);
}

// What the caller of `StraightCurve::axis_join` has checked once of every vertex a run of corners
// reads.
struct CornerVertices {
    bool inside = false;  // every coordinate strictly within ±2^48
    bool on_grid = false;  // inside, every coordinate a multiple of the grid step, and the curve's
                           // lateral distance a whole multiple of it below 2^47
};

// A mitred corner worked out by `StraightCurve::axis_join`.
struct AxisJoin {
    double u_b = 0;  // fraction of the later piece where it starts (0 when not asked for)
    Vector2i vertex;  // that start's grid point
    double across = 0;  // the later piece's unit normal across its axis, for the next corner
};

// The curve (fw, fo) of a segment section with constant width and offset: the same arithmetic as
// `SegmentPathSection::piece_grid_point` with the profile values fixed, so the points are the same
// to the last bit.
class StraightCurve {
public:
    // The width's derivative is 0: the slope term stays, for the same zero signs.
    StraightCurve(double size, double fw, double fo, double width, double offset)
        : distance_(fo * offset + fw * width),
          slope_(fw * 0.0 / size),
          grid_(curve_rounder(fw)),
          band_(fw, fo, width, offset, grid_.step()),
          short_piece_(fw == 0 ? -std::numeric_limits<double>::infinity()
                               : std::fabs(distance_) + 1.5 * double(grid_.step())) {
        constexpr double whole_bound = 140737488355328.0;  // 2^47
        if (std::fabs(distance_) < whole_bound && std::trunc(distance_) == distance_) {
            whole_ = int64_t(distance_);
            whole_on_grid_ = grid_(whole_) == whole_;
        }
    }

    // The point at fraction a of the piece (beyond [0, 1] along its ends), with its gradient and grid
    // point. False after a reported error.
    bool point(const StraightPiece& piece, double a, CurvePoint& out, ErrorHandler& errors) const {
        if (std::isnan(a)) {
            errors.error("Invalid path section parameter.");
            return false;
        }
        const double clamped = std::clamp(a, 0.0, 1.0);
        const double extra = a < 0 ? a : (a > 1 ? a - 1 : 0.0);
        const Vector2d spine{{piece.start[0] + clamped * piece.d[0], piece.start[1] + clamped * piece.d[1]}};
        out.gradient = Vector2d{{piece.d[0] + slope_ * piece.n[0], piece.d[1] + slope_ * piece.n[1]}};
        out.position = Vector2d{{spine[0] + distance_ * piece.n[0] + extra * out.gradient[0],
                                 spine[1] + distance_ * piece.n[1] + extra * out.gradient[1]}};
        return snap_curve_position(out.position, grid_, out.grid, errors);
    }

    // The mitre of the corner a → b → c when the piece a → b runs along one axis and b → c along the
    // other: the start of piece b → c that one Newton step (the `join` of `sample_straight`) puts at
    // the meeting point, and its fraction u_b of that piece when `want_fraction`. False, with `out`
    // untouched, for every other corner and where the bounds below do not hold; the general route
    // then takes it. Only a right angle is checked here: the caller decides whether it is bevelled.
    // `known_across`: `AxisJoin::across` of the corner before, whose later piece is a → b (null when
    // that corner took the general route).
    // `vertices`: what `check` found of a run that holds a, b and c.
    bool axis_join(const Vector2i& a, const Vector2i& b, const Vector2i& c, double t2, bool want_fraction,
                   const double* known_across, const CornerVertices& vertices, AxisJoin& out) const;

    // The checks of `CornerVertices` over `count` points.
    CornerVertices check(const Vector2i* points, std::size_t count) const;

    // Whether every coordinate of `points` lies strictly within ±2^48, as `axis_join` needs.
    static bool inside_bounds(const Vector2i* points, std::size_t count);

    // The flush rectangles' extent at the corners (`corner_keeps_piece_ends`).
    const CornerBand& band() const { return band_; }

private:
    double distance_;
    double slope_;
    GridRounder grid_;
    CornerBand band_;
    double short_piece_;  // see `axis_join`
    int64_t whole_ = 0;  // distance_, when it is whole and below 2^47
    bool whole_on_grid_ = false;  // whole_ is set and a multiple of the grid step
};

// Why the integer mitre is the general one, point for point. Let piece a → b run along axis j and
// b → c along axis m = 1 − j, with whole lengths Lb and La. Their unit normals have one nonzero
// component, ±|L|·(1/|L|), and their gradients are the directions themselves (the slope term adds
// signed zeros), so every coordinate below is the general route's own expression with terms that
// are exact zeros left out:
//   p (end of a → b):   p_j = snap(b_j),                      p_m = snap(round(b_m + distance·n_b))
//   q (start of b → c): q_m = snap(b_m),                      q_j = snap(round(b_j + distance·n_a))
// When p and q lie within the tolerance the step is not taken and the start is q. Otherwise the
// Newton step divides by a cross product of ±1 and by |La|: u_b = N / |La| with the whole number
// N = sign(La)·(p_m − q_m), and the start's coordinates are
//   j: b_j + distance·n_a + u_b·0, which rounds as q_j did;
//   m: b_m + fl(fl(N / |La|)·La), for u_b ≤ 1 (beyond the piece's end the general point is
//      measured from c instead, so that case is left to it).
// With |N| < 2^49 the product differs from sign(La)·N by less than |N|·2^-52 < 1/8, and with the
// sum below 2^50 its rounding adds at most 1/16: the coordinate rounds to the whole number
// b_m + p_m − q_m. And u_b ≤ 1 exactly when N ≤ |La| (for N > |La| the quotient is at least
// 1 + 2^-49, which rounds above 1). Hence the bounds: coordinates and grid points below 2^48.
constexpr int64_t axis_join_bound = int64_t(1) << 48;

bool StraightCurve::inside_bounds(const Vector2i* points, std::size_t count) {
    // One flag for the run: no early exit, so the loop stays branch-free.
    bool inside = true;
    for (std::size_t k = 0; k < count; ++k)
        inside &= points[k][0] > -axis_join_bound && points[k][0] < axis_join_bound &&
                  points[k][1] > -axis_join_bound && points[k][1] < axis_join_bound;
    return inside;
}

CornerVertices StraightCurve::check(const Vector2i* points, std::size_t count) const {
    CornerVertices result;
    result.inside = inside_bounds(points, count);
    if (!result.inside || !whole_on_grid_) return result;
    bool on_grid = true;
    for (std::size_t k = 0; k < count; ++k) on_grid &= grid_(points[k][0]) == points[k][0] && grid_(points[k][1]) == points[k][1];
    result.on_grid = on_grid;
    return result;
}

bool StraightCurve::axis_join(const Vector2i& a, const Vector2i& b, const Vector2i& c, double t2,
                              bool want_fraction, const double* known_across, const CornerVertices& vertices,
                              AxisJoin& out) const {
    int j = 0;  // the axis of a → b
    if (a[1] == b[1] && b[0] == c[0] && a[0] != b[0] && b[1] != c[1]) {
        j = 0;
    } else if (a[0] == b[0] && b[1] == c[1] && a[1] != b[1] && b[0] != c[0]) {
        j = 1;
    } else {
        return false;
    }
    const int m = 1 - j;
    constexpr int64_t bound = axis_join_bound;
    if (!vertices.inside) {
        const Vector2i corner[3] = {a, b, c};
        if (!inside_bounds(corner, 3)) return false;
    }
    const double lb = double(b[j]) - double(a[j]);
    // A piece a → b not longer than the curve's distance from the spine and a grid step and a half
    // is left to the general route: an inner corner's meeting point may lie before its start (the
    // Newton step's u_a = 1 + (q_j − p_j) / Lb below 0, with q_j − p_j within that much of the
    // distance), and the edge then turns through the vertex.
    if (__builtin_expect(!(std::fabs(lb) > short_piece_), 0)) return false;
    const double la = double(c[m]) - double(b[m]);
    // The lengths `StraightPiece::of` divides by; beyond 2^26 they are square roots, equal to the
    // magnitudes in practice, and the general route takes any that is not.
    const double length_a = axis_length(la);
    if (length_a != std::fabs(la)) return false;
    // The normal's component across each piece: (−d_y, d_x)·(1/|d|). The earlier piece's was worked
    // out at the corner before when that one came this way (and its length checked there).
    double across_b = 0;
    if (known_across) {
        across_b = *known_across;
    } else {
        const double length_b = axis_length(lb);
        if (length_b != std::fabs(lb)) return false;
        across_b = j == 0 ? lb * (1.0 / length_b) : -(lb * (1.0 / length_b));
    }
    const double across_a = m == 0 ? la * (1.0 / length_a) : -(la * (1.0 / length_a));
    // Coordinates are held one by one: the points are assembled only at the end.
    int64_t pj = 0, pm = 0, qm = 0, qj = 0;
    if (vertices.on_grid && std::fabs(across_a) == 1.0 && std::fabs(across_b) == 1.0) {
        // With unit normals the sums b ± distance are whole numbers below 2^49, so exact, and they
        // and the vertices are multiples of the step, which the grid leaves where they are.
        pj = b[j];
        qm = b[m];
        pm = across_b > 0 ? b[m] + whole_ : b[m] - whole_;
        qj = across_a > 0 ? b[j] + whole_ : b[j] - whole_;
    } else {
        if (round_to_int64(double(b[m]) + distance_ * across_b, pm) != Rounding::ok ||
            round_to_int64(double(b[j]) + distance_ * across_a, qj) != Rounding::ok)
            return false;
        pj = grid_(b[j]);
        pm = grid_(pm);
        qm = grid_(b[m]);
        qj = grid_(qj);
    }
    auto within = [](int64_t x) { return x > -bound && x < bound; };
    if (!within(pj) || !within(pm) || !within(qj) || !within(qm)) return false;
    // `squared_distance(p, q)`: the sum of the two squares, in either order.
    const double dj = double(qj - pj);
    const double dm = double(qm - pm);
    if (dj * dj + dm * dm <= t2) {
        out.u_b = 0;
        out.across = across_a;
        out.vertex = j == 0 ? Vector2i{{qj, qm}} : Vector2i{{qm, qj}};
        return true;
    }
    const double n = la > 0 ? double(pm - qm) : double(qm - pm);
    if (!(n <= length_a)) return false;
    out.u_b = want_fraction ? n / length_a : 0.0;
    out.across = across_a;
    // A vertex on the grid gives q_m = b_m, and then the start's coordinate is p_m itself.
    const int64_t vm = qm == b[m] ? pm : grid_(b[m] + (pm - qm));
    out.vertex = j == 0 ? Vector2i{{qj, vm}} : Vector2i{{vm, qj}};
    return true;
}

// Whether the corner at `b` (between the edges a→b and b→c, neither of zero length) turns more
// sharply than the bevel limit allows; `l1` and `l2` receive the two edge lengths.
bool beyond_bevel_limit(const Vector2i& a, const Vector2i& b, const Vector2i& c, double limit, double& l1,
                        double& l2) {
    const Vector2d d1 = difference(a, b);
    const Vector2d d2 = difference(b, c);
    l1 = std::hypot(d1[0], d1[1]);
    l2 = std::hypot(d2[0], d2[1]);
    const double cross = d1[0] * d2[1] - d1[1] * d2[0];
    const double dot = d1[0] * d2[0] + d1[1] * d2[1];
    return l1 > 1e-16 && l2 > 1e-16 && std::tan(std::fabs(std::atan2(cross, dot)) / 2) > limit;
}

// An outer join (a bevel measured from the inner corner, an arc about the centre line's corner)
// starts no earlier than the end of the earlier piece's edge (fraction 1) and ends no later than the
// start of the later piece's edge (fraction 0): a small limit, a sharp turn or an offset would
// otherwise cut into the pieces. A NaN stays as it is.
double flush_join_start(double u_a) { return u_a < 1 ? 1.0 : u_a; }
double flush_join_end(double u_b) { return u_b > 0 ? 0.0 : u_b; }

// A vertex of the spine as a point of the edge curve fw, on its grid.
Vector2i snapped_vertex(const Vector2i& vertex, double fw) {
    const GridRounder grid = curve_rounder(fw);
    return Vector2i{{grid(vertex[0]), grid(vertex[1])}};
}

// Whether the edges a→b and b→c run in exactly opposite directions: the path turns back on itself
// at b, and its edge curves never meet there.
bool turns_back(const Vector2i& a, const Vector2i& b, const Vector2i& c) {
    if (turn_sign(a, b, c) != 0) return false;
    const Vector2d d1 = difference(a, b);
    const Vector2d d2 = difference(b, c);
    // Collinear edges: both products have the sign of the dot product, so nothing cancels.
    return d1[0] * d2[0] + d1[1] * d2[1] < 0;
}

// Whether the inner edges of the corner a → b → c, meeting at the fractions u_a of the earlier piece
// and u_b of the later one, meet beyond the pieces themselves, or never because the path turns back
// (the meeting step then leaves both fractions at the pieces' ends): a corner point would leave part
// of a piece uncovered, and the edge turns through the vertex instead.
bool inner_edges_meet_beyond(double u_a, double u_b, const Vector2i& a, const Vector2i& b, const Vector2i& c) {
    return u_a < 0 || u_b > 1 || (u_a == 1 && u_b == 0 && turns_back(a, b, c));
}

// Whether the inner edge of the corner at vertex i turns through the vertex: its pieces' inner edges
// meet beyond them or never, or their meeting point leaves a piece's end uncovered. l1, l2 and band
// as `corner_keeps_piece_ends` takes them. Out of line, as the next: the straight route's loop over
// corners stays small.
[[gnu::noinline]] bool turns_through_vertex(const std::vector<Vector2i>& vertices, std::size_t i, double u_a,
                                            double u_b, double l1, double l2, const CornerBand& band) {
    const Vector2i& a = vertices[i - 1];
    const Vector2i& b = vertices[i];
    const Vector2i& c = vertices[i + 1];
    return inner_edges_meet_beyond(u_a, u_b, a, b, c) || !corner_keeps_piece_ends(a, b, c, l1, l2, band);
}

// Appends the end of the earlier piece's edge and the vertex, where an edge turns through it.
[[gnu::noinline]] bool append_through_vertex(std::vector<Vector2i>& polyline, const StraightCurve& curve,
                                             const StraightPiece& before, const Vector2i& vertex, double fw,
                                             ErrorHandler& errors) {
    CurvePoint end;
    if (!curve.point(before, 1, end, errors)) return false;
    polyline.push_back(end.grid);
    polyline.push_back(snapped_vertex(vertex, fw));
    return true;
}

// `PathSection::sample` over the points of `point_at`.
template <typename PointAt>
bool sample_curve(const PathSection& section, PointAt point_at, std::vector<Vector2i>& polyline, bool first,
                  bool last, SectionSamples& samples, double u0, double u1, double fw, ErrorHandler& errors) {
    CurveSampler sampler(section, point_at, 0.0, polyline, samples, errors);
    CurvePoint start;
    if (!point_at(u0, start)) return false;
    // At least min_evals points: steps of at most size / (min_evals − 1). A min_evals of 0 or 1
    // asks for no points beyond the ends, so the step is unbounded (0 must not wrap to 2^32 − 1,
    // which made curves whose bulge is below the tolerance, and so get no derived minimum, run out
    // of evaluations).
    const double size = section.size();
    const double du_max =
        section.min_evals <= 1 ? std::numeric_limits<double>::infinity() : size / double(section.min_evals - 1u);
    double u_last = 1.0;
    if (!sampler.run(start, u0, u1, du_max, first && fw == 0, true, u_last)) return false;
    if (fw != 0) return true;
    if (last && u1 == size && size > u_last && !sampler.guarantee_end(size, u_last)) return false;
    return sampler.record_end(u1);
}

}  // namespace

bool path_arc_points(double radius, double start, double end, const Vector2d& center, std::vector<Vector2i>& out,
                     ErrorHandler& errors) {
    const uint64_t count = std::max<uint64_t>(2, arc_segment_count(end - start, radius, active_grid_settings().tolerance));
    if (count > max_path_curve_points) {
        errors.error(max_evals_message(
            Vector2i{{round_to_int64_saturating(center[0]), round_to_int64_saturating(center[1])}}));
        return false;
    }
    out = arc_points(radius, start, end, center[0], center[1], active_grid_settings().tolerance);
    return true;
}

// --- curved sections -----------------------------------------------------------------------------

bool PathSection::sample(std::vector<Vector2i>& polyline, bool first, bool last, SectionSamples& samples, double u0,
                         double u1, double fw, double fo, ErrorHandler& errors) const {
    const GridRounder grid = curve_rounder(fw);
    if (width->kind() == PathInterpolatorKind::Constant && offset->kind() == PathInterpolatorKind::Constant) {
        const double w = static_cast<const ConstantPathInterpolator&>(*width).value;
        const double o = static_cast<const ConstantPathInterpolator&>(*offset).value;
        auto point_at = [&](double u, CurvePoint& out) {
            return at_constant_profiles(u, fw, fo, w, o, out, errors) &&
                   snap_curve_position(out.position, grid, out.grid, errors);
        };
        return sample_curve(*this, point_at, polyline, first, last, samples, u0, u1, fw, errors);
    }
    auto point_at = [&](double u, CurvePoint& out) { return grid_point_at(u, fw, fo, false, grid, out, errors); };
    return sample_curve(*this, point_at, polyline, first, last, samples, u0, u1, fw, errors);
}

// --- segment sections ----------------------------------------------------------------------------

bool SegmentPathSection::join_intersection(std::size_t i, double& u_a, double& u_b, double fw, double fo,
                                           ErrorHandler& errors) const {
    const GridRounder grid = curve_rounder(fw);
    auto before = [&](double a, CurvePoint& out) { return piece_grid_point(i - 1, a, fw, fo, false, grid, out, errors); };
    auto after = [&](double a, CurvePoint& out) { return piece_grid_point(i, a, fw, fo, false, grid, out, errors); };
    return intersect(before, after, u_a, u_b, max_evals, straight_curve(fw, fo), "segments", errors);
}

bool SegmentPathSection::sample_piece(std::vector<Vector2i>& polyline, bool first, bool last,
                                      SectionSamples& samples, std::size_t i, double u0, double u1, double fw,
                                      double fo, ErrorHandler& errors) const {
    const GridRounder grid = curve_rounder(fw);
    auto point_at = [&](double a, CurvePoint& out) { return piece_grid_point(i, a, fw, fo, false, grid, out, errors); };
    CurvePoint start;
    if (!point_at(u0, start)) return false;
    if (straight_curve(fw, fo)) {
        const Tolerance tolerance;
        if (!polyline.empty() && squared_distance(start.grid, polyline.back()) < tolerance.t2) return true;
        record(polyline, samples, double(i) + u0, start.grid);
        return true;
    }
    CurveSampler sampler(*this, point_at, double(i), polyline, samples, errors);
    // The profiles decide the step of a straight piece; the section's own min_evals counts pieces.
    const double du_max = 1.0 / double(std::max(width->min_evals(), offset->min_evals()));
    double u_last = 1.0;
    // Only the first piece starts the centre line.
    if (!sampler.run(start, u0, u1, du_max, first && fw == 0 && i == 0, false, u_last)) return false;
    // The end direction is that of the section's last piece, whose fraction 1 is the section end.
    if (fw == 0 && last && i + 2 == vertices_.size() && u1 == 1 && u_last < 1) return sampler.guarantee_end(1.0, u_last);
    return true;
}

bool SegmentPathSection::sample(std::vector<Vector2i>& polyline, bool first, bool last, SectionSamples& samples,
                                double u0, double u1, double fw, double fo, ErrorHandler& errors) const {
    if (!round_joins && width->kind() == PathInterpolatorKind::Constant &&
        offset->kind() == PathInterpolatorKind::Constant) {
        const double w = static_cast<const ConstantPathInterpolator&>(*width).value;
        const double o = static_cast<const ConstantPathInterpolator&>(*offset).value;
        return sample_straight(polyline, samples, u0, u1, fw, fo, w, o, errors);
    }
    return sample_general(polyline, first, last, samples, u0, u1, fw, fo, errors);
}

bool SegmentPathSection::record_centre_end(std::vector<Vector2i>& polyline, SectionSamples& samples, std::size_t i1,
                                           double f1, double fo, ErrorHandler& errors) const {
    auto point_at = [&](double a, CurvePoint& out) { return piece_grid_point(i1, a, 0, fo, false, out, errors); };
    CurveSampler sampler(*this, point_at, double(i1), polyline, samples, errors);
    return sampler.record_end(f1);
}

bool SegmentPathSection::sample_general(std::vector<Vector2i>& polyline, bool first, bool last,
                                        SectionSamples& samples, double u0, double u1, double fw, double fo,
                                        ErrorHandler& errors) const {
    std::size_t i0 = 0, i1 = 0;
    double f0 = 0, f1 = 0;
    if (!split(u0, i0, f0, errors) || !split(u1, i1, f1, errors)) return false;
    double start = f0;
    for (std::size_t i = i0 + 1; i <= i1; ++i) {
        const int turn = turn_sign(vertices_[i - 1], vertices_[i], vertices_[i + 1]);
        const bool outer = (fw > 0 && turn < 0) || (fw < 0 && turn > 0);
        double u_a = 1;
        double u_b = 0;
        if (outer && round_joins) {
            // An arc about the centre line's corner from one edge to the other. Where that corner lies
            // before the vertex (an offset towards the inner side) the arc starts and ends at the
            // pieces' flush ends, on a radius that reaches them.
            if (!join_intersection(i, u_a, u_b, 0, fo, errors)) return false;
            const double centre_u = u_b;
            u_a = flush_join_start(u_a);
            u_b = flush_join_end(u_b);
            CurvePoint pa, pb, c;
            if (!piece_at(i - 1, u_a, fw, fo, false, pa, errors) || !piece_at(i, u_b, fw, fo, false, pb, errors) ||
                !piece_at(i, centre_u, 0, fo, false, c, errors))
                return false;
            const double alpha_a = std::atan2(pa.position[1] - c.position[1], pa.position[0] - c.position[0]);
            double alpha_b = std::atan2(pb.position[1] - c.position[1], pb.position[0] - c.position[0]);
            if (turn > 0) {
                if (alpha_b < alpha_a) alpha_b += 2 * pi;
            } else if (alpha_b > alpha_a) {
                alpha_b -= 2 * pi;
            }
            const double radius =
                std::hypot(pa.position[0] - c.position[0], pa.position[1] - c.position[1]);
            std::vector<Vector2i> join;
            if (!path_arc_points(radius, alpha_a, alpha_b, c.position, join, errors)) return false;
            snap_ring(join, active_grid_settings().grid);
            if (!join.empty()) {
                if (!sample_piece(polyline, first, last, samples, i - 1, start, u_a, fw, fo, errors)) return false;
                polyline.insert(polyline.end(), join.begin(), join.end() - 1);
                start = u_b;
                continue;
            }
            u_a = 1;
            u_b = 0;
        }
        if (outer && bevel_join_limit >= 0) {
            double l1 = 0, l2 = 0;
            if (beyond_bevel_limit(vertices_[i - 1], vertices_[i], vertices_[i + 1], bevel_join_limit, l1, l2)) {
                double w = 0, dw = 0;
                if (!width->evaluate(double(i) / size_, w, dw, errors)) return false;
                // From the inner corner, a distance set by the limit along each edge, but never before
                // the ends of the pieces' own edges.
                if (!join_intersection(i, u_a, u_b, -fw, fo, errors)) return false;
                const double e = std::fabs(fw) * 2 * bevel_join_limit * w;
                u_a = flush_join_start(u_a + e / l1);
                u_b = flush_join_end(u_b - e / l2);
                CurvePoint corner;
                if (!piece_grid_point(i - 1, u_a, fw, fo, false, corner, errors)) return false;
                if (!sample_piece(polyline, first, last, samples, i - 1, start, u_a, fw, fo, errors)) return false;
                polyline.push_back(corner.grid);
                start = u_b;
                continue;
            }
        }
        // Mitre or inner corner: the pieces run on to their meeting point.
        if (!join_intersection(i, u_a, u_b, fw, fo, errors)) return false;
        bool through = false;
        if (!outer && fw != 0) {
            double w = 0, o = 0, dw = 0, d_o = 0;
            if (!width->evaluate(double(i) / size_, w, dw, errors) ||
                !offset->evaluate(double(i) / size_, o, d_o, errors))
                return false;
            through = turns_through_vertex(vertices_, i, u_a, u_b, StraightPiece::of(vertices_, i - 1).direction.length,
                                           StraightPiece::of(vertices_, i).direction.length,
                                           CornerBand(fw, fo, w, o, active_grid_settings().grid));
        }
        if (through) {
            // The edge runs to the end of its piece, across to the vertex and on from the start of
            // the next piece.
            CurvePoint end;
            if (!sample_piece(polyline, first, last, samples, i - 1, start, 1, fw, fo, errors) ||
                !piece_grid_point(i - 1, 1, fw, fo, false, end, errors))
                return false;
            polyline.push_back(end.grid);
            polyline.push_back(snapped_vertex(vertices_[i], fw));
            samples.through_vertex = true;
            start = 0;
            continue;
        }
        if (!sample_piece(polyline, first, last, samples, i - 1, start, u_a, fw, fo, errors)) return false;
        start = u_b;
    }
    if (!sample_piece(polyline, first, last, samples, i1, start, f1, fw, fo, errors)) return false;
    if (fw != 0) return true;
    return record_centre_end(polyline, samples, i1, f1, fo, errors);
}

bool SegmentPathSection::sample_straight(std::vector<Vector2i>& polyline, SectionSamples& samples, double u0,
                                         double u1, double fw, double fo, double width_value, double offset_value,
                                         ErrorHandler& errors) const {
    std::size_t i0 = 0, i1 = 0;
    double f0 = 0, f1 = 0;
    if (!split(u0, i0, f0, errors) || !split(u1, i1, f1, errors)) return false;
    // Every point of the general route evaluates the profiles, which fails on an earlier error.
    if (errors.has_error()) return false;
    const Tolerance tolerance;
    const StraightCurve curve(size_, fw, fo, width_value, offset_value);
    // The opposite edge, from whose inner corner a bevel is measured.
    const StraightCurve opposite(size_, -fw, fo, width_value, offset_value);
    // Every right angle turns alike against the bevel limit, so the test is made once.
    double unused_l1 = 0, unused_l2 = 0;
    const bool right_angles_bevelled =
        bevel_join_limit >= 0 && beyond_bevel_limit(Vector2i{{0, 0}}, Vector2i{{1, 0}}, Vector2i{{1, 1}},
                                                    bevel_join_limit, unused_l1, unused_l2);

    // Pieces are derived when a corner off the axes or a start needs them, and kept by the parity of
    // their index, so that pieces i − 1 and i of one corner are both at hand; corners between
    // axis-parallel pieces need none.
    StraightPiece slots[2];
    std::size_t slot_index[2] = {std::size_t(-1), std::size_t(-1)};
    auto piece = [&](std::size_t i) -> const StraightPiece& {
        if (slot_index[i & 1] != i) {
            slots[i & 1] = StraightPiece::of(vertices_, i);
            slot_index[i & 1] = i;
        }
        return slots[i & 1];
    };
    // Piece i meets piece i − 1 at u_b when piece i − 1 ends at u_a: one Newton step on straight lines.
    auto join = [&](const StraightCurve& c, std::size_t i, double& u_a, double& u_b) {
        const StraightPiece& before = piece(i - 1);
        const StraightPiece& after = piece(i);
        CurvePoint p, q;
        if (!c.point(before, u_a, p, errors) || !c.point(after, u_b, q, errors)) return false;
        if (squared_distance(p.grid, q.grid) <= tolerance.t2) return true;
        const Steps s = newton_steps(p.grid, before.direction, q.grid, after.direction);
        u_a += s.a;
        u_b += s.b;
        return true;
    };
    // The start of piece i at fraction a (whose grid point is `known` when a right-angled corner gave
    // it), unless it repeats the last point within the tolerance. Inlined: it is the whole work of a
    // right-angled corner, which the compiler would otherwise call out of line.
    auto record_point = [&](std::size_t i, double a, const Vector2i& p) __attribute__((always_inline)) {
        if (!polyline.empty() && squared_distance(p, polyline.back()) < tolerance.t2) return;
        record(polyline, samples, double(i) + a, p);
    };
    auto record_start = [&](std::size_t i, double a, const Vector2i* known) {
        if (known) {
            record_point(i, a, *known);
            return true;
        }
        CurvePoint point;
        if (!curve.point(piece(i), a, point, errors)) return false;
        record_point(i, a, point.grid);
        return true;
    };

    // The corners read vertices i0 to i1 + 1; their bounds are checked once for the run.
    const std::size_t last_vertex = std::min(i1 + 1, vertices_.size() - 1);
    const CornerVertices corner_vertices =
        i0 < last_vertex ? curve.check(vertices_.data() + i0, last_vertex - i0 + 1) : CornerVertices{};

    double start = f0;
    AxisJoin corner;
    bool start_known = false;  // `corner` holds the grid point of `start`
    for (std::size_t i = i0 + 1; i <= i1; ++i) {
        auto outer_corner = [&] {
            const int turn = corner_turn(vertices_[i - 1], vertices_[i], vertices_[i + 1]);
            return (fw > 0 && turn < 0) || (fw < 0 && turn > 0);
        };
        // A right angle is mitred unless it is an outer corner and right angles are bevelled.
        if (!right_angles_bevelled || !outer_corner()) {
            AxisJoin next;
            if (curve.axis_join(vertices_[i - 1], vertices_[i], vertices_[i + 1], tolerance.t2, samples.kept,
                                start_known ? &corner.across : nullptr, corner_vertices, next)) {
                // A run of such corners knows each start: the common case records it in place.
                if (start_known)
                    record_point(i - 1, start, corner.vertex);
                else if (!record_start(i - 1, start, nullptr))
                    return false;
                corner = next;
                start = corner.u_b;
                start_known = true;
                continue;
            }
        }
        double u_a = 1;
        double u_b = 0;
        if (bevel_join_limit >= 0 && outer_corner()) {
            double l1 = 0, l2 = 0;
            if (beyond_bevel_limit(vertices_[i - 1], vertices_[i], vertices_[i + 1], bevel_join_limit, l1, l2)) {
                if (!join(opposite, i, u_a, u_b)) return false;
                const double e = std::fabs(fw) * 2 * bevel_join_limit * width_value;
                u_a = flush_join_start(u_a + e / l1);
                u_b = flush_join_end(u_b - e / l2);
                CurvePoint bevel;
                if (!curve.point(piece(i - 1), u_a, bevel, errors)) return false;
                if (!record_start(i - 1, start, start_known ? &corner.vertex : nullptr)) return false;
                polyline.push_back(bevel.grid);
                start = u_b;
                start_known = false;
                continue;
            }
        }
        if (!join(curve, i, u_a, u_b)) return false;
        if (!record_start(i - 1, start, start_known ? &corner.vertex : nullptr)) return false;
        start_known = false;
        if (fw != 0 && !outer_corner() &&
            turns_through_vertex(vertices_, i, u_a, u_b, piece(i - 1).direction.length, piece(i).direction.length,
                                 curve.band())) {
            // Through the vertex, as the general route goes.
            if (!append_through_vertex(polyline, curve, piece(i - 1), vertices_[i], fw, errors)) return false;
            samples.through_vertex = true;
            start = 0;
            continue;
        }
        start = u_b;
    }
    // An end before the start samples the end's piece at the start's fraction.
    if (!record_start(i1, start, start_known ? &corner.vertex : nullptr)) return false;
    if (fw != 0) return true;
    return record_centre_end(polyline, samples, i1, f1, fo, errors);
}

// --- consecutive sections ------------------------------------------------------------------------

bool Path::section_intersection(const PathSection& a, double& u_a, const PathSection& b, double& u_b, double fw,
                                double fo, ErrorHandler& errors) {
    const GridRounder grid = curve_rounder(fw);
    auto before = [&](double u, CurvePoint& out) { return a.grid_point_at(u, fw, fo, false, grid, out, errors); };
    auto after = [&](double u, CurvePoint& out) { return b.grid_point_at(u, fw, fo, false, grid, out, errors); };
    return intersect(before, after, u_a, u_b, std::max(a.max_evals, b.max_evals), false, "path sections", errors);
}

}  // namespace tessel
