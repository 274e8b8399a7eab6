// Cycle and nesting guard of hierarchy walks.
#include "layout/hierarchy_walk.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "layout/component.hpp"
#include "layout/reference.hpp"

namespace tessel {

// Lists a hierarchy's components children first with an explicit stack, then computes nesting
// levels from that order in one pass, without recursion. Recursive walks use enter and leave
// instead, which keep a count per component on the path and the path's total length. Both guards
// apply the same limit and report the same text; each successful enter needs a matching leave.
std::string nesting_too_deep_message() {
    return "References nested more than " + std::to_string(reference_nesting_limit) + " levels deep.";
}

std::vector<const Component*> components_children_first(std::span<const Component* const> roots) {
    std::vector<const Component*> order;
    std::unordered_set<const Component*> seen;
    std::vector<std::pair<const Component*, std::size_t>> path;
    for (const Component* root : roots) {
        if (!root || !seen.insert(root).second) continue;
        path.emplace_back(root, 0);
        while (!path.empty()) {
            // Both names refer into the vector's last element, which a push may reallocate. The
            // index is therefore advanced before the push, and `continue` fetches them afresh.
            auto& [component, next] = path.back();
            if (next < component->references.size()) {
                const std::shared_ptr<Reference>& reference = component->references[next++];
                const Component* below = reference ? reference->component.get() : nullptr;
                if (below && seen.insert(below).second) path.emplace_back(below, 0);
                continue;
            }
            // Recorded once its references are used up: if A places B and C, which both place D,
            // the order is D, B, C, A.
            order.push_back(component);
            path.pop_back();
        }
    }
    return order;
}

bool check_nesting_depth(std::span<const Component* const> roots, ErrorHandler& errors) {
    // Levels of every component: itself and the longest path below it. References back up a cycle
    // find no level yet and add none.
    std::unordered_map<const Component*, uint32_t> levels;
    for (const Component* component : components_children_first(roots)) {
        uint32_t most = 1;
        for (const std::shared_ptr<Reference>& reference : component->references) {
            const auto below = reference ? levels.find(reference->component.get()) : levels.end();
            if (below != levels.end()) most = std::max(most, below->second + 1);
        }
        if (most > reference_nesting_limit) {
            errors.error(nesting_too_deep_message());
            return false;
        }
        levels.emplace(component, most);
    }
    return true;
}

bool HierarchyWalk::enter(const Component& component, bool unlimited, ErrorHandler& errors) {
    if (length_ >= reference_nesting_limit) {
        errors.error(nesting_too_deep_message());
        return false;
    }
    // Looked up after the length check, so that a refusal there leaves no zero entry behind.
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
    // A walk limited by depth may hold a component several times, so the entry goes only with its
    // last visit.
    if (--it->second == 0) on_path_.erase(it);
    --length_;
}

}  // namespace tessel
