// Bounding boxes of the route collision tests: accumulation over polygon sets, overlap that counts
// touching, and the local error state that makes every box test pass after a bounds error.
#pragma once

#include <cstdint>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/error_handler.hpp"
#include "core/vector.hpp"
#include "layout/polygon.hpp"

namespace tessel {

// The box over nothing: it overlaps no box.
constexpr Box2i empty_box() {
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    return Box2i{{{big, big}}, {{-big, -big}}};
}

// Boxes that only touch overlap.
constexpr bool overlap(const Box2i& a, const Box2i& b) {
    return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}

// `box` made to cover `other` too; an absent box becomes `other`.
inline void grow(std::optional<Box2i>& box, const Box2i& other) {
    if (!box) {
        box = other;
        return;
    }
    for (int axis = 0; axis < 2; ++axis) {
        box->min[axis] = std::min(box->min[axis], other.min[axis]);
        box->max[axis] = std::max(box->max[axis], other.max[axis]);
    }
}

// Grown by `d` on every side, saturating at the int64 ends; the empty box stays empty.
Box2i grown(const Box2i& box, int64_t d);

// One test's bounds queries; once one has failed, every later box test of that test passes.
class BoxTests {
public:
    void grow_over(Box2i& box, const Polygon& polygon);
    void grow_over(Box2i& box, const std::vector<Polygon>& polygons);
    bool overlaps(const Polygon& polygon, const Box2i& box);
    bool failed() const { return errors_.has_error(); }

private:
    ErrorHandler errors_;
};

}  // namespace tessel
