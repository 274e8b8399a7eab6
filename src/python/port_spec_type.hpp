// `veltrix.PortSpec`: the Python face of a port specification as technologies hand it out.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/port_spec.hpp"
#include "python/wrapper.hpp"

namespace veltrix {

using PortSpecObject = Wrapper<tessel::PortSpec>;

PyTypeObject* port_spec_type();

// The one live wrapper of a core port specification (new reference), made on first need.
PyObject* get_port_spec_object(const std::shared_ptr<tessel::PortSpec>& spec);

}  // namespace veltrix
