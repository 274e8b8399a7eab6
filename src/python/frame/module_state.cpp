// Process-wide state: finalizing flag, reference release rule, the package attribute cache and the
// start-up steps that fill the rest.
#include "python/frame/module_state.hpp"

#include <atomic>

#include "core/base_type.hpp"
#include "core/global_config.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/circuit/network/py_model.hpp"
#include "python/circuit/time_domain/py_time_stepper.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/frame/py_update_kwargs.hpp"

namespace veltrix {

namespace {
// Atomic because `release_python_reference` reads it before it holds the interpreter lock,
// possibly on another thread than the one that sets it. No function here sets it back to false.
std::atomic<bool> finalizing{false};
}  // namespace

// Built on the first call, so other static initializers may use it whatever their order. Its
// members are raw pointers, so its destruction releases nothing.
ModuleState& module_state() {
    static ModuleState state;
    return state;
}

bool interpreter_finalizing() { return finalizing.load(std::memory_order_acquire); }

void mark_interpreter_finalizing() { finalizing.store(true, std::memory_order_release); }

// The flag is tested before any Python call, since even asking for the lock is not allowed after
// finalization.
void release_python_reference(PyObject* object) noexcept {
    if (!object || interpreter_finalizing()) return;
    if (PyGILState_Check()) {
        Py_DECREF(object);
        return;
    }
    // Reached by threads that do not hold the lock, for example a worker that drops the last owner
    // of a core object. Ensure and release must stay paired around the decrement, which may run a
    // Python destructor.
    PyGILState_STATE gil = PyGILState_Ensure();
    Py_DECREF(object);
    PyGILState_Release(gil);
}

bool load_package_attributes() {
    static constexpr const char* names[] = {
        "_Tree",           "LayerTable",          "ExtrusionTable",    "PortSpecTable",
        "_technology_html", "_solvane_from_bytes", "_solvane_to_bytes", "_solvane_to_str"};
    PackageAttributes& cache = module_state().package;
    // Parallel to `names`: entry i receives the attribute i, so both lists must be changed
    // together and in the same order.
    PyObject** slots[] = {&cache.tree,            &cache.layer_table,     &cache.extrusion_table,
                          &cache.port_spec_table, &cache.technology_html, &cache.solvane_from_bytes,
                          &cache.solvane_to_bytes, &cache.solvane_to_str};
    // Holds the attributes until all are there. If the fourth lookup fails, the loop stops, all
    // slots become null and the first three are released on return.
    PyRef fetched[std::size(names)];
    PyRef package(PyImport_ImportModule("veltrix"));
    bool complete = static_cast<bool>(package);
    for (std::size_t i = 0; complete && i < std::size(names); ++i) {
        fetched[i] = PyRef(PyObject_GetAttrString(package.borrow(), names[i]));
        complete = static_cast<bool>(fetched[i]);
    }
    // All eight or none: a failed load leaves every slot empty.
    for (std::size_t i = 0; i < std::size(names); ++i) Py_XSETREF(*slots[i], complete ? fetched[i].release() : nullptr);
    return complete;
}

// One slot stands for all, because loading fills every slot or none.
bool ensure_package_attributes() { return module_state().package.solvane_to_str || load_package_attributes(); }

// Those given `nullptr` hold no Python object; `get_base_object` reports that case as an error.
void create_prototypes() {
    auto& config = tessel::global_config;
    config.native_prototype = make_native(nullptr, PyNative::Ownership::take);
    config.solver_model_prototype = make_solvane_base_model(nullptr);
    config.model_prototype = std::make_shared<PyModel>(nullptr);
    config.time_stepper_prototype = std::make_shared<PyTimeStepper>(nullptr);
    config.random_variable_prototype = std::make_shared<PyRandomVariable>();
    config.parametric_data_prototype = make_parametric_data_prototype();
    config.update_kwargs_prototype = make_update_kwargs_prototype();
}

bool keep_re_objects() {
    PyRef re(PyImport_ImportModule("re"));
    if (!re) return false;
    PyRef pattern(PyObject_GetAttrString(re.borrow(), "Pattern"));
    if (!pattern) return false;
    PyRef compile(PyObject_GetAttrString(re.borrow(), "compile"));
    if (!compile) return false;
    ModuleState& state = module_state();
    // Both slots are written only after both lookups succeeded, so they never hold just one new
    // value.
    Py_XSETREF(state.re_pattern, pattern.release());
    Py_XSETREF(state.re_compile, compile.release());
    return true;
}

PyObject* get_base_object(const tessel::BaseType& object, bool new_reference) {
    if (!object.python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Missing base object.");
        return nullptr;
    }
    // Without this the result is borrowed and lasts only as long as the core object keeps it.
    if (new_reference) Py_INCREF(object.python_object);
    return object.python_object;
}

}  // namespace veltrix
