// `GaussianPort.fields`: the beam of a Gaussian port evaluated at points and frequencies.
#pragma once

#include <Python.h>

namespace veltrix {

// fields(x, y, z, frequency, medium=1.0) -> (amplitude (N, F), electric and magnetic normalization
// (F,), electric and magnetic polarization vectors (3,)).
PyObject* gaussian_port_fields(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
