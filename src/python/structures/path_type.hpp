// `veltrix.Path`: the Python face of a path made of sections with width and offset profiles.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/path.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using PathObject = Wrapper<tessel::Path>;

PyTypeObject* path_type();

// The one live wrapper of a core path (new reference), made on first need.
PyObject* get_path_object(const std::shared_ptr<tessel::Path>& path);

// The core path of a Python Path, to hold for the length of a call (conversions may run Python
// code that re-runs `__init__` and replaces it). RuntimeError when the object was never
// initialised.
std::shared_ptr<tessel::Path> held_path(PyObject* self);

// A cap extension or join limit: a number sets `value` and leaves `round` alone, the string
// "round" sets `round` and leaves `value` alone. False for anything else, or when a conversion
// failed (its error may be pending; callers replace it with their own message).
bool parse_cap_value(PyObject* object, double& value, bool& round);

}  // namespace veltrix
