// `veltrix.Port`: the Python face of a planar port, a point where power enters a component with the
// direction it enters in and a shared port specification.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/port.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using PortObject = Wrapper<tessel::Port>;

PyTypeObject* port_type();

// The one live wrapper of a core port (new reference), made on first need.
PyObject* get_port_object(const std::shared_ptr<tessel::Port>& port);

// The port predicates `matches`, `is_connected_to` and `can_connect_to` (port_predicates.cpp).
PyObject* port_matches(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_is_connected_to(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port_can_connect_to(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
