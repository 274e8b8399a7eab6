// Module functions over polygon sets and the grid (boolean, offset, heal, envelope, snap_to_grid,
// grid_floor, grid_ceil and _triangulate) and the standard and grating cell generators.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "layout/polygon.hpp"
#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// The outlines of a structure or an iterable of structures (references and components join when
// they exist) as rings appended to `out`, snapped as `Structure::to_polygon` snaps them; false with
// a Python error pending.
bool parse_structure_list(PyObject* object, const char* name, bool required, std::vector<tessel::PolygonRings>& out);
// A new list of Python polygons made from polygon values.
PyObject* polygons_to_list(std::vector<tessel::Polygon> polygons);
// A new list of the Python objects of shared polygons (the live wrappers, not copies), in order.
PyObject* shared_polygons_to_list(const std::vector<std::shared_ptr<tessel::Polygon>>& polygons);

PyObject* boolean_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* offset_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* heal_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* envelope_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* snap_to_grid_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* grid_floor_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* grid_ceil_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* triangulate_function(PyObject* module, PositionalArguments args);
PyObject* text_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* pack_rectangles_function(PyObject* module, PositionalArguments args);

// Standard and grating cells (cell_functions.cpp): lists of new structures, or a Polygon or None
// for cross and linear_taper.
PyObject* cross_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* ruler_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* vernier_scale_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* grating_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* linear_taper_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* mmi_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* apodized_grating_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* focused_grating_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* apodized_focused_grating_function(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
