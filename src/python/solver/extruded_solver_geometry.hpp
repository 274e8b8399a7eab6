// Solver geometry of extruded solids: boxes for rectangles, cylinders for full circles and
// ellipses, slab polygons (with clip operations for holes) for everything else, and triangle meshes
// where slabs cannot describe the solid.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>

#include "layout/polygon.hpp"

namespace tessel {
class Extruded;
}

namespace veltrix {

// New reference to the geometry of the solid, or null with the Python error set.
PyObject* extruded_to_solvane(const tessel::Extruded& solid);

// The solver's slab polygon of one ring (grid units) along `axis` between the limits (grid units),
// with the reference plane at the top, `dilation` (grid units) there and the side-wall angle in
// radians. The ring's coordinates are the in-plane coordinates in increasing axis order.
PyObject* make_solvane_slab(const tessel::Ring& ring, int axis, int64_t lower, int64_t upper, double dilation,
                            double sidewall_angle);
// The solver's cylinder along `axis` with its reference plane at the top, radius radii[0] there and
// stretched by radii[1] / radii[0] along the face's second direction (about the origin). User units
// and radians.
PyObject* make_solvane_cylinder(const std::array<double, 3>& center, const std::array<double, 2>& radii, int axis,
                                double length, double sidewall_angle);

}  // namespace veltrix
