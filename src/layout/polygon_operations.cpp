// Polygon fillet, collinear removal, line intervals, SVG element, point containment and boundary
// segments.
#include "layout/polygon_operations.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "layout/svg_document.hpp"
#include "core/point_runs.hpp"
#include "core/text_utils.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/point_in_polygon.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

// Holds both raw edge vectors and the directions of length 1 made from them.
struct Unit {
    double x = 0;
    double y = 0;
};

// The subtraction is exact in 128 bits and only its result is rounded to double, so a short edge
// far from the origin keeps its exact length and direction.
Unit difference(const Vector2i& from, const Vector2i& to) {
    return {double(int128(to[0]) - from[0]), double(int128(to[1]) - from[1])};
}


}  // namespace

bool are_collinear(const Vector2i& a, const Vector2i& b, const Vector2i& c) { return turn_sign(a, b, c) == 0; }

// Each vertex is tested against the last one kept, not its neighbour in the ring, so a whole
// straight run goes in one pass. In (0,0), (5,0), (10,0), (10,10), (0,10) only (5,0) is dropped.
std::size_t remove_collinear_points(Ring& ring) {
    const std::size_t n = ring.size();
    if (n <= 3) return 0;
    Ring kept;
    kept.reserve(n);
    kept.push_back(ring[0]);
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (!are_collinear(kept.back(), ring[i], ring[i + 1])) kept.push_back(ring[i]);
    kept.push_back(ring[n - 1]);
    // The pass above does not test the two ends of the list, where the ring closes. The last
    // vertex goes first, so that the test of the first vertex sees the neighbour it will really
    // have.
    if (kept.size() > 3) {
        if (are_collinear(kept[kept.size() - 2], kept.back(), kept.front())) kept.pop_back();
        if (kept.size() > 3 && are_collinear(kept.back(), kept[0], kept[1])) kept.erase(kept.begin());
    }
    const std::size_t removed = n - kept.size();
    ring = std::move(kept);
    return removed;
}

void fillet_ring(Ring& ring, double radius) {
    remove_collinear_points(ring);
    const std::size_t n = ring.size();
    // A ring of more than three vertices that lies wholly on one line has been reduced to its
    // first and last vertex, which leaves no corner to round.
    if (n < 3) return;
    const double tolerance = double(global_config.tolerance);
    Ring result;
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& a = ring[i == 0 ? n - 1 : i - 1];
        const Vector2i& p = ring[i];
        const Vector2i& c = ring[i + 1 == n ? 0 : i + 1];
        const Unit pa = difference(a, p);
        const Unit cp = difference(p, c);
        const double l = std::hypot(pa.x, pa.y);
        const double m = std::hypot(cp.x, cp.y);
        // Next to an edge shorter than twice the tolerance the corner stays sharp. With a positive
        // tolerance this also keeps zero lengths out of the divisions below.
        if (l < 2 * tolerance || m < 2 * tolerance) {
            result.push_back(p);
            continue;
        }
        const Unit u{pa.x / l, pa.y / l};
        const Unit v{cp.x / m, cp.y / m};
        const double d = u.x * v.x + u.y * v.y;
        // `d` is the cosine of the turn angle. Near 1 the path runs straight on and the bisector
        // below vanishes; near -1 it doubles back and the tangent grows without bound. Both
        // corners are kept.
        if (1.0 - std::fabs(d) < 1e-10) {
            result.push_back(p);
            continue;
        }
        const double h = std::acos(d) / 2;
        const double t = std::tan(h);
        double rho = radius;
        double tangent = radius * t;
        // The arc starts `radius`·tan(half the turn) before the corner and may use at most half of
        // each edge, so the arcs at both ends of an edge cannot overlap. For a right angle between
        // edges of length 10, a radius of 8 is cut to 5.
        if (tangent > l / 2) {
            rho = (l / 2) / t;
            tangent = l / 2;
        }
        if (tangent > m / 2) rho = (m / 2) / t;
        if (rho < tolerance) {
            result.push_back(p);
            continue;
        }
        // `w` points along the bisector with length 1/cos(h), which puts the arc centre at `p` +
        // `rho`·`w`. Turning from +x to +y at (10,0) with `rho` 2 gives `w` = (-1,1) and the
        // centre (8,2).
        const Unit vu{v.x - u.x, v.y - u.y};
        const double w_scale = std::cos(h) * std::hypot(vu.x, vu.y);
        const Unit w{vu.x / w_scale, vu.y / w_scale};
        const double ox = double(p[0]) + rho * w.x;
        const double oy = double(p[1]) + rho * w.y;
        // These are the directions from the centre to the two tangent points. In the same example
        // they are -90 and 0 degrees, so the arc runs from (8,0) to (10,2).
        const double a0 = std::atan2(-u.y * t - w.y, -u.x * t - w.x);
        const double a1 = std::atan2(v.y * t - w.y, v.x * t - w.x);
        double sweep = a1 - a0;
        // Brings the sweep within half a turn, so the arc takes the short way round; its sign
        // follows the turn, which lets concave corners work too.
        if (sweep > pi) {
            sweep -= 2 * pi;
        } else if (sweep < -pi) {
            sweep += 2 * pi;
        }
        // At least two points are needed: both tangent points are then written, and the division
        // by `count - 1` is defined.
        const uint64_t count = std::max<uint64_t>(arc_segment_count(sweep, rho, global_config.tolerance), 2);
        for (uint64_t j = 0; j < count; ++j) {
            const double angle = double(j) * sweep / double(count - 1) + a0;
            result.push_back({{round_to_int64_saturating(rho * std::cos(angle) + ox),
                               round_to_int64_saturating(rho * std::sin(angle) + oy)}});
        }
    }
    // When two arcs each use half of the edge between them, they meet at its midpoint, which would
    // otherwise appear twice.
    remove_repeated_points(result);
    ring = std::move(result);
}

