// `veltrix.Label`: the Python face of a text label.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/label.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using LabelObject = Wrapper<tessel::Label>;

PyTypeObject* label_type();

// The one live wrapper of a core label (new reference), made on first need.
PyObject* get_label_object(const std::shared_ptr<tessel::Label>& label);

}  // namespace veltrix
