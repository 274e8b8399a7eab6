// Plain JSON to Python: the same data as ordinary Python objects, with no wrapper tags interpreted.
#pragma once

#include <Python.h>

#include <nlohmann/json_fwd.hpp>

namespace veltrix {

// A new reference to None, a bool, an int (exact for every signed and unsigned 64-bit integer), a
// float, a str (undecodable bytes become U+FFFD), a list or a dict (keys in the JSON object's
// order; a key that is not valid UTF-8 fails). Null with a Python error: RuntimeError "Unsupported
// JSON value." for binary and discarded values, RuntimeError "JSON value nested too deeply." beyond
// the native nesting bound, otherwise the interpreter's own error. Needs the interpreter lock.
PyObject* json_to_python(const nlohmann::json& value);

}  // namespace veltrix
