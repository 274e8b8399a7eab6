// The legacy object loader: each record read once by location and shared, and the loading of the
// components and technologies that the stream's tables list.

#include "core/medium.hpp"
#include "core/model.hpp"
#include "core/nesting_level.hpp"
#include "layout/component.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/label.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/structure3d.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

namespace {

constexpr const char* unexpected_type = "Unexpected object type: invalid or corrupted file.";
constexpr const char* not_in_table = "Object not found in file table: invalid or corrupted file.";
constexpr const char* unrecognized_type = "Unrecognized object type: invalid or corrupted file.";
constexpr const char* cyclic_reference = "Cyclic object reference: invalid or corrupted file.";
constexpr const char* nested_too_deeply = "Objects nested too deeply: invalid or corrupted file.";

// Records load the records they refer to by recursion. A hierarchy level takes two loads (a
// component, then the reference placing the next one), so this admits `legacy_component_levels`,
// plus the leaf records below the deepest component; beyond it the stack of the calling thread
// would be at risk.
constexpr int loader_nesting_limit = 2 * legacy_component_levels + 8;
struct LoaderLevels;
using LoaderNesting = NestingLevel<LoaderLevels, loader_nesting_limit>;

// The reader of each kind that yields a stored object (all but the electrical specification).
using Reader = std::shared_ptr<BaseType> (*)(Vxf6Stream&, ErrorHandler&);

template <auto Member>
std::shared_ptr<BaseType> read_with(Vxf6Stream& stream, ErrorHandler& errors) {
    return (stream.*Member)(errors);
}

Reader reader_of(LegacyKind kind) {
    switch (kind) {
        case LegacyKind::model: return read_with<&Vxf6Stream::read_model>;
        case LegacyKind::medium: return read_with<&Vxf6Stream::read_medium>;
        case LegacyKind::technology: return read_with<&Vxf6Stream::read_technology>;
        case LegacyKind::layer_spec: return read_with<&Vxf6Stream::read_layer_spec>;
        case LegacyKind::extrusion_spec: return read_with<&Vxf6Stream::read_extrusion_spec>;
        case LegacyKind::mask_spec: return read_with<&Vxf6Stream::read_mask_spec>;
        case LegacyKind::port_spec: return read_with<&Vxf6Stream::read_port_spec>;
        case LegacyKind::structure: return read_with<&Vxf6Stream::read_structure>;
        case LegacyKind::structure3d: return read_with<&Vxf6Stream::read_structure3d>;
        case LegacyKind::port: return read_with<&Vxf6Stream::read_port>;
        case LegacyKind::port3d: return read_with<&Vxf6Stream::read_port3d>;
        case LegacyKind::label: return read_with<&Vxf6Stream::read_label>;
        case LegacyKind::component: return read_with<&Vxf6Stream::read_component>;
        case LegacyKind::reference: return read_with<&Vxf6Stream::read_reference>;
        case LegacyKind::s_matrix: return read_with<&Vxf6Stream::read_s_matrix>;
        case LegacyKind::pole_residue_matrix: return read_with<&Vxf6Stream::read_pole_residue_matrix>;
        case LegacyKind::terminal: return read_with<&Vxf6Stream::read_terminal>;
        case LegacyKind::time_domain_model: return read_with<&Vxf6Stream::read_time_domain_model>;
        default: return nullptr;  // none, the electrical specification, and unknown kinds
    }
}

// Marks a location as being read for as long as its record is.
class LoadingMark {
public:
    LoadingMark(std::unordered_set<uint64_t>& loading, uint64_t location) : loading_(loading), location_(location) {
        loading_.insert(location_);
    }
    ~LoadingMark() { loading_.erase(location_); }
    LoadingMark(const LoadingMark&) = delete;
    LoadingMark& operator=(const LoadingMark&) = delete;

private:
    std::unordered_set<uint64_t>& loading_;
    uint64_t location_;
};

}  // namespace

