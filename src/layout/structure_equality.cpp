// Exact and geometric equality of planar structures, by structure kind.
#include "layout/structure_equality.hpp"

#include <algorithm>
#include <cmath>

#include "core/global_config.hpp"
#include "layout/circle.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/polygon_boolean.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

bool polygons_equal(const Polygon& a, const Polygon& b) { return a.vertices == b.vertices && a.holes == b.holes; }

// A turn by 180 degrees maps a rectangle onto itself.
bool rectangles_equal(const Rectangle& a, const Rectangle& b) {
    return a.center() == b.center() && a.size() == b.size() && differs_by_multiple(a.rotation(), b.rotation(), 180.0);
}

// The rotation takes no part for full round shapes, counts modulo 180 degrees for full ellipses and
// elliptical rings (whose outline it turns, and which a half turn maps onto themselves), and modulo
// 360 for sectors. min_evals takes no part.
bool circles_equal(const Circle& a, const Circle& b) {
    if (a.center() != b.center() || a.radius() != b.radius() || a.inner_radius() != b.inner_radius()) return false;
    if (!(std::fabs(a.sector_start() - b.sector_start()) < 1e-16)) return false;
    if (!(std::fabs(a.sector_end() - b.sector_end()) < 1e-16)) return false;
    if (!(std::fabs(a.sector_start() - a.sector_end()) < 1e-16))
        return differs_by_multiple(a.rotation(), b.rotation(), 360.0);
    return a.is_round() || differs_by_multiple(a.rotation(), b.rotation(), 180.0);
}

bool within_boolean_extent(const Polygon& a, const Polygon& b) {
    // Holes never widen a normalised polygon, but these polygons need not be normalised.
    Box2i box = a.bounds();
    auto widen = [&](const Box2i& other) {
        box.min[0] = std::min(box.min[0], other.min[0]);
        box.min[1] = std::min(box.min[1], other.min[1]);
        box.max[0] = std::max(box.max[0], other.max[0]);
        box.max[1] = std::max(box.max[1], other.max[1]);
    };
    widen(b.bounds());
    for (const Polygon* p : {&a, &b})
        for (const Box2i& hole : p->bounds_of_holes()) widen(hole);
    return int128(box.max[0]) - box.min[0] <= boolean_max_extent &&
           int128(box.max[1]) - box.min[1] <= boolean_max_extent;
}

}  // namespace

bool structures_equal(const Structure& a, const Structure& b) {
    if (&a == &b) return true;
    if (a.structure_kind() != b.structure_kind()) return false;
    switch (a.structure_kind()) {
        case StructureKind::Rectangle:
            return rectangles_equal(static_cast<const Rectangle&>(a), static_cast<const Rectangle&>(b));
        case StructureKind::Circle:
            return circles_equal(static_cast<const Circle&>(a), static_cast<const Circle&>(b));
        case StructureKind::Polygon:
            return polygons_equal(static_cast<const Polygon&>(a), static_cast<const Polygon&>(b));
        case StructureKind::Path:
            return static_cast<const Path&>(a) == static_cast<const Path&>(b);
        default:
            return false;
    }
}

bool structures_geometrically_equal(const Structure& a, const Structure& b, ErrorHandler& errors) {
    if (&a == &b) return true;
    const bool a_empty = a.is_empty(errors);
    if (a_empty != b.is_empty(errors)) return false;
    if (a_empty) return a.bounds(errors) == b.bounds(errors);
    const Polygon pa = a.to_polygon(errors);
    const Polygon pb = b.to_polygon(errors);
    if (!within_boolean_extent(pa, pb)) return polygons_equal(pa, pb);
    return boolean_pair(pa, pb, boolean_symmetric_difference, grid_settings()).empty();
}

}  // namespace tessel
