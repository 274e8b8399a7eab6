// Loader of the solver module table: the one list of solver-package names the extension uses.
#include "python/solver/solver_table.hpp"

#include <string>
#include <string_view>

#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Where each entry lives: module to import, then a dotted attribute path inside it ("" for the
// module itself). `call` entries are made by calling what the path names with no arguments.
struct Entry {
    // A pointer to member, so the constant list can name a field without being tied to one table
    // object.
    PyObject* SolvaneModuleTable::*slot;
    const char* module;
    const char* path;
    bool call;
};

// Rows are resolved from top to bottom, and the first failure ends the import. The fields
// empty_tuple and periodic_boundaries have no row because import_solvane_modules fills them
// itself. ConstantMedium appears twice: once as the class and once, through `call`, as an
// instance.
constexpr Entry entries[] = {
    {&SolvaneModuleTable::solvane, "solvane", "", false},
    {&SolvaneModuleTable::trimesh, "trimesh", "", false},
    {&SolvaneModuleTable::deepcopy, "copy", "deepcopy", false},
    {&SolvaneModuleTable::mode_solver, "solvane.plugins.mode", "ModeSolver", false},
    {&SolvaneModuleTable::logging, "solvane", "config.logging", false},
    {&SolvaneModuleTable::base_model, "solvane.components.base", "DataModel", false},
    {&SolvaneModuleTable::complex_slab_base, "solvane.components.geometry", "ComplexSlabBase", false},
    {&SolvaneModuleTable::box, "solvane", "Box", false},
    {&SolvaneModuleTable::cylinder, "solvane", "Cylinder", false},
    {&SolvaneModuleTable::slab_polygon, "solvane", "SlabPolygon", false},
    {&SolvaneModuleTable::triangle_mesh, "solvane", "TriangleMesh", false},
    {&SolvaneModuleTable::geometry_group, "solvane", "GeometryGroup", false},
    {&SolvaneModuleTable::clip_operation, "solvane", "ClipOperation", false},
    {&SolvaneModuleTable::transformed_geometry, "solvane", "TransformedGeometry", false},
    {&SolvaneModuleTable::mesh_override_structure, "solvane", "MeshOverrideStructure", false},
    {&SolvaneModuleTable::auto_grid_spec, "solvane", "GridSpec.auto", false},
    {&SolvaneModuleTable::layer_refinement_from_bounds, "solvane", "LayerRefinementSpec.from_layer_bounds", false},
    {&SolvaneModuleTable::corner_finder, "solvane", "CornerFinder", false},
    {&SolvaneModuleTable::grid_refinement, "solvane", "GridRefinement", false},
    {&SolvaneModuleTable::mode_spec, "solvane", "ModeSpec", false},
    {&SolvaneModuleTable::mode_sort_spec, "solvane", "ModeSortSpec", false},
    {&SolvaneModuleTable::structure, "solvane", "Structure", false},
    {&SolvaneModuleTable::simulation, "solvane", "Simulation", false},
    {&SolvaneModuleTable::mode_monitor, "solvane", "ModeMonitor", false},
    {&SolvaneModuleTable::gaussian_overlap_monitor, "solvane", "GaussianOverlapMonitor", false},
    {&SolvaneModuleTable::mode_source, "solvane", "ModeSource", false},
    {&SolvaneModuleTable::gaussian_beam, "solvane", "GaussianBeam", false},
    {&SolvaneModuleTable::gaussian_pulse_from_range, "solvane", "GaussianPulse.from_frequency_range", false},
    {&SolvaneModuleTable::constant_medium, "solvane", "ConstantMedium", false},
    {&SolvaneModuleTable::default_medium, "solvane", "ConstantMedium", true},
    {&SolvaneModuleTable::lossy_metal_medium, "solvane", "LossyMetalMedium", false},
    {&SolvaneModuleTable::material_library, "solvane", "material_library", false},
    {&SolvaneModuleTable::pec, "solvane", "PEC", false},
    {&SolvaneModuleTable::voltage_integral, "solvane", "AxisAlignedVoltageIntegral", false},
    {&SolvaneModuleTable::current_integral, "solvane", "AxisAlignedCurrentIntegral", false},
    {&SolvaneModuleTable::custom_voltage_integral, "solvane", "CustomVoltageIntegral2D", false},
    {&SolvaneModuleTable::custom_current_integral, "solvane", "CustomCurrentIntegral2D", false},
    {&SolvaneModuleTable::impedance_calculator, "solvane", "ImpedanceCalculator", false},
};

