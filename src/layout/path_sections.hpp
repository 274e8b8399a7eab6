// Path sections: typed pieces of a path's centre line (the spine) with their width and offset
// profiles, and the geometric helpers that sampling shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/curve_point_limits.hpp"  // max_path_curve_points
#include "core/expression.hpp"
#include "core/grid.hpp"
#include "core/units.hpp"
#include "layout/path_profiles.hpp"
#include "core/vector.hpp"
#include "layout/path_math.hpp"

namespace tessel {

struct ErrorHandler;

// Written into files: the kind byte of a section payload.
enum class PathSectionKind : int32_t { Segment = 0, Arc = 1, Euler = 2, Bezier = 3, Parametric = 4 };

// Samples of one section along one curve: the section parameter of every recorded point and its
// distance from the previous polyline point (0 for a section's first record), which the path turns
// into lengths from the path start once a whole curve is sampled.
struct SectionSamples {
    std::vector<double> u;
    std::vector<double> lengths;
    // False when the caller wants the points alone: sampling then leaves out the per-point records.
    bool kept = true;
    // Set when an edge curve turns at a corner through the vertex itself, because the inner edges of
    // the two pieces meet beyond them (or never, where the path turns back on itself) or their
    // meeting point would leave a piece's end uncovered: the outline ring then overlaps itself there
    // and is taken as the union it covers.
    bool through_vertex = false;
};

// A point of a lateral curve (fw·width + fo·offset to the left of the spine), in grid units.
struct CurvePoint {
    Vector2d position;     // exact
    Vector2d gradient;     // derivative of the position with respect to the section parameter
    double width = 0;      // profile values at the point
    double offset = 0;
    double curvature = 0;  // signed, left turns positive; only when asked for
    Vector2i grid;         // the position rounded and snapped (`grid_point_at` only)
};

// A section covers the parameter range [0, size]: the number of straight pieces for a segment
// section, 1 for every other kind. Spine geometry is in doubles (grid units) except the vertex and
// control lists of segment and Bézier sections. The width and offset profiles are evaluated at
// s = t / size; positive offsets lie to the left of the direction of travel.
//
// A section is owned by one path; copies clone it together with its profiles. Evaluation of a
// parametric section or profile writes into its expression, so one thread at a time.
class PathSection {
public:
    virtual ~PathSection();

    PathSectionKind kind() const { return kind_; }
    double size() const { return size_; }

    // A new section with equal fields and cloned profiles; `min_evals` is re-derived from the
    // clones (never below the source's) and derived members are set up again.
    std::shared_ptr<PathSection> clone() const;
    // An exact copy, derived members included, with cloned profiles: what an operation works on
    // when it must change every section of a path or none.
    std::shared_ptr<PathSection> exact_copy() const { return duplicate(); }
    // Reflect y (x_reflection), scale, rotate (degrees) about the origin and translate the spine.
    // The profiles stay; the path scales or mirrors them. False, with the error reported and the
    // section unchanged, when a coordinate would leave the integer range or a factor is not finite.
    virtual bool transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                           ErrorHandler& errors) = 0;
    // Spine position and derivative with respect to t. Segment sections extrapolate along their end
    // pieces outside [0, size]; other kinds evaluate their formulas. False after a reported error.
    virtual bool evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler& errors) const = 0;
    // The point of the curve (fw, fo) at parameter u; beyond either end the curve continues along
    // its end gradient. False after a reported error, with `out` partly written.
    virtual bool at(double u, double fw, double fo, bool want_curvature, CurvePoint& out, ErrorHandler& errors) const;
    // `at`, then the position rounded and snapped to `config.grid` (half of it when fw is 0). A
    // position that is not finite or leaves the integer range is reported.
    virtual bool grid_point_at(double u, double fw, double fo, bool want_curvature, CurvePoint& out,
                               ErrorHandler& errors) const;
    // The same with the grid read once, for the many points of one run: `grid` is `curve_rounder(fw)`.
    bool grid_point_at(double u, double fw, double fo, bool want_curvature, const GridRounder& grid, CurvePoint& out,
                       ErrorHandler& errors) const;
    // Appends the points of the curve (fw, fo) over [u0, u1) to the polyline, within
    // `config.tolerance` of the curve, and records them in `samples`; for fw = 0 also records u1.
    // first/last: the section starts/ends the curve (the centre line then keeps its end directions).
    // False after a reported error, with the points appended so far.
    virtual bool sample(std::vector<Vector2i>& polyline, bool first, bool last, SectionSamples& samples, double u0,
                        double u1, double fw, double fo, ErrorHandler& errors) const;
    // "SegmentPathSection(...)" and the like, ending in ", size=..., min_evals=..., max_evals=...,
    // width=..., offset=...)".
    virtual std::string to_string() const = 0;

    // Same kind, size, profiles and geometry; `min_evals`, `max_evals` and derived members take no part.
    friend bool operator==(const PathSection& a, const PathSection& b);

    uint32_t min_evals = 0;  // least number of evaluation points of adaptive sampling
    uint32_t max_evals = 0;  // most accepted steps of adaptive sampling
    std::shared_ptr<PathInterpolator> width;   // never null
    std::shared_ptr<PathInterpolator> offset;  // never null

