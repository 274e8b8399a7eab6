// `veltrix.SMatrix`: the Python face of a scattering matrix.
#pragma once

#include <Python.h>

#include <memory>

#include "network/s_matrix.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using SMatrixObject = Wrapper<tessel::SMatrix>;

PyTypeObject* s_matrix_type();

// The one live wrapper of a core S matrix (new reference), made on first need.
PyObject* get_smatrix_object(const std::shared_ptr<tessel::SMatrix>& matrix);
// The core matrix of an SMatrix object (or of a subtype); empty with no Python error for any other
// object, empty with RuntimeError for an uninitialised one.
std::shared_ptr<tessel::SMatrix> smatrix_from_object(PyObject* object);

}  // namespace veltrix
