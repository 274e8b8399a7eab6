// Cycle and nesting guard of hierarchy walks.
#include "layout/hierarchy_walk.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "layout/component.hpp"
#include "layout/reference.hpp"

namespace tessel {

std::string nesting_too_deep_message() {
    return "References nested more than " + std::to_string(reference_nesting_limit) + " levels deep.";
}

bool check_nesting_depth(std::span<const Component* const> roots, ErrorHandler& errors) {
    // Levels of every component finished: itself and the longest path below it.
    std::unordered_map<const Component*, uint32_t> levels;
    std::unordered_set<const Component*> on_path;
    struct Frame {
        const Component* component;
        std::size_t next_reference;
        uint32_t levels;
    };
    std::vector<Frame> path;
    auto too_deep = [&errors] {
        errors.error(nesting_too_deep_message());
        return false;
    };
    for (const Component* root : roots) {
        if (!root || levels.contains(root)) continue;
        path.push_back(Frame{root, 0, 1});
        on_path.insert(root);
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next_reference < frame.component->references.size()) {
                const std::shared_ptr<Reference>& reference = frame.component->references[frame.next_reference++];
                const Component* below = reference ? reference->component.get() : nullptr;
                if (!below) continue;
                if (const auto done = levels.find(below); done != levels.end()) {
                    frame.levels = std::max(frame.levels, done->second + 1);
                    if (frame.levels > reference_nesting_limit) return too_deep();
                    continue;
                }
                if (on_path.contains(below)) continue;
                if (path.size() >= reference_nesting_limit) return too_deep();
                on_path.insert(below);
                path.push_back(Frame{below, 0, 1});
                continue;
            }
            const Frame finished = frame;
            path.pop_back();
            on_path.erase(finished.component);
            levels.emplace(finished.component, finished.levels);
            if (!path.empty()) {
                path.back().levels = std::max(path.back().levels, finished.levels + 1);
                if (path.back().levels > reference_nesting_limit) return too_deep();
            }
        }
    }
    return true;
}

bool HierarchyWalk::enter(const Component& component, bool unlimited, ErrorHandler& errors) {
    if (length_ >= reference_nesting_limit) {
        errors.error(nesting_too_deep_message());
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
