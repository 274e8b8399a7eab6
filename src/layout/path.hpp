// The path: a planar structure drawn along a chain of sections, each with its own width and offset
// profiles, plus the end state from which the next section starts.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/grid.hpp"
#include "layout/path_euler.hpp"
#include "layout/path_profiles.hpp"
#include "layout/path_sections.hpp"
#include "layout/polygon.hpp"

namespace tessel {

// The bevel limit (a fraction of the width) of the joins that a GDSII or OASIS path record means:
// the layout loader gives a file's paths this limit, and the writers write paths with it as records.
inline constexpr double path_record_join_limit = 1.0;

// One point of `Path::integration_points`: grid position, unit direction, arc length from the path
// start, profile values and signed curvature (left turns positive), all in grid units.
struct PathIntegrationPoint {
    Vector2i position;
    Vector2d direction;
    double length = 0;
    double width = 0;
    double offset = 0;
    double curvature = 0;
};

// Results of `Path::interpolate`, one entry per requested distance.
struct PathInterpolation {
    std::vector<Vector2i> positions;
    std::vector<Vector2d> gradients;  // unit length
    std::vector<int64_t> widths;
    std::vector<int64_t> offsets;
};

// The path parameter runs over [0, N], N the sum of the sections' sizes; section k covers the next
// size_k units. The origin is not stored: it is the spine point at parameter 0.
//
// Invariants: every section has both profiles; sections are owned by one path (copies clone them);
// the caches describe the current sections or are empty, and every change of geometry through the
// members empties them. Code that edits the public fields directly calls `clear_caches` afterwards.
// Const queries fill the caches, so one path must not be queried from two threads at once.
class Path : public Structure {
public:
    // An empty path with a zero end state, for readers.
    Path();
    // No sections; the end state at the origin snapped to half of `config.grid`, with the given
    // width and offset (grid units). Cap extensions are fractions of the width.
    Path(const Vector2i& origin, int64_t width, int64_t offset, std::array<double, 2> cap_extensions = {0.0, 0.0},
         std::array<bool, 2> round_caps = {false, false}, bool scale_profile = true);
    // The same with the origin snapped to half of `settings.grid`: for callers that run without the
    // interpreter lock and must not read the configuration.
    Path(GridSettings settings, const Vector2i& origin, int64_t width, int64_t offset,
         std::array<double, 2> cap_extensions = {0.0, 0.0}, std::array<bool, 2> round_caps = {false, false},
         bool scale_profile = true);
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    ~Path() override;

    // --- BaseType ------------------------------------------------------------------------------
    // repr: "Path(origin=(x, y), width=W, offset=O, scale_profile=True)" in user units, or
    // "Path(invalid)" when the start cannot be evaluated; str: "Path with size N from (..) to (..)".
    std::string to_string(bool repr) const override;

    // --- Structure (the measures go through the outline) ----------------------------------------
    // Cloned sections, the end position snapped again to half the current grid, deep-copied
    // properties, empty caches.
    std::shared_ptr<Structure> copy() const override;
    // The outline: right edge, end cap, left edge reversed, start cap; snapped and normalised, then
    // cached. Sampling errors leave an empty polygon with the error in `errors`; an outline that
    // does not normalise gives an empty polygon and a warning (none for a path without sections or
    // with zero width everywhere, which simply covers nothing).
    Polygon to_polygon(ErrorHandler& errors) const override;
    Area area(ErrorHandler& errors) const override;
    int64_t perimeter(ErrorHandler& errors) const override;
    Box2i bounds(ErrorHandler& errors) const override;
    bool is_empty(ErrorHandler& errors) const override;
    void transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors) override;
    void translate(const Vector2i& translation, ErrorHandler& errors) override;
    void rotate(double rotation, const Vector2i& center, ErrorHandler& errors) override;
    void scale(double scaling, const Vector2i& center, ErrorHandler& errors) override;
    // Reflects the geometry and negates every offset (the direction of travel is kept); coincident
    // axis points only negate the offsets.
    void mirror(const Vector2i& axis_endpoint, const Vector2i& axis_origin, ErrorHandler& errors) override;
    std::vector<Interval> line_intervals(int axis, int64_t position, ErrorHandler& errors) const override;
    std::string to_svg(const std::string& css_class, bool element_only, ErrorHandler& errors) const override;

