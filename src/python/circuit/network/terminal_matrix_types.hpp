// `veltrix.YMatrix`, `veltrix.ZMatrix` and `veltrix.MNAMatrix`: the Python faces of the terminal
// matrices.
#pragma once

#include <Python.h>

#include <memory>

#include "network/terminal_matrix.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

PyTypeObject* y_matrix_type();
PyTypeObject* z_matrix_type();
PyTypeObject* mna_matrix_type();

// The one live wrapper of a core matrix (new reference), made on first need.
PyObject* get_y_matrix_object(const std::shared_ptr<tessel::YMatrix>& matrix);
PyObject* get_z_matrix_object(const std::shared_ptr<tessel::ZMatrix>& matrix);
PyObject* get_mna_matrix_object(const std::shared_ptr<tessel::MNAMatrix>& matrix);
// The core matrix of an object of that type (or a subtype); empty with no Python error for any
// other object, empty with RuntimeError for an uninitialised one.
std::shared_ptr<tessel::YMatrix> y_matrix_from_object(PyObject* object);
std::shared_ptr<tessel::ZMatrix> z_matrix_from_object(PyObject* object);
std::shared_ptr<tessel::MNAMatrix> mna_matrix_from_object(PyObject* object);

}  // namespace veltrix
