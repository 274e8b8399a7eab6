// Names of exported cells: the unique-name rule, renaming a hierarchy in place, and the default layout
// file name.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "layout/component.hpp"

namespace tessel {

std::string unique_component_name(const Component& component, Component::ExportNameMap& names) {
    std::string name = component.name.empty() ? std::string("C_0") : component.name;
    auto [held, entered] = names.try_emplace(name, &component);
    // A component named twice in one pass keeps the name it was given first.
    if (entered || held->second == &component) return name;
    const std::string base = (component.name.empty() ? std::string("C") : component.name) + "_";
    // Ends by the time the counter passes the number of names held.
    for (uint64_t i = 1;; ++i) {
        std::string candidate = base + std::to_string(i);
        if (names.try_emplace(candidate, &component).second) return candidate;
    }
}

std::vector<std::shared_ptr<Component>> assign_unique_names(const std::vector<std::shared_ptr<Component>>& components) {
    Component::ExportNameMap names;
    std::vector<std::shared_ptr<Component>> renamed;
    auto rename = [&](const std::shared_ptr<Component>& component) {
        std::string name = unique_component_name(*component, names);
        if (name == component->name) return;
        component->name = std::move(name);
        renamed.push_back(component);
    };
    for (const auto& component : components) {
        if (!component) continue;
        rename(component);
        for (const auto& dependency : component->dependencies()) rename(dependency);
    }
    return renamed;
}

std::string default_layout_file_name(const std::string& name, std::string_view extension) {
    std::string result;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '/' || c == ':' || c == '\\') continue;
        result += c;
    }
    if (result.empty()) result = "component";
    result += extension;
    return result;
}

}  // namespace tessel