protected:
    // `min_evals` becomes max(requested, factor × the larger profile `min_evals`), saturating.
    PathSection(PathSectionKind kind, double size, uint64_t factor, uint32_t requested_min_evals,
                uint32_t max_evals, std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset);
    PathSection(const PathSection&) = default;
    PathSection& operator=(const PathSection&) = delete;

    // The base `at` (without curvature) for constant width and offset profiles of the given values:
    // the same point to the last bit, without evaluating the profiles. Adaptive sampling evaluates a
    // curve a few times per outline point, and most profiles are constant. Not for segment
    // sections, whose `at` goes by pieces.
    bool at_constant_profiles(double u, double fw, double fo, double width_value, double offset_value,
                              CurvePoint& out, ErrorHandler& errors) const;
    // An exact copy (derived members included) with cloned profiles.
    virtual std::shared_ptr<PathSection> duplicate() const = 0;
    // The factor k of the `min_evals` rule.
    virtual uint64_t evaluation_factor() const = 0;
    // Run on a fresh clone after its profiles and `min_evals` are set.
    virtual void after_clone() {}
    virtual bool same_geometry(const PathSection& other) const = 0;
    // ", size=..., min_evals=..., max_evals=..., width=..., offset=...)".
    std::string common_text() const;
    void clone_profiles();
    void raise_min_evals(uint64_t factor, uint32_t requested);

    double size_;

private:
    PathSectionKind kind_;
};

// A polyline of straight pieces: piece i runs from vertex i to vertex i + 1 over the parameter
// range [i, i + 1]. Joins between pieces are mitred, bevelled beyond `bevel_join_limit` (negative:
// never) or rounded on the outer side of each corner.
class SegmentPathSection final : public PathSection {
public:
    // At least two vertices (callers guarantee it).
    SegmentPathSection(std::vector<Vector2i> vertices, double bevel_join_limit, bool round_joins, uint32_t min_evals,
                       uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                       std::shared_ptr<PathInterpolator> offset);

    bool transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors) override;
    bool evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler& errors) const override;
    bool at(double u, double fw, double fo, bool want_curvature, CurvePoint& out, ErrorHandler& errors) const override;
    bool grid_point_at(double u, double fw, double fo, bool want_curvature, CurvePoint& out,
                       ErrorHandler& errors) const override;
    using PathSection::grid_point_at;
    // Constant profiles without round joins take a shorter route with the same points and records.
    bool sample(std::vector<Vector2i>& polyline, bool first, bool last, SectionSamples& samples, double u0, double u1,
                double fw, double fo, ErrorHandler& errors) const override;
    // `sample` through the evaluation every profile kind takes: the reference for the shorter route.
    bool sample_general(std::vector<Vector2i>& polyline, bool first, bool last, SectionSamples& samples, double u0,
                        double u1, double fw, double fo, ErrorHandler& errors) const;
    std::string to_string() const override;

    const std::vector<Vector2i>& vertices() const { return vertices_; }
    // Builders: appends points (removing repeated ones when `clean`); `size` follows.
    void append_vertices(const std::vector<Vector2i>& points, bool clean);

    // Piece i at its own fraction a (beyond [0, 1] along the piece's ends).
    bool piece_at(std::size_t i, double a, double fw, double fo, bool want_curvature, CurvePoint& out,
                  ErrorHandler& errors) const;
    bool piece_grid_point(std::size_t i, double a, double fw, double fo, bool want_curvature, CurvePoint& out,
                          ErrorHandler& errors) const;
    // The same with the grid read once: `grid` is `curve_rounder(fw)`.
    bool piece_grid_point(std::size_t i, double a, double fw, double fo, bool want_curvature, const GridRounder& grid,
                          CurvePoint& out, ErrorHandler& errors) const;
    // Samples piece i between its fractions u0 and u1.
    bool sample_piece(std::vector<Vector2i>& polyline, bool first, bool last, SectionSamples& samples, std::size_t i,
                      double u0, double u1, double fw, double fo, ErrorHandler& errors) const;
    // The fractions where the curve (fw, fo) of piece i − 1 (u_a, initially its end) and of piece i
    // (u_b, initially its start) meet.
    bool join_intersection(std::size_t i, double& u_a, double& u_b, double fw, double fo, ErrorHandler& errors) const;
    // Whether the curve (fw, fo) is straight on every piece (the profiles it uses are constant).
    bool straight_curve(double fw, double fo) const;

    double bevel_join_limit;
    bool round_joins;

