// The router's exact clearance queries on obstacle polygons (with the exception granted by the
// nets' own metal), the wire test of the track build, the via fit, the occupancy marks of placed
// wire and the blocker description.
#include <algorithm>

#include "core/exact_arithmetic.hpp"
#include "core/saturating.hpp"
#include "electrical/electrical_messages.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/obstacle_window.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_intersection.hpp"
#include "geometry/polygon_offset.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

// The box of a rectangle centred on `box` (centre truncated toward zero) with the given size; an
// odd size loses its odd unit, as a rectangle's polygon does at a quarter turn.
Box2i centred_box(const Box2i& box, int64_t width, int64_t height) {
    // Halving the sum in 128 bits avoids overflow for far coordinates. A box from 0 to 5 with
    // width 5 has its centre at 2 and comes back as 0 to 4.
    const int64_t cx = static_cast<int64_t>((int128(box.min[0]) + box.max[0]) / 2);
    const int64_t cy = static_cast<int64_t>((int128(box.min[1]) + box.max[1]) / 2);
    return Box2i{{{cx - width / 2, cy - height / 2}}, {{cx + width / 2, cy + height / 2}}};
}

// The least and greatest value of a * x + b * y over the points.
std::pair<int128, int128> projection(std::span<const Vector2i> points, int a, int b) {
    // An empty list gives the range 0 to 0; otherwise the first point sets both ends, so the zeros
    // do not leak into the result.
    int128 lo = 0, hi = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const int128 v = int128(a) * points[i][0] + int128(b) * points[i][1];
        if (i == 0 || v < lo) lo = v;
        if (i == 0 || v > hi) hi = v;
    }
    return {lo, hi};
}

// The bounds of own-metal polygon i of rule r, from the index when it holds them.
Box2i own_metal_bounds(const ElectricalRouter& router, size_t r, size_t i) {
    // Falls back to computing the bounds when the index has no entry for this polygon, which costs
    // more but gives the caller a box in either case.
    if (r < router.own_metal_boxes.size() && i < router.own_metal_boxes[r].size()) return router.own_metal_boxes[r][i];
    return router.own_metal_polygons[r][i].bounds();
}

}  // namespace

bool ElectricalRouter::box_clear(const Box2i& box, int64_t rule) const {
    // A rule outside the mesh has no obstacles to keep away from, so the box counts as clear.
    if (rule < 0 || static_cast<uint64_t>(rule) >= mesh.rules.size()) return true;
    const size_t r = static_cast<size_t>(rule);
    // One unit less than the spacing lets a gap of exactly the spacing pass: with spacing 200 the
    // box grows by 199, and an obstacle 200 away is still one unit off.
    const int64_t s = mesh.rules[r].spacing - 1;
    const int128 width = int128(box.max[0]) - box.min[0] + 2 * int128(s);
    const int128 height = int128(box.max[1]) - box.min[1] + 2 * int128(s);
    // With spacing 0 the box shrinks by one unit on each side, so a box at most 2 units wide has
    // no area left. No polygon is made then, and any candidate counts as blocking.
    const bool proper = width > 0 && height > 0;
    const std::vector<Polygon>* polygons = r < mesh.obstacles.size() ? &mesh.obstacles[r] : nullptr;
    Polygon clearance;
    bool clearance_ready = false;
    const bool clear = visit_obstacle_candidates(mesh, rule, box, [&](int64_t i) {
        if (!proper || !polygons || static_cast<size_t>(i) >= polygons->size()) return false;
        // The clearance polygon is made at the first candidate and reused, so a box with no
        // obstacle nearby never pays for it.
        if (!clearance_ready) {
            clearance = box_polygon(centred_box(box, saturate_to_int64(width), saturate_to_int64(height)), grid);
            clearance_ready = true;
        }
        return !polygons_intersect(clearance, (*polygons)[static_cast<size_t>(i)]);
    });
    // The costlier test with own metal runs only after the plain one has failed; it can lift a
    // refusal but never cause one.
    return clear || clear_outside_own_metal(box, rule);
}

bool ElectricalRouter::clear_outside_own_metal(const Box2i& box, int64_t rule) const {
    // False here means that no exception is granted, so the refusal that led to this call stands.
    if (rule < 0 || static_cast<uint64_t>(rule) >= own_metal_polygons.size() ||
        static_cast<uint64_t>(rule) >= mesh.rules.size())
        return false;
    const size_t r = static_cast<size_t>(rule);
    RingsRefs metal;
    for (size_t i = 0; i < own_metal_polygons[r].size(); ++i)
        if (boxes_overlap_strictly(own_metal_bounds(*this, r, i), box)) metal.push_back(&own_metal_polygons[r][i]);
    // Without own metal under the box nothing would be cut away, and the test would only repeat
    // the one that failed.
    if (metal.empty()) return false;
    const GridSettings settings{grid};
    const Polygon area = box_polygon(centred_box(box, box.max[0] - box.min[0], box.max[1] - box.min[1]), grid);
    const std::vector<PolygonRings> rest = boolean_rings(RingsRefs{&area}, metal, boolean_difference, settings);
    // A box that own metal covers completely adds no new metal, so it is accepted however near an
    // obstacle is.
    if (rest.empty()) return true;
    // Only the part outside own metal has to keep the distance; it grows by the same spacing less
    // one as the whole box does in the plain test.
    const std::vector<PolygonRings> reach =
        offset_rings(rings_refs(rest), mesh.rules[r].spacing - 1, false, settings);
    const std::vector<Polygon>* polygons = r < mesh.obstacles.size() ? &mesh.obstacles[r] : nullptr;
    for (const PolygonRings& piece : reach) {
        if (piece.vertices.empty()) continue;
        const bool clear = visit_obstacle_candidates(mesh, rule, points_bounds(piece.vertices), [&](int64_t i) {
            if (!polygons || static_cast<size_t>(i) >= polygons->size()) return false;
            return !polygons_intersect(piece, (*polygons)[static_cast<size_t>(i)]);
        });
        // The cut can leave several pieces, and one blocked piece refuses the whole box.
        if (!clear) return false;
    }
    return true;
}

