// The callable shapes through which routing asks its caller for straight sections and S bends, and
// the S-bend length that the caller's provider uses for a lateral offset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/vector.hpp"

namespace tessel {

class Component;
class PortSpec;
struct ErrorHandler;

// A straight section whose second port lies at `displacement` (database units) from its first.
// Null when the factory failed; it has then reported the failure itself.
using StraightFactory =
    std::function<std::shared_ptr<Component>(Vector2i displacement, const std::shared_ptr<PortSpec>& spec,
                                             ErrorHandler& error)>;

// An S bend advancing by `length` and moving sideways by `offset` (database units, positive to the
// left of the direction of travel). Null when the factory failed, as for `StraightFactory`.
using SBendFactory = std::function<std::shared_ptr<Component>(int64_t length, int64_t offset,
                                                              const std::shared_ptr<PortSpec>& spec,
                                                              ErrorHandler& error)>;

// Length of two opposite arcs of `radius` that shift a path sideways by |offset|, rounded up to a
// whole number of `grid` steps; 2 × radius once |offset| reaches it. Database units; radius >= 0,
// grid > 0. Worked in doubles so that no magnitude overflows; a length beyond the 64-bit range is
// held at its largest value.
int64_t s_bend_length_for_offset(int64_t radius, int64_t offset, int64_t grid);

}  // namespace tessel
