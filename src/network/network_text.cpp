// Text forms of the frequencies, element maps and named objects of S and terminal matrices.
#include "core/base_type.hpp"
#include "core/text_utils.hpp"
#include "network/network_elements.hpp"

namespace tessel {

// Each function appends its text to the caller's string and keeps what is already there, so one
// larger text can be built by successive calls, with the caller adding whatever goes between them.
void append_number_list(std::string& out, const std::vector<double>& numbers) {
    out += '[';
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ", ";
        out += format_number(numbers[i]);
    }
    out += ']';
}

void append_element_map(std::string& out, const NetworkElements& elements) {
    out += '{';
    bool first = true;
    for (const auto& [key, values] : elements) {
        // The separator goes before every entry but the first, so an empty map gives {} and no
        // comma trails.
        if (!first) out += ", ";
        first = false;
        out += "('";
        out += key.first;
        out += "', '";
        out += key.second;
        out += "'): ";
        append_complex_list(out, values);
    }
    out += '}';
}

void append_named_repr(std::string& out, const std::string& name, const BaseType* object) {
    out += '\'';
    out += name;
    out += "': ";
    // The null test must precede the call: the S and terminal matrix conversions store null for
    // each port or terminal, so a port p1 would read 'p1': None.
    out += object ? object->to_string(true) : std::string("None");
}

}  // namespace tessel
