// The steps of the arbitrary-angle engine (`arbitrary_boolean`), for tests that hold its boundary
// sweep to Boost.Polygon's own boolean scanline.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/boolean_engines.hpp"
#include "geometry/boundary_sweep.hpp"
#include "geometry/rings.hpp"

namespace tessel {

// The operands' edges cut at their crossings, in the order the engine builds them.
std::vector<OperandPiece> arbitrary_boolean_pieces(const RingsRefs& a, const RingsRefs& b, EngineFrame frame);

// The boundary edges Boost.Polygon's boolean scanline gives for `pieces`, in its order.
std::vector<BoundaryEdge> library_boundary_edges(const std::vector<OperandPiece>& pieces, int32_t operation);

// `arbitrary_boolean` with the library's scanline in place of `boundary_edges`.
EngineResult arbitrary_boolean_with_library_scanline(const RingsRefs& a, const RingsRefs& b, int32_t operation,
                                                     EngineFrame frame, int64_t grid);

// `arbitrary_boolean` with the library's polygon formation in place of `form_rings`.
EngineResult arbitrary_boolean_with_library_formation(const RingsRefs& a, const RingsRefs& b, int32_t operation,
                                                      EngineFrame frame, int64_t grid);

}  // namespace tessel
