// `veltrix.Reference`: the Python face of a placed, possibly repeated, component.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/reference.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using ReferenceObject = Wrapper<tessel::Reference>;

PyTypeObject* reference_type();

// The one live wrapper of a core reference (new reference), made on first need.
PyObject* get_reference_object(const std::shared_ptr<tessel::Reference>& reference);

}  // namespace veltrix
