// The boolean operation codes shared by polygon sets, masks and constructive solids.
#pragma once

#include <cstdint>

namespace tessel {

// The codes are written into files: JSON uses the one-character texts in the comments.
enum BooleanOperation : int32_t {
    boolean_union = 0,                 // '+': in either operand
    boolean_intersection = 1,          // '*': in both operands
    boolean_difference = 2,            // '-': in the first operand and not in the second
    boolean_symmetric_difference = 3,  // '^': in exactly one operand
};

}  // namespace tessel
