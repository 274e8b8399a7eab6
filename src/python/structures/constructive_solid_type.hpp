// `veltrix.ConstructiveSolid`: the Python face of a boolean combination of two sets of solids.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/constructive_solid.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using ConstructiveSolidObject = Wrapper<tessel::ConstructiveSolid>;

PyTypeObject* constructive_solid_type();

// The one live wrapper of a core constructive solid (new reference), made on first need.
PyObject* get_constructive_solid_object(const std::shared_ptr<tessel::ConstructiveSolid>& solid);

}  // namespace veltrix
