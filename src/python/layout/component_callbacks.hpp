// Calling a user's Python function on core components (pre-export and post-load hooks), the dict
// of loaded components and the shared arguments of layout exports.
#pragma once

#include <Python.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layout/component.hpp"

namespace veltrix {

// Calls `callable` (borrowed; the caller keeps it alive) with the component's Python object.
// True exactly when no Python error is pending afterwards; the call's result is dropped.
bool call_component_callback(PyObject* callable, const std::shared_ptr<tessel::Component>& component);

// The core's pre-export function of a Python callable (borrowed); empty for null or None.
tessel::Component::PreExportFunction pre_export_callback(PyObject* callable);

// A new dict of the Python objects of the components under their names, in map order.
PyObject* component_map_to_dict(const std::map<std::string, std::shared_ptr<tessel::Component>>& components);

// The optional library properties of a layout export: None leaves `out` empty; a `Properties`
// object shares its core map. False with TypeError for anything else.
bool library_properties_argument(PyObject* object, std::shared_ptr<tessel::Properties>& out);

}  // namespace veltrix