std::string ring_text(const Ring& ring) {
    std::ostringstream out;
    out << '[';
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (i > 0) out << ", ";
        out << '(' << format_number(double(ring[i][0]) * user_length_per_unit) << ", "
            << format_number(double(ring[i][1]) * user_length_per_unit) << ')';
    }
    out << ']';
    return out.str();
}

std::vector<Interval> ring_line_crossings(const Ring& ring, int axis, int64_t position, bool is_hole,
                                          ErrorHandler& errors) {
    std::vector<Interval> result;
    const std::size_t n = ring.size();
    if (n < 3 || (axis != 0 && axis != 1)) return result;
    const int o = 1 - axis;
    std::vector<int64_t> rising;
    std::vector<int64_t> falling;
    // Offsets from the line in 128 bits: their signs decide, and they cannot overflow.
    auto offset = [&](const Vector2i& p) { return int128(p[axis]) - position; };
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& pa = ring[i == 0 ? n - 1 : i - 1];
        const Vector2i& pb = ring[i];
        const Vector2i& pc = ring[i + 1 == n ? 0 : i + 1];
        const int128 a = offset(pa);
        const int128 b = offset(pb);
        const int128 c = offset(pc);
        // Only an edge with its ends strictly on opposite sides is interpolated here; vertices on
        // the line are handled below, so no crossing counts twice. Offsets -2 and 6 with other
        // coordinates 0 and 8 give 6/8·0 + 2/8·8 = 2.
        if ((a < 0 && b > 0) || (a > 0 && b < 0)) {
            const double s = 1.0 / double(b - a);
            const int64_t value =
                round_to_int64_saturating(double(b) * s * double(pa[o]) - double(a) * s * double(pb[o]));
            (a < 0 ? rising : falling).push_back(value);
        }
        if (b != 0) continue;
        // A vertex that touches the line and turns back to the same side is not counted. Where the
        // ring follows the line and leaves on the other side, the direction of the run picks one
        // end: entering from below and leaving above gives 3, whether the run goes from 3 to 7 or
        // from 7 to 3.
        if ((a < 0 && c > 0) || (a < 0 && c == 0 && pc[o] >= pb[o]) || (a == 0 && c > 0 && pb[o] <= pa[o])) {
            rising.push_back(pb[o]);
        } else if ((a > 0 && c < 0) || (a > 0 && c == 0 && pc[o] <= pb[o]) || (a == 0 && c < 0 && pb[o] >= pa[o])) {
            falling.push_back(pb[o]);
        }
    }

    bool reported = false;
    auto report = [&] {
        if (reported) return;
        reported = true;
        errors.error("Inconsistency detected in cross-section results for polygonal ring " + ring_text(ring));
    };
    // A closed ring crosses the line upwards as often as downwards, so unequal counts are
    // reported; the pairing below still goes on with what there is.
    if (rising.size() != falling.size()) report();

    // On a counter-clockwise ring x grows along the bottom, so for axis 0 rising crossings open an
    // interval, while y grows on the right, so for axis 1 they close it. Holes run clockwise,
    // which swaps the roles.
    std::vector<int64_t>* lower = axis == 1 ? &falling : &rising;
    std::vector<int64_t>* upper = axis == 1 ? &rising : &falling;
    if (is_hole) std::swap(lower, upper);
    std::sort(lower->begin(), lower->end());
    std::sort(upper->begin(), upper->end());
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < lower->size() && j < upper->size()) {
        const int64_t lo = (*lower)[i];
        if ((*upper)[j] < lo) {
            report();
            while (j < upper->size() && (*upper)[j] < lo) ++j;
            if (j == upper->size()) break;
        }
        const int64_t hi = (*upper)[j];
        // Intervals of zero length are dropped, and one that starts at or before the end of the
        // last is joined to it: [0,4] and [4,9] become [0,9]. Both lists are sorted, so the new
        // end is not below the old one.
        if (lo < hi) {
            if (result.empty() || lo > result.back().hi) {
                result.push_back({lo, hi});
            } else {
                result.back().hi = hi;
            }
        }
        ++i;
        ++j;
    }
    return result;
}