    // --- queries -------------------------------------------------------------------------------
    // Snapped spine point, spine gradient and rounded profile values at path parameter u; a
    // boundary belongs to the earlier section. False, outputs untouched, after a reported error
    // ("Invalid path position: outside range [0, N]." and evaluation errors).
    bool at(double u, Vector2i& position, Vector2d& gradient, int64_t& width, int64_t& offset,
            ErrorHandler& errors) const;
    // A new path with cloned sections whose profiles are replaced by constants (constant_width,
    // constant_offset) or shifted to start at width and offset (added to the current start values
    // when relative); widths never change sign. No properties. Null after a reported error.
    std::shared_ptr<Path> updated_copy(int64_t width, int64_t offset, bool constant_width, bool constant_offset,
                                       bool relative, ErrorHandler& errors) const;
    // Sum of the section sizes, truncated to an integer after each addition.
    uint64_t total_size() const;
    // Whether layout writers can store the path as a native path record of constant width.
    bool has_constant_width() const;
    bool has_offset() const;
    bool has_plain_joins() const;
    // Whether every join is one a layout path record can say: plain (as `has_plain_joins`) or, in a
    // segment section without round joins, bevelled at `path_record_join_limit`, as the layout
    // loader makes the paths of a file. The writers store such paths as path records.
    bool has_record_joins() const;
    // Length of the centre line (include_offset) or of the spine; −1 after a reported error.
    double length(bool include_offset, ErrorHandler& errors) const;
    // Points at the given distances along the centre line or spine (clamped to [0, length]).
    // Stops at the first error with the results so far.
    PathInterpolation interpolate(const std::vector<double>& distances, bool include_offset,
                                  ErrorHandler& errors) const;
    // Points for numerical integration along the path, refined where width, offset or curvature
    // change by more than the given relative tolerances (a tolerance ≤ 0 is disabled).
    std::vector<PathIntegrationPoint> integration_points(bool include_offset, double width_rtol, double offset_rtol,
                                                         double curvature_rtol, ErrorHandler& errors) const;
    // The whole curve (fw, fo) along all sections, consecutive sections joined at their meeting
    // point; with include_end the end point too. (0, 0) refills the spine cache and (0, 1) the
    // centre cache. False at the first error, with the points so far (the cache is then emptied).
    // `through_vertex`, when given, receives whether the curve turns through a vertex at some corner
    // (`SectionSamples::through_vertex`).
    bool offset_curve(std::vector<Vector2i>& polyline, bool include_end, double fw, double fo,
                      ErrorHandler& errors, bool* through_vertex = nullptr) const;
    // The parameters where the curve (fw, fo) of section a (u_a, initially its end) and of the next
    // section b (u_b, initially 0) meet. False after a reported error.
    static bool section_intersection(const PathSection& a, double& u_a, const PathSection& b, double& u_b, double fw,
                                     double fo, ErrorHandler& errors);

