// Process-wide state: finalizing flag, reference release rule and the package attribute cache.
#include "python/module_state.hpp"

#include <atomic>

#include "core/base_type.hpp"
#include "python/py_ref.hpp"

namespace veltrix {

namespace {
// Keeps the extension's shared Python references and decides whether one may still be dropped. The
// flag goes from false to true once and never back; the release store and acquire load let other
// threads see it. After that, release_python_reference does nothing, so the remaining objects are
// left to the ending process. load_package_attributes fills the cache inside module_state(), and
// get_base_object goes from a core record to its Python object.
std::atomic<bool> finalizing{false};
}  // namespace

ModuleState& module_state() {
    static ModuleState state;
    return state;
}

bool interpreter_finalizing() { return finalizing.load(std::memory_order_acquire); }

void mark_interpreter_finalizing() { finalizing.store(true, std::memory_order_release); }

void release_python_reference(PyObject* object) noexcept {
    if (!object || interpreter_finalizing()) return;
    // A thread that already holds the GIL can drop the reference at once; others, such as core
    // worker threads, must take it first.
    if (PyGILState_Check()) {
        Py_DECREF(object);
        return;
    }
    PyGILState_STATE gil = PyGILState_Ensure();
    Py_DECREF(object);
    PyGILState_Release(gil);
}

bool load_package_attributes() {
    static constexpr const char* names[] = {
        "_Tree",           "LayerTable",          "ExtrusionTable",    "PortSpecTable",
        "_technology_html", "_solvane_from_bytes", "_solvane_to_bytes", "_solvane_to_str"};
    PyRef package(PyImport_ImportModule("veltrix"));
    if (!package) return false;
    // All attributes are fetched before the cache is touched, so a missing name leaves the earlier
    // cache whole.
    PyRef fetched[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        fetched[i] = PyRef(PyObject_GetAttrString(package.borrow(), names[i]));
        if (!fetched[i]) return false;
    }
    PackageAttributes& cache = module_state().package;
    // Paired with `names` by position, so both lists must change together: index 3 puts
    // "PortSpecTable" into port_spec_table.
    PyObject** slots[] = {&cache.tree,            &cache.layer_table,     &cache.extrusion_table,
                          &cache.port_spec_table, &cache.technology_html, &cache.solvane_from_bytes,
                          &cache.solvane_to_bytes, &cache.solvane_to_str};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        Py_XDECREF(*slots[i]);
        *slots[i] = fetched[i].release();
    }
    return true;
}

// The caller owns the result only when `new_reference` is true; otherwise it is borrowed and lives
// as long as the record's object does.
PyObject* get_base_object(const tessel::BaseType& object, bool new_reference) {
    if (!object.python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Missing base object.");
        return nullptr;
    }
    if (new_reference) Py_INCREF(object.python_object);
    return object.python_object;
}

}  // namespace veltrix
