// `veltrix.Config` and the lookups of the global configuration used by other bindings.
#pragma once

#include <Python.h>

namespace veltrix {

PyTypeObject* config_type();

// The default technology as a Python object (new reference), falling back to the basic one.
PyObject* default_technology_object();
// A default keyword argument, first under the component name when given, then at the top level.
// Null without an exception when absent and not required.
PyObject* default_kwarg(const char* key, const char* component_name, bool required);
// `get_setting(name)` of the package's settings module (new reference).
PyObject* get_setting(const char* name);

}  // namespace veltrix
