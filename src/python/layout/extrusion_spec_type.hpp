// `veltrix.ExtrusionSpec`: the Python face of an extrusion specification.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/extrusion_spec.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using ExtrusionSpecObject = Wrapper<tessel::ExtrusionSpec>;

PyTypeObject* extrusion_spec_type();

// The one live wrapper of a core extrusion specification (new reference), made on first need.
PyObject* get_extrusion_spec_object(const std::shared_ptr<tessel::ExtrusionSpec>& spec);

// The text of a core object (repr or str), checked: the text of a solver medium comes from the
// solver package, whose failure leaves a Python error pending.
PyObject* checked_text(const tessel::BaseType& object, bool repr);

}  // namespace veltrix
