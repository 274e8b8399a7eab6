// `veltrix.PortSpec`: the Python face of a port specification, the cross-section template of ports.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/port_spec.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using PortSpecObject = Wrapper<tessel::PortSpec>;

PyTypeObject* port_spec_type();

// The one live wrapper of a core port specification (new reference), made on first need.
PyObject* get_port_spec_object(const std::shared_ptr<tessel::PortSpec>& spec);

// The core specification of a PortSpec object, to hold for the length of a call (conversions may
// run Python code that re-runs `__init__` and replaces it). RuntimeError when the object was never
// initialised.
std::shared_ptr<tessel::PortSpec> held_port_spec(PyObject* self);

// The methods beyond construction and attributes (port_spec_methods.cpp).
PyObject* port_spec_symmetric(PyObject* self);
PyObject* port_spec_inverted(PyObject* self);
PyObject* port_spec_profile_matches(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_spec_combined_with(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_spec_path_profile_for(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_spec_path_profiles_list(PyObject* self);
PyObject* port_spec_get_paths(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_spec_is_1d(PyObject* self);
// The solver entries, through a temporary port at the origin facing +x (port_spec_solver.cpp).
PyObject* port_spec_to_solvane(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_spec_to_solvane_impedance_calculator(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
