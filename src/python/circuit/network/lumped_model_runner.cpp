// The computing side of lumped models: the call of `start_mna`, the MNA matrix of its result,
// slot `mna_matrix` of PyLumpedModel, `LumpedModel.start` with its `LumpedModelRunner`, and
// `_mna_to_s`.
#include "python/circuit/network/lumped_model_runner.hpp"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "network/lumped_model.hpp"
#include "network/s_matrix.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/circuit/network/model_members.hpp"
#include "python/circuit/network/model_run.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/circuit/network/py_model.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/network/s_matrix_type.hpp"
#include "python/circuit/network/terminal_matrix_types.hpp"

namespace veltrix {

namespace {

// Turns what a model's `start_mna` returns, either a finished MNA matrix or an object to poll,
// into an MNA matrix and, through the port map, into an S matrix. `lumped_model_start` wraps the
// result at once in a runner whose attributes are worked out when read, while
// `PyLumpedModel::mna_matrix` blocks and polls until the status leaves 'running'. Both get the
// matrix through `extract_mna_matrix`, so they accept the same shapes. The runner holds the model
// and the component because the conversion waits for the first read of `s_matrix`, whose result is
// then cached. The runner type must be readied before `lumped_model_start` creates one.
const RunnerStatusTexts lumped_status_texts = {
    "LumpedModel status must be a dictionary.",
    "LumpedModel status dictionary must contain keys 'message' and 'progress'.",
    "LumpedModel status 'progress' must be a number in the range 0-100.",
    "LumpedModel status 'message' must be one of 'success', 'error', or 'running'.",
    "LumpedModel status 'message' must be one of 'success', 'error', or 'running' (found '%s').",
    &mna_matrix_type,
};

constexpr const char* lumped_run_error = "LumpedModel run resulted in error";

// The model's Python `start_mna(component, frequencies, **kwargs)`: a new reference, or null.
PyObject* call_lumped_model_start_mna(const tessel::Model& model, tessel::Component* component,
                                      const std::vector<double>& frequencies, PyObject* kwargs) {
    return call_model_entry(model, "start_mna", component, frequencies, kwargs);
}

// The MNA matrix of a result: the result itself, or its `mna_matrix` attribute. False without an
// error when there is none yet (a missing attribute included), false with the error when the
// lookup raised anything else.
bool extract_mna_matrix(PyObject* object, std::shared_ptr<tessel::MNAMatrix>& out) {
    // Cleared first, so that a false return leaves no matrix from an earlier call in `out`.
    out.reset();
    if (PyObject_TypeCheck(object, mna_matrix_type())) {
        out = mna_matrix_from_object(object);
        return out != nullptr;
    }
    PyRef value(PyObject_GetAttrString(object, "mna_matrix"));
    if (!value) {
        // Only a missing attribute means "not ready"; an exception raised inside the user's
        // `mna_matrix` property stays pending, and callers tell the two apart with
        // PyErr_Occurred().
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) PyErr_Clear();
        return false;
    }
    // A value of another type, such as None while the run is going on, also counts as not ready
    // and sets no error.
    if (!PyObject_TypeCheck(value.borrow(), mna_matrix_type())) return false;
    out = mna_matrix_from_object(value.borrow());
    return out != nullptr;
}

// The component's ports shared by the entries of the same names.
void attach_component_ports(tessel::SMatrix& matrix, const tessel::PortMap& port_map,
                            const tessel::Component* component) {
    if (!component) return;
    for (const auto& [name, entry] : port_map) {
        auto port = component->ports.find(name);
        auto slot = matrix.ports.find(name);
        // Both lookups must succeed, so a mapped name that the component or the matrix lacks is
        // skipped without an error. The assignment shares the component's port rather than copying
        // it.
        if (port != component->ports.end() && slot != matrix.ports.end()) slot->second = port->second;
    }
}

// --- LumpedModelRunner -----------------------------------------------------------------------------

struct LumpedModelRunnerObject {
    // The memory comes from `tp_alloc`, which runs no C++ constructors: the two shared pointers
    // are built by placement new in `lumped_model_start` and destroyed by hand in
    // `runner_dealloc`. A new C++ member needs both steps.
    PyObject_HEAD
    std::shared_ptr<tessel::LumpedModel> model;
    // Held because its ports are read only when the S matrix is converted, which can be long after
    // `start` has returned.
    std::shared_ptr<tessel::Component> component;
    PyObject* mna_result;      // owned
    PyObject* s_matrix_cache;  // owned, null until the first conversion
};

void runner_dealloc(PyObject* self) {
    auto* runner = reinterpret_cast<LumpedModelRunnerObject*>(self);
    // `tp_free` releases the memory without running destructors, so leaving these calls out would
    // leak a count on the model and the component.
    runner->model.~shared_ptr();
    runner->component.~shared_ptr();
    Py_CLEAR(runner->mna_result);
    Py_CLEAR(runner->s_matrix_cache);
    Py_TYPE(self)->tp_free(self);
}

PyObject* runner_status(PyObject* self, void*) {
    auto* runner = reinterpret_cast<LumpedModelRunnerObject*>(self);
    // A plain matrix has no status of its own, so a finished one is reported here. Once the S
    // matrix is cached the user's object is no longer asked; until then its `status` is passed on
    // unchecked.
    if (runner->s_matrix_cache || PyObject_TypeCheck(runner->mna_result, mna_matrix_type()))
        return Py_BuildValue("{s:s,s:d}", "message", "success", "progress", 100.0);
    return PyObject_GetAttrString(runner->mna_result, "status");
}

PyObject* runner_mna_matrix(PyObject* self, void*) {
    auto* runner = reinterpret_cast<LumpedModelRunnerObject*>(self);
    std::shared_ptr<tessel::MNAMatrix> matrix;
    if (extract_mna_matrix(runner->mna_result, matrix)) return get_mna_matrix_object(matrix);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// Converts on the first read after the MNA matrix is ready. Until then it gives None and caches
// nothing, so a later read tries again. The port map is taken from the model at that first
// conversion; changing it afterwards does not alter the cached S matrix.
PyObject* runner_s_matrix(PyObject* self, void*) {
    auto* runner = reinterpret_cast<LumpedModelRunnerObject*>(self);
    if (runner->s_matrix_cache) return Py_NewRef(runner->s_matrix_cache);
    std::shared_ptr<tessel::MNAMatrix> matrix;
    if (!extract_mna_matrix(runner->mna_result, matrix)) {
        if (PyErr_Occurred()) return nullptr;
        Py_RETURN_NONE;
    }
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::SMatrix> s_matrix = tessel::mna_to_s_matrix(matrix, runner->model->port_map, errors);
    if (propagate_errors(errors)) return nullptr;
    if (!s_matrix) Py_RETURN_NONE;
    attach_component_ports(*s_matrix, runner->model->port_map, runner->component.get());
    PyObject* object = get_smatrix_object(s_matrix);
    if (!object) return nullptr;
    // The cache takes a second reference, since the first one goes to the caller.
    runner->s_matrix_cache = Py_NewRef(object);
    return object;
}

PyGetSetDef runner_attributes[] = {
    {"status", guarded<&runner_status>, nullptr, "Runner status", nullptr},
    {"mna_matrix", guarded<&runner_mna_matrix>, nullptr, "Computed MNA matrix", nullptr},
    {"s_matrix", guarded<&runner_s_matrix>, nullptr, "Computed S matrix", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python code cannot call this type; instances come from `tp_alloc` in `lumped_model_start`, which
// fills every field. The getters rely on this and use `mna_result` without a null check.
PyTypeObject* runner_type() {
    static PyTypeObject type = make_type({
        .name = "veltrix.LumpedModelRunner",
        .doc = "LumpedModel computation runner",
        .basic_size = sizeof(LumpedModelRunnerObject),
        .flags = Py_TPFLAGS_DISALLOW_INSTANTIATION,
        .dealloc = runner_dealloc,
        .getset = runner_attributes,
    });
    return &type;
}

}  // namespace

bool ready_lumped_model_runner_type() { return PyType_Ready(runner_type()) == 0; }

// The base class entry, reached when a subclass does not define its own `start_mna`.
PyObject* lumped_model_start_mna(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "Classes derived from LumpedModel must implement a 'start_mna' method.");
    return nullptr;
}

PyObject* lumped_model_start(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (!initialized_lumped_model(self, "start")) return nullptr;
    PyObject *component_object = nullptr, *frequencies_object = nullptr;
    // Only the positional arguments are parsed, so `component` and `frequencies` cannot be given
    // by keyword; all keywords go on to `start_mna` unchanged.
    if (!PyArg_ParseTuple(args, "OO:start", &component_object, &frequencies_object)) return nullptr;
    std::vector<double> frequencies;
    if (!parse_model_frequencies(frequencies_object, frequencies)) return nullptr;
    if (!model_component_argument(component_object)) return nullptr;
    std::shared_ptr<tessel::Model> model = as<ModelObject>(self)->core;
    // The cast repeats the one that `initialized_lumped_model` made above, which is why its result
    // is used without a check.
    auto lumped = std::dynamic_pointer_cast<tessel::LumpedModel>(model);
    // Checked before `start_mna` is called, so that no computation is started whose result could
    // not be mapped to ports.
    if (lumped->port_map.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "LumpedModel.start() requires a non-empty port_map.");
        return nullptr;
    }
    std::shared_ptr<tessel::Component> component = as<ComponentObject>(component_object)->core;
    PyRef result(call_lumped_model_start_mna(*lumped, component.get(), frequencies, kwargs));
    if (!result) return nullptr;
    PyTypeObject* type = runner_type();
    PyObject* object = type->tp_alloc(type, 0);
    if (!object) return nullptr;
    auto* runner = reinterpret_cast<LumpedModelRunnerObject*>(object);
    // Nothing between the allocation and the last field may fail or return: `runner_dealloc` would
    // then destroy shared pointers that were not yet built.
    new (&runner->model) std::shared_ptr<tessel::LumpedModel>(std::move(lumped));
    new (&runner->component) std::shared_ptr<tessel::Component>(std::move(component));
    runner->mna_result = result.release();
    runner->s_matrix_cache = nullptr;
    return object;
}

// Blocks until there is a matrix or a failure. A null return can go with a pending Python
// exception or with an entry in `errors`, so a caller has to look at both.
std::shared_ptr<tessel::MNAMatrix> PyLumpedModel::mna_matrix(tessel::Component* component,
                                                             const std::vector<double>& frequencies,
                                                             bool show_progress, tessel::ModelArguments* kwargs,
                                                             tessel::ErrorHandler& errors) {
    if (show_progress) write_progress("Starting...\r");
    PyRef result(call_lumped_model_start_mna(*this, component, frequencies, model_arguments_object(kwargs)));
    if (!result) return nullptr;
    std::shared_ptr<tessel::MNAMatrix> matrix;
    // A synchronous result skips the polling, because a matrix has no `status` to read.
    if (PyObject_TypeCheck(result.borrow(), mna_matrix_type())) {
        extract_mna_matrix(result.borrow(), matrix);
        if (show_progress) write_progress("Progress: 100% \n");
        return matrix;
    }
    int spinner = 0;
    for (;;) {
        std::string message;
        double progress = 0.0;
        if (!read_runner_status(result.borrow(), &message, &progress, nullptr, lumped_status_texts)) return nullptr;
        if (message == "running") {
            wait_for_runner(show_progress, progress, spinner);
            continue;
        }
        if (message == "success") {
            if (show_progress) write_progress("Progress: 100% \n");
            if (extract_mna_matrix(result.borrow(), matrix)) return matrix;
            // Reports a successful run without a usable matrix, unless the attribute lookup or an
            // earlier step has already left a more exact error.
            if (!PyErr_Occurred() && !errors.has_error())
                errors.error("start_mna() must return an MNAMatrix or a runner with an 'mna_matrix' attribute.");
            return nullptr;
        }
        if (show_progress) write_progress("Progress: error\n");
        if (message != "error") {
            PyErr_Format(PyExc_RuntimeError, lumped_status_texts.message_unknown, message.c_str());
            return nullptr;
        }
        // An exception that is already pending is kept rather than replaced by the general run
        // error.
        if (PyErr_Occurred()) return nullptr;
        PyRef status(PyObject_GetAttrString(result.borrow(), "status"));
        // The item is borrowed from the status dictionary, so `status` must stay alive until the
        // message is formatted. A status of {'message': 'error', 'error': 'singular'} gives
        // "LumpedModel run resulted in error: singular".
        PyObject* error = status && PyDict_Check(status.borrow()) ? PyDict_GetItemString(status.borrow(), "error")
                                                                 : nullptr;
        if (error) {
            PyErr_Format(PyExc_RuntimeError, "%s: %S", lumped_run_error, error);
        } else {
            // Drops the exception of a failed `status` lookup, so that the general text is what
            // the caller sees.
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "%s.", lumped_run_error);
        }
        return nullptr;
    }
}

