// Text forms of components.
#include "layout/component.hpp"

#include "layout/technology.hpp"

namespace tessel {

std::string Component::to_string(bool repr) const {
    // The name goes in as stored, without escaping.
    if (repr)
        return "Component(name=\"" + name + "\", technology=" +
               (technology ? technology->to_string(true) : std::string("None")) + ")";
    if (name.empty()) return "Unnamed Component";
    return "Component \"" + name + "\"";
}

}  // namespace tessel
