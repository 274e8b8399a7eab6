// The technology object: identity, text forms, equality, deep copies and updates in place.
#include "layout/technology.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/parametric_data.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/port_spec.hpp"

namespace tessel {

namespace {

// Gives the technology its text forms, equality, deep copy and in-place update. The helpers up
// front deal with specification pointers that may be null, and the members build on them. Copying
// goes through a memo, whereas updating exchanges the contents of objects that both technologies
// hold, so that outside holders of a specification keep a valid object with the new values.
// Connections are stored in one fixed order, on which both the set and the equality test rely.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

template <typename T>
std::string repr_or_none(const std::shared_ptr<T>& object) {
    return object ? object->to_string(true) : std::string("None");
}

// Both null, the same object, or both set and equal.
template <typename T>
bool same_entry(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    if (a == b) return true;
    // Reached only when the pointers differ, so at most one is null here; the null tests make that
    // case unequal before anything is dereferenced.
    return a && b && *a == *b;
}

template <typename T>
bool same_named_entries(const std::map<std::string, std::shared_ptr<T>>& a,
                        const std::map<std::string, std::shared_ptr<T>>& b) {
    // Both maps iterate in name order, so equal maps match pair by pair. The size test has to come
    // first, since this form of std::equal reads as many elements from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && same_entry(x.second, y.second);
           });
}

// Content exchanges of objects that stay in place; an object exchanged with itself stays as it is.
void swap_contents(LayerSpec& a, LayerSpec& b) {
    if (&a == &b) return;
    // The exchange goes member by member, so a field not listed stays with its object. A new field
    // of the specification has to be added here, or an update would leave its old value in place.
    std::swap(a.layer, b.layer);
    std::swap(a.description, b.description);
    std::swap(a.color, b.color);
    std::swap(a.pattern, b.pattern);
    std::swap(a.conductive, b.conductive);
    std::swap(a.device_marker, b.device_marker);
    std::swap(a.min_width, b.min_width);
    std::swap(a.min_spacing, b.min_spacing);
    std::swap(a.properties, b.properties);
}

void swap_contents(MaskSpec& a, MaskSpec& b) {
    if (&a == &b) return;
    std::swap(a.mask_type, b.mask_type);
    std::swap(a.operation, b.operation);
    a.operand1.swap(b.operand1);
    a.operand2.swap(b.operand2);
    std::swap(a.layer, b.layer);
    std::swap(a.dilation, b.dilation);
    std::swap(a.translation, b.translation);
    std::swap(a.properties, b.properties);
}

void swap_contents(ExtrusionSpec& a, ExtrusionSpec& b) {
    if (&a == &b) return;
    std::swap(a.media, b.media);
    std::swap(a.limits, b.limits);
    std::swap(a.sidewall_angle, b.sidewall_angle);
    std::swap(a.reference, b.reference);
    std::swap(a.properties, b.properties);
    // Each specification keeps its own mask object.
    if (a.mask_spec && b.mask_spec) {
        swap_contents(*a.mask_spec, *b.mask_spec);
    } else {
        // At least one side has no mask, so there are no two contents to exchange; the pointer
        // itself changes sides and the mask object goes with it.
        std::swap(a.mask_spec, b.mask_spec);
    }
}

void swap_contents(PortSpec& a, PortSpec& b) {
    if (&a == &b) return;
    std::swap(a.description, b.description);
    std::swap(a.width, b.width);
    std::swap(a.limits, b.limits);
    std::swap(a.default_radius, b.default_radius);
    std::swap(a.num_modes, b.num_modes);
    std::swap(a.added_solver_modes, b.added_solver_modes);
    std::swap(a.polarization, b.polarization);
    std::swap(a.target_neff, b.target_neff);
    a.path_profiles.swap(b.path_profiles);
    std::swap(a.electrical_spec, b.electrical_spec);
    std::swap(a.properties, b.properties);
}

