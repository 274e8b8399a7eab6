// Counts of a component's own structures, labels and ports.
#include "layout/component.hpp"

#include "layout/port.hpp"
#include "layout/port_spec.hpp"

namespace tessel {

namespace {

template <typename List>
uint64_t entries_of_all_layers(const std::map<Layer, List>& lists) {
    uint64_t count = 0;
    for (const auto& [layer, list] : lists) count += list.size();
    return count;
}

}  // namespace

uint64_t Component::structure_count() const { return entries_of_all_layers(structures); }

uint64_t Component::label_count() const { return entries_of_all_layers(labels); }

uint64_t Component::count_ports(bool electrical) const {
    // 3D ports carry optical modes only.
    uint64_t count = electrical ? 0 : ports3d.size();
    for (const auto& [port_name, port] : ports) {
        const bool port_electrical = port && port->spec && port->spec->electrical();
        if (port_electrical == electrical) ++count;
    }
    return count;
}

}  // namespace tessel
