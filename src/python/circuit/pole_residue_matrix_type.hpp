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

}  // namespace veltrix
