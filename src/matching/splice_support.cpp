// Small shared operations of geometric matching.
#include "matching/splice_support.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "core/error_handler.hpp"
#include "core/layer.hpp"
#include "core/parametric_data.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "matching/route_sections.hpp"
#include "matching/splice_records.hpp"
#include "routing/route_measures.hpp"

namespace tessel {
namespace {

// Turns route polylines and route components into the plain values that matching works with:
// straight runs, grid-snapped waypoints, bend counts and note texts. The polyline functions go
// through consecutive point pairs and return new vectors, so their inputs stay as they were. The
// bend census descends through references instead, with one CensusTaker holding the memo and the
// current path for a single top-level call. Nothing is kept between calls, so the functions can be
// used in any order.
constexpr double tiny = 1e-6;

// The nearest integer, halves to the even neighbour, whatever the floating-point rounding mode.
double round_half_even(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5) return floor;
    if (fraction > 0.5) return floor + 1.0;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

// Nested route sections share components: the memo reads each once, the path set turns a
// reference cycle into an empty census instead of endless descent.
struct CensusTaker {
    std::unordered_map<const Component*, RouteBendCensus> taken;
    std::unordered_set<const Component*> path;

    const RouteBendCensus& census(const Component& route) {
        if (auto found = taken.find(&route); found != taken.end()) return found->second;
        static const RouteBendCensus none;
        // A failed insert means this component is already being read further up the descent, so
        // the cycle ends here with no entries.
        if (!path.insert(&route).second) return none;
        RouteBendCensus result;
        for (const std::shared_ptr<Reference>& reference : route.references)
            if (reference && reference->component) add_section(*reference, result);
        // Leaving the path before memoizing lets a sibling reference to the same component find
        // the finished census rather than look like a cycle.
        path.erase(&route);
        return taken.emplace(&route, std::move(result)).first->second;
    }

