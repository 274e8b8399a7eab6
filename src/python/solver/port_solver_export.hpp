// The solver objects of a planar port: its mode source, mode monitor, mode solver and impedance
// calculator (the methods of `Port`), and the mode specification they share.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/port.hpp"

namespace veltrix {

// The solver's mode specification of the port, and in `frame` the port's axis-aligned plane (filled
// once the plane is known, also when the specification fails). New reference, or null with the
// Python error.
PyObject* make_port_mode_spec(const std::shared_ptr<tessel::Port>& port, tessel::AxisAlignedProperties& frame,
                              bool group_index, bool use_angle_rotation);

PyObject* port_to_solvane_source(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_to_solvane_monitor(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_to_solvane_mode_solver(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_to_solvane_impedance_calculator(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
