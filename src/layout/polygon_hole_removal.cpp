// Hole removal by splitting: every cut through a hole turns that hole into two notches.
#include "layout/polygon_hole_removal.hpp"

#include <algorithm>
#include <deque>

#include "core/global_config.hpp"
#include "core/saturating.hpp"
#include "geometry/polygon_boolean.hpp"

namespace tessel {

namespace {

// A grid line strictly inside [low, high] (both on the grid), or false when none lies there.
bool grid_line_between(int64_t low, int64_t high, int64_t grid, int64_t& line) {
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    if (high <= low || span < 2 * static_cast<uint64_t>(grid)) return false;
    line = static_cast<int64_t>(static_cast<uint64_t>(low) + (span / static_cast<uint64_t>(grid) / 2) * grid);
    return line > low && line < high;
}

Box2i ring_box(const Ring& ring) {
    Box2i box{ring.front(), ring.front()};
    for (const Vector2i& p : ring) {
        for (int i = 0; i < 2; ++i) {
            box.min[i] = std::min(box.min[i], p[i]);
            box.max[i] = std::max(box.max[i], p[i]);
        }
    }
    return box;
}

PolygonRings box_rings(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    PolygonRings rings;
    rings.vertices = {Vector2i{{x0, y0}}, Vector2i{{x1, y0}}, Vector2i{{x1, y1}}, Vector2i{{x0, y1}}};
    return rings;
}

// Splits the polygon along a grid line through its first hole that admits one. False when no hole
// does or the cut gives nothing.
bool split_through_hole(const PolygonRings& polygon, int64_t grid, GridSettings settings,
                        std::vector<PolygonRings>& pieces) {
    const Box2i outer = ring_box(polygon.vertices);
    const int64_t x0 = saturating_subtract(outer.min[0], grid), y0 = saturating_subtract(outer.min[1], grid);
    const int64_t x1 = saturating_add(outer.max[0], grid), y1 = saturating_add(outer.max[1], grid);
    for (const Ring& hole : polygon.holes) {
        if (hole.size() < 3) continue;
        const Box2i box = ring_box(hole);
        int64_t line = 0;
        PolygonRings first, second;
        if (grid_line_between(box.min[0], box.max[0], grid, line)) {
            first = box_rings(x0, y0, line, y1);
            second = box_rings(line, y0, x1, y1);
        } else if (grid_line_between(box.min[1], box.max[1], grid, line)) {
            first = box_rings(x0, y0, x1, line);
            second = box_rings(x0, line, x1, y1);
        } else {
            continue;
        }
        const RingsRefs source{&polygon};
        std::vector<PolygonRings> a = boolean_rings(source, RingsRefs{&first}, boolean_intersection, settings);
        std::vector<PolygonRings> b = boolean_rings(source, RingsRefs{&second}, boolean_intersection, settings);
        if (a.empty() && b.empty()) return false;
        pieces = std::move(a);
        for (PolygonRings& piece : b) pieces.push_back(std::move(piece));
        return true;
    }
    return false;
}

}  // namespace

std::vector<Polygon> remove_polygon_holes(const std::vector<Polygon>& polygons) {
    return remove_polygon_holes(polygons, grid_settings());
}

std::vector<Polygon> remove_polygon_holes(const std::vector<Polygon>& polygons, GridSettings settings) {
    RingsRefs refs;
    for (const Polygon& polygon : polygons) refs.push_back(&polygon);
    std::vector<PolygonRings> joined = boolean_rings(refs, RingsRefs{}, boolean_union, settings);
    std::vector<Polygon> result;
    if (joined.empty()) return result;
    const int64_t grid = std::max<int64_t>(settings.grid, 1);
    // Each cut removes at least the hole it passes through and a half-plane cut never makes a new
    // hole, so the number of cuts is bounded by the number of holes; the budget guards that bound.
    uint64_t budget = 0;
    for (const PolygonRings& piece : joined) budget += piece.holes.size();
    std::deque<PolygonRings> pending(std::make_move_iterator(joined.begin()), std::make_move_iterator(joined.end()));
    while (!pending.empty()) {
        PolygonRings piece = std::move(pending.front());
        pending.pop_front();
        std::vector<PolygonRings> parts;
        if (!piece.holes.empty() && budget > 0 && split_through_hole(piece, grid, settings, parts)) {
            --budget;
            for (PolygonRings& part : parts) pending.push_back(std::move(part));
            continue;
        }
        result.emplace_back(std::move(piece), grid);
    }
    return result;
}

}  // namespace tessel
