// The solver exports of the 3D ports: extruded structures, mode monitor, mode source and mode
// solver of a fiber port; Gaussian-overlap monitor and Gaussian-beam source of a Gaussian port.
#pragma once

#include <Python.h>

namespace veltrix {

// FiberPort methods.
PyObject* fiber_port_to_solvane_structures(PyObject* self);
PyObject* fiber_port_to_solvane_monitor(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* fiber_port_to_solvane_source(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* fiber_port_to_solvane_mode_solver(PyObject* self, PyObject* args, PyObject* kwargs);

// GaussianPort methods.
PyObject* gaussian_port_to_solvane_monitor(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* gaussian_port_to_solvane_source(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
