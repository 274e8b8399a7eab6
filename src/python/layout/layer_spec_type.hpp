// `veltrix.LayerSpec`: the Python face of one layer of a technology.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/layer_spec.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using LayerSpecObject = Wrapper<tessel::LayerSpec>;

PyTypeObject* layer_spec_type();

// The one live wrapper of a core layer specification (new reference), made on first need.
PyObject* get_layer_spec_object(const std::shared_ptr<tessel::LayerSpec>& spec);

}  // namespace veltrix
