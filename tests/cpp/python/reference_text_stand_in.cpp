// Stands in for the text form of references, which is not built yet: the frame tests link layout
// objects that carry the Reference vtable. Weak: the real definition wins where it is linked.
// Delete this file with it (as tests/cpp/layout/reference_text_stand_in.cpp).
#include <string>

#include "layout/reference.hpp"

namespace tessel {

[[gnu::weak]] std::string Reference::to_string(bool) const { return "<reference text form not built>"; }

}  // namespace tessel
