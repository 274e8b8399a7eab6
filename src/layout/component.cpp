// Construction, identity and emptiness of components.
#include "layout/component.hpp"

#include <utility>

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

Component::~Component() = default;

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
