// The guard of walks down a reference hierarchy: it refuses cycles that a walk without a depth
// limit would follow forever, and hierarchies too deep to walk on the call stack.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/error_handler.hpp"

namespace tessel {

class Component;

// Nesting of references that a walk follows at most; deeper hierarchies are reported.
inline constexpr uint32_t reference_nesting_limit = 1000;

// The components on the path of one walk, from the object asked down to the component being
// visited. One walk per request; not shared between threads.
class HierarchyWalk {
public:
    // Puts the component on the path. Refused, with an error, when the path already holds
    // `reference_nesting_limit` components, or when `unlimited` and the component is already on
    // the path (a reference cycle the walk would never leave). A walk limited by a depth may pass
    // through a cycle: its depth ends it.
    bool enter(const Component& component, bool unlimited, ErrorHandler& errors);
    // Takes the component entered last off the path.
    void leave(const Component& component);

private:
    std::unordered_map<const Component*, uint32_t> on_path_;
    uint32_t length_ = 0;
};

// One step of a walk, left again when it goes out of scope; false when it could not be entered.
class HierarchyStep {
public:
    HierarchyStep(HierarchyWalk& walk, const Component& component, bool unlimited, ErrorHandler& errors)
        : walk_(walk), component_(component), entered_(walk.enter(component, unlimited, errors)) {}
    ~HierarchyStep() {
        if (entered_) walk_.leave(component_);
    }
    HierarchyStep(const HierarchyStep&) = delete;
    HierarchyStep& operator=(const HierarchyStep&) = delete;

    explicit operator bool() const { return entered_; }

private:
    HierarchyWalk& walk_;
    const Component& component_;
    bool entered_;
};

}  // namespace tessel
