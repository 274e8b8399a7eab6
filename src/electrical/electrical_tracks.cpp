// Track end points, wire footprints, box overlap, conductor contact and the diagonal clearance
// test.
#include "electrical/electrical_tracks.hpp"

#include <algorithm>
#include <cmath>

#include "electrical/electrical_mesh.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/obstacle_window.hpp"
#include "geometry/polygon_intersection.hpp"
#include "layout/polygon.hpp"

namespace tessel {

namespace {

constexpr double root_two = 1.4142135623730951;

// grid * ceil(value / grid), the reaches of diagonal wires rounded outward to the grid.
int64_t grid_ceil(double value, int64_t grid) {
    // For a value of 7.07 and a grid of 5 this gives 5 * ceil(1.41) = 10; a value already on the
    // grid stays as it is.
    return grid * static_cast<int64_t>(std::ceil(value / static_cast<double>(grid)));
}

}  // namespace

// Diagonal tracks start at their lower x. Orientation 3 keeps x + y constant, so y falls as x
// rises and the start takes y_max. The overlap and clearance tests below rely on this direction.
Vector2i ElectricalTrack::start() const {
    switch (orientation) {
        case 0: return {{x_min, offset}};
        case 1: return {{offset, y_min}};
        case 2: return {{x_min, y_min}};
        default: return {{x_min, y_max}};
    }
}

Vector2i ElectricalTrack::end() const {
    switch (orientation) {
        case 0: return {{x_max, offset}};
        case 1: return {{offset, y_max}};
        case 2: return {{x_max, y_max}};
        default: return {{x_max, y_min}};
    }
}

// The result equals `offset` exactly when the point lies on the track's infinite line; the track's
// extent is not looked at.
int64_t ElectricalTrack::line_constant(const Vector2i& point) const {
    switch (orientation) {
        case 0: return point[1];
        case 1: return point[0];
        case 2: return point[0] - point[1];
        default: return point[0] + point[1];
    }
}

Ring ElectricalTrack::footprint(int64_t half) const {
    if (!diagonal()) return {{{x_min, y_min}}, {{x_max, y_min}}, {{x_max, y_max}}, {{x_min, y_max}}};
    return segment_footprint(start(), end(), half);
}

bool ElectricalTrack::overlaps_box(int64_t half, const Box2i& box, int64_t grid) const {
    if (!diagonal())
        return x_min < box.max[0] && box.min[0] < x_max && y_min < box.max[1] && box.min[1] < y_max;
    const double a = static_cast<double>(half);
    // Moving `half` at right angles to a 45 degree line shifts x and y by half / sqrt 2 each, but
    // shifts x - y or x + y by half * sqrt 2. With half 10 and grid 5, d is 7.07 rounded up to 10
    // and e is 14.14 rounded up to 15.
    const int64_t d = grid_ceil(a / root_two, grid);
    const int64_t e = grid_ceil(a * root_two, grid);
    if (!(x_min - d < box.max[0] && box.min[0] < x_max + d && y_min - d < box.max[1] &&
          box.min[1] < y_max + d))
        return false;
    const Vector2i a_end = start();
    const Vector2i b_end = end();
    if (orientation == 2) {
        // Over a box, x - y is smallest at the upper left corner and largest at the lower right
        // one: a box from (0, 0) to (4, 2) spans -2 to 4.
        const int64_t low = box.min[0] - box.max[1];
        const int64_t high = box.max[0] - box.min[1];
        if (!(offset - e < high && low < offset + e)) return false;
        // Along the track x + y grows from start to end. The ends are not extended by `half`, and
        // the strict comparisons let a box that only touches the wire pass.
        return a_end[0] + a_end[1] < box.max[0] + box.max[1] &&
               box.min[0] + box.min[1] < b_end[0] + b_end[1];
    }
    const int64_t low = box.min[0] + box.min[1];
    const int64_t high = box.max[0] + box.max[1];
    if (!(offset - e < high && low < offset + e)) return false;
    // Here the along-track measure is x - y, which is smallest at the start (x_min, y_max).
    return a_end[0] - a_end[1] < box.max[0] - box.min[1] &&
           box.min[0] - box.max[1] < b_end[0] - b_end[1];
}

int64_t diagonal_turn_reach(int64_t half, int64_t grid) {
    return grid_ceil(static_cast<double>(half) * root_two, grid);
}

bool ElectricalTrack::conductor_contact(std::span<const Polygon> conductors, const Vector2i& reference,
                                        int64_t grid, Vector2i& contact) const {
    if (diagonal()) return false;
    const Box2i wire{{{x_min, y_min}}, {{x_max, y_max}}};
    return conductor_join_point(wire, orientation == 0 ? 0 : 1, offset, conductors, reference, grid, contact);
}

bool diagonal_track_clear(const ElectricalMesh& mesh, const ElectricalTrack& track, int64_t extra,
                          int64_t grid) {
    if (track.rule >= mesh.rules.size() || track.rule >= mesh.obstacles.size()) return true;
    const ElectricalRule& rule = mesh.rules[track.rule];
    const double g = static_cast<double>(grid);
    // Both reaches are x and y components, hence the division by sqrt 2. With spacing 20, width
    // 20, grid 5 and no extra, along is 30 / 1.414 = 21.2, rounded up to 25, and across is 40 /
    // 1.414 = 28.3, rounded up to 30.
    const int64_t along = grid_ceil((static_cast<double>(rule.spacing) + 2 * g) / root_two, grid);
    const int64_t across = grid_ceil(
        static_cast<double>(rule.spacing + 2 * grid + rule.width / 2) / root_two +
            0.5 * static_cast<double>(extra),
        grid);
    // `a` points from start to end and `n` at right angles to it, so the quad reaches past both
    // ends and both sides.
    const Vector2i a = track.orientation == 2 ? Vector2i{{along, along}} : Vector2i{{along, -along}};
    const Vector2i n = track.orientation == 2 ? Vector2i{{across, -across}} : Vector2i{{across, across}};
    const Vector2i from = track.start();
    const Vector2i to = track.end();
    Ring quad = {from - a + n, to + a + n, to + a - n, from - a - n};
    const Box2i window = points_bounds(quad);
    const auto& polygons = mesh.obstacles[track.rule];
    PolygonRings region;
    bool region_ready = false;
    return visit_obstacle_candidates(mesh, static_cast<int64_t>(track.rule), window, [&](int64_t i) {
        if (static_cast<size_t>(i) >= polygons.size()) return true;
        // The region is snapped at the first candidate and reused for the rest, so a window
        // without candidates costs no snapping.
        if (!region_ready) {
            region = snapped_rings(quad, {}, grid);
            region_ready = true;
        }
        return !polygons_intersect(region, polygons[static_cast<size_t>(i)]);
    });
}

}  // namespace tessel
