// Bounding boxes of the route collision tests.
#include "routing/route_boxes.hpp"

#include <algorithm>
#include <limits>

#include "core/saturating.hpp"

namespace tessel {

namespace {

// Held within ±INT64_MAX, the range of `empty_box`, so that a grown box never reaches INT64_MIN.
int64_t grown_coordinate(int64_t a, int64_t d) {
    return std::max(saturating_add(a, d), -std::numeric_limits<int64_t>::max());
}

}  // namespace

Box2i grown(const Box2i& box, int64_t d) {
    if (box.min[0] > box.max[0] || box.min[1] > box.max[1]) return box;
    return Box2i{{{grown_coordinate(box.min[0], -d), grown_coordinate(box.min[1], -d)}},
                 {{grown_coordinate(box.max[0], d), grown_coordinate(box.max[1], d)}}};
}

void BoxTests::grow_over(Box2i& box, const Polygon& polygon) {
    const Box2i b = polygon.bounds(errors_);
    box.min[0] = std::min(box.min[0], b.min[0]);
    box.min[1] = std::min(box.min[1], b.min[1]);
    box.max[0] = std::max(box.max[0], b.max[0]);
    box.max[1] = std::max(box.max[1], b.max[1]);
}

void BoxTests::grow_over(Box2i& box, const std::vector<Polygon>& polygons) {
    for (const Polygon& polygon : polygons) grow_over(box, polygon);
}

bool BoxTests::overlaps(const Polygon& polygon, const Box2i& box) {
    if (failed()) return true;
    const Box2i b = polygon.bounds(errors_);
    return failed() || overlap(b, box);
}

}  // namespace tessel
