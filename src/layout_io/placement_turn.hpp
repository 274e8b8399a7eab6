// The rotation both layout writers put into a file for a placement (and GDSII for a label).
#pragma once

#include <cmath>

namespace tessel::layout {

// A placement's rotation (degrees) as its turn within one full circle: std::fmod(rotation, 360),
// which is exact, keeps the sign and describes the same transformation however large the value
// read (the largest GDSII real, 2^252 degrees once a double, is 136 degrees). Writers test and
// write this value, never the one stored, so that every rotation a reader builds can be written
// back alike in GDSII and OASIS. A rotation that is not finite is returned as it is, for the
// writer's own refusal.
inline double placement_turn(double rotation) {
    return std::isfinite(rotation) ? std::fmod(rotation, 360.0) : rotation;
}

}  // namespace tessel::layout
