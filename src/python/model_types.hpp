// `veltrix.Model` and `veltrix.LumpedModel`: Python-defined circuit models and the core models
// that forward to them (`PyModel`, `PyLumpedModel`).
#pragma once

#include <Python.h>

#include <memory>

#include "core/model.hpp"
#include "layout/lumped_model.hpp"

namespace veltrix {

PyTypeObject* model_type();
PyTypeObject* lumped_model_type();

// The Python object of a core model (new reference): RuntimeError "Invalid model." for null,
// "Unknown model type." for a model that was not made from Python.
PyObject* get_model_object(const std::shared_ptr<tessel::Model>& model);
// The core model of a Python Model object (LumpedModel included); null, with no Python error, for
// any other object.
std::shared_ptr<tessel::Model> model_from_object(PyObject* object);

// The binding's keyword dictionary as the core passes it through, and back (borrowed).
inline tessel::ModelArguments* model_arguments(PyObject* kwargs) {
    return reinterpret_cast<tessel::ModelArguments*>(kwargs);
}
inline PyObject* model_arguments_object(tessel::ModelArguments* kwargs) { return reinterpret_cast<PyObject*>(kwargs); }

}  // namespace veltrix
