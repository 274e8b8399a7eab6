// `veltrix.Circle`: the Python face of circles, ellipses, rings and their sectors.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/circle.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using CircleObject = Wrapper<tessel::Circle>;

PyTypeObject* circle_type();

// The one live wrapper of a core circle (new reference), made on first need.
PyObject* get_circle_object(const std::shared_ptr<tessel::Circle>& circle);

}  // namespace veltrix
