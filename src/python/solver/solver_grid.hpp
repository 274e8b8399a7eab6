// Grid refinement objects of the solver package made from extrusion specifications.
#pragma once

#include <Python.h>

#include <cstdint>

namespace tessel {
class ExtrusionSpec;
}

namespace veltrix {

// The solver's layer refinement of the layer that the specification extrudes (new reference):
// along z between its limits (user units), with a corner finder for metal or dielectric media as
// the specification's medium of the classification (0 optical, 1 electrical) is. Metal layers with
// `min_steps` above 0 are snapped at both bounds with cells of at most 2 × thickness / `min_steps`
// at corners. Null with RuntimeError "Invalid medium type for extrusion specification." when the
// specification has no such medium, or with the solver's error.
PyObject* make_layer_refinement_spec(const tessel::ExtrusionSpec& spec, int64_t min_steps, uint32_t classification);

}  // namespace veltrix
