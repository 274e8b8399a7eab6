// Loading the components and technologies of a current-version stream, explicit ones or all.
#include <string>
#include <utility>
#include <vector>

#include "layout/component.hpp"
#include "layout/technology.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Reads every entry of one kind, in explicit-list order or (all records) in location order; the
// first that fails empties the result. A stream being written has nothing to load yet: that is
// reported, as the reader of the older versions does, instead of an empty result or a lookup of
// records that are not cached.
template <typename K>
std::vector<std::shared_ptr<K>> load_kind(VxfStream& stream, bool only_explicit, StoreType type, const char* name,
                                          ErrorHandler& errors) {
    std::vector<std::shared_ptr<K>> result;
    if (stream.mode != AbstractVxfStream::read_mode) {
        errors.error(std::string("VxfStream in write mode: cannot load ") +
                     (type == StoreType::Component ? "component" : "technology") + " from it.");
        return result;
    }
    const auto entries = only_explicit ? stream.explicit_list() : stream.object_table();
    for (const auto& [location, kind] : entries) {
        if (kind != uint8_t(type)) continue;
        auto object = stream.read_object<K>(location, true, name, errors);
        if (!object) return {};
        result.push_back(std::move(object));
    }
    return result;
}

}  // namespace

std::vector<std::shared_ptr<Component>> VxfStream::load_components(bool only_explicit, ErrorHandler& errors) {
    return load_kind<Component>(*this, only_explicit, StoreType::Component, "Component", errors);
}

std::vector<std::shared_ptr<Technology>> VxfStream::load_technologies(bool only_explicit, ErrorHandler& errors) {
    return load_kind<Technology>(*this, only_explicit, StoreType::Technology, "Technology", errors);
}

std::set<std::string> VxfStream::component_names(bool only_explicit, ErrorHandler& errors) {
    std::set<std::string> names;
    for (const auto& component : load_components(only_explicit, errors)) names.insert(component->name);
    return names;
}

std::set<std::pair<std::string, std::string>> VxfStream::technology_names(bool only_explicit, ErrorHandler& errors) {
    std::set<std::pair<std::string, std::string>> names;
    for (const auto& technology : load_technologies(only_explicit, errors))
        names.emplace(technology->name, technology->version);
    return names;
}

std::vector<std::shared_ptr<Component>> VxfStream::load_component(const std::string& name, ErrorHandler& errors) {
    std::vector<std::shared_ptr<Component>> found;
    for (auto& component : load_components(false, errors))
        if (component->name == name) found.push_back(std::move(component));
    return found;
}

std::vector<std::shared_ptr<Technology>> VxfStream::load_technology(const std::string& name,
                                                                    const std::string& version,
                                                                    ErrorHandler& errors) {
    std::vector<std::shared_ptr<Technology>> found;
    for (auto& technology : load_technologies(false, errors))
        if (technology->name == name && technology->version == version) found.push_back(std::move(technology));
    return found;
}

}  // namespace tessel
