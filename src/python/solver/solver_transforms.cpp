// Geometry transforms through the solver's own `translated`, `rotated` and `scaled` methods.
#include "python/solver/solver_transforms.hpp"

#include <numbers>

#include "geometry/geometry_utils.hpp"

namespace veltrix {

// Applies a transform by calling the geometry's own method by name, after testing for the
// identity. The identity case returns an extra reference to the same object, so callers release
// the result in the same way in both cases.
PyObject* solvane_translated(PyObject* geometry, double dx, double dy, double dz) {
    if (dx == 0 && dy == 0 && dz == 0) return Py_NewRef(geometry);
    return PyObject_CallMethod(geometry, "translated", "ddd", dx, dy, dz);
}

PyObject* solvane_rotated(PyObject* geometry, int axis, double degrees) {
    if (tessel::differs_by_multiple(degrees, 0.0, 360.0)) return Py_NewRef(geometry);
    // The angle goes first and the axis second; 90 degrees is passed as about 1.5708.
    return PyObject_CallMethod(geometry, "rotated", "di", degrees * std::numbers::pi / 180.0, axis);
}

PyObject* solvane_scaled(PyObject* geometry, double sx, double sy, double sz) {
    if (sx == 1 && sy == 1 && sz == 1) return Py_NewRef(geometry);
    return PyObject_CallMethod(geometry, "scaled", "ddd", sx, sy, sz);
}

}  // namespace veltrix
