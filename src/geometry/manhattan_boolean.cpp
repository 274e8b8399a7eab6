// Booleans of axis-parallel operands.
#include <cstddef>

#include "geometry/boolean_engines.hpp"

namespace tessel {

namespace {

bool ring_is_manhattan(const Ring& ring) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& p = ring[i];
        const Vector2i& q = ring[(i + 1) % n];
        if (p[0] != q[0] && p[1] != q[1]) return false;
    }
    return true;
}

}  // namespace

bool is_manhattan(const RingsRefs& polygons) {
    for (const PolygonRings* polygon : polygons) {
        if (!polygon) continue;
        if (!ring_is_manhattan(polygon->vertices)) return false;
        for (const Ring& hole : polygon->holes)
            if (!ring_is_manhattan(hole)) return false;
    }
    return true;
}

EngineResult manhattan_boolean(const RingsRefs& a, const RingsRefs& b, int32_t operation, EngineFrame frame) {
    return arbitrary_boolean(a, b, operation, frame);
}

}  // namespace tessel