void ring_corner_segments(const Ring& ring, bool skip_collinear, double minimal_turn_angle,
                          std::vector<BoundarySegment>& output) {
    const std::size_t n = ring.size();
    if (n == 0) return;
    // No cosine reaches 2.0, so without a minimal angle each tested vertex is a corner. With 30
    // degrees the limit is about 0.866: a turn of 45 degrees (0.707) is a corner, one of 10
    // degrees (0.985) is smooth.
    const double beta = minimal_turn_angle > 0 ? std::cos(minimal_turn_angle / 180.0 * pi) : 2.0;
    enum Mark : uint8_t { unmarked, corner, smooth };
    std::vector<Mark> marks(n, unmarked);
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& u = ring[i == 0 ? n - 1 : i - 1];
        const Vector2i& v = ring[i];
        const Vector2i& w = ring[i + 1 == n ? 0 : i + 1];
        // The vertex stays unmarked, and the walk below passes over it, so a segment can span
        // several collinear edges.
        if (skip_collinear && turn_sign(u, v, w) == 0) continue;
        Unit e1 = difference(u, v);
        Unit e2 = difference(v, w);
        const double l1 = std::hypot(e1.x, e1.y);
        const double l2 = std::hypot(e2.x, e2.y);
        // An edge of zero length stays the zero vector instead of being divided by zero.
        if (!(l1 < 1e-16)) e1 = {e1.x / l1, e1.y / l1};
        if (!(l2 < 1e-16)) e2 = {e2.x / l2, e2.y / l2};
        marks[i] = e1.x * e2.x + e1.y * e2.y <= beta ? corner : smooth;
    }
    std::size_t first = 0;
    while (first < n && marks[first] == unmarked) ++first;
    // The walk needs a marked vertex to start from: its inner loop stops only at marks, and would
    // not end if there were none.
    if (first == n) return;
    std::size_t current = first;
    for (std::size_t step = 0; step < n;) {
        std::size_t next = current;
        do {
            next = next + 1 == n ? 0 : next + 1;
            ++step;
        } while (marks[next] == unmarked);
        // A stretch with a smooth vertex at either end is left out, so the short edges along a
        // finely divided curve give no segments.
        if (marks[current] == corner && marks[next] == corner) output.push_back({ring[current], ring[next]});
        current = next;
    }
}

// --- Polygon members -------------------------------------------------------------------------

std::size_t Polygon::remove_collinear() {
    std::size_t removed = remove_collinear_points(vertices);
    for (Ring& hole : holes) removed += remove_collinear_points(hole);
    if (removed > 0) clear_caches();
    return removed;
}

void Polygon::fillet(int64_t radius, ErrorHandler& errors) {
    if (radius < 1) return;
    // `fillet_ring` works in place and a failed `normalize` drops the holes, so both parts are
    // saved for the way back; the outer ring must be copied before the first change.
    const Ring outer = vertices;
    fillet_ring(vertices, double(radius));
    if (holes.empty()) {
        snap_to_grid();
        return;
    }
    const std::vector<Ring> saved_holes = holes;
    for (Ring& hole : holes) fillet_ring(hole, double(radius));
    // Rounding moves the outer ring and the holes separately, so the holes are subtracted again to
    // find out whether one valid polygon remains.
    if (normalize()) {
        snap_to_grid();
        return;
    }
    vertices = outer;
    holes = saved_holes;
    clear_caches();
    errors.warning("Fillet radius invalidated polygon holes; polygon unchanged.");
}

