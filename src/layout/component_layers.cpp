// Layers of components: listing the layers in use, filtering and remapping the layer maps of a
// component and, when asked, of everything it depends on.
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "layout/component.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

// What `top` depends on, without `top` itself even when a reference cycle leads back to it, so
// that an edit applied to the dependencies and then to `top` reaches `top` once.
std::vector<std::shared_ptr<Component>> dependency_walk(const Component& top) {
    std::vector<std::shared_ptr<Component>> found;
    for (const auto& dependency : top.dependencies())
        if (dependency.get() != &top) found.push_back(dependency);
    return found;
}

template <class List>
void insert_keys(const std::map<Layer, List>& map, LayerSet& out) {
    for (const auto& entry : map) out.insert(entry.first);
}

template <class List>
void filter_map(std::map<Layer, List>& map, const LayerSet& layers, bool keep) {
    for (auto it = map.begin(); it != map.end();) {
        if (layers.contains(it->first) != keep)
            it = map.erase(it);
        else
            ++it;
    }
}

// Targets are looked up once per source layer (chains are not followed); lists that meet on one
// target are joined in ascending order of their source layers. The objects keep their identity.
template <class List>
void remap_map(std::map<Layer, List>& map, const LayerMap& targets) {
    std::map<Layer, List> remapped;
    for (auto& [source, list] : map) {
        const auto found = targets.find(source);
        const Layer target = found == targets.end() ? source : found->second;
        auto [it, inserted] = remapped.try_emplace(target, std::move(list));
        if (!inserted) it->second.insert(it->second.end(), list.begin(), list.end());
    }
    map = std::move(remapped);
}

// Applies an edit to the dependencies (when asked) and then to the component itself.
template <class Edit>
void edit_with_dependencies(Component& component, bool include_dependencies, Edit edit) {
    if (include_dependencies)
        for (const auto& dependency : dependency_walk(component)) edit(*dependency);
    edit(component);
}

}  // namespace

LayerSet Component::layers(bool include_structures, bool include_labels) const {
    LayerSet result;
    const auto dependencies = dependency_walk(*this);
    if (include_structures) {
        insert_keys(structures, result);
        for (const auto& dependency : dependencies) insert_keys(dependency->structures, result);
    }
    if (include_labels) {
        insert_keys(labels, result);
        for (const auto& dependency : dependencies) insert_keys(dependency->labels, result);
    }
    return result;
}

void Component::filter_layers(const LayerSet& layer_set, bool keep, bool include_dependencies) {
    edit_with_dependencies(*this, include_dependencies,
                           [&](Component& c) { filter_map(c.structures, layer_set, keep); });
}

void Component::filter_label_layers(const LayerSet& layer_set, bool keep, bool include_dependencies) {
    edit_with_dependencies(*this, include_dependencies, [&](Component& c) { filter_map(c.labels, layer_set, keep); });
}

void Component::remap_layers(const LayerMap& map, bool include_dependencies) {
    edit_with_dependencies(*this, include_dependencies, [&](Component& c) { remap_map(c.structures, map); });
}

void Component::remap_label_layers(const LayerMap& map, bool include_dependencies) {
    edit_with_dependencies(*this, include_dependencies, [&](Component& c) { remap_map(c.labels, map); });
}

}  // namespace tessel
