// `veltrix.Polygon`: the Python face of a polygon with holes.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/polygon.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using PolygonObject = Wrapper<tessel::Polygon>;

PyTypeObject* polygon_type();

// The one live wrapper of a core polygon (new reference), made on first need.
PyObject* get_polygon_object(const std::shared_ptr<tessel::Polygon>& polygon);

// Points in user units as a new (n, 2) float64 array of user units.
PyObject* make_points_array(const tessel::Ring& ring);

}  // namespace veltrix