template <typename T>
void swap_shared_contents(std::shared_ptr<T>& a, std::shared_ptr<T>& b) {
    if (a && b) {
        swap_contents(*a, *b);
    } else {
        // With a null on either side the pointers trade places: if this side is null and the other
        // holds a specification, this side ends up with that object and the other with null.
        std::swap(a, b);
    }
}

// Names in both maps keep their objects, which exchange contents; the other entries change maps.
template <typename T>
void exchange_named(std::map<std::string, std::shared_ptr<T>>& mine, std::map<std::string, std::shared_ptr<T>>& theirs) {
    // Names are collected first and moved after both loops. Moving them at once would disturb the
    // map being iterated, and an entry just handed to theirs would look new to the second loop and
    // be sent back. With mine {A, B} and theirs {B, C}, B exchanges contents, A and C change
    // sides, and the result is {B, C} and {A, B}.
    std::vector<std::string> only_mine;
    std::vector<std::string> only_theirs;
    for (auto& [name, object] : mine) {
        auto other = theirs.find(name);
        if (other == theirs.end()) {
            only_mine.push_back(name);
        } else {
            swap_shared_contents(object, other->second);
        }
    }
    for (const auto& entry : theirs)
        if (!mine.count(entry.first)) only_theirs.push_back(entry.first);
    // Extracting moves the map node itself, so the pointer in it is untouched and holders notice
    // nothing. The insert cannot collide, because the name was found missing in the target.
    for (const std::string& name : only_mine) theirs.insert(mine.extract(name));
    for (const std::string& name : only_theirs) mine.insert(theirs.extract(name));
}

}  // namespace

Technology::~Technology() = default;

std::string Technology::id() const { return trq_id.empty() ? BaseType::id() : trq_id; }

std::string Technology::to_string(bool repr) const {
    if (!repr) {
        std::string text = name.empty() ? std::string("Unnamed technology") : name;
        if (!version.empty()) text += " " + version;
        return text;
    }
    std::string text = "Technology(name=" + quoted(name) + ", version=" + quoted(version) + ", layers={";
    // Empty before the first item and a comma afterwards; it is reset before each list so that
    // none starts with a comma.
    const char* separator = "";
    for (const auto& [layer_name, spec] : layers) {
        text += separator + quoted(layer_name) + ": " + repr_or_none(spec);
        separator = ", ";
    }
    text += "}, extrusion_specs=[";
    separator = "";
    for (const auto& spec : extrusion_specs) {
        text += separator + repr_or_none(spec);
        separator = ", ";
    }
    text += "], ports={";
    separator = "";
    for (const auto& [port_name, spec] : ports) {
        text += separator + quoted(port_name) + ": " + repr_or_none(spec);
        separator = ", ";
    }
    text += "}, connected_layers={";
    separator = "";
    for (const auto& [first, second] : connected_layers) {
        // Appended on its own because separator and the bracket are both plain character pointers,
        // which cannot be added together.
        text += separator;
        text += "(";
        text += layer_pair_text(first);
        text += ", ";
        text += layer_pair_text(second);
        text += ")";
        separator = ", ";
    }
    return text + "}, background_medium=" + background_medium.to_string(true) + ")";
}

bool operator==(const Technology& a, const Technology& b) {
    if (&a == &b) return true;
    if (a.name != b.name || a.version != b.version) return false;
    // Also keeps the index loop further down within both vectors.
    if (a.extrusion_specs.size() != b.extrusion_specs.size()) return false;
    if (!same_named_entries(a.layers, b.layers)) return false;
    if (!same_named_entries(a.ports, b.ports)) return false;
    if (a.connected_layers != b.connected_layers) return false;
    if (!(a.background_medium == b.background_medium)) return false;
    for (std::size_t i = 0; i < a.extrusion_specs.size(); ++i)
        if (!same_entry(a.extrusion_specs[i], b.extrusion_specs[i])) return false;
    // Covers two null pointers as well as shared data. After it, a null on the left means the
    // right one is set, hence the false that follows.
    if (a.parametric_data == b.parametric_data) return true;
    if (!a.parametric_data) return false;
    // The operator has no way to hand errors to its caller, so they are collected locally and only
    // turn the result to false.
    ErrorHandler discarded;
    return a.parametric_data->equals(b.parametric_data, discarded) && !discarded.has_error();
}