std::vector<Interval> Polygon::line_intervals(int axis, int64_t position, ErrorHandler& errors) const {
    if (axis != 0 && axis != 1) return {};
    // Normalisation may reorient rings or merge holes; the stored polygon stays as it is.
    Polygon work;
    work.vertices = vertices;
    work.holes = holes;
    if (!work.normalize()) return {};
    const Box2i box = work.bounds();
    if (position < box.min[axis] || position > box.max[axis]) return {};
    std::vector<Interval> result = ring_line_crossings(work.vertices, axis, position, false, errors);
    if (result.empty()) return result;
    for (const Ring& hole : work.holes) {
        for (const Interval& cut : ring_line_crossings(hole, axis, position, true, errors)) {
            // A cut is applied only to a piece that contains it entirely; any other cut is
            // skipped.
            const auto it = std::find_if(result.begin(), result.end(), [&](const Interval& piece) {
                return piece.lo <= cut.lo && cut.hi <= piece.hi;
            });
            if (it == result.end()) continue;
            if (cut.lo == it->lo && cut.hi == it->hi) {
                result.erase(it);
            } else if (cut.lo == it->lo) {
                it->lo = cut.hi;
            } else {
                // The old end is kept because the next line overwrites it. Cutting [3,5] out of
                // [0,10] leaves [0,3] here and appends [5,10], so the returned intervals need not
                // be in ascending order.
                const int64_t hi = it->hi;
                it->hi = cut.lo;
                if (cut.hi < hi) result.push_back({cut.hi, hi});
            }
        }
    }
    return result;
}

std::string Polygon::to_svg(const std::string& css_class, bool element_only, ErrorHandler&) const {
    std::ostringstream out;
    out << "<path class=\"" << css_class << "\" d=\"";
    bool any = false;
    // Each ring that has vertices becomes a closed subpath of the same element. Under SVG's
    // default nonzero fill rule a hole therefore shows as open only when it runs opposite to the
    // outer ring.
    auto write_ring = [&](const Ring& ring) {
        if (ring.empty()) return;
        out << (any ? " M " : "M ");
        any = true;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            if (i > 0) out << ' ';
            write_svg_point(out, ring[i]);
        }
        out << " z";
    };
    write_ring(vertices);
    for (const Ring& hole : holes) write_ring(hole);
    out << "\" />";
    if (element_only) return out.str();
    return svg_document(out.str(), svg_area(bounds()), "", "", 1.0);
}

bool Polygon::point_in_holes(const Vector2i& point, ErrorHandler&) const {
    // The boxes are in hole order and match the holes one to one, so the index serves both; the
    // box test spares the walk around holes far from the point.
    const std::vector<Box2i> boxes = bounds_of_holes();
    for (std::size_t i = 0; i < holes.size(); ++i)
        if (box_contains(boxes[i], point) && point_in_polygon(point, holes[i])) return true;
    return false;
}

bool Polygon::contains_point(const Vector2i& point, bool ignore_holes, ErrorHandler& errors) const {
    if (!box_contains(bounds(), point)) return false;
    if (!point_in_polygon(point, vertices)) return false;
    return ignore_holes || !point_in_holes(point, errors);
}

std::vector<BoundarySegment> Polygon::boundary_segments(bool skip_collinear, double minimal_turn_angle) const {
    std::vector<BoundarySegment> segments;
    std::size_t total = vertices.size();
    for (const Ring& hole : holes) total += hole.size();
    // Either branch gives at most one segment per vertex, so this reservation is enough for all
    // rings.
    segments.reserve(total);
    auto add_ring = [&](const Ring& ring) {
        if (!skip_collinear && minimal_turn_angle <= 0) {
            for (std::size_t i = 0; i < ring.size(); ++i)
                segments.push_back({ring[i == 0 ? ring.size() - 1 : i - 1], ring[i]});
        } else {
            ring_corner_segments(ring, skip_collinear, minimal_turn_angle, segments);
        }
    };
    add_ring(vertices);
    for (const Ring& hole : holes) add_ring(hole);
    return segments;
}

}  // namespace tessel
