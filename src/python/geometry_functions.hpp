// Module functions over polygon sets and the grid: boolean, offset, heal, envelope, snap_to_grid,
// grid_floor, grid_ceil and _triangulate.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "core/polygon.hpp"

namespace veltrix {

// Polygons from a structure or an iterable of structures (references and components join when
// they exist); false with a Python error pending.
bool parse_structure_list(PyObject* object, const char* name, bool required,
                          std::vector<std::shared_ptr<tessel::Polygon>>& out);
// A new list of Python polygons made from polygon values.
PyObject* polygons_to_list(std::vector<tessel::Polygon> polygons);

PyObject* boolean_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* offset_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* heal_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* envelope_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* snap_to_grid_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* grid_floor_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* grid_ceil_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* triangulate_function(PyObject* module, PyObject* args);

}  // namespace veltrix