std::shared_ptr<Technology> Technology::copy(const Technology& source, CopyMemo& memo) {
    // A technology reached by several paths within one copy operation yields a single copy, which
    // keeps sharing intact.
    if (auto existing = memo.find(&source)) return existing;
    auto result = std::make_shared<Technology>();
    // Recorded first, so that anything met while copying the members that leads back here finds
    // this copy.
    memo.insert(&source, result);
    result->name = source.name;
    result->version = source.version;
    result->background_medium = source.background_medium.copy();
    // Null entries are kept as null under their names, so the copy has the same set of names as
    // the source.
    for (const auto& [layer_name, spec] : source.layers)
        result->layers.emplace(layer_name, spec ? LayerSpec::copy(*spec, memo) : nullptr);
    result->extrusion_specs.reserve(source.extrusion_specs.size());
    for (const auto& spec : source.extrusion_specs)
        result->extrusion_specs.push_back(spec ? ExtrusionSpec::copy(*spec, memo) : nullptr);
    for (const auto& [port_name, spec] : source.ports)
        result->ports.emplace(port_name, spec ? PortSpec::copy(*spec, memo) : nullptr);
    result->connected_layers = source.connected_layers;
    if (source.parametric_data) {
        result->parametric_data = source.parametric_data->copy(true, memo);
        if (!result->parametric_data) {
            // Takes back the early record; otherwise a later lookup in the same memo would return
            // this half-filled copy as if it were complete.
            memo.erase(&source);
            return nullptr;
        }
    }
    // The trq_id is not carried over, so id() of the copy falls back to its own identity text.
    result->copy_properties_from(source);
    return result;
}

void Technology::update(Technology& updated) {
    if (&updated == this) return;
    std::swap(name, updated.name);
    std::swap(version, updated.version);
    exchange_named(layers, updated.layers);

    // Positions that both vectors have exchange contents, and the rest of the longer one moves
    // over. With 3 specifications here and 5 in updated, positions 0 to 2 exchange, 3 and 4 come
    // here, and updated is left with 3.
    const std::size_t common = std::min(extrusion_specs.size(), updated.extrusion_specs.size());
    for (std::size_t i = 0; i < common; ++i) swap_shared_contents(extrusion_specs[i], updated.extrusion_specs[i]);
    // The receiving vector is exactly common long at this point, so appending keeps each
    // specification at its old position. The resize then drops the emptied pointers left behind.
    auto move_tail = [common](auto& from, auto& to) {
        for (std::size_t i = common; i < from.size(); ++i) to.push_back(std::move(from[i]));
        from.resize(common);
    };
    if (extrusion_specs.size() > common) {
        move_tail(extrusion_specs, updated.extrusion_specs);
    } else if (updated.extrusion_specs.size() > common) {
        move_tail(updated.extrusion_specs, extrusion_specs);
    }

    exchange_named(ports, updated.ports);
    connected_layers.swap(updated.connected_layers);
    std::swap(background_medium, updated.background_medium);
    std::swap(parametric_data, updated.parametric_data);
    std::swap(properties, updated.properties);
}

bool Technology::make_connection(const Layer& a, const Layer& b, LayerConnection& connection) {
    if (a == b) return false;
    // Sorting the pair makes (a, b) and (b, a) the same set element. The output is written only on
    // success; for equal layers it keeps its previous value.
    connection = a < b ? LayerConnection{a, b} : LayerConnection{b, a};
    return true;
}

bool Technology::add_connection(const Layer& a, const Layer& b) {
    LayerConnection connection;
    if (!make_connection(a, b, connection)) return false;
    // The set ignores a pair it already holds, yet the result is still true: it says that the
    // layers are connected now, not that an entry was added.
    connected_layers.insert(connection);
    return true;
}

}  // namespace tessel
