// Flattening a component's references into its own content, and its instances as placed values.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layout/component.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/instance_numbering.hpp"
#include "layout/reference.hpp"

namespace tessel {

bool Component::expansions_fit(ErrorHandler& errors) const {
    const Component& top = *this;
    std::unordered_map<const Component*, uint64_t> most_below;
    std::unordered_set<const Component*> on_path{&top};
    struct Frame {
        const Component* component;
        std::size_t next_reference;
        uint64_t most;
    };
    std::vector<Frame> path{{&top, 0, 1}};
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next_reference < frame.component->references.size()) {
            const std::shared_ptr<Reference>& reference = frame.component->references[frame.next_reference++];
            if (!reference || !reference->component || reference->repetition.size() == 0) continue;
            const Component* below = reference->component.get();
            if (const auto done = most_below.find(below); done != most_below.end()) {
                frame.most = std::max(frame.most, nested_elements(reference->repetition.size(), done->second));
                if (!expansion_fits(frame.most, errors)) return false;
                continue;
            }
            if (on_path.contains(below)) continue;
            // The nesting guard of the walks: deeper hierarchies are refused by the gathers.
            if (path.size() >= reference_nesting_limit) continue;
            --frame.next_reference;  // judged again once the component below is known
            on_path.insert(below);
            path.push_back(Frame{below, 0, 1});
            continue;
        }
        most_below.emplace(frame.component, frame.most);
        on_path.erase(frame.component);
        path.pop_back();
    }
    return true;
}

void Component::flatten(ErrorHandler& errors) {
    if (!expansions_fit(errors)) return;
    // Every level below, with no component left out.
    constexpr int32_t all_levels = -1;
    const NameSet skip_none;
    // The gathers place into the member maps directly: each reference's content is gathered into a
    // list of its own first and only then appended, so the walk never reads what it is writing.
    for (const std::shared_ptr<Reference>& reference : references) {
        if (!reference) continue;
        reference->get_structures_by_layer(structures, all_levels, skip_none, errors);
        reference->get_labels_by_layer(labels, all_levels, skip_none, errors);
    }
    references.clear();
    // Connections and nets can name nothing but references, which are gone.
    virtual_connections.clear();
    virtual_nets.clear();
}

std::vector<Reference> Component::expand_instances(InstanceMap& map) const {
    const uint64_t count = InstanceNumbering(*this).count();
    std::vector<Reference> result;
    result.reserve(count);
    map.reserve(count);
    for (const std::shared_ptr<Reference>& reference : references) {
        if (!reference || !reference->component) continue;
        const uint64_t first = result.size();
        reference->append_repetitions(result);
        // A reference listed twice keeps the indices of its first occurrence, as in
        // `build_instance_maps`.
        for (uint64_t n = 0; first + n < result.size(); ++n) map.try_emplace({reference.get(), n}, first + n);
    }
    return result;
}

}  // namespace tessel
