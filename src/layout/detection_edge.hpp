// The polygon side as port detection indexes it, and the direction a port on it would face.
#pragma once

#include "core/vector.hpp"

namespace tessel {

// One straight side between two corners of a polygon, in the ring's order. Coordinates in grid
// units.
struct DetectionEdge {
    static constexpr double unknown_angle = -1024.0;

    // The side's direction turned a quarter turn counter-clockwise, in degrees: exactly 0, 90, 180
    // or 270 for axis-aligned sides, otherwise in (-180, 180). On a counter-clockwise ring it points
    // into the polygon, so it is the input direction of a port lying along the side. Computed on
    // first use and kept.
    double normal_angle();

    Vector2i start{};
    Vector2i end{};
    double cached_normal_angle = unknown_angle;
};

}  // namespace tessel
