// Ports and terminals of a component as a reference places them, and connecting a reference to a
// port.
#include <utility>

#include "core/error_handler.hpp"
#include "core/saturating.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

// One copy of `source` per lattice element, in element order, made by `place(source, translation)`
// with the element's translation.
template <typename T, typename Source, typename Place>
std::vector<T> placed_copies(const Reference& reference, const Source& source, Place place) {
    std::vector<T> result;
    const std::vector<Vector2i> offsets = reference.repetition.offsets();
    result.reserve(offsets.size());
    for (const Vector2i& offset : offsets) result.push_back(place(source, reference.placed_origin(offset)));
    return result;
}

// The placed copies of the entry `name` of one of the component's maps; empty when it has none.
template <typename T, typename Map, typename Place>
std::vector<T> placed_by_name(const Reference& reference, const Map& map, const std::string& name, Place place) {
    const auto found = map.find(name);
    if (found == map.end() || !found->second) return {};
    return placed_copies<T>(reference, *found->second, place);
}

// The placed copies of every entry of one of the component's maps, by name.
template <typename T, typename Map, typename Place>
std::map<std::string, std::vector<T>> placed_all(const Reference& reference, const Map& map, Place place) {
    std::map<std::string, std::vector<T>> result;
    if (reference.repetition.size() == 0) return result;
    for (const auto& [name, item] : map)
        if (item) result.emplace(name, placed_copies<T>(reference, *item, place));
    return result;
}

// Placers that apply the reference's rotation, scaling and reflection with a given translation.
auto port_placer(const Reference& r) {
    return [&r](const Port& port, const Vector2i& translation) {
        return Port(*port.transformed(translation, r.x_reflection, r.rotation, r.scaling));
    };
}

auto port3d_placer(const Reference& r) {
    return [&r](const Port3D& port, const Vector2i& translation) {
        return port.transformed(translation, r.x_reflection, r.rotation, r.scaling);
    };
}

auto terminal_placer(const Reference& r, ErrorHandler& errors) {
    return [&r, &errors](const Terminal& terminal, const Vector2i& translation) {
        return terminal.transformed(translation, r.rotation, r.scaling, r.x_reflection, errors);
    };
}

Vector2i saturating_difference(const Vector2i& a, const Vector2i& b) {
    return Vector2i{{saturating_subtract(a[0], b[0]), saturating_subtract(a[1], b[1])}};
}

// Whether connecting a port of specification `own` (inverted or not) to `target` needs the
// reference mirrored; warns when the profiles cannot meet either way.
bool needs_mirror(const PortSpec& own, bool own_inverted, const Port& target, ErrorHandler& errors) {
    static constexpr const char* incompatible = "Connecting ports with incompatible specifications.";
    const PortSpec& other = *target.spec;
    if (other.symmetric()) {
        if (!own.profile_matches(other)) errors.warning(incompatible);
        return false;
    }
    if (own.profile_matches(other)) return own_inverted == target.inverted;
    if (own.profile_matches(other.inverted())) return own_inverted != target.inverted;
    errors.warning(incompatible);
    return false;
}

}  // namespace

std::vector<Port> Reference::get_port(const std::string& name) const {
    if (!component) return {};
    return placed_by_name<Port>(*this, component->ports, name, port_placer(*this));
}

std::vector<Port3D> Reference::get_port3d(const std::string& name) const {
    if (!component) return {};
    return placed_by_name<Port3D>(*this, component->ports3d, name, port3d_placer(*this));
}

std::vector<Terminal> Reference::get_terminal(const std::string& name, ErrorHandler& errors) const {
    if (!component) return {};
    return placed_by_name<Terminal>(*this, component->terminals, name, terminal_placer(*this, errors));
}

std::map<std::string, std::vector<Port>> Reference::get_ports() const {
    if (!component) return {};
    return placed_all<Port>(*this, component->ports, port_placer(*this));
}

std::map<std::string, std::vector<Port3D>> Reference::get_ports3d() const {
    if (!component) return {};
    return placed_all<Port3D>(*this, component->ports3d, port3d_placer(*this));
}

std::map<std::string, std::vector<Terminal>> Reference::get_terminals(ErrorHandler& errors) const {
    if (!component) return {};
    return placed_all<Terminal>(*this, component->terminals, terminal_placer(*this, errors));
}

std::optional<Terminal> Reference::instance_terminal(const std::string& name, uint64_t index,
                                                     ErrorHandler& errors) const {
    if (!component || index >= repetition.size()) return std::nullopt;
    const auto found = component->terminals.find(name);
    if (found == component->terminals.end() || !found->second) return std::nullopt;
    const Vector2i offset = repetition.offset(index, errors);
    if (errors.has_error()) return std::nullopt;
    return found->second->transformed(placed_origin(offset), rotation, scaling, x_reflection, errors);
}

namespace {

// The entry `name` of one of the component's maps as element `index` places it.
template <typename T, typename Map, typename Place>
std::optional<T> placed_element(const Reference& reference, const Map& map, const std::string& name, uint64_t index,
                                Place place) {
    if (index >= reference.repetition.size()) return std::nullopt;
    const auto found = map.find(name);
    if (found == map.end() || !found->second) return std::nullopt;
    ErrorHandler unused;  // the index names an element
    return place(*found->second, reference.placed_origin(reference.repetition.offset(index, unused)));
}

}  // namespace

std::optional<Port> Reference::element_port(const std::string& name, uint64_t index) const {
    if (!component) return std::nullopt;
    return placed_element<Port>(*this, component->ports, name, index, port_placer(*this));
}

std::optional<Port3D> Reference::element_port3d(const std::string& name, uint64_t index) const {
    if (!component) return std::nullopt;
    return placed_element<Port3D>(*this, component->ports3d, name, index, port3d_placer(*this));
}

bool Reference::connect(const std::string& port_name, const Port& to_port, uint64_t repetition_index,
                        ErrorHandler& errors) {
    if (repetition_index >= repetition.size()) {
        errors.error("Index larger than the number of repetitions in this reference.");
        return false;
    }
    // Only the element connected is placed: a lattice may be far too large to place whole.
    std::optional<Port> element = element_port(port_name, repetition_index);
    if (!element) {
        errors.error("Port not found in this reference's component (3D ports not included).");
        return false;
    }
    if (element->spec->electrical() != to_port.spec->electrical())
        errors.warning("Incompatible connection between an electrical with an optical port.");
    if (needs_mirror(*element->spec, element->inverted, to_port, errors)) {
        transform(Vector2i{{0, 0}}, 0.0, 1.0, true);
        element = element_port(port_name, repetition_index);
    }
    const Port placed = *element;
    const double difference = to_port.input_direction - placed.input_direction;
    const double turn = difference + 180.0 >= 360.0 ? difference - 180.0 : difference + 180.0;
    // Turn about the port's centre, then move that centre onto the target's.
    origin = saturating_difference(origin, placed.center);
    transform(placed.center, turn, 1.0, false);
    const Vector2i shift = saturating_difference(to_port.center, placed.center);
    origin = placed_origin(shift);
    return true;
}

}  // namespace tessel
