// The insert formulas: a trombone loop adds two rises and four bends, a staircase rises totalling
// four heights and six bends.
#include "matching/insert_formulas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tessel {

double insert_index(const InsertGeometry& geometry) {
    if (geometry.axis == -1) return 0.5 * (geometry.index_x + geometry.index_y);
    return geometry.axis == 0 ? geometry.index_x : geometry.index_y;
}

double bend_excess(const InsertGeometry& geometry) {
    // Negative when the arc is worth less than the two straights it replaces: length 15, radius 10
    // and both indices 1 give 15 - 20 = -5.
    return geometry.bend_length - (geometry.index_x + geometry.index_y) * geometry.radius;
}

double insert_delta(bool staircase, int32_t loops, const InsertGeometry& geometry, double depth) {
    const double w = insert_index(geometry);
    const double e = bend_excess(geometry);
    const double h = std::fabs(depth);
    if (staircase) return 4.0 * w * h + 6.0 * e;
    // Taken as a double, so the products below cannot overflow int32; insert_depth clamps alike,
    // which keeps the two functions inverse.
    const double n = std::max(loops, int32_t(1));
    return 2.0 * n * w * h + 4.0 * n * e;
}

double insert_depth(bool staircase, int32_t loops, const InsertGeometry& geometry, double delta) {
    const double w = insert_index(geometry);
    const double e = bend_excess(geometry);
    const double least = 2.0 * geometry.radius;
    if (staircase) return std::max(least, (delta - 6.0 * e) / (4.0 * w));
    const double n = std::max(loops, int32_t(1));
    // With that bend, one loop and delta 30, this gives (30 + 20) / 2 = 25. Delta 10 gives 15,
    // raised to 20, so the insert then adds 20, more than was asked.
    return std::max(least, (delta - 4.0 * n * e) / (2.0 * n * w));
}

double min_insert_length(int64_t added_bends, const InsertGeometry& geometry) {
    if (added_bends == 0) return 0.0;
    if (added_bends < 0) return -1.0;
    const double least = 2.0 * geometry.radius;
    if (added_bends % 4 == 0) {
        const int64_t loops = added_bends / 4;
        // Keeps the narrowing cast below from changing the loop count.
        if (loops > INT32_MAX) return -1.0;
        return insert_delta(false, static_cast<int32_t>(loops), geometry, least);
    }
    if (added_bends == 6) return insert_delta(true, 1, geometry, least);
    return -1.0;
}

}  // namespace tessel
