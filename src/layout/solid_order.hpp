// The content order of solids: operand sets listed by what the members are, not where they live.
#pragma once

#include <memory>
#include <vector>

#include "layout/constructive_solid.hpp"

namespace tessel {

// The members of a set in an order that depends on their contents, not on their addresses: by
// kind, then bounds, then the kind's own fields, then their text form. Members that tie on all of
// these print the same and keep the set's order among themselves.
std::vector<std::shared_ptr<Structure3D>> ordered_members(const OperandSet& members);

}  // namespace tessel
