// `veltrix.Config` and the lookups of the global configuration used by other bindings.
#pragma once

#include <Python.h>

#include <cstdint>

namespace veltrix {

PyTypeObject* config_type();

// True when the `grid` and `tolerance` setters can hold `units`: assigning the value the getter
// gives for it converts without overflow. Readers of stored configurations refuse other values,
// with the setters' text for them.
bool length_setting_in_range(int64_t units);
inline constexpr const char* setting_out_of_range = "Value out of range.";

// The default technology as a Python object (new reference), falling back to the basic one.
PyObject* default_technology_object();
// A default keyword argument, first under the component name when given, then at the top level.
// Null without an exception when absent and not required.
PyObject* default_kwarg(const char* key, const char* component_name, bool required);
// `get_setting(name)` of the package's settings module (new reference).
PyObject* get_setting(const char* name);

}  // namespace veltrix
