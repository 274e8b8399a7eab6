// Stands in for the text form of references, which is not built yet, so that tests can link the
// Reference vtable. Weak: the real definition wins where it is linked. Delete this file with it.
#include <string>

#include "layout/reference.hpp"

namespace tessel {

[[gnu::weak]] std::string Reference::to_string(bool) const { return "<reference text form not built>"; }

}  // namespace tessel
