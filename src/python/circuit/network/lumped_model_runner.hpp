// The computing side of `LumpedModel`: `start_mna`, `start` and its `LumpedModelRunner`, and the
// MNA matrix of a lumped model's result.
#pragma once

#include <Python.h>

namespace veltrix {

// Readies the runner type (not added to the module); false with the Python error.
bool ready_lumped_model_runner_type();

// The methods of `LumpedModel` specified with the runner.
PyObject* lumped_model_start_mna(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* lumped_model_start(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
