// Terminal matrices: construction and copies of the three kinds.
#include "layout/terminal_matrix.hpp"

#include "layout/terminal.hpp"

namespace tessel {

// Copies matrices for three tag types. `copy` relies on the copy constructor, whose explicit
// member list must name any new field or copies will silently lose its value.
template <typename Tag>
TerminalMatrix<Tag>::TerminalMatrix(const TerminalMatrix& other)
    : BaseType(other), elements(other.elements), terminals(other.terminals), frequencies(other.frequencies) {}

template <typename Tag>
TerminalMatrix<Tag>::~TerminalMatrix() = default;

template <typename Tag>
std::shared_ptr<TerminalMatrix<Tag>> TerminalMatrix<Tag>::copy() const {
    return std::make_shared<TerminalMatrix>(*this);
}

// The templates are defined in this source file, so every tag needs its instantiation here to link
// elsewhere.
template class TerminalMatrix<YMatrixTag>;
template class TerminalMatrix<ZMatrixTag>;
template class TerminalMatrix<MNAMatrixTag>;

}  // namespace tessel
