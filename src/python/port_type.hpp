// `veltrix.Port`: the Python face of a planar port, a point where power enters a component with the
// direction it enters in and a shared port specification.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/port.hpp"
#include "python/wrapper.hpp"

namespace veltrix {

using PortObject = Wrapper<tessel::Port>;

PyTypeObject* port_type();

// The one live wrapper of a core port (new reference), made on first need.
PyObject* get_port_object(const std::shared_ptr<tessel::Port>& port);

// Whether the object is a port of any class (an instance of Port or of a subtype). The 3D port types
// join this test when their bindings land.
bool is_port_object(PyObject* object);

// The port predicates `matches`, `is_connected_to` and `can_connect_to` (port_predicates.cpp).
PyObject* port_matches(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_is_connected_to(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_can_connect_to(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
