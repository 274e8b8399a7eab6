// Construction, identity and emptiness of components.
#include "layout/component.hpp"

#include <utility>
#include <vector>

#include "core/model.hpp"
#include "core/parametric_data.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"

namespace tessel {

Component::Component(std::string component_name, std::shared_ptr<Technology> component_technology)
    : BaseType(StoreType::Component), name(std::move(component_name)), technology(std::move(component_technology)) {}

namespace {

// Moves out the components that only this component's references keep alive, so that they are
// released here rather than from inside this destructor's own member destruction.
void take_sole_subcomponents(Component& component, std::vector<std::shared_ptr<Component>>& pending) {
    // Connections and nets share the references; they go with the component anyway.
    component.virtual_connections.clear();
    component.virtual_nets.clear();
    for (auto& reference : component.references)
        if (reference && reference.use_count() == 1 && reference->component && reference->component.use_count() == 1)
            pending.push_back(std::move(reference->component));
}

}  // namespace

// A hierarchy is released one component at a time, however deep it is.
Component::~Component() {
    std::vector<std::shared_ptr<Component>> pending;
    take_sole_subcomponents(*this, pending);
    while (!pending.empty()) {
        std::shared_ptr<Component> next = std::move(pending.back());
        pending.pop_back();
        take_sole_subcomponents(*next, pending);
    }
}

std::string Component::id() const { return trq_id.empty() ? BaseType::id() : trq_id; }

bool Component::is_empty(bool include_ports) const {
    if (include_ports && (!ports.empty() || !ports3d.empty() || !terminals.empty())) return false;
    for (const auto& [layer, list] : structures)
        if (!list.empty()) return false;
    for (const auto& [layer, list] : labels)
        if (!list.empty()) return false;
    for (const auto& reference : references)
        if (reference && !reference->is_empty()) return false;
    return true;
}

}  // namespace tessel
