// Python forms of a component's virtual connections and declared nets, shared by the component's
// own methods and by its connectivity results.
#pragma once

#include <Python.h>

#include <vector>

#include "layout/component.hpp"

namespace veltrix {

// [((reference, port name, element), (reference, port name, element)), ...]; a missing reference
// shows None. New reference, or null with the Python error.
PyObject* virtual_connections_to_list(const std::vector<tessel::VirtualConnection>& connections);
// One list per net of (reference or None, terminal, element), the terminal being its name, or
// (port name, terminal name) for the terminal of a port.
PyObject* virtual_nets_to_list(const std::vector<std::vector<tessel::VirtualNetMember>>& nets);

}  // namespace veltrix