// Walks from the module down the path one name at a time. For "config.logging" the first pass
// fetches "config" and leaves "logging", and the second fetches "logging" and leaves an empty
// path. A failed import or attribute makes `object` null, which ends the walk with the Python
// error pending.
PyRef resolve(const Entry& entry) {
    PyRef object(PyImport_ImportModule(entry.module));
    std::string_view path = entry.path;
    while (object && !path.empty()) {
        std::size_t dot = path.find('.');
        std::string_view name = path.substr(0, dot);
        // The copy into a string is needed because a slice of the path does not end in a null
        // character where the name ends.
        PyRef attribute(PyObject_GetAttrString(object.borrow(), std::string(name).c_str()));
        object = std::move(attribute);
        // The last name needs its own case: npos + 1 wraps to 0, so substr would return the same
        // path again and the loop would not end.
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    }
    if (object && entry.call) object = PyRef(PyObject_CallNoArgs(object.borrow()));
    return object;
}

// A boundary specification with one periodic boundary (made with no arguments) on all sides.
PyRef make_periodic_boundaries(PyObject* solvane) {
    // Every step depends on the one before, so each null returns an empty PyRef at once and keeps
    // the error of the step that failed.
    PyRef boundary_class(PyObject_GetAttrString(solvane, "PeriodicBoundary"));
    if (!boundary_class) return {};
    PyRef boundary(PyObject_CallNoArgs(boundary_class.borrow()));
    if (!boundary) return {};
    PyRef spec_class(PyObject_GetAttrString(solvane, "BoundarySpec"));
    if (!spec_class) return {};
    PyRef all_sides(PyObject_GetAttrString(spec_class.borrow(), "all_sides"));
    if (!all_sides) return {};
    return PyRef(PyObject_CallOneArg(all_sides.borrow(), boundary.borrow()));
}

}  // namespace

// The table is created on first use with all fields null, and they stay null until
// import_solvane_modules fills them. It holds plain pointers and has no destructor, so no
// reference is dropped at process exit, when the interpreter may already be gone.
SolvaneModuleTable& solvane_modules() {
    static SolvaneModuleTable table;
    return table;
}

// Fills the table in place without rolling back: after a failure the slots already resolved keep
// their objects and the later ones keep what they held before. A repeated call resolves every row
// again but keeps the existing empty tuple.
bool import_solvane_modules(SolvaneModuleTable& table) {
    if (!table.empty_tuple) {
        table.empty_tuple = PyTuple_New(0);
        if (!table.empty_tuple) return false;
    }
    for (const Entry& entry : entries) {
        PyRef object = resolve(entry);
        if (!object) return false;
        // The slot takes over the new reference before the old one is released, so code run by the
        // old object's destruction does not find a dangling pointer in the table.
        Py_XSETREF(table.*entry.slot, object.release());
    }
    // This check needs the filled slot, so it follows the loop. When it fails, the rows are all
    // loaded but periodic_boundaries is not set by this call.
    if (!PyMapping_Check(table.material_library)) {
        PyErr_SetString(PyExc_RuntimeError,
                        "Object 'solvane.material_library' does not support mapping interface. Default "
                        "materials will not be available.");
        return false;
    }
    PyRef boundaries = make_periodic_boundaries(table.solvane);
    if (!boundaries) return false;
    Py_XSETREF(table.periodic_boundaries, boundaries.release());
    return true;
}

}  // namespace veltrix
