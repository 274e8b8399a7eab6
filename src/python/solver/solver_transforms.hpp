// Translated, rotated and scaled copies of solver geometries, skipping identity transforms.
#pragma once

#include <Python.h>

namespace veltrix {

// Each takes a borrowed geometry and returns a new reference: the geometry itself for an identity
// transform, else the result of its own method; null with the Python error on failure.
// Offsets in user units.
PyObject* solvane_translated(PyObject* geometry, double dx, double dy, double dz);
// Rotation about the coordinate axis with index `axis` by an angle in degrees (handed to the
// solver in radians); a multiple of 360 degrees is the identity.
PyObject* solvane_rotated(PyObject* geometry, int axis, double degrees);
PyObject* solvane_scaled(PyObject* geometry, double sx, double sy, double sz);

}  // namespace veltrix
