// `veltrix.Properties`: the Python face of a core Properties map.
#pragma once

#include <Python.h>

#include <memory>

#include "core/properties.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using PropertiesObject = Wrapper<tessel::Properties>;

PyTypeObject* properties_type();

// The one live wrapper of a core Properties (new reference), made on first need.
PyObject* get_properties_object(const std::shared_ptr<tessel::Properties>& properties);

// Python value to a key's value list; false with a Python error pending on failure.
bool python_to_property_values(PyObject* value, tessel::PropertyValues& out);
// A key's value list to its Python value: one value alone, otherwise a tuple.
PyObject* property_values_to_python(const tessel::PropertyValues& values);

}  // namespace veltrix
