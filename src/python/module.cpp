// Module start-up of `veltrix.extension`: NumPy, prototypes, types, `config`, registries and the
// solver table, in that order; any failure fails the import.
#include <Python.h>

#include "core/global_config.hpp"
#include "python/config_type.hpp"
#include "python/errors.hpp"
#include "python/expression_type.hpp"
#include "python/interpolator_type.hpp"
#include "python/geometry_functions.hpp"
#include "python/iterator_type.hpp"
#include "python/module_state.hpp"
#include "python/polygon_type.hpp"
#include "python/numpy_api.hpp"
#include "python/properties_type.hpp"
#include "python/py_native.hpp"
#include "python/py_ref.hpp"
#include "python/random_variable_type.hpp"
#include "python/solver_table.hpp"
#include "python/store_functions.hpp"
#include "python/vxf_functions.hpp"
#include "python/vxf_stream_type.hpp"

namespace veltrix {

namespace {

// The public types in the order in which they are readied and added. Kinds whose bindings are not
// part of this build have no type yet and are skipped.
struct TypeEntry {
    const char* attribute;
    // An accessor function instead of a type pointer lets the table be constexpr and leaves a type
    // untouched until add_types calls it. Null marks a row that add_types passes over, so that
    // name is not set on the module.
    PyTypeObject* (*type)();
};

constexpr TypeEntry public_types[] = {
    {"Circle", nullptr},
    {"Component", nullptr},
    {"ConstructiveSolid", nullptr},
    {"Extruded", nullptr},
    {"ExtrusionSpec", nullptr},
    {"FiberPort", nullptr},
    {"GaussianPort", nullptr},
    {"_Iterator", &iterator_type},
    {"Label", nullptr},
    {"LayerSpec", nullptr},
    {"MaskSpec", nullptr},
    {"Model", nullptr},
    {"Path", nullptr},
    {"PathLengthMatching", nullptr},
    {"VxfStream", &vxf_stream_type},
    {"Expression", &expression_type},
    {"PoleResidueMatrix", nullptr},
    {"Polygon", &polygon_type},
    {"Polyhedron", nullptr},
    {"Port", nullptr},
    {"PortSpec", nullptr},
    {"Properties", &properties_type},
    {"RandomVariable", &random_variable_type},
    {"Rectangle", nullptr},
    {"Reference", nullptr},
    {"SMatrix", nullptr},
    {"Technology", nullptr},
    {"Terminal", nullptr},
    {"_CircuitKernel", nullptr},
    {"TimeDomainModel", nullptr},
    {"TimeSeries", nullptr},
    {"TimeStepper", nullptr},
    {"Interpolator", &interpolator_type},
    {"ZMatrix", nullptr},
    {"YMatrix", nullptr},
    {"MNAMatrix", nullptr},
    {"LumpedModel", nullptr},
    {"_ViewportScene", nullptr},
    {"_VerilogABuilder", nullptr},
};
// Rows with a null accessor count too, so giving a kind its type leaves the number alone, while
// adding or dropping a row stops the build until the number is changed with it.
static_assert(std::size(public_types) == 39);

// Python runs Py_AtExit callbacks at the very end of finalization, when its API may no longer be
// called. This one therefore only sets an atomic flag, after which release_python_reference
// returns without touching the object.
void at_exit() { mark_interpreter_finalizing(); }

// Stops at the first failure with the Python error still pending. Types added before that point
// belong to the half-built module and lose its references when initialize drops it.
bool add_types(PyObject* module) {
    for (const TypeEntry& entry : public_types) {
        if (!entry.type) continue;
        PyTypeObject* type = entry.type();
        // A type must be readied before it is exposed, since this fills in its inherited slots and
        // its method dictionary. Repeating the call on a type that is already ready is harmless.
        if (PyType_Ready(type) < 0) return false;
        // PyModule_AddObjectRef takes its own reference and leaves the caller's alone, on success
        // and on failure, so nothing has to be released here.
        if (PyModule_AddObjectRef(module, entry.attribute, reinterpret_cast<PyObject*>(type)) < 0) return false;
    }
    return true;
}

// Makes the `config` instance. Its type is readied here but not added to the module, so
// `public_types` has no row for it.
bool add_config(PyObject* module) {
    PyTypeObject* type = config_type();
    if (PyType_Ready(type) < 0) return false;
    // Calling tp_alloc directly gives a zeroed instance without running the type's constructor or
    // initializer.
    PyRef config(type->tp_alloc(type, 0));
    if (!config) return false;
    if (PyModule_AddObjectRef(module, "config", config.borrow()) < 0) return false;
    // The module attribute and the state each own one reference. Rebinding `config` on the module
    // from Python therefore does not change or free the object that C++ code reaches through
    // module_state().
    module_state().config = config.release();
    return true;
}

// The defaults are two separate dictionaries, so an entry put into one never shows up in the
// other. Neither becomes a module attribute here; the core reaches them through global_config.
bool create_default_dicts() {
    PyRef time_steppers(PyDict_New());
    if (!time_steppers) return false;
    tessel::global_config.default_time_steppers = make_native(time_steppers.borrow(), PyNative::Ownership::borrow);
    PyRef kwargs(PyDict_New());
    if (!kwargs) return false;
    tessel::global_config.default_kwargs = make_native(kwargs.borrow(), PyNative::Ownership::borrow);
    return true;
}

// Creates one dictionary and shares it between the module attribute and the state slot, so an
// entry added through either is seen by both. That holds only while Python code changes the
// dictionary in place; assigning a new one to the attribute leaves the slot on the old one.
bool add_registry(PyObject* module, const char* name, PyObject*& slot) {
    PyRef registry(PyDict_New());
    if (!registry) return false;
    if (PyModule_AddObjectRef(module, name, registry.borrow()) < 0) return false;
    // Py_XSETREF stores the new pointer before it releases the old one, so code run by that
    // release already finds a valid registry in the slot. A null slot, as on first import, is
    // fine.
    Py_XSETREF(slot, registry.release());
    return true;
}

// In the docstrings, the text before the `--` line is split off by Python as the signature shown
// by help() and inspect, so it must begin with the function's exact name and match the keywords
// that the function parses. The null row at the end marks where the table stops.
PyMethodDef module_functions[] = {
    {"load_vxf", reinterpret_cast<PyCFunction>(guarded<&load_vxf_function>), METH_VARARGS | METH_KEYWORDS,
     load_vxf_doc},
    {"load_full_vxf", reinterpret_cast<PyCFunction>(guarded<&load_full_vxf_function>), METH_VARARGS | METH_KEYWORDS,
     load_full_vxf_doc},
    {"write_vxf", reinterpret_cast<PyCFunction>(guarded<&write_vxf_function>), METH_VARARGS, write_vxf_doc},
    {"_content_repr", reinterpret_cast<PyCFunction>(guarded<&content_repr_function>), METH_VARARGS | METH_KEYWORDS,
     content_repr_doc},
    {"_export", reinterpret_cast<PyCFunction>(guarded<&export_function>), METH_VARARGS | METH_KEYWORDS, export_doc},
    {"_import", reinterpret_cast<PyCFunction>(guarded<&import_function>), METH_VARARGS | METH_KEYWORDS, import_doc},
    {"_dependencies", reinterpret_cast<PyCFunction>(guarded<&dependencies_function>), METH_VARARGS,
     dependencies_doc},
    {"_store_type", reinterpret_cast<PyCFunction>(guarded<&store_type_function>), METH_VARARGS | METH_KEYWORDS,
     store_type_doc},
    {"boolean", reinterpret_cast<PyCFunction>(guarded<&boolean_function>), METH_VARARGS | METH_KEYWORDS,
     "boolean(operand1, operand2, operation)\n--\n\nBoolean operation between two sets of structures: '+' "
     "(union), '*' (intersection), '-' (difference) or '^' (symmetric difference).\n\nReturns:\n   list[Polygon]"},
    {"offset", reinterpret_cast<PyCFunction>(guarded<&offset_function>), METH_VARARGS | METH_KEYWORDS,
     "offset(operand, distance, round_joins=False, trim_x_min=False, trim_x_max=False, trim_y_min=False, "
     "trim_y_max=False)\n--\n\nDilate (positive distance) or erode (negative distance) structures; the trim "
     "flags keep the original extent on their sides.\n\nReturns:\n   list[Polygon]"},
    {"heal", reinterpret_cast<PyCFunction>(guarded<&heal_function>), METH_VARARGS | METH_KEYWORDS,
     "heal(operand, feature_size)\n--\n\nRemove features smaller than the given size (opening and closing)."
     "\n\nReturns:\n   list[Polygon]"},
    {"envelope", reinterpret_cast<PyCFunction>(guarded<&envelope_function>), METH_VARARGS | METH_KEYWORDS,
     "envelope(operand, offset=0, trim_x_min=False, trim_x_max=False, trim_y_min=False, trim_y_max=False, "
     "round_joins=False, use_box=False)\n--\n\nConvex hull (or bounding box) of structures, grown by an offset."
     "\n\nReturns:\n   Polygon"},
    {"snap_to_grid", reinterpret_cast<PyCFunction>(guarded<&snap_to_grid_function>), METH_VARARGS | METH_KEYWORDS,
     "snap_to_grid(value, grid=None, multiple=1)\n--\n\nSnap values or points to the nearest grid multiple."},
    {"grid_floor", reinterpret_cast<PyCFunction>(guarded<&grid_floor_function>), METH_VARARGS | METH_KEYWORDS,
     "grid_floor(value, grid=None, multiple=1)\n--\n\nRound values or points down to the grid."},
    {"grid_ceil", reinterpret_cast<PyCFunction>(guarded<&grid_ceil_function>), METH_VARARGS | METH_KEYWORDS,
     "grid_ceil(value, grid=None, multiple=1)\n--\n\nRound values or points up to the grid."},
    {"_triangulate", reinterpret_cast<PyCFunction>(guarded<&triangulate_function>), METH_VARARGS,
     "_triangulate(vertices, ring_ends)\n--\n\nTriangulate a polygon given as concatenated rings."},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps its state in globals, here module_state() and
// global_config, and so does not support being loaded into several sub-interpreters.
PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "veltrix.extension",
    "Design, simulation and verification of optical components.",
    -1,
    module_functions,
};

// Each step returns null with a Python error pending. Once the module exists, the PyRef owns it,
// so an early return also frees it and the attributes that only it holds.
PyObject* initialize() {
    // Py_AtExit has a limited number of slots and returns -1 when they are used up, which fails
    // the import before anything has been built.
    if (Py_AtExit(at_exit) < 0) return nullptr;
    if (!import_numpy()) return nullptr;
    create_prototypes();
    if (!PyCapsule_Import("datetime.datetime_CAPI", 0)) return nullptr;

    PyRef module(PyModule_Create(&definition));
    if (!module) return nullptr;
    PyObject* m = module.borrow();
    if (PyModule_AddStringConstant(m, "__version__", "1.6.0") < 0) return nullptr;
    if (!add_types(m)) return nullptr;
    if (!add_config(m)) return nullptr;
    if (!create_default_dicts()) return nullptr;
    if (PyModule_AddObjectRef(m, "_local_solvane_solver", Py_False) < 0) return nullptr;
    PyRef z_max(PyFloat_FromDouble(1e7));
    // The null test comes first, so borrow() is not reached for a float that could not be
    // allocated.
    if (!z_max || PyModule_AddObjectRef(m, "Z_MAX", z_max.borrow()) < 0) return nullptr;
    // Z_INF is an ordinary finite number, twice Z_MAX, so comparisons and arithmetic with it
    // behave as with any other float and isinf() is false for it.
    PyRef z_inf(PyFloat_FromDouble(2e7));
    if (!z_inf || PyModule_AddObjectRef(m, "Z_INF", z_inf.borrow()) < 0) return nullptr;

    ModuleState& state = module_state();
    if (!add_registry(m, "_model_registry", state.model_registry)) return nullptr;
    if (!add_registry(m, "_time_stepper_registry", state.time_stepper_registry)) return nullptr;
    if (!add_registry(m, "_component_registry", state.component_registry)) return nullptr;
    if (!add_registry(m, "_technology_registry", state.technology_registry)) return nullptr;
    if (!keep_re_objects()) return nullptr;
    if (!import_solvane_modules(solvane_modules())) return nullptr;

    // The state gets its own reference, and only after every step has succeeded, so a failed
    // import never stores its module here. The reference held by the PyRef then goes to the import
    // system.
    Py_XSETREF(state.module, module.new_reference());
    return module.release();
}

}  // namespace

}  // namespace veltrix

// The import system finds this symbol by name: `PyInit_` followed by the last part of
// `veltrix.extension`. Renaming either one alone breaks the import.
PyMODINIT_FUNC PyInit_extension() { return veltrix::guarded<&veltrix::initialize>(); }
