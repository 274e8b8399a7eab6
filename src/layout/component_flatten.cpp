// Flattening a component's references into its own content, and its instances as placed values.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "layout/component.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/instance_numbering.hpp"
#include "layout/reference.hpp"

namespace tessel {

bool Component::expansions_fit(ErrorHandler& errors) const {
    // The most elements a full placement of each component puts down along one path; saturated past
    // the bound. Every path from here passes through non-empty lattices only, so the top holds the
    // largest product of all; components placed by empty lattices add nothing.
    std::unordered_map<const Component*, uint64_t> most_below;
    const Component* const top[] = {this};
    for (const Component* component : components_children_first(top)) {
        uint64_t most = 1;
        for (const std::shared_ptr<Reference>& reference : component->references) {
            if (!reference || reference->repetition.size() == 0) continue;
            const auto below = most_below.find(reference->component.get());
            if (below != most_below.end())
                most = std::max(most, nested_elements(reference->repetition.size(), below->second));
        }
        most_below.emplace(component, most);
    }
    return expansion_fits(most_below.at(this), errors);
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
