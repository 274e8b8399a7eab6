// The geometry kernels over layout polygons, trimmed offsets and envelopes.
#include "layout/polygon_sets.hpp"

#include <algorithm>
#include <utility>

#include "core/exact_arithmetic.hpp"
#include "geometry/convex_hull.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_offset.hpp"
#include "layout/rectangle.hpp"

namespace tessel {

// Each polygon takes over its rings by move, one for one and in input order. The `snapped` tag
// passes them on as they are, so callers hand in kernel output and not rings of their own making.
std::vector<Polygon> to_polygons(std::vector<PolygonRings> rings) {
    std::vector<Polygon> polygons;
    polygons.reserve(rings.size());
    for (PolygonRings& item : rings) polygons.emplace_back(std::move(item), Polygon::snapped);
    return polygons;
}

std::vector<std::shared_ptr<Polygon>> to_shared_polygons(std::vector<PolygonRings> rings) {
    std::vector<std::shared_ptr<Polygon>> polygons;
    polygons.reserve(rings.size());
    // Each polygon gets its own allocation, so one can outlive the rest of the list.
    for (PolygonRings& item : rings) polygons.push_back(std::make_shared<Polygon>(std::move(item), Polygon::snapped));
    return polygons;
}

std::vector<Polygon> boolean_pair(const Polygon& a, const Polygon& b, int32_t operation, GridSettings settings) {
    // The reference lists hold plain pointers to `a` and `b`, with no copy of their rings, so both
    // polygons must stay alive and unchanged until the kernel returns.
    return to_polygons(boolean_rings(RingsRefs{&a}, RingsRefs{&b}, operation, settings));
}

std::vector<Polygon> boolean_polygons(const std::vector<Polygon>& a, const std::vector<Polygon>& b, int32_t operation,
                                      GridSettings settings) {
    return to_polygons(boolean_rings(rings_refs(a), rings_refs(b), operation, settings));
}

std::vector<Polygon> boolean_polygon_refs(const PolygonRefs& a, const PolygonRefs& b, int32_t operation,
                                          GridSettings settings) {
    return to_polygons(boolean_rings(rings_refs(a), rings_refs(b), operation, settings));
}

std::vector<Polygon> offset_polygons(const std::vector<Polygon>& polygons, int64_t distance, bool round_joins,
                                     GridSettings settings) {
    return to_polygons(offset_rings(rings_refs(polygons), distance, round_joins, settings));
}

std::vector<Polygon> offset_polygon_refs(const PolygonRefs& polygons, int64_t distance, bool round_joins,
                                         GridSettings settings) {
    return to_polygons(offset_rings(rings_refs(polygons), distance, round_joins, settings));
}

std::vector<Polygon> heal_polygons(const std::vector<Polygon>& polygons, int64_t feature_size, GridSettings settings) {
    return to_polygons(heal_rings(rings_refs(polygons), feature_size, settings));
}

std::vector<Polygon> heal_polygon_refs(const PolygonRefs& polygons, int64_t feature_size, GridSettings settings) {
    return to_polygons(heal_rings(rings_refs(polygons), feature_size, settings));
}

std::vector<Polygon> normalize_polygon_holes(const std::vector<Polygon>& polygons, GridSettings settings) {
    return to_polygons(normalize_ring_holes(rings_refs(polygons), settings));
}

Box2i union_box(const RingsRefs& polygons) {
    Box2i box;
    bool first = true;
    for (const PolygonRings* polygon : polygons) {
        // Null entries and polygons without outer vertices are passed over before `first` is
        // looked at, so a leading empty entry does not count as the first box.
        if (!polygon || polygon->vertices.empty()) continue;
        const Box2i next = points_bounds(polygon->vertices);
        // The first box is taken whole instead of being merged into the zero box, which would pull
        // the origin in: a lone polygon spanning (5, 5) to (9, 9) would otherwise report (0, 0) to
        // (9, 9).
        if (first) {
            box = next;
            first = false;
            continue;
        }
        for (int axis = 0; axis < 2; ++axis) {
            box.min[axis] = std::min(box.min[axis], next.min[axis]);
            box.max[axis] = std::max(box.max[axis], next.max[axis]);
        }
    }
    return box;
}

Box2i trimmed_box(Box2i box, int64_t margin, const BoxSides& sides) {
    // The sum is formed in 128 bits and clamped afterwards, since it may not fit in 64: a side at
    // INT64_MAX moved by +1 stays at INT64_MAX instead of overflowing.
    auto move = [](int64_t value, int128 by) {
        return int64_t(std::clamp<int128>(int128(value) + by, INT64_MIN, INT64_MAX));
    };
    if (sides[0]) box.min[0] = move(box.min[0], margin);
    // The margin is widened before it is negated, because -INT64_MIN has no 64-bit value.
    if (sides[1]) box.max[0] = move(box.max[0], -int128(margin));
    if (sides[2]) box.min[1] = move(box.min[1], margin);
    if (sides[3]) box.max[1] = move(box.max[1], -int128(margin));
    return box;
}

Polygon box_polygon(const Box2i& box, int64_t grid) {
    return Polygon(PolygonRings{Ring{{{box.min[0], box.min[1]}},
                                     {{box.max[0], box.min[1]}},
                                     {{box.max[0], box.max[1]}},
                                     {{box.min[0], box.max[1]}}},
                                {}},
                   grid);
}

std::vector<PolygonRings> offset_trimmed_rings(const RingsRefs& polygons, int64_t distance, bool round_joins,
                                               const BoxSides& trim, GridSettings settings) {
    std::vector<PolygonRings> result = offset_rings(polygons, distance, round_joins, settings);
    const bool any = trim[0] || trim[1] || trim[2] || trim[3];
    // Below one unit nothing has grown, so there is nothing to pull back and the flags have no
    // effect; an empty result has no box to cut to.
    if (distance < 1 || !any || result.empty()) return result;
    // `grown` points into `result`, which therefore has to stay untouched until the intersection
    // below is done.
    const RingsRefs grown = rings_refs(result);
    // A square spanning 0 to 10 in x, grown by 2, spans -2 to 12; with only x min flagged the box
    // starts at 0 and the cut leaves 0 to 12. The box belongs to the whole set, so just its
    // outermost sides are held: a second square at 20 to 30 still grows to 18 on its left.
    const Polygon box = box_polygon(trimmed_box(union_box(grown), distance, trim), settings.grid);
    return boolean_rings(grown, RingsRefs{&box}, boolean_intersection, settings);
}

std::vector<Polygon> offset_trimmed(const RingsRefs& polygons, int64_t distance, bool round_joins,
                                    const BoxSides& trim, GridSettings settings) {
    return to_polygons(offset_trimmed_rings(polygons, distance, round_joins, trim, settings));
}

std::shared_ptr<Structure> envelope(const RingsRefs& polygons, int64_t margin, const BoxSides& trim,
                                    bool round_joins, bool use_box, GridSettings settings, ErrorHandler& errors) {
    if (polygons.empty()) {
        errors.error("No valid operands found.");
        return nullptr;
    }
    Polygon base;
    if (!use_box) {
        // The hull is built from outer rings alone and gets an empty hole list, so the envelope
        // covers any holes of the operands.
        base = Polygon(PolygonRings{outer_rings_hull(polygons, settings.grid), {}}, settings.grid);
    } else {
        Box2i box = union_box(polygons);
        // With sharp corners a grown box is again a box, so its sides are moved directly and
        // neither the offset nor the intersection is needed. This path also serves a zero margin.
        if (!round_joins) {
            // Growing outward is trimming by a negative margin.
            const BoxSides grow{!trim[0], !trim[1], !trim[2], !trim[3]};
            // With margin 5 and only x min flagged, a box from 0 to 10 in x keeps its left side at
            // 0, and its right side goes to 10 - (-5) = 15. The margin is not negative, so its
            // negation fits.
            return std::make_shared<Rectangle>(trimmed_box(box, -margin, grow), 0.0);
        }
        base = box_polygon(box, settings.grid);
    }
    // Without a margin no side has moved, so the trim flags need no handling.
    if (margin < 1) return std::make_shared<Polygon>(std::move(base));
    // The base is a single outline without holes, so exactly one polygon is expected back; any
    // other count is reported, not narrowed down to one of them.
    std::vector<Polygon> grown = offset_polygons({base}, margin, round_joins, settings);
    if (grown.size() != 1) {
        errors.error("Invalid envelope offset result.");
        return nullptr;
    }
    if (!(trim[0] || trim[1] || trim[2] || trim[3])) return std::make_shared<Polygon>(std::move(grown.front()));
    // The base was grown by `margin` on all sides, so pulling the flagged sides of its bounds back
    // by the same amount brings them to where the base ended.
    const Polygon box = box_polygon(trimmed_box(grown.front().bounds(), margin, trim), settings.grid);
    std::vector<Polygon> cut = boolean_pair(grown.front(), box, boolean_intersection, settings);
    if (cut.size() != 1) {
        errors.error("Invalid boolean result.");
        return nullptr;
    }
    return std::make_shared<Polygon>(std::move(cut.front()));
}

}  // namespace tessel
