// Boolean operations on polygon sets: the operands' frame and the choice of engine.
#include "geometry/polygon_boolean.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/exact_arithmetic.hpp"
#include "geometry/boolean_engines.hpp"
#include "geometry/wide_boolean.hpp"

namespace tessel {

namespace {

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

}  // namespace

std::vector<PolygonRings> boolean_rings(const RingsRefs& operand_a, const RingsRefs& operand_b, int32_t operation) {
    if (operation < boolean_union || operation > boolean_symmetric_difference) return {};
    const Frame frame = frame_of(operand_a, operand_b);
    if (frame.empty) return {};
    // Operands too wide for exact slope comparisons go through the 128-bit engine instead.
    if (!frame.usable) return wide_boolean(operand_a, operand_b, operation, frame.dx, frame.dy);

    return arbitrary_boolean(operand_a, operand_b, operation, EngineFrame{frame.dx, frame.dy}).polygons;
}

}  // namespace tessel
