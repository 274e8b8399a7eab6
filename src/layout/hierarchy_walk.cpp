// Cycle and nesting guard of hierarchy walks.
#include "layout/hierarchy_walk.hpp"

#include <string>

#include "layout/component.hpp"

namespace tessel {

bool HierarchyWalk::enter(const Component& component, bool unlimited, ErrorHandler& errors) {
    if (length_ >= reference_nesting_limit) {
        errors.error("References nested more than " + std::to_string(reference_nesting_limit) + " levels deep.");
        return false;
    }
    uint32_t& count = on_path_[&component];
    if (unlimited && count > 0) {
        errors.error("Reference cycle involving component '" + component.name + "'.");
        return false;
    }
    ++count;
    ++length_;
    return true;
}

void HierarchyWalk::leave(const Component& component) {
    auto it = on_path_.find(&component);
    if (it == on_path_.end()) return;
    if (--it->second == 0) on_path_.erase(it);
    --length_;
}

}  // namespace tessel
