// The callable shapes through which routing asks its caller for straight sections and S bends.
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


}  // namespace tessel
