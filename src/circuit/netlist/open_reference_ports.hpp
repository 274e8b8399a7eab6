// The open ports of a component's references, listed or added to the component as its own.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessel {

class Component;
class Model;
class Port;
class Port3D;
struct ErrorHandler;

// Appends copies of the placed ports of the references that no connection, butt coupling or
// virtual connection of the netlist joins and that stand for none of the component's ports.
void disconnected_reference_ports(const Component& component, std::vector<std::shared_ptr<Port>>& ports,
                                  std::vector<std::shared_ptr<Port3D>>& ports3d, ErrorHandler& errors);

// Adds the disconnected reference ports to the component under default names, in order of
// position, appending the names; with `include_dependencies` every dependency first (once each,
// through `visited`). A component without an active model gets a deep copy of `model` when given.
void add_reference_ports(Component& component, std::vector<std::string>& names, bool include_dependencies,
                         const std::shared_ptr<Model>& model, std::set<const Component*>& visited,
                         ErrorHandler& errors);

}  // namespace tessel
