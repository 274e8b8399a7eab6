// Stands in for the text form of components, which is not built on this branch, so that tests can
// link the Component vtable. Weak: the real definition wins where it is linked. Delete this file
// with it.
#include <string>

#include "layout/component.hpp"

namespace tessel {

[[gnu::weak]] std::string Component::to_string(bool) const { return "<component text form not built>"; }

}  // namespace tessel
