// Terminal matrices of the three kinds: construction, copies, text forms, terminal order and
// symmetrisation.
#include "network/terminal_matrix.hpp"

#include "network/network_elements.hpp"
#include "layout/terminal.hpp"

namespace tessel {

// Gives the three matrix kinds one shared body, in which the tag supplies only the names. A copy
// duplicates elements and frequencies but shares the terminal objects, so a change to a terminal
// shows in both matrices. Texts and name lists follow the sorted order of the terminal map.
template <typename Tag>
TerminalMatrix<Tag>::TerminalMatrix(const TerminalMatrix& other)
    : BaseType(other), elements(other.elements), terminals(other.terminals), frequencies(other.frequencies) {}

template <typename Tag>
TerminalMatrix<Tag>::~TerminalMatrix() = default;

template <typename Tag>
std::shared_ptr<TerminalMatrix<Tag>> TerminalMatrix<Tag>::copy() const {
    return std::make_shared<TerminalMatrix>(*this);
}

template <typename Tag>
std::string TerminalMatrix<Tag>::to_string(bool repr) const {
    if (!repr) return std::string(Tag::short_name) + " with " + std::to_string(terminals.size()) + " terminals";
    std::string out = Tag::type_name;
    out += "(frequencies=";
    append_number_list(out, frequencies);
    out += ", elements=";
    append_element_map(out, elements);
    out += ", terminals={";
    bool first = true;
    for (const auto& [name, terminal] : terminals) {
        if (!first) out += ", ";
        first = false;
        append_named_repr(out, name, terminal.get());
    }
    out += "})";
    return out;
}

template <typename Tag>
std::vector<std::string> TerminalMatrix<Tag>::terminal_names() const {
    std::vector<std::string> names;
    names.reserve(terminals.size());
    for (const auto& entry : terminals) names.push_back(entry.first);
    return names;
}

template <typename Tag>
void TerminalMatrix<Tag>::force_symmetric() {
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // arguments.
    tessel::force_symmetric(elements, frequencies.size());
}

// The member bodies are visible only here, so a further tag needs its own line here to link.
template class TerminalMatrix<YMatrixTag>;
template class TerminalMatrix<ZMatrixTag>;
template class TerminalMatrix<MNAMatrixTag>;

}  // namespace tessel
