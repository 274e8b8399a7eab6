// Text forms of S matrices: the constructor-like repr and the short port count.
#include "network/network_elements.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "network/s_matrix.hpp"

namespace tessel {

// Builds either a short count over both port maps or a constructor-like text with frequencies,
// elements and all ports, where an entry without a port object passes a null pointer on to
// append_named_repr.
std::string SMatrix::to_string(bool repr) const {
    if (!repr) return "S matrix with " + std::to_string(ports.size() + ports_3d.size()) + " ports";
    std::string out = "SMatrix(frequencies=";
    append_number_list(out, frequencies);
    out += ", elements=";
    append_element_map(out, elements);
    out += ", ports={";
    bool first = true;
    for (const auto& [name, port] : ports) {
        if (!first) out += ", ";
        first = false;
        append_named_repr(out, name, port.get());
    }
    // The flag carries on from the loop above, so both maps share one brace list with commas in
    // between.
    for (const auto& [name, port] : ports_3d) {
        if (!first) out += ", ";
        first = false;
        append_named_repr(out, name, port.get());
    }
    out += "})";
    return out;
}

}  // namespace tessel
