// The components a hierarchy reaches through references: collection, cycle search, technology
// replacement and the rule that keeps cycles out.
#include <algorithm>
#include <cstddef>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/component.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

// Depth-first pre-order over references from `root`, with an explicit stack. `enter` is called with
// each reference's component (references without one are skipped) and says whether to walk into it.
template <typename Enter>
void walk_references(const Component& root, Enter enter) {
    std::vector<std::pair<const Component*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [component, next] = stack.back();
        if (next == component->references.size()) {
            stack.pop_back();
            continue;
        }
        const std::shared_ptr<Reference>& reference = component->references[next++];
        if (!reference || !reference->component || !enter(reference->component)) continue;
        stack.emplace_back(reference->component.get(), 0);
    }
}

// The components reachable from `root` (itself included) that lie on a cycle of references: those in
// a strongly connected part of more than one component, and those that reference themselves.
// Tarjan's algorithm with an explicit stack.
std::set<const Component*> components_on_cycles(const Component& root) {
    struct Visit {
        std::size_t index;
        std::size_t lowest;  // the lowest index reachable through the walk and back edges
        bool open;           // still on the stack of the current strongly connected part
    };
    std::unordered_map<const Component*, Visit> visits;
    std::vector<const Component*> open;
    std::vector<std::pair<const Component*, std::size_t>> walk;
    std::set<const Component*> on_cycles;

    auto enter = [&](const Component* component) {
        const std::size_t index = visits.size();
        visits.emplace(component, Visit{index, index, true});
        open.push_back(component);
        walk.emplace_back(component, 0);
    };
    enter(&root);
    while (!walk.empty()) {
        auto& [component, next] = walk.back();
        Visit& visit = visits.at(component);
        if (next < component->references.size()) {
            const std::shared_ptr<Reference>& reference = component->references[next++];
            if (!reference || !reference->component) continue;
            const Component* target = reference->component.get();
            if (target == component) on_cycles.insert(component);
            auto found = visits.find(target);
            if (found == visits.end()) {
                enter(target);
            } else if (found->second.open) {
                visit.lowest = std::min(visit.lowest, found->second.index);
            }
            continue;
        }
        const Component* done = component;
        walk.pop_back();
        if (visit.lowest == visit.index) {
            // The strongly connected part of `done` is what lies above it on the open stack.
            std::size_t first = open.size();
            do --first;
            while (open[first] != done);
            for (std::size_t i = first; i < open.size(); ++i) {
                visits.at(open[i]).open = false;
                if (open.size() - first > 1) on_cycles.insert(open[i]);
            }
            open.resize(first);
        }
        if (!walk.empty()) {
            Visit& parent = visits.at(walk.back().first);
            parent.lowest = std::min(parent.lowest, visit.lowest);
        }
    }
    return on_cycles;
}

}  // namespace

bool Component::DependencySet::insert(const std::shared_ptr<Component>& component) {
    if (!positions_.try_emplace(component.get(), components_.size()).second) return false;
    components_.push_back(component);
    return true;
}

std::shared_ptr<Component> Component::DependencySet::find(const Component* component) const {
    auto it = positions_.find(component);
    return it == positions_.end() ? nullptr : components_[it->second];
}

Component::DependencySet Component::dependencies() const {
    DependencySet found;
    collect_dependencies(found);
    return found;
}

void Component::collect_dependencies(DependencySet& found) const {
    walk_references(*this, [&found](const std::shared_ptr<Component>& component) { return found.insert(component); });
}

std::shared_ptr<Component> Component::detect_dependency_cycle() const {
    // The answer is the first component, in the order of a depth-first walk that starts with this
    // one, that is among its own dependencies. That order is this component followed by its
    // dependencies, so one pass that finds every component on a cycle settles it.
    const std::set<const Component*> on_cycles = components_on_cycles(*this);
    DependencySet reached = dependencies();
    if (on_cycles.count(this)) return reached.find(this);
    for (const auto& component : reached)
        if (on_cycles.count(component.get())) return component;
    return nullptr;
}

void Component::replace_technology(const std::shared_ptr<Technology>& new_technology,
                                   const std::shared_ptr<Technology>& old_technology) {
    auto replace = [&](Component& component) {
        if (!old_technology || component.technology == old_technology) component.technology = new_technology;
    };
    replace(*this);
    for (const auto& component : dependencies()) replace(*component);
}

bool Component::may_reference(const Component& component) const {
    return &component != this && !component.dependencies().contains(this);
}

}  // namespace tessel
