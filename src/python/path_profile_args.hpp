// Width and offset profiles of path sections from their Python specifications.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>

namespace tessel {
class PathInterpolator;
}

namespace veltrix {

// A profile from a Python value, `current` being the path's end value in grid units (used by the
// bare number and the two-item "linear" and "smooth" forms): None or a missing argument gives an
// empty pointer (the section keeps the current value); an Expression of one parameter with at
// least two entries after it, a number, a (value, kind), (start, end, kind) or
// (value_expression, derivative_expression) tuple give a profile. `name` ("width", "offset")
// names the argument in messages. Failure also gives an empty pointer: callers test for a pending
// Python exception, not for emptiness.
std::shared_ptr<tessel::PathInterpolator> parse_interpolator_spec(PyObject* object, int64_t current,
                                                                  const char* name);

}  // namespace veltrix
