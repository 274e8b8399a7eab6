// The port classes of the module, for the port predicates that answer False, rather than raise,
// when they are given a port of another class.
#pragma once

#include <Python.h>

namespace veltrix {

// True when the object is an instance of one of the port types (or of a subtype of one).
bool is_port_object(PyObject* object);

}  // namespace veltrix
