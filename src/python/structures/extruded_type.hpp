// `veltrix.Extruded`: the Python face of a planar structure extruded along an axis.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/extruded.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using ExtrudedObject = Wrapper<tessel::Extruded>;

PyTypeObject* extruded_type();

// The one live wrapper of a core extruded solid (new reference), made on first need.
PyObject* get_extruded_object(const std::shared_ptr<tessel::Extruded>& extruded);

}  // namespace veltrix
