// Width and offset profiles of path sections from their Python specifications.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessel {
class Expression;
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

// The core expression of a Python Expression that a path curve or profile evaluates: one parameter
// and at least `least_entries` entries after it (2 for a profile: value and derivative; 4 for a
// parametric section: x, y and their derivatives). Null with TypeError "Expression has %zu
// paramteres, 1 expected." or "Expression has %zu expression, at least %zu are expected." (or
// RuntimeError for an uninitialised object) otherwise. `object` must be an Expression.
std::shared_ptr<tessel::Expression> path_curve_expression(PyObject* object, std::size_t least_entries);

}  // namespace veltrix
