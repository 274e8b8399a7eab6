// The module function `basic_technology`: the built-in example technology made from process
// parameters, with default media from the solver package.
#pragma once

#include <Python.h>

namespace veltrix {

PyObject* basic_technology_function(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char* const basic_technology_doc;

}  // namespace veltrix
