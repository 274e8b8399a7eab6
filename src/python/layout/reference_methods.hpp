// Methods of `veltrix.Reference` that live outside reference_type.cpp; the type's one method table
// lists them.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// reference_contents.cpp
PyObject* reference_get_repetition(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* reference_get_structures(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* reference_get_labels(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* reference_transformed_component(PyObject* self, PyObject* args, PyObject* kwargs);

// reference_updates.cpp: the five update dictionaries; the closure is the field index.
PyObject* reference_get_update_dict(PyObject* self, void* closure);
int reference_set_update_dict(PyObject* self, PyObject* value, void* closure);
PyObject* reference_update(PyObject* self, PyObject* args, PyObject* kwargs);

// py_reference_ports.cpp
PyObject* reference_get_ports(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* reference_get_terminals(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* reference_connect(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* reference_subscript(PyObject* self, PyObject* key);

// py_component_query.cpp
PyObject* reference_query(PyObject* self, PositionalArguments args);

// svg_views.cpp
PyObject* reference_repr_svg(PyObject* self);

}  // namespace veltrix
