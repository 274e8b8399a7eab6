// S matrices: construction, copies and symmetrisation.
#include "network/s_matrix.hpp"

#include "network/network_elements.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"

namespace tessel {

// A member added to the class must be listed here too, or copies leave it default-initialised.
SMatrix::SMatrix(const SMatrix& other)
    : BaseType(other),
      elements(other.elements),
      ports(other.ports),
      ports_3d(other.ports_3d),
      frequencies(other.frequencies) {}

SMatrix::~SMatrix() = default;

std::shared_ptr<SMatrix> SMatrix::copy(const SMatrix& source) { return std::make_shared<SMatrix>(source); }

// The qualified name reaches the free function; unqualified, it would find this member, which
// takes no arguments.
void SMatrix::force_symmetric() { tessel::force_symmetric(elements, frequencies.size()); }

}  // namespace tessel
