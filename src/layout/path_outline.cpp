// Whole-path curves, the outline polygon with its caps, and the measures read from the outline.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "layout/path.hpp"
#include "layout/path_curve_threads.hpp"
#include "core/point_runs.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

constexpr double value_tolerance = 1e-16;

// The two edge points at one end of the path, exact, with their gradients.
struct EdgeEnds {
    CurvePoint left;
    CurvePoint right;
};

bool section_edges(const PathSection& section, double u, EdgeEnds& out, ErrorHandler& errors) {
    return section.at(u, 0.5, 1, false, out.left, errors) && section.at(u, -0.5, 1, false, out.right, errors);
}

// Without sections the path is its end state, running along +x.
EdgeEnds end_state_edges(const Path& path) {
    EdgeEnds ends;
    const double x = double(path.end_position[0]);
    const double y = double(path.end_position[1]);
    const double w = double(path.end_width);
    const double o = double(path.end_offset);
    ends.left.position = Vector2d{{x, y + w / 2 + o}};
    ends.right.position = Vector2d{{x, y - w / 2 + o}};
    ends.left.gradient = ends.right.gradient = Vector2d{{1, 0}};
    return ends;
}

// Cap points rounded, snapped to the grid and cleaned.
bool cap_ring(const std::vector<Vector2d>& points, std::vector<Vector2i>& out, ErrorHandler& errors) {
    out.clear();
    out.reserve(points.size());
    for (const Vector2d& p : points) {
        Vector2i q;
        if (round_to_int64(p[0], q[0]) != Rounding::ok || round_to_int64(p[1], q[1]) != Rounding::ok) {
            errors.error("Path coordinates are not finite or exceed the integer range.");
            return false;
        }
        out.push_back(q);
    }
    snap_ring(out, active_grid_settings().grid);
    return true;
}

Vector2d plus(const Vector2d& a, const Vector2d& b) { return Vector2d{{a[0] + b[0], a[1] + b[1]}}; }
Vector2d minus(const Vector2d& a, const Vector2d& b) { return Vector2d{{a[0] - b[0], a[1] - b[1]}}; }
Vector2d middle(const Vector2d& a, const Vector2d& b) { return Vector2d{{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}}; }
double norm(const Vector2d& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// A cap from `from` around to `to`: a half circle (round), the two points pushed out by
// extension·width along the path (extended, `outward` +1 at the end and −1 at the start), or the
// two points alone (flat).
bool make_cap(const CurvePoint& from, const CurvePoint& to, bool round, double extension, double outward,
              std::vector<Vector2i>& out, ErrorHandler& errors) {
    const Vector2d chord = minus(from.position, to.position);
    const double w = norm(chord);
    if (round) {
        std::vector<Vector2i> arc;
        const double alpha = std::atan2(chord[1], chord[0]);
        if (!path_arc_points(w / 2, alpha, alpha + std::numbers::pi, middle(from.position, to.position), arc, errors))
            return false;
        std::vector<Vector2d> points;
        points.reserve(arc.size());
        for (const Vector2i& p : arc) points.push_back(Vector2d{{double(p[0]), double(p[1])}});
        return cap_ring(points, out, errors);
    }
    // A NaN extension counts as set.
    if (extension != 0 && w > 0) {
        const Vector2d e = scaled_to_length(plus(from.gradient, to.gradient), outward * extension * w);
        return cap_ring({from.position, plus(from.position, e), plus(to.position, e), to.position}, out, errors);
    }
    return cap_ring({from.position, to.position}, out, errors);
}

// Whether the path covers no area by construction: no sections, or zero width everywhere. Such
// outlines do not normalise and are empty without a message.
bool covers_nothing(const Path& path) {
    if (path.path_sections.empty()) return true;
    for (const auto& section : path.path_sections) {
        double value = 0;
        if (!section->width->average(value) || !(std::fabs(value) < value_tolerance)) return false;
    }
    return true;
}

// A first guess at the points of one edge: the vertices of the segment sections and two for every
// other section, so that the edge of a straight path is filled without growing.
std::size_t edge_size_hint(const Path& path) {
    std::size_t n = 1;
    for (const auto& section : path.path_sections)
        n += section->kind() == PathSectionKind::Segment
                 ? static_cast<const SegmentPathSection&>(*section).vertices().size()
                 : 2;
    return n;
}

// An edge that turns through a vertex makes the ring run over the pieces of that corner one by
// one, so that it overlaps itself where they do: the outline is the area the ring covers, as one
// polygon (with holes where the path encloses some). A ring whose union is not one polygon is kept
// as it is.
Polygon covered_union(Polygon ring) {
    std::vector<Polygon> merged = boolean_polygons({ring}, {}, boolean_union, active_grid_settings());
    if (merged.size() != 1) return ring;
    return std::move(merged.front());
}

}  // namespace

