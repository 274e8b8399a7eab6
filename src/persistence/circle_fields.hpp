// The circle fields that every reader of stored circles refuses.
#pragma once

#include "core/vector.hpp"

namespace tessel {

// Null when the fields are sound; else what is wrong, as "a circle's ..." without a full stop: a
// negative radius, a hole reaching beyond the shape along either axis, angles that are not finite
// or a sector of more than one turn.
const char* unsound_circle_fields(const Vector2i& radius, const Vector2i& inner, double start, double end,
                                  double rotation);

}  // namespace tessel
