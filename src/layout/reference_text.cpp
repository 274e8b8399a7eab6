// Text forms of references and their lattices.
#include <sstream>

#include "core/vector_text.hpp"
#include "layout/reference.hpp"

namespace tessel {

// Writes lattices and references as text in two forms: a constructor-like one when `repr` is set,
// and a short phrase otherwise. A reference embeds its lattice's text in the same form.
std::string Repetition::to_string(bool repr) const {
    std::ostringstream out;
    if (repr)
        out << "Repetition(columns=" << columns << ", rows=" << rows << ", spacing=" << user_units(spacing) << ')';
    else
        out << columns << 'x' << rows << " repetition";
    return std::move(out).str();
}

std::string Reference::to_string(bool repr) const {
    std::ostringstream out;
    if (repr) {
        out << "Reference(component=\"" << component_name() << "\", origin=" << user_units(origin)
            << ", rotation=" << rotation << ", scaling=" << scaling
            << ", x_reflection=" << (x_reflection ? "True" : "False") << ", repetition=" << repetition.to_string(true)
            << ')';
    } else {
        out << "Reference to \"" << component_name() << "\" at " << user_units(origin);
        // A single element adds nothing, while 3 columns by 2 rows append " in a 3x2 repetition".
        if (repetition.size() != 1) out << " in a " << repetition.to_string(false);
    }
    return std::move(out).str();
}

}  // namespace tessel
