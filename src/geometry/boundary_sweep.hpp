// The boundary of a boolean of two operands, found from their edges cut where they cross by one
// sweep over vertical strips run on the kernel's threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/edge_splitting.hpp"

namespace tessel {

// A piece of an operand's edge, stored from its lesser end (x first, then y). `count` is what the
// operand's winding number gains across it: from below to above for a non-vertical piece, from
// left to right for a vertical one.
struct OperandPiece {
    GridSegment segment;
    int operand = 0;  // 0 or 1
    int count = 0;
};

// A piece of the result's boundary, stored from its lesser end: +1 when the result lies above a
// non-vertical piece or right of a vertical one, -1 on the other side.
struct BoundaryEdge {
    GridSegment segment;
    int count = 0;
};

// The boundary edges of `operation` (a `BooleanOperation`) over `pieces`: one edge for every
// distinct piece whose two sides differ in the result (a piece repeated counts once, with its
// counts added). The pieces must form closed rings per operand (the winding number far below is
// zero), must not cross one another (they may share ends), and their coordinates must differ by
// less than 2^62 so that slope products stay exact in 128 bits. The edges come grouped by strip;
// which edges come out does not depend on the number of threads, their order does. The sweep is
// cut into as many strips as the kernel has threads, fewer for few pieces.
std::vector<BoundaryEdge> boundary_edges(std::span<const OperandPiece> pieces, int32_t operation);
// The same with at most `strips` strips (at least one), whatever the number of pieces, and the
// repeated pieces merged in blocks of at least `block` pieces (at least one) on the threads, so
// that tests can cut small inputs at many places.
std::vector<BoundaryEdge> boundary_edges(std::span<const OperandPiece> pieces, int32_t operation,
                                         std::size_t strips, std::size_t block = 4096);

}  // namespace tessel