bool ElectricalRouter::wire_box_clear(const Box2i& box, int64_t rule) const {
    // The quick test decides most of the work. The exact one is asked only if the box overlaps own
    // metal, so a wire box away from own metal stays refused once the quick test fails.
    if (rect_clear(box, rule)) return true;
    if (rule < 0 || static_cast<uint64_t>(rule) >= own_metal_polygons.size()) return false;
    const size_t r = static_cast<size_t>(rule);
    for (size_t i = 0; i < own_metal_polygons[r].size(); ++i)
        if (boxes_overlap_strictly(own_metal_bounds(*this, r, i), box)) return box_clear(box, rule);
    return false;
}

bool ElectricalRouter::via_fits(int64_t x, int64_t y, const ElectricalVia& via) const {
    // The footprint values are half sizes: 10 and 6 at (100, 50) give a box from 90 to 110 in x
    // and from 44 to 56 in y.
    const Box2i footprint{{{x - via.footprint_x, y - via.footprint_y}}, {{x + via.footprint_x, y + via.footprint_y}}};
    const size_t rule_count = std::min<size_t>(mesh.rules.size(), 32);
    // Bit r of the layer mask stands for rule r, so a mask of 5 tests rules 0 and 2; the via fits
    // only if the footprint is clear on all of them.
    for (size_t r = 0; r < rule_count; ++r)
        if (((via.metal_layers >> r) & 1u) && !box_clear(footprint, static_cast<int64_t>(r))) return false;
    return true;
}

void ElectricalRouter::mark_segment_occupancy(std::span<const Ring> track_quads, uint64_t net, int64_t rule,
                                              std::span<const Vector2i> segment_quad) {
    if (segment_quad.empty()) return;
    // The list grows with the tracks and keeps the marks already made, so wires of several nets
    // can be marked one after another.
    if (occupants.size() < tracks.size()) occupants.resize(tracks.size());
    // Separating-axis test: these are the normals of horizontal, vertical and 45 degree edges. For
    // convex shapes with other edges a separation could be overlooked, but a real overlap is never
    // missed.
    constexpr int axes[4][2] = {{1, 0}, {0, 1}, {1, -1}, {1, 1}};
    const int64_t group = group_of(net);
    for (size_t t = 0; t < tracks.size() && t < track_quads.size(); ++t) {
        if (static_cast<int64_t>(tracks[t].rule) != rule || track_quads[t].empty()) continue;
        bool overlap = true;
        for (const auto& axis : axes) {
            const auto [a0, a1] = projection(track_quads[t], axis[0], axis[1]);
            const auto [b0, b1] = projection(segment_quad, axis[0], axis[1]);
            // The comparison is strict, so shapes that only share an edge or a corner do not
            // occupy each other.
            if (!(a1 > b0 && b1 > a0)) {
                overlap = false;
                break;
            }
        }
        if (!overlap) continue;
        std::vector<int64_t>& list = occupants[t];
        // Each group is entered once per track, however many of its segments lie on it.
        if (std::find(list.begin(), list.end(), group) == list.end()) list.push_back(group);
    }
}

std::string ElectricalRouter::describe_blocker(int64_t x, int64_t y, int64_t rule) const {
    if (rule < 0 || static_cast<uint64_t>(rule) >= mesh.rules.size()) return {};
    const size_t r = static_cast<size_t>(rule);
    const int64_t s = mesh.rules[r].spacing;
    // The search reaches one width plus two spacings to each side of the point: width 300 and
    // spacing 200 give 700.
    const int64_t reach = saturate_to_int64(int128(mesh.rules[r].width) + 2 * int128(s));
    const Box2i window{{{saturate_to_int64(int128(x) - reach), saturate_to_int64(int128(y) - reach)}},
                       {{saturate_to_int64(int128(x) + reach), saturate_to_int64(int128(y) + reach)}}};
    // Grown boxes are taken back by the spacing so that the text shows the shape itself.
    auto own_box = [&](const Box2i& b) {
        // Undoes the growth: with spacing 200, a stored range of -200 to 500 is shown as 0 to 300.
        return Box2i{{{b.min[0] + s, b.min[1] + s}}, {{b.max[0] - s, b.max[1] - s}}};
    };
    NearestBlocker nearest({{x, y}}, reach);
    if (r < mesh.obstacle_boxes.size()) {
        const auto& boxes = mesh.obstacle_boxes[r];
        visit_obstacle_candidates(mesh, rule, window, [&](int64_t i) {
            nearest.consider(obstacle_name, own_box(boxes[static_cast<size_t>(i)]));
            // The visit goes on after each candidate because the nearest one is wanted, not the
            // first.
            return true;
        });
    }
    for (const OwnMetalKeepout& keepout : keepouts) {
        // Metal of the group being routed does not block its own wire and must not be named as the
        // blocker.
        if (keepout.rule != rule || keepout.group == current_group) continue;
        if (!boxes_overlap_strictly(keepout.box(), window)) continue;
        nearest.consider(group_metal_name(static_cast<uint64_t>(keepout.group)), own_box(keepout.box()));
    }
    return nearest.text();
}

}  // namespace tessel