const char* const mna_to_s_doc =
    "_mna_to_s(mna, port_map)\n--\n\n"
    "Internal, for terminal-island solving: convert an assembled MNA matrix through a port map in the "
    "LumpedModel format and return the port S parameters at the map's reference impedances.\n\n"
    "Returns:\n   SMatrix";

// The same conversion as in the runner, but without a component: no ports are attached, and a null
// S matrix is an error here instead of None. A port map of None reaches the conversion as an empty
// map.
PyObject* mna_to_s_function(PyObject*, PositionalArguments args) {
    PyObject *mna_object = nullptr, *port_map_object = nullptr;
    if (!PyArg_ParseTuple(args, "OO:_mna_to_s", &mna_object, &port_map_object)) return nullptr;
    if (!PyObject_TypeCheck(mna_object, mna_matrix_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'mna' must be an 'MNAMatrix' instance.");
        return nullptr;
    }
    std::shared_ptr<tessel::MNAMatrix> mna = mna_matrix_from_object(mna_object);
    if (!mna) return nullptr;
    tessel::PortMap port_map;
    if (!parse_port_map(port_map_object, port_map)) return nullptr;
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::SMatrix> s_matrix = tessel::mna_to_s_matrix(mna, port_map, errors);
    if (propagate_errors(errors)) return nullptr;
    if (!s_matrix) {
        PyErr_SetString(PyExc_RuntimeError, "Failed to convert the MNA matrix to an S matrix.");
        return nullptr;
    }
    return get_smatrix_object(s_matrix);
}

}  // namespace veltrix
