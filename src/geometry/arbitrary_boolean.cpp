// Boost.Polygon's arbitrary-angle engine over one cluster of operands.
#include <algorithm>
#include <limits>
#include <utility>

#include <boost/polygon/polygon.hpp>

#include "geometry/boolean_engines.hpp"
#include "geometry/boolean_operation.hpp"

namespace tessel {

namespace {

namespace bp = boost::polygon;
using Coordinate = long long;  // the library's traits are specialised for long long
using EnginePoint = bp::point_data<Coordinate>;
using EngineRing = bp::polygon_data<Coordinate>;
using EnginePolygon = bp::polygon_with_holes_data<Coordinate>;
using EngineSet = bp::polygon_set_data<Coordinate>;

EngineRing to_engine_ring(const Ring& ring, EngineFrame frame) {
    std::vector<EnginePoint> points;
    points.reserve(ring.size());
    for (const Vector2i& p : ring) points.emplace_back(Coordinate(p[0] - frame.dx), Coordinate(p[1] - frame.dy));
    EngineRing result;
    result.set(points.begin(), points.end());
    return result;
}

// One engine input item per polygon: outer ring and holes copied in order, not reoriented.
EnginePolygon to_set_item(const PolygonRings& polygon, EngineFrame frame) {
    EnginePolygon item;
    const EngineRing outer = to_engine_ring(polygon.vertices, frame);
    item.set(outer.begin(), outer.end());
    std::vector<EngineRing> holes;
    holes.reserve(polygon.holes.size());
    for (const Ring& hole : polygon.holes) holes.push_back(to_engine_ring(hole, frame));
    item.set_holes(holes.begin(), holes.end());
    return item;
}

// Results lie in the operands' box; a crossing rounded past its edge at the very end of the int64
// range is kept inside it.
int64_t restored(Coordinate value, int64_t offset) {
    const int128 sum = int128(value) + offset;
    return int64_t(std::clamp<int128>(sum, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

// The engine closes every ring by repeating its first point; the stored ring starts at the
// engine's second point and ends with the closing one.
Ring from_engine_ring(const EngineRing& ring, EngineFrame frame) {
    Ring result;
    const std::size_t n = ring.size();
    result.reserve(n > 0 ? n - 1 : 0);
    bool first = true;
    for (const EnginePoint& p : ring) {
        if (first) {
            first = false;
            continue;
        }
        result.push_back({{restored(p.x(), frame.dx), restored(p.y(), frame.dy)}});
    }
    return result;
}

ClosingVertex closing_vertex(const EngineRing& ring, EngineFrame frame) {
    ClosingVertex best{std::numeric_limits<int128>::min(), std::numeric_limits<int128>::min()};
    for (const EnginePoint& p : ring) best = std::max(best, ClosingVertex{int128(p.x()) + frame.dx, int128(p.y()) + frame.dy});
    return best;
}

}  // namespace

EngineResult arbitrary_boolean(const RingsRefs& operand_a, const RingsRefs& operand_b, int32_t operation,
                               EngineFrame frame) {
    using namespace bp::operators;
    EngineSet a;
    EngineSet b;
    for (const PolygonRings* polygon : operand_a)
        if (polygon) a.insert(to_set_item(*polygon, frame));
    for (const PolygonRings* polygon : operand_b)
        if (polygon) b.insert(to_set_item(*polygon, frame));
    EngineSet result;
    switch (operation) {
        case boolean_union: result = a | b; break;
        case boolean_intersection: result = a & b; break;
        case boolean_difference: result = a - b; break;
        case boolean_symmetric_difference: result = a ^ b; break;
        default: return {};
    }
    std::vector<EnginePolygon> engine_polygons;
    result.get(engine_polygons);

    // Rings come out with the outer ring counter-clockwise and holes clockwise, as normalisation
    // expects (a regression test holds the library to it).
    EngineResult out;
    out.polygons.reserve(engine_polygons.size());
    out.closing.reserve(engine_polygons.size());
    for (const EnginePolygon& engine_polygon : engine_polygons) {
        out.closing.push_back(closing_vertex(engine_polygon.self_, frame));
        Ring outer = from_engine_ring(engine_polygon.self_, frame);
        std::vector<Ring> holes;
        holes.reserve(engine_polygon.size_holes());
        for (auto it = engine_polygon.begin_holes(); it != engine_polygon.end_holes(); ++it)
            holes.push_back(from_engine_ring(*it, frame));
        out.polygons.push_back(snapped_rings(std::move(outer), std::move(holes)));
    }
    return out;
}

}  // namespace tessel
