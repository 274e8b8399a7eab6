// Instance numbering of a component and its virtual connections between ports of instances.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "core/hash_combine.hpp"
#include "layout/component.hpp"
#include "layout/instance_numbering.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

// "#<index> " for an element of a lattice of more than one element, else nothing.
std::string element_tag(const ReferencePort& end) {
    if (!end.reference || end.reference->repetition.size() <= 1) return {};
    // For element 2 the tag is "#2 "; the trailing space lets the messages put "to '" straight
    // after it, tagged or not.
    std::string tag(1, '#');
    tag += std::to_string(end.repetition_index);
    tag += ' ';
    return tag;
}

// The name of the component an end places; empty for an end without a reference or component.
std::string placed_component_name(const ReferencePort& end) {
    return end.reference ? end.reference->component_name() : std::string();
}

// The modes of the named port of the end's element, planar ports before 3D ones; none when the
// component has neither or the element is past the lattice. Placing a port does not change its
// modes, so the component's own port answers for every element without placing the lattice.
std::optional<uint32_t> port_modes(const ReferencePort& end) {
    // The reference is dereferenced without a check, so call this only after a lookup has given
    // the end an index, as `resolve_end` does; `build_instance_maps` enters no null reference.
    const Reference& reference = *end.reference;
    if (!reference.component) return std::nullopt;
    const bool in_lattice = end.repetition_index < reference.repetition.size();
    const Component& component = *reference.component;
    // A planar entry that holds a null pointer counts as absent, so the search goes on to the 3D
    // ports. A planar port that exists settles the answer: with an element past the lattice the
    // result is none, and a 3D port of the same name is not tried.
    if (const auto port = component.ports.find(end.port_name); port != component.ports.end() && port->second) {
        if (!in_lattice) return std::nullopt;
        return port->second->spec->num_modes;
    }
    const auto port3d = component.ports3d.find(end.port_name);
    if (port3d == component.ports3d.end() || !port3d->second || !in_lattice) return std::nullopt;
    return port3d->second->mode->num_modes();
}

// One end resolved with `index_of` (reference, element) -> instance index.
template <typename IndexOf>
bool resolve_end(const ReferencePort& end, IndexOf index_of, InstancePort& out, bool warn, ErrorHandler& errors) {
    // The instance is looked up before the port, so an unknown reference or element is reported as
    // an invalid reference and the port message is kept for ends whose instance is known.
    const std::optional<uint64_t> instance = index_of(end.reference.get(), end.repetition_index);
    if (!instance) {
        if (warn)
            errors.warning("Virtual connection to reference " + element_tag(end) + "to '" + placed_component_name(end) +
                           "' ignored (invalid reference).");
        return false;
    }
    const std::optional<uint32_t> modes = port_modes(end);
    if (!modes) {
        if (warn)
            errors.warning("Virtual connection to reference " + element_tag(end) + "to '" + placed_component_name(end) +
                           "' at port '" + end.port_name + "' ignored (port not found).");
        return false;
    }
    // `out` is written only here, after both checks; a failed call leaves it as it was.
    out = InstancePort{*instance, end.port_name, *modes};
    return true;
}

// Both ends must resolve and carry the same number of modes. Ends are tried in order and the first
// failure returns, so one connection gives at most one of these warnings. `first` may already be
// filled when the result is false, so read the two outputs only after true.
template <typename IndexOf>
bool resolve_connection(const VirtualConnection& connection, IndexOf index_of, InstancePort& first,
                        InstancePort& second, bool warn, ErrorHandler& errors) {
    if (!resolve_end(connection.end0, index_of, first, warn, errors)) return false;
    if (!resolve_end(connection.end1, index_of, second, warn, errors)) return false;
    if (first.num_modes == second.num_modes) return true;
    if (warn) {
        const ReferencePort& a = connection.end0;
        const ReferencePort& b = connection.end1;
        errors.warning("Virtual connection between reference " + element_tag(a) + "to '" + placed_component_name(a) +
                       "' at port '" + a.port_name + "' and reference " + element_tag(b) + "to '" +
                       placed_component_name(b) + "' at port '" + b.port_name +
                       "' ignored (ports with different numbers of modes).");
    }
    return false;
}

// The returned lookup holds the map by reference, so the map must outlive it. Keys compare by the
// address of the reference: two references with equal content are different keys.
auto map_lookup(const InstanceMap& map) {
    return [&map](const Reference* reference, uint64_t repetition_index) -> std::optional<uint64_t> {
        const auto found = map.find({reference, repetition_index});
        if (found == map.end()) return std::nullopt;
        return found->second;
    };
}

// Gives the same answer form as `map_lookup`, so `resolve_end` works with either source. The
// numbering is held by reference and must outlive the lookup.
auto numbering_lookup(const InstanceNumbering& numbering) {
    return [&numbering](const Reference* reference, uint64_t repetition_index) {
        return numbering.index_of(reference, repetition_index);
    };
}

}  // namespace

// The hash starts from an address, so it can differ between runs and must not be stored or used
// for ordering.
std::size_t InstanceKeyHash::operator()(const std::pair<const Reference*, uint64_t>& key) const noexcept {
    uint64_t seed = std::hash<const Reference*>{}(key.first);
    hash_combine(seed, key.second);
    return std::size_t(seed);
}

