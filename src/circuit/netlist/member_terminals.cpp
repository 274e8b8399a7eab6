// The placed terminal of a net member of a reference: a terminal of the referenced component or of
// one of its ports, as one lattice element places it.
#include "circuit/netlist/connection_overlay.hpp"

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "layout/terminal.hpp"

namespace tessel {

std::optional<Terminal> virtual_net_member_terminal(const Reference& reference, const std::string& port_name,
                                                    const std::string& terminal_name, uint64_t repetition,
                                                    ErrorHandler& errors) {
    if (port_name.empty()) return reference.instance_terminal(terminal_name, repetition, errors);
    if (!reference.component || repetition >= reference.repetition.size()) return std::nullopt;
    const auto found = reference.component->ports.find(port_name);
    if (found == reference.component->ports.end() || !found->second) return std::nullopt;
    const Vector2i offset = reference.repetition.offset(repetition, errors);
    if (errors.has_error()) return std::nullopt;
    const std::shared_ptr<Port> placed = found->second->transformed(
        reference.placed_origin(offset), reference.x_reflection, reference.rotation, reference.scaling);
    if (!placed) return std::nullopt;
    const std::shared_ptr<Terminal> terminal = placed->terminal(terminal_name, errors);
    if (!terminal) return std::nullopt;
    return *terminal;
}

}  // namespace tessel
