// `s_matrix(component, frequencies, *variables, ...)`: the S matrix of a component for each sample
// of its random variables.
#pragma once

#include <Python.h>

namespace veltrix {

PyObject* s_matrix_function(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char* const s_matrix_doc;

}  // namespace veltrix
