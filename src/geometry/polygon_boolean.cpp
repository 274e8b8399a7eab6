// Boolean operations on polygon sets through Boost.Polygon's arbitrary-angle engine: the one file
// that includes the library.
#include "geometry/polygon_boolean.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <boost/polygon/polygon.hpp>

#include "core/exact_arithmetic.hpp"
#include "geometry/wide_boolean.hpp"

namespace tessel {

namespace {

namespace bp = boost::polygon;
using Coordinate = long long;  // the library's traits are specialised for long long
using EnginePoint = bp::point_data<Coordinate>;
using EngineRing = bp::polygon_data<Coordinate>;
using EnginePolygon = bp::polygon_with_holes_data<Coordinate>;
using EngineSet = bp::polygon_set_data<Coordinate>;

// Slopes are compared with unsigned 64-bit products of coordinate differences. Operands are moved
// so that their joint box is centred on the origin (a translation by whole units changes nothing
// in the result); a box wider or higher than the exact limit goes to the wide engine.
constexpr int128 max_extent = boolean_max_extent;

struct Frame {
    int64_t dx = 0;
    int64_t dy = 0;
    bool usable = true;
    bool empty = true;
};

using Operand = RingsRefs;

Frame frame_of(const Operand& a, const Operand& b) {
    int128 min_x = std::numeric_limits<int64_t>::max(), min_y = min_x;
    int128 max_x = std::numeric_limits<int64_t>::min(), max_y = max_x;
    Frame frame;
    auto take = [&](const Ring& ring) {
        for (const Vector2i& p : ring) {
            min_x = std::min<int128>(min_x, p[0]);
            max_x = std::max<int128>(max_x, p[0]);
            min_y = std::min<int128>(min_y, p[1]);
            max_y = std::max<int128>(max_y, p[1]);
            frame.empty = false;
        }
    };
    for (const Operand* operand : {&a, &b}) {
        for (const PolygonRings* polygon : *operand) {
            if (!polygon) continue;
            take(polygon->vertices);
            for (const Ring& hole : polygon->holes) take(hole);
        }
    }
    if (frame.empty) return frame;
    frame.usable = max_x - min_x <= max_extent && max_y - min_y <= max_extent;
    // Midpoints (floor) of int64 ranges are int64.
    frame.dx = int64_t((min_x + max_x) >> 1);
    frame.dy = int64_t((min_y + max_y) >> 1);
    return frame;
}

EngineRing to_engine_ring(const Ring& ring, const Frame& frame) {
    std::vector<EnginePoint> points;
    points.reserve(ring.size());
    for (const Vector2i& p : ring) points.emplace_back(Coordinate(p[0] - frame.dx), Coordinate(p[1] - frame.dy));
    EngineRing result;
    result.set(points.begin(), points.end());
    return result;
}

// One engine input item per polygon: outer ring and holes copied in order, not reoriented.
EnginePolygon to_set_item(const PolygonRings& polygon, const Frame& frame) {
    EnginePolygon item;
    const EngineRing outer = to_engine_ring(polygon.vertices, frame);
    item.set(outer.begin(), outer.end());
    std::vector<EngineRing> holes;
    holes.reserve(polygon.holes.size());
    for (const Ring& hole : polygon.holes) holes.push_back(to_engine_ring(hole, frame));
    item.set_holes(holes.begin(), holes.end());
    return item;
}

// The engine closes every ring by repeating its first point; the stored ring starts at the
// engine's second point and ends with the closing one.
Ring from_engine_ring(const EngineRing& ring, const Frame& frame) {
    // Results lie in the operands' box; a crossing rounded past its edge at the very end of the
    // int64 range is kept inside it.
    auto restore = [](Coordinate value, int64_t offset) {
        const int128 sum = int128(value) + offset;
        return int64_t(std::clamp<int128>(sum, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
    };
    Ring result;
    const std::size_t n = ring.size();
    result.reserve(n > 0 ? n - 1 : 0);
    bool first = true;
    for (const EnginePoint& p : ring) {
        if (first) {
            first = false;
            continue;
        }
        result.push_back({{restore(p.x(), frame.dx), restore(p.y(), frame.dy)}});
    }
    return result;
}

}  // namespace

std::vector<PolygonRings> boolean_rings(const RingsRefs& operand_a, const RingsRefs& operand_b, int32_t operation) {
    if (operation < boolean_union || operation > boolean_symmetric_difference) return {};
    const Frame frame = frame_of(operand_a, operand_b);
    if (frame.empty) return {};
    // Operands too wide for exact slope comparisons go through the 128-bit engine instead.
    if (!frame.usable) return wide_boolean(operand_a, operand_b, operation, frame.dx, frame.dy);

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
        default: result = a ^ b; break;
    }
    std::vector<EnginePolygon> engine_polygons;
    result.get(engine_polygons);

    // Rings come out with the outer ring counter-clockwise and holes clockwise, as normalisation
    // expects (a regression test holds the library to it).
    std::vector<PolygonRings> polygons;
    polygons.reserve(engine_polygons.size());
    for (const EnginePolygon& engine_polygon : engine_polygons) {
        Ring outer = from_engine_ring(engine_polygon.self_, frame);
        std::vector<Ring> holes;
        holes.reserve(engine_polygon.size_holes());
        for (auto it = engine_polygon.begin_holes(); it != engine_polygon.end_holes(); ++it)
            holes.push_back(from_engine_ring(*it, frame));
        polygons.push_back(snapped_rings(std::move(outer), std::move(holes)));
    }
    return polygons;
}

}  // namespace tessel
