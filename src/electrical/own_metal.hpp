// Own-metal keep-outs of electrical routing: a net's metal grown by its rule's spacing, which other
// groups of nets must keep out of.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/vector.hpp"
#include "layout/polygon.hpp"

namespace tessel {

// One net's own-metal polygon grown by its rule's spacing: other groups keep out of it. The box is
// the polygon's bounds grown by the spacing on every side (grid units).
struct OwnMetalKeepout {
    int32_t group = 0;
    int64_t rule = 0;
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t x1 = 0;
    int64_t y1 = 0;
    std::vector<Polygon> polygons;  // empty when the grown shape is the box itself

    Box2i box() const { return Box2i{{{x0, y0}}, {{x1, y1}}}; }
    // Whether the outline (a footprint quad, closed implicitly), snapped to `grid`, meets the
    // grown shape; touching counts. True at once without polygons: the box stands for the shape,
    // and callers test the box first.
    bool meets(std::span<const Vector2i> outline, int64_t grid) const;
};

}  // namespace tessel
