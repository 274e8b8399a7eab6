// `veltrix.Rectangle`: the Python face of the rotated rectangle.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/rectangle.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using RectangleObject = Wrapper<tessel::Rectangle>;

PyTypeObject* rectangle_type();

// The one live wrapper of a core rectangle (new reference), made on first need.
PyObject* get_rectangle_object(const std::shared_ptr<tessel::Rectangle>& rectangle);

}  // namespace veltrix
