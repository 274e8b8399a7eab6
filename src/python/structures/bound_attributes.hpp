// The bounding-box attributes `x_min`, `y_min`, `x_max`, `y_max`, `x_mid` and `y_mid` that planar
// structures and references share: reading one from a box, and the move that sets it; and the
// centre and size arrays of a box.
#pragma once

#include <Python.h>

#include <cstdint>

#include "core/vector.hpp"

namespace veltrix {

// The attribute named `name` of the box, in user units (a new Python float). The middle is the
// exact half of the sum of the two bounds.
PyObject* bound_attribute_value(const tessel::Box2i& box, const char* name);
// The value assigned to the attribute, in integer units: TypeError "'<name>' must be a number."
// for a value that is no number (or a deletion), the length converter's errors otherwise.
bool parse_bound_target(PyObject* value, const char* name, int64_t& target);
// The translation that brings the attribute of the box to `target`; the middle is taken as the
// half of the sum truncated toward zero. False with OverflowError when the move does not fit.
bool bound_attribute_offset(const tessel::Box2i& box, const char* name, int64_t target, tessel::Vector2i& offset);

// The middle of the box (each sum halved toward zero in grid units) and its size, as new 1-D
// float64 arrays in user units; MemoryError "Unable to create return array." when they cannot be
// made, OverflowError when a size does not fit a length.
PyObject* box_center_array(const tessel::Box2i& box);
PyObject* box_size_array(const tessel::Box2i& box);

}  // namespace veltrix
