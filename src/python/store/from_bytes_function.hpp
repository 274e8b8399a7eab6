// The module function `_from_bytes`: a Python value rebuilt from the byte form that vxf versions 1
// to 6 gave it.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// _from_bytes(obj): `obj` is a whole legacy stream in a bytes object whose one technology holds the
// value under the key "" of its parametric keyword arguments.
PyObject* from_bytes_function(PyObject* module, PositionalArguments args);

inline constexpr const char* from_bytes_doc = "_from_bytes(obj)\n\nInternal use (deprecated).";

}  // namespace veltrix
