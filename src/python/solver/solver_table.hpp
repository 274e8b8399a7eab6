// The solver package's classes and functions that the bindings call, loaded once at start-up.
#pragma once

#include <Python.h>

namespace veltrix {

// New references, filled in this order and kept for the life of the process.
struct SolvaneModuleTable {
    PyObject* empty_tuple = nullptr;  // positional arguments of every keyword-only call
    PyObject* solvane = nullptr;
    PyObject* trimesh = nullptr;
    PyObject* deepcopy = nullptr;  // copy.deepcopy
    PyObject* mode_solver = nullptr;
    PyObject* logging = nullptr;  // the package's logging settings (attribute "level")
    PyObject* base_model = nullptr;  // base class of every data object of the package
    PyObject* complex_slab_base = nullptr;
    PyObject* box = nullptr;
    PyObject* cylinder = nullptr;
    PyObject* slab_polygon = nullptr;
    PyObject* triangle_mesh = nullptr;
    PyObject* geometry_group = nullptr;
    PyObject* clip_operation = nullptr;
    PyObject* transformed_geometry = nullptr;
    PyObject* mesh_override_structure = nullptr;
    PyObject* auto_grid_spec = nullptr;
    PyObject* layer_refinement_from_bounds = nullptr;
    PyObject* corner_finder = nullptr;
    PyObject* grid_refinement = nullptr;
    PyObject* mode_spec = nullptr;
    PyObject* mode_sort_spec = nullptr;
    PyObject* structure = nullptr;
    PyObject* simulation = nullptr;
    PyObject* mode_monitor = nullptr;
    PyObject* gaussian_overlap_monitor = nullptr;
    PyObject* mode_source = nullptr;
    PyObject* gaussian_beam = nullptr;
    PyObject* gaussian_pulse_from_range = nullptr;
    PyObject* constant_medium = nullptr;
    PyObject* default_medium = nullptr;  // a constant medium made with no arguments
    PyObject* lossy_metal_medium = nullptr;
    PyObject* material_library = nullptr;
    PyObject* pec = nullptr;
    PyObject* periodic_boundaries = nullptr;  // boundary specification, periodic on all sides
    PyObject* voltage_integral = nullptr;
    PyObject* current_integral = nullptr;
    PyObject* custom_voltage_integral = nullptr;
    PyObject* custom_current_integral = nullptr;
    PyObject* impedance_calculator = nullptr;
};

SolvaneModuleTable& solvane_modules();

// Imports everything in the table; false with the Python error of the first failure pending.
bool import_solvane_modules(SolvaneModuleTable& table);

}  // namespace veltrix