Vxf6ObjectEntry* Vxf6Stream::load_entry(LegacyKind kind, uint64_t location, ErrorHandler& errors) {
    if (!input_) {
        errors.error(unexpected_type);
        return nullptr;
    }
    ByteReader& in = input();
    if (location == 0) location = read_vxf6_varint(in);
    // A failed input (a record cut short) has no kind byte to offer at any location.
    if (!in) {
        errors.error(unexpected_type);
        return nullptr;
    }

    Vxf6ObjectEntry& entry = objects_[location];
    if (entry.address) {
        // A location already loaded under another kind holds an object of another class.
        if (entry.kind != kind) {
            errors.error(unexpected_type);
            return nullptr;
        }
        return &entry;
    }
    if (loading_.count(location)) {
        errors.error(cyclic_reference);
        return nullptr;
    }
    LoaderNesting level;
    if (level.too_deep()) {
        errors.error(nested_too_deeply);
        return nullptr;
    }

    const uint64_t saved = in.position();
    // A location at or past the end of the data has no kind byte.
    const int stored = location < size_ ? (in.seek(location), in.get()) : -1;
    if (stored != static_cast<int>(kind)) {
        errors.error(unexpected_type);
        return nullptr;
    }
    if ((kind == LegacyKind::component || kind == LegacyKind::technology) && entry.kind != kind) {
        errors.error(not_in_table);
        return nullptr;
    }
    entry.kind = kind;

    {
        LoadingMark mark(loading_, location);
        if (kind == LegacyKind::electrical_spec) {
            entry.electrical_spec = read_electrical_spec(errors);
            entry.object.reset();
            entry.address = entry.electrical_spec.get();
        } else if (Reader reader = reader_of(kind)) {
            entry.object = reader(*this, errors);
            entry.address = entry.object.get();
        } else {
            errors.error(unrecognized_type);
            entry.object.reset();
            entry.address = nullptr;
        }
    }

    // The position is put back even when the record ran out of data (a failed input could not
    // seek at all). Records are followed by the tables, so a record that ran out of data was cut
    // short: it fails rather than stay cached half read.
    const bool input_failed = !in;
    in.clear();
    in.seek(saved);
    if (input_failed || !in) {
        errors.error("File input error.");
        entry.object.reset();
        entry.electrical_spec.reset();
        entry.address = nullptr;
    }
    if (!entry.address) return nullptr;
    addresses_.try_emplace(entry.address, location);
    return &entry;
}

std::shared_ptr<BaseType> Vxf6Stream::load_object(LegacyKind kind, uint64_t location, ErrorHandler& errors) {
    Vxf6ObjectEntry* entry = load_entry(kind, location, errors);
    return entry ? entry->object : nullptr;
}

std::shared_ptr<ElectricalSpec> Vxf6Stream::load_electrical_spec(uint64_t location, ErrorHandler& errors) {
    Vxf6ObjectEntry* entry = load_entry(LegacyKind::electrical_spec, location, errors);
    return entry ? entry->electrical_spec : nullptr;
}

// --- components and technologies, in the order of the file's tables ---------------------------

std::vector<std::shared_ptr<Component>> Vxf6Stream::load_components(bool only_explicit, ErrorHandler& errors) {
    std::vector<std::shared_ptr<Component>> result;
    if (mode != read_mode) {
        errors.error("VxfStream in write mode: cannot load component from it.");
        return result;
    }
    for (const auto& [name, location] : component_rows_) {
        if (only_explicit) {
            auto entry = objects_.find(location);
            if (entry == objects_.end() || !entry->second.explicit_flag) continue;
        }
        auto component = std::dynamic_pointer_cast<Component>(load_object(LegacyKind::component, location, errors));
        if (component) result.push_back(std::move(component));
    }
    return result;
}

std::vector<std::shared_ptr<Component>> Vxf6Stream::load_component(const std::string& name, ErrorHandler& errors) {
    std::vector<std::shared_ptr<Component>> result;
    if (mode != read_mode) {
        errors.error("VxfStream in write mode: cannot load component from it.");
        return result;
    }
    for (const auto& [row_name, location] : component_rows_) {
        if (row_name != name) continue;
        auto component = std::dynamic_pointer_cast<Component>(load_object(LegacyKind::component, location, errors));
        if (component) result.push_back(std::move(component));
    }
    return result;
}

std::vector<std::shared_ptr<Technology>> Vxf6Stream::load_technologies(bool only_explicit, ErrorHandler& errors) {
    std::vector<std::shared_ptr<Technology>> result;
    if (mode != read_mode) {
        errors.error("VxfStream in write mode: cannot load technology from it.");
        return result;
    }
    for (const auto& [name, technology_version, location] : technology_rows_) {
        if (only_explicit) {
            auto entry = objects_.find(location);
            if (entry == objects_.end() || !entry->second.explicit_flag) continue;
        }
        auto technology =
            std::dynamic_pointer_cast<Technology>(load_object(LegacyKind::technology, location, errors));
        if (technology) result.push_back(std::move(technology));
    }
    return result;
}

std::vector<std::shared_ptr<Technology>> Vxf6Stream::load_technology(const std::string& name,
                                                                      const std::string& version,
                                                                      ErrorHandler& errors) {
    std::vector<std::shared_ptr<Technology>> result;
    if (mode != read_mode) {
        errors.error("VxfStream in write mode: cannot load technology from it.");
        return result;
    }
    for (const auto& [row_name, row_version, location] : technology_rows_) {
        if (row_name != name || row_version != version) continue;
        auto technology =
            std::dynamic_pointer_cast<Technology>(load_object(LegacyKind::technology, location, errors));
        if (technology) result.push_back(std::move(technology));
    }
    return result;
}

}  // namespace tessel
