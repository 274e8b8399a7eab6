// The guard of walks down a reference hierarchy: it refuses cycles that a walk without a depth
// limit would follow forever, and hierarchies too deep to walk on the call stack.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error_handler.hpp"

namespace tessel {

class Component;

// Components on one path down a hierarchy (the top one included) that anything follows at most:
// the walks of bounds, hulls, gathers and pictures, the stored forms, which write and read a
// component's record inside its parent's, and the layout readers and writers, which refuse deeper
// files. One limit, so that whatever loads can be stored and measured. The recursive walks and
// stored forms need at most about 2 KiB of stack per level, 6 KiB under the sanitizers: the full
// depth fits a 2 MiB stack (6 MiB under the sanitizers), inside the 8 MiB a thread gets by default.
inline constexpr uint32_t reference_nesting_limit = 1000;

// The text of the refusal of a hierarchy deeper than `reference_nesting_limit`.
std::string nesting_too_deep_message();

// Every component reachable from `roots` (themselves included) once, each after all the components
// its references place, found without recursion. A reference back to a component on the path being
// walked (a cycle) is not followed, so a component's own references to its ancestors come after it.
std::vector<const Component*> components_children_first(std::span<const Component* const> roots);

// Finds the longest path of references below `roots` without recursion (empty lattices count too:
// the stored forms nest them all). A reference back to a component on the path is not followed:
// cycles are refused, or written, by the operations that meet them. False, after reporting
// `nesting_too_deep_message()`, when a path holds more than `reference_nesting_limit` components.
bool check_nesting_depth(std::span<const Component* const> roots, ErrorHandler& errors);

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