// Numbers follow the order of `references`, then the elements within each lattice. With lattices
// of 3 and 2 elements and a null reference between them, the first takes 0 to 2 and the second 3
// and 4; skipped references use up no number.
void Component::build_instance_maps(InstanceMap& map, std::vector<Instance>& list) const {
    map.clear();
    list.clear();
    for (const std::shared_ptr<Reference>& reference : references) {
        if (!reference || !reference->component) continue;
        const uint64_t size = reference->repetition.size();
        for (uint64_t i = 0; i < size; ++i) {
            // A reference listed twice keeps its first numbers in the map, while the list still
            // grows. A 3-element lattice listed twice gives 6 list entries, but its map entries
            // stay at 0 to 2.
            map.try_emplace({reference.get(), i}, uint64_t(list.size()));
            list.emplace_back(reference, i);
        }
    }
}

// Stops at the first lattice that refuses, so later ones are not asked. `build_instance_maps` does
// not ask this itself and makes one list entry per element.
bool Component::instances_expandable(ErrorHandler& errors) const {
    for (const std::shared_ptr<Reference>& reference : references)
        if (reference && reference->component && !reference->repetition.expandable(errors)) return false;
    return true;
}

// Removes every connection with this port at either end, not just the first; the result tells
// whether any was removed.
bool Component::remove_virtual_connection(const ReferencePort& port) {
    return std::erase_if(virtual_connections, [&](const VirtualConnection& connection) {
               return connection.end0 == port || connection.end1 == port;
           }) != 0;
}

bool Component::add_virtual_connection_by_instance(const InstanceEnd& end0, const InstanceEnd& end1,
                                                   ErrorHandler& errors) {
    const InstanceNumbering numbering(*this);
    const std::optional<Instance> first = numbering.instance(end0.first);
    const std::optional<Instance> second = numbering.instance(end1.first);
    if (!first || !second) {
        errors.warning("Virtual connection between instances " + std::to_string(end0.first) + " and " +
                       std::to_string(end1.first) + " is invalid for component with " +
                       std::to_string(numbering.count()) + " valid instances.");
        return false;
    }
    // The connection stores the reference and element rather than the instance number, so it still
    // means the same element after other references are added or removed. Port names and modes are
    // not checked here; `invalid_virtual_connections` lists the connections that do not resolve.
    virtual_connections.push_back(VirtualConnection{ReferencePort{first->first, end0.second, first->second},
                                                    ReferencePort{second->first, end1.second, second->second}});
    return true;
}

bool Component::remove_virtual_connection_by_instance(uint64_t instance, const std::string& port_name) {
    const std::optional<Instance> found = InstanceNumbering(*this).instance(instance);
    // False means either that the number has no instance or, from the call below, that no
    // connection used the port.
    if (!found) return false;
    return remove_virtual_connection(ReferencePort{found->first, port_name, found->second});
}

std::vector<std::pair<InstanceEnd, InstanceEnd>> Component::virtual_connections_by_instance() const {
    const InstanceNumbering numbering(*this);
    std::vector<std::pair<InstanceEnd, InstanceEnd>> result;
    for (const VirtualConnection& connection : virtual_connections) {
        const auto first = numbering.index_of(connection.end0.reference.get(), connection.end0.repetition_index);
        const auto second = numbering.index_of(connection.end1.reference.get(), connection.end1.repetition_index);
        // Connections with an unnumbered end are left out, so positions here need not match
        // `virtual_connections`: if the second of three is dropped, the third comes out at
        // position 1. Port names are passed on unchecked.
        if (first && second)
            result.emplace_back(InstanceEnd{*first, connection.end0.port_name},
                                InstanceEnd{*second, connection.end1.port_name});
    }
    return result;
}

std::vector<VirtualConnection> Component::invalid_virtual_connections() const {
    const InstanceNumbering numbering(*this);
    std::vector<VirtualConnection> result;
    for (const VirtualConnection& connection : virtual_connections) {
        InstancePort first;
        InstancePort second;
        ErrorHandler scratch;
        // With `warn` false the failures stay silent and only the result counts. One numbering
        // serves the whole loop, as nothing here changes the references.
        if (!resolve_connection(connection, numbering_lookup(numbering), first, second, false, scratch))
            result.push_back(connection);
    }
    return result;
}

// Works from the given map alone, so the map must have been built from the current references;
// after a change to them or their lattices, build it again.
bool Component::resolve_virtual_connection(const VirtualConnection& connection, const InstanceMap& map,
                                           InstancePort& first, InstancePort& second, bool warn,
                                           ErrorHandler& errors) {
    return resolve_connection(connection, map_lookup(map), first, second, warn, errors);
}

// Resolves one end by itself, so there is no comparison of mode counts; a caller pairing two ends
// compares `num_modes` itself.
bool resolve_virtual_connection_end(const ReferencePort& end, const InstanceMap& map, InstancePort& out, bool warn,
                                    ErrorHandler& errors) {
    return resolve_end(end, map_lookup(map), out, warn, errors);
}

}  // namespace tessel
