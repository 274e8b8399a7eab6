// The converter of a straight-index argument of the matching functions.
#pragma once

#include <Python.h>

#include "routing/straight_index.hpp"

namespace veltrix {

// A number gives x = y = its float value; a tuple of exactly two numbers gives x and y. Anything
// else (a list of two numbers too) raises TypeError "A straight index must be a number or a pair of
// numbers (x, y).". False with the Python error pending; `out` is then unchanged.
bool parse_straight_index(PyObject* object, tessel::StraightIndex& out);

}  // namespace veltrix