    // --- builders (path_builders.cpp) ----------------------------------------------------------
    // Each reads the end state, takes a given profile or a constant one at the current end value
    // (an empty profile argument), appends its sections and moves the end state: exactly to the
    // last vertex after segments, to the end snapped to half the grid after curved sections. Lengths
    // in grid units, angles in degrees. Failures are reported and add nothing unless noted.
    //
    // Straight pieces through points (plus end_position when relative); extends the last section
    // when it is a segment section with the same join settings and equal constant profiles.
    void segment(std::vector<Vector2i> points, bool relative, bool round_joins, double join_limit, uint32_t min_evals,
                 uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                 std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors);
    // One straight piece to point; nothing at all when it is the current end.
    void segment_to(const Vector2i& point, bool relative, bool round_joins, double join_limit, uint32_t min_evals,
                    uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                    std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors);
    void arc(int64_t radius_x, int64_t radius_y, double initial_angle, double final_angle, double rotation,
             uint32_t min_evals, uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
             std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors);
    void arc_to(const Vector2i& endpoint, int64_t radius_x, int64_t radius_y, double initial_angle, double final_angle,
                double rotation, uint32_t min_evals, uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors);
    // Appended also when the set-up reported its error (as the circular fallback).
    void euler_arc(int64_t radius, double initial_angle, double final_angle, double euler_fraction,
                   uint32_t min_evals, uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                   std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors);
    void euler_arc_to(const Vector2i& endpoint, int64_t radius, double initial_angle, double final_angle,
                      double euler_fraction, uint32_t min_evals, uint32_t max_evals,
                      std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                      ErrorHandler& errors);
    // Turns by angle (positive: counter-clockwise) from the current direction.
    void turn(int64_t radius, double angle, double euler_fraction, uint32_t min_evals, uint32_t max_evals,
              std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors);
    void turn_to(const Vector2i& endpoint, int64_t radius, double angle, double euler_fraction, uint32_t min_evals,
                 uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                 std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors);
    // Two opposite bends to endpoint (relative to end_position when relative); a straight segment
    // when the endpoint lies straight ahead. direction: the bend direction, else the current one.
    void s_bend(const Vector2i& endpoint, bool relative, const std::optional<Vector2d>& direction,
                double euler_fraction, uint32_t min_evals, uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors);
    // The end position followed by the controls (plus end_position when relative).
    void bezier(std::vector<Vector2i> controls, bool relative, uint32_t min_evals, uint32_t max_evals,
                std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                ErrorHandler& errors);
    // A curve of the expression's last four entries, placed at end_position when relative.
    void parametric(const Expression& expression, bool relative, uint32_t min_evals, uint32_t max_evals,
                    std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                    ErrorHandler& errors);

    // Same end state, flags, cap extensions (within 1e-16) and sections; properties, identities and
    // caches take no part.
    friend bool operator==(const Path& a, const Path& b);

    // Empties the outline and both sampling caches.
    void clear_caches() const;

    Vector2i end_position;
    int64_t end_width = 0;
    int64_t end_offset = 0;
    std::array<double, 2> cap_extensions{0.0, 0.0};  // start, end
    std::array<bool, 2> round_caps{false, false};     // start, end
    bool scale_profile = true;
    std::vector<std::shared_ptr<PathSection>> path_sections;

private:
    // Clears the caches and resolves the profiles of a new piece: an empty one becomes a constant
    // at the current end value, a given one sets the end value from s = 1. False after an error.
    bool prepare_section(std::shared_ptr<PathInterpolator>& width, std::shared_ptr<PathInterpolator>& offset,
                         ErrorHandler& errors);
    // The direction at the end of the last section ((1, 0) without sections).
    bool current_direction(Vector2d& direction, ErrorHandler& errors) const;
    void append_euler(const std::optional<Vector2i>& endpoint, int64_t radius, double initial_angle,
                      double final_angle, double euler_fraction, uint32_t min_evals, uint32_t max_evals,
                      std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                      ErrorHandler& errors);
    // `turn` (no endpoint) and `turn_to`: the arc or Euler bend by angle from the current direction.
    void append_turn(const std::optional<Vector2i>& endpoint, int64_t radius, double angle, double euler_fraction,
                     uint32_t min_evals, uint32_t max_evals, std::shared_ptr<PathInterpolator> width,
                     std::shared_ptr<PathInterpolator> offset, ErrorHandler& errors);
    // Fills the spine or centre cache when it is empty.
    bool ensure_cache(bool include_offset, ErrorHandler& errors) const;
    // Replaces the sections by transformed exact copies, or reports and changes nothing.
    template <typename Step>
    bool transform_sections(Step&& step, ErrorHandler& errors);

    mutable Polygon outline_cache_;
    mutable std::vector<SectionSamples> spine_cache_;
    mutable std::vector<SectionSamples> center_cache_;
};

// Path origins and end positions snap to half of `config.grid` (`round_to_grid` with half the grid).
Vector2i snapped_to_half_grid(const Vector2i& position);
// The same snap to half of `grid`.
Vector2i snapped_to_half_grid(const Vector2i& position, int64_t grid);

}  // namespace tessel