    void add_section(const Reference& reference, RouteBendCensus& result) {
        const Component& section = *reference.component;
        if (!section.references.empty()) {
            if (section.ports.size() != 2) return;
            // A nested parametric section with a function name is counted by its contents and not
            // by its own outline. Other two-port sections with references go on to the port
            // geometry below.
            if (section.parametric_data && !section.parametric_data->function_name().empty()) {
                for (const RouteBendCensus::Entry& entry : census(section).entries) result.add(entry.key, entry.count);
                return;
            }
        }
        if (section.ports.size() != 2 || !section.terminals.empty()) return;
        auto name = section.ports.begin();
        const std::optional<Port> first = placed_section_port(reference, name->first);
        const std::optional<Port> second = placed_section_port(reference, (++name)->first);
        if (!first || !second) return;
        const SectionExtent e = section_extent(*first, *second);
        if (e.shape == SectionShape::straight) return;
        char key[64];
        // The smaller extent names the bend: an offset section with dx 20 and dy 5 becomes
        // "s_bend_dy5". %g keeps six significant digits, so radii of 10 and 10.0000001 share the
        // key "bend90_r10".
        std::snprintf(key, sizeof key, e.shape == SectionShape::offset ? "s_bend_dy%g" : "bend90_r%g",
                      std::min(e.dx, e.dy));
        result.add(key, 1);
    }
};

}  // namespace

// Segments may lean by up to a third of their main extent. From (0,0) to (30,6), 6 <= 10 gives a
// run along x with position 3 and length 30; from (0,0) to (10,5), 5 exceeds 3.33 and there is no
// run.
std::vector<StraightRun> straight_runs(const std::vector<Vector2d>& polyline) {
    std::vector<StraightRun> runs;
    for (std::size_t k = 1; k < polyline.size(); ++k) {
        const Vector2d& p = polyline[k - 1];
        const Vector2d& q = polyline[k];
        const double dx = std::fabs(q[0] - p[0]), dy = std::fabs(q[1] - p[1]);
        std::size_t axis;
        if (dx > tiny && dy <= dx / 3.0)
            axis = 0;
        else if (dy > tiny && dx <= dy / 3.0)
            axis = 1;
        else
            continue;
        const std::size_t across = 1 - axis;
        // Start and end are ordered by coordinate, not by travel direction, so the offsets must
        // swap with them. Going from (30,6) to (0,0) gives start 0 with offset 0 and end 30 with
        // offset 6.
        const bool p_first = p[axis] <= q[axis];
        StraightRun run;
        run.segment = k - 1;
        run.axis = axis;
        run.position = (p[across] + q[across]) / 2.0;
        run.start = std::min(p[axis], q[axis]);
        run.end = std::max(p[axis], q[axis]);
        run.length = std::fabs(q[axis] - p[axis]);
        run.start_offset = p_first ? p[across] : q[across];
        run.end_offset = p_first ? q[across] : p[across];
        runs.push_back(run);
    }
    return runs;
}

std::vector<Vector2d> snap_points(const std::vector<Vector2d>& points, int64_t grid) {
    if (grid <= 0) return points;
    // The grid step in um. With a step of 0.5, a coordinate of 1.3 is 2.6 steps, rounds to 3 and
    // becomes 1.5.
    const double g = double(grid) / units_per_user_length;
    std::vector<Vector2d> snapped;
    snapped.reserve(points.size());
    for (const Vector2d& p : points)
        snapped.push_back(Vector2d{{round_half_even(p[0] / g) * g, round_half_even(p[1] / g) * g}});
    return snapped;
}

std::vector<Vector2d> segment_waypoints(const std::vector<Vector2d>& polyline, double min_length, int64_t grid) {
    std::vector<Vector2d> midpoints;
    for (std::size_t k = 1; k < polyline.size(); ++k) {
        const Vector2d& p = polyline[k - 1];
        const Vector2d& q = polyline[k];
        // Length is tested on the unsnapped points, and snapping happens once at the end, so
        // rounding cannot change which segments qualify.
        if (std::hypot(q[0] - p[0], q[1] - p[1]) >= min_length)
            midpoints.push_back(Vector2d{{(p[0] + q[0]) / 2.0, (p[1] + q[1]) / 2.0}});
    }
    return snap_points(midpoints, grid);
}

std::vector<Vector2d> to_user_points(const std::vector<Vector2i>& points) {
    std::vector<Vector2d> user;
    user.reserve(points.size());
    for (const Vector2i& p : points)
        user.push_back(Vector2d{{double(p[0]) / units_per_user_length, double(p[1]) / units_per_user_length}});
    return user;
}

std::string join_notes(const std::vector<std::string>& notes) {
    std::string joined;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += notes[i];
    }
    return joined;
}

std::string format_fixed(double value, int decimals) {
    char text[400];  // the largest double in fixed notation has 309 digits
    // Clamping keeps the text within the buffer: a sign, 309 digits, the point, 20 decimals and
    // the terminator make 332 characters.
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 20), value);
    return text;
}

bool matching_interrupted(const SpliceContext& context, ErrorHandler& errors) {
    // The empty check comes first because calling an empty std::function throws.
    if (!context.interrupted || !context.interrupted()) return false;
    if (!errors.has_error()) errors.error("Path-length matching was interrupted by its caller.");
    return true;
}

void RouteBendCensus::add(const std::string& key, int32_t count) {
    for (Entry& entry : entries)
        if (entry.key == key) {
            // The sum is formed in 64 bits, so adding 1 to INT32_MAX stays at INT32_MAX instead of
            // overflowing.
            entry.count = int32_t(std::clamp<int64_t>(int64_t(entry.count) + count, INT32_MIN, INT32_MAX));
            return;
        }
    entries.push_back(Entry{key, count});
}

// Returns a copy, since the taker and the census it owns end with this call.
RouteBendCensus route_bend_census(const Component& route) {
    CensusTaker taker;
    return taker.census(route);
}

std::function<double(const std::shared_ptr<Component>&)> geometric_route_measure(int64_t grid) {
    return [grid](const std::shared_ptr<Component>& route) -> double {
        if (!route) return 0.0;
        // A fresh handler for each measurement keeps an error in one route from carrying over to
        // the next.
        ErrorHandler scratch;
        return route_length(*route, false, Layer{}, grid, scratch);
    };
}

}  // namespace tessel
