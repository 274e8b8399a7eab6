// The open ports of a component's references: listed from the component's netlist, or added to it
// as its own ports in order of position, dependencies first.
#include "circuit/netlist/open_reference_ports.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "circuit/netlist/netlist.hpp"
#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

// The instance ports that take part in a link of the netlist or stand for a component port.
std::set<InstancePort> connected_instance_ports(const Netlist& netlist) {
    std::set<InstancePort> connected;
    for (const auto* links : {&netlist.connections, &netlist.butt_couplings, &netlist.virtual_connections})
        for (const InstancePortPair& link : *links) {
            connected.insert(link.first);
            connected.insert(link.second);
        }
    for (const auto& entry : netlist.ports) connected.insert(entry.first);
    return connected;
}

// The model copy and the ports of one component; its dependencies are done by the caller.
void add_own_reference_ports(Component& component, std::vector<std::string>& names,
                             const std::shared_ptr<Model>& model, ErrorHandler& errors) {
    if (model && !component.active_model(true) && !component.active_model(false)) {
        CopyMemo memo;
        std::shared_ptr<Model> copy = model->copy(true, memo);
        if (!copy) {
            errors.error("Error copying model.");
            names.clear();
            return;
        }
        component.add_model(std::move(copy), true, true);
    }

    std::vector<std::shared_ptr<Port>> ports;
    std::vector<std::shared_ptr<Port3D>> ports3d;
    disconnected_reference_ports(component, ports, ports3d, errors);
    std::sort(ports.begin(), ports.end(), port_center_less);
    std::sort(ports3d.begin(), ports3d.end(), port3d_center_less);

    // A 3D port goes before a planar one when its (x, y, z) precedes the planar (x, y, 0).
    auto planar = ports.begin();
    auto solid = ports3d.begin();
    while (planar != ports.end() || solid != ports3d.end()) {
        const bool take_solid =
            planar == ports.end() ||
            (solid != ports3d.end() && std::tie((*solid)->center[0], (*solid)->center[1], (*solid)->center[2]) <
                                           std::make_tuple((*planar)->center[0], (*planar)->center[1], int64_t(0)));
        if (take_solid)
            names.push_back(component.add_port3d(*solid++));
        else
            names.push_back(component.add_port(*planar++));
    }
}

}  // namespace

void disconnected_reference_ports(const Component& component, std::vector<std::shared_ptr<Port>>& ports,
                                  std::vector<std::shared_ptr<Port3D>>& ports3d, ErrorHandler& errors) {
    if (component.references.empty()) return;
    Netlist netlist;
    get_netlist(netlist, component, errors, false, true, ConnectivityOptions{}, nullptr);
    const std::set<InstancePort> connected = connected_instance_ports(netlist);
    for (uint64_t i = 0; i < netlist.instances.size(); ++i) {
        const Reference& instance = netlist.instances[i];
        for (const auto& [name, placed] : instance.get_ports())
            for (const Port& port : placed)
                if (!connected.contains(InstancePort{i, name, port.spec->num_modes}))
                    ports.push_back(std::make_shared<Port>(port));
        for (const auto& [name, placed] : instance.get_ports3d())
            for (const Port3D& port : placed)
                if (!connected.contains(InstancePort{i, name, port.mode->num_modes()}))
                    ports3d.push_back(std::make_shared<Port3D>(port));
    }
}

void add_reference_ports(Component& component, std::vector<std::string>& names, bool include_dependencies,
                         const std::shared_ptr<Model>& model, std::set<const Component*>& visited,
                         ErrorHandler& errors) {
    // Depth-first with an explicit stack, so that a deep hierarchy cannot exhaust the call stack:
    // each component is finished after the references it reaches first, the given one last. A
    // component is entered once per top-level call through `visited`; the given one is not marked,
    // as a reference cycle back to it enters it again.
    struct Frame {
        Component* component;
        std::size_t next_reference;
    };
    std::vector<Frame> stack{{&component, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (include_dependencies && top.next_reference < top.component->references.size()) {
            const std::shared_ptr<Reference>& reference = top.component->references[top.next_reference++];
            Component* dependency = reference ? reference->component.get() : nullptr;
            if (dependency && visited.insert(dependency).second) stack.push_back({dependency, 0});
            continue;
        }
        Component* finished = top.component;
        stack.pop_back();
        if (stack.empty()) {
            add_own_reference_ports(*finished, names, model, errors);
        } else {
            std::vector<std::string> scratch;
            add_own_reference_ports(*finished, scratch, model, errors);
        }
    }
}

}  // namespace tessel
