// Boolean operations for operands too wide for the exact slope arithmetic of the main engine.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/boolean_engines.hpp"
#include "geometry/rings.hpp"

namespace tessel {

// Same semantics as `boolean_rings`, computed by Clipper2 with 128-bit intersection arithmetic;
// operands are moved by (-dx, -dy) first so that they lie within the library's coordinate range,
// and the results are moved back. Polygons come ordered by their closing vertices (the greatest
// vertex of the outer ring before snapping), Clipper2's order kept among equal ones; rings start
// where Clipper2 starts them. `in_range` is false, and the result empty, when the moved operands
// still exceed that range.
EngineResult wide_boolean(const RingsRefs& a, const RingsRefs& b, int32_t operation, EngineFrame frame, int64_t grid,
                          bool& in_range);

}  // namespace tessel
