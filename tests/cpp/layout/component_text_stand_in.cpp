// Weak stand-ins for the text forms of components and references, so that the tests link while
// those forms are written elsewhere; the real definitions take precedence, and this file goes once
// they are in.
#include <string>

#include "layout/component.hpp"
#include "layout/reference.hpp"

namespace tessel {

[[gnu::weak]] std::string Component::to_string(bool) const { return "Component \"" + name + "\""; }
[[gnu::weak]] std::string Reference::to_string(bool) const { return "Reference to \"" + component_name() + "\""; }

}  // namespace tessel
