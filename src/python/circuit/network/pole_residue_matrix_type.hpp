// `veltrix.PoleResidueMatrix`: the Python face of a pole-residue model of an S matrix.
#pragma once

#include <Python.h>

#include <memory>

#include "network/pole_residue_matrix.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using PoleResidueMatrixObject = Wrapper<tessel::PoleResidueMatrix>;

PyTypeObject* pole_residue_matrix_type();

// The one live wrapper of a core model (new reference), made on first need without running the
// type's constructor. Null with a Python error when allocation fails.
PyObject* get_pole_residue_matrix_object(const std::shared_ptr<tessel::PoleResidueMatrix>& matrix);

// The entries of a dict of delays in seconds keyed by (input, output), the first entry of a key
// kept: RuntimeError "Error parsing item 'delays['a', 'b']'." for a value that is no number and
// ValueError for a negative or non-finite one. Shared by the constructor and pole_residue_fit.
bool parse_delay_entries(PyObject* delays, tessel::DelayMap& out);
// One delay for every element: false with ValueError "Delays cannot be negative." or "Argument
// 'delays' must be finite.". Shared by the constructor and pole_residue_fit.
bool check_single_delay(double value);

}  // namespace veltrix
