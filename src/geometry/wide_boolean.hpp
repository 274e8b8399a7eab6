// Boolean operations for operands too wide for the exact slope arithmetic of the main engine.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/rings.hpp"

namespace tessel {

// Same semantics as `boolean_rings`, computed with 128-bit intersection arithmetic; operands
// are moved by (dx, dy) first so that they lie within the library's coordinate range, and the
// results are moved back. Empty when the moved operands still exceed that range.
std::vector<PolygonRings> wide_boolean(const RingsRefs& a, const RingsRefs& b, int32_t operation, int64_t dx,
                                       int64_t dy);

}  // namespace tessel