private:
    std::shared_ptr<PathSection> duplicate() const override;
    uint64_t evaluation_factor() const override { return vertices_.size(); }
    bool same_geometry(const PathSection& other) const override;
    // Piece index and fraction of parameter u; false (reported) for a u that is not a number.
    bool split(double u, std::size_t& i, double& a, ErrorHandler& errors) const;
    // `sample` for constant width and offset values and mitred or bevelled joins.
    bool sample_straight(std::vector<Vector2i>& polyline, SectionSamples& samples, double u0, double u1, double fw,
                         double fo, double width_value, double offset_value, ErrorHandler& errors) const;
    // For a centre line: records the end u1 = piece i1 + fraction f1 as the general sampling does.
    bool record_centre_end(std::vector<Vector2i>& polyline, SectionSamples& samples, std::size_t i1, double f1,
                           double fo, ErrorHandler& errors) const;

    std::vector<Vector2i> vertices_;
};

// A circular or elliptical arc: centre + Rot(rotation)·(rx cos θ, ry sin θ) + u·endpoint_delta with
// θ from the start to the end parameter angle. The correction makes an arc built to end at a grid
// point end there exactly.
class ArcPathSection final : public PathSection {
public:
    ArcPathSection(const Vector2d& endpoint_delta, const Vector2d& radius, const Vector2d& center,
                   double initial_angle, double final_angle, double rotation, uint32_t min_evals, uint32_t max_evals,
                   std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset);
    // The arc whose spine passes through start at u = 0.
    static std::shared_ptr<ArcPathSection> from_start(const Vector2i& start, int64_t radius_x, int64_t radius_y,
                                                      double initial_angle, double final_angle, double rotation,
                                                      uint32_t min_evals, uint32_t max_evals,
                                                      std::shared_ptr<PathInterpolator> width,
                                                      std::shared_ptr<PathInterpolator> offset);
    // As `from_start`, corrected to end exactly at end.
    static std::shared_ptr<ArcPathSection> from_start_to_end(const Vector2i& start, const Vector2i& end,
                                                             int64_t radius_x, int64_t radius_y, double initial_angle,
                                                             double final_angle, double rotation, uint32_t min_evals,
                                                             uint32_t max_evals,
                                                             std::shared_ptr<PathInterpolator> width,
                                                             std::shared_ptr<PathInterpolator> offset);

    bool transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors) override;
    bool evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler& errors) const override;
    std::string to_string() const override;

    const Vector2d& endpoint_delta() const { return endpoint_delta_; }
    const Vector2d& radius() const { return radius_; }
    const Vector2d& center() const { return center_; }
    double initial_angle() const { return initial_angle_; }
    double final_angle() const { return final_angle_; }
    double rotation() const { return rotation_; }

private:
    std::shared_ptr<PathSection> duplicate() const override;
    uint64_t evaluation_factor() const override;
    bool same_geometry(const PathSection& other) const override;
    void derive();
    // The spine at u without the end-point correction.
    Vector2d uncorrected(double u) const;

    Vector2d endpoint_delta_;
    Vector2d radius_;
    Vector2d center_;
    double initial_angle_;
    double final_angle_;
    double rotation_;
    // Derived: parameter angles of the ends (radians) and the rotation's cosine and sine.
    double theta0_ = 0;
    double theta1_ = 0;
    double cos_rotation_ = 1;
    double sin_rotation_ = 0;
};

// A Bézier curve over integer control points, the first being the section's start.
class BezierPathSection final : public PathSection {
public:
    // At least two controls (callers guarantee it).
    BezierPathSection(std::vector<Vector2i> controls, uint32_t min_evals, uint32_t max_evals,
                      std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset);

    bool transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors) override;
    bool evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler& errors) const override;
    std::string to_string() const override;

    const std::vector<Vector2i>& controls() const { return controls_; }
    // (n − 1)·(c[i+1] − c[i]), saturated to the integer range.
    const std::vector<Vector2i>& derivative_controls() const { return derivative_controls_; }

private:
    std::shared_ptr<PathSection> duplicate() const override;
    uint64_t evaluation_factor() const override { return controls_.size(); }
    bool same_geometry(const PathSection& other) const override;
    void derive();

    std::vector<Vector2i> controls_;
    std::vector<Vector2i> derivative_controls_;
};