bool Path::offset_curve(std::vector<Vector2i>& polyline, bool include_end, double fw, double fo,
                        ErrorHandler& errors, bool* through_vertex) const {
    std::vector<SectionSamples> temporary;
    std::vector<SectionSamples>* cache = &temporary;
    if (fw == 0 && fo == 0) cache = &spine_cache_;
    if (fw == 0 && fo == 1) cache = &center_cache_;
    SectionSamples blank;
    blank.kept = cache != &temporary;
    cache->assign(path_sections.size(), blank);

    if (path_sections.empty()) {
        if (include_end) {
            const double lateral = double(end_width) * fw + double(end_offset) * fo;
            int64_t shift = 0;
            if (round_to_int64(std::trunc(lateral), shift) != Rounding::ok ||
                !(int128(end_position[1]) + shift <= std::numeric_limits<int64_t>::max() &&
                  int128(end_position[1]) + shift >= std::numeric_limits<int64_t>::min())) {
                errors.error("Path coordinates are not finite or exceed the integer range.");
                return false;
            }
            polyline.push_back(Vector2i{{end_position[0], end_position[1] + shift}});
        }
        return true;
    }

    auto fail = [&] {
        cache->clear();
        return false;
    };
    const std::size_t n = path_sections.size();
    std::size_t l = 0;
    // Outline edges share their sampling out over threads; the walk below gives the same points.
    if (const auto threaded = cache == &temporary
                                  ? sample_lateral_curve_on_threads(path_sections, *cache, polyline, fw, fo, l, errors)
                                  : std::nullopt) {
        if (!*threaded) return fail();
    } else {
        double start = 0;
        for (std::size_t i = 1; i < n; ++i) {
            const PathSection& current = *path_sections[l];
            const PathSection& next = *path_sections[i];
            double end = current.size();
            double b = 0;
            if (!section_intersection(current, end, next, b, fw, fo, errors)) return fail();
            // A section that lies wholly before the meeting point is skipped.
            if (!(b < next.size())) continue;
            if (end > start &&
                !current.sample(polyline, l == 0, l == n - 1, (*cache)[l], start, end, fw, fo, errors))
                return fail();
            start = b;
            l = i;
        }
        const PathSection& final_section = *path_sections[l];
        if (!final_section.sample(polyline, l == 0, l == n - 1, (*cache)[l], start, final_section.size(), fw, fo,
                                  errors))
            return fail();
    }
    const PathSection& final_section = *path_sections[l];
    if (through_vertex)
        *through_vertex = std::any_of(cache->begin(), cache->end(),
                                      [](const SectionSamples& samples) { return samples.through_vertex; });
    if (cache != &temporary) {
        double total = 0;
        for (SectionSamples& samples : *cache)
            for (double& length : samples.lengths) length = total += length;
    }
    if (include_end) {
        CurvePoint end;
        if (!final_section.grid_point_at(final_section.size(), fw, fo, false, end, errors)) return fail();
        polyline.push_back(end.grid);
    }
    return true;
}

Polygon Path::to_polygon(ErrorHandler& errors) const {
    if (!outline_cache_.vertices.empty()) {
        outline_cache_.copy_properties_from(*this);
        return outline_cache_;
    }
    EdgeEnds start_ends;
    EdgeEnds end_ends;
    if (path_sections.empty()) {
        start_ends = end_ends = end_state_edges(*this);
    } else {
        const PathSection& last = *path_sections.back();
        if (!section_edges(*path_sections.front(), 0, start_ends, errors) ||
            !section_edges(last, last.size(), end_ends, errors))
            return outline_cache_;
    }
    std::vector<Vector2i> start_cap;
    std::vector<Vector2i> end_cap;
    if (!make_cap(start_ends.left, start_ends.right, round_caps[0], cap_extensions[0], -1, start_cap, errors) ||
        !make_cap(end_ends.right, end_ends.left, round_caps[1], cap_extensions[1], 1, end_cap, errors))
        return outline_cache_;

    std::vector<Vector2i> left;
    std::vector<Vector2i> ring;
    left.reserve(edge_size_hint(*this));
    bool left_through_vertex = false;
    bool right_through_vertex = false;
    if (!offset_curve(left, false, 0.5, 1, errors, &left_through_vertex)) return outline_cache_;
    // The right edge takes about as many points as the left; a sixteenth more covers the usual
    // difference of inner and outer bends without holding much unused.
    ring.reserve(left.size() * 2 + left.size() / 16 + end_cap.size() + start_cap.size());
    if (!offset_curve(ring, false, -0.5, 1, errors, &right_through_vertex)) return outline_cache_;
    ring.insert(ring.end(), end_cap.begin(), end_cap.end());
    if (left.size() > 1) ring.insert(ring.end(), left.rbegin(), left.rend() - 1);
    if (!start_cap.empty()) ring.insert(ring.end(), start_cap.begin(), start_cap.end() - 1);

    // Every point is on the grid already (the edges snap each point, the caps snap their rings),
    // so only repeats are left to remove.
    Polygon outline;
    outline.vertices = std::move(ring);
    remove_repeated_points(outline.vertices);
    if (left_through_vertex || right_through_vertex) outline = covered_union(std::move(outline));
    outline_cache_ = std::move(outline);
    if (!outline_cache_.normalize()) {
        outline_cache_ = Polygon();
        if (!covers_nothing(*this))
            errors.warning("Path outline does not form a valid polygon; the path is treated as empty.");
    }
    outline_cache_.copy_properties_from(*this);
    return outline_cache_;
}

Area Path::area(ErrorHandler& errors) const { return to_polygon(errors).area(); }
int64_t Path::perimeter(ErrorHandler& errors) const { return to_polygon(errors).perimeter(); }
Box2i Path::bounds(ErrorHandler& errors) const { return to_polygon(errors).bounds(); }

bool Path::is_empty(ErrorHandler& errors) const {
    const Polygon outline = to_polygon(errors);
    return outline.vertices.empty() || outline.area().is_zero();
}

std::vector<Interval> Path::line_intervals(int axis, int64_t position, ErrorHandler& errors) const {
    return to_polygon(errors).line_intervals(axis, position, errors);
}

std::string Path::to_svg(const std::string& css_class, bool element_only, ErrorHandler& errors) const {
    return to_polygon(errors).to_svg(css_class, element_only, errors);
}

}  // namespace tessel