// A curve given by an expression of one parameter whose last four entries are x, y, dx/du and
// dy/du in user units, placed by a transform (reflect y, scale, rotate, translate to `origin`).
// Valid when the expression has exactly one parameter and at least four further entries;
// evaluating an invalid one reports "Invalid parametric expression.".
class ParametricPathSection final : public PathSection {
public:
    ParametricPathSection(const Expression& expression, const Vector2d& origin, double rotation, double scaling,
                          bool x_reflection, uint32_t min_evals, uint32_t max_evals,
                          std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset);
    ParametricPathSection(const ParametricPathSection& other);

    bool transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors) override;
    bool evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler& errors) const override;
    std::string to_string() const override;

    const Expression& expression() const { return expression_; }
    bool valid() const { return valid_; }
    const Vector2d& origin() const { return origin_; }
    double rotation() const { return rotation_; }
    double scaling() const { return scaling_; }
    bool x_reflection() const { return x_reflection_; }

private:
    std::shared_ptr<PathSection> duplicate() const override;
    uint64_t evaluation_factor() const override { return 5; }
    bool same_geometry(const PathSection& other) const override;
    void bind();

    mutable Expression expression_;  // evaluation stores the parameter and results in it
    Vector2d origin_;
    double rotation_;
    double scaling_;
    bool x_reflection_;
    bool valid_ = false;
    const double* values_[4] = {nullptr, nullptr, nullptr, nullptr};  // x, y, x′, y′
};

// --- helpers shared with sampling ----------------------------------------------------------------

// v scaled to length L; unchanged when shorter than 1e-16.
Vector2d scaled_to_length(const Vector2d& v, double length);
// The same, each coordinate then rounded to the nearest integer (NaN gives 0, beyond the range
// saturates).
Vector2i rounded_to_length(const Vector2d& v, double length);
double point_length(const Vector2i& p);
// Squared distance of p from the line through a and b, in doubles; NaN when a = b. Inline: the
// sampler tests two points of every step with it.
inline double squared_line_distance(const Vector2i& p, const Vector2i& a, const Vector2i& b) {
    const double dx = path_math::difference(a[0], b[0]);
    const double dy = path_math::difference(a[1], b[1]);
    const double ex = path_math::difference(a[0], p[0]);
    const double ey = path_math::difference(a[1], p[1]);
    const double cross = ex * dy - ey * dx;
    return cross * cross / (dx * dx + dy * dy);
}
// |b − a| in doubles.
double point_distance(const Vector2i& a, const Vector2i& b);
// Reports the error of a curve position that is not finite or leaves the integer range; false.
bool report_curve_range(ErrorHandler& errors);
// Rounds a position to integers and snaps it to `config.grid` (half of it when half_grid). False,
// with an error reported, for a position that is not finite or leaves the integer range.
bool snap_curve_position(const Vector2d& position, bool half_grid, Vector2i& out, ErrorHandler& errors);
// The same with the grid read once, for the many points of one sampling run: `grid` is
// `curve_rounder(fw)` for the curve (fw, fo), the rounder of `config.grid`, or of half of it when fw
// is 0. Same points and errors as the form above.
inline bool snap_curve_position(const Vector2d& position, const GridRounder& grid, Vector2i& out,
                                ErrorHandler& errors) {
    int64_t x = 0;
    int64_t y = 0;
    if (round_to_int64(position[0], x) != Rounding::ok || round_to_int64(position[1], y) != Rounding::ok)
        return report_curve_range(errors);
    out = Vector2i{{grid(x), grid(y)}};
    return true;
}
GridRounder curve_rounder(double fw);
// The points of a circular arc from start to end (radians) about center, as `arc_points` makes
// them (both ends, chords within `config.tolerance`). False, with the maximal-evaluations error,
// when the arc would need more than `max_path_curve_points` points.
bool path_arc_points(double radius, double start, double end, const Vector2d& center, std::vector<Vector2i>& out,
                     ErrorHandler& errors);
// Rounds a profile value to whole grid units; false, with an error reported, for a value that is
// not finite or leaves the integer range.
bool round_length_value(double value, int64_t& out, ErrorHandler& errors);
// A point as the path messages write it: "(x, y)" in user units, default number format.
std::string user_point_text(const Vector2i& point);
// An integer point "(x, y)" and a list "[(x, y), ...]" as the section texts write them.
void write_point(std::ostream& out, const Vector2i& point);
void write_points(std::ostream& out, const std::vector<Vector2i>& points);

}  // namespace tessel
