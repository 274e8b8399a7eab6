// `veltrix.TimeDomainModel`: construction over a shared pole-residue matrix, single steps on NumPy
// arrays, runs over a time series, copies and the attributes through which it is stepped like a
// time stepper.
#include "python/circuit/time_domain/time_domain_model_type.hpp"

#include <complex>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "network/pole_residue_matrix.hpp"
#include "python/circuit/network/pole_residue_matrix_type.hpp"
#include "python/circuit/time_domain/native_step_entries.hpp"
#include "python/circuit/time_domain/native_step_interface.hpp"
#include "python/circuit/time_domain/native_step_registry.hpp"
#include "python/circuit/time_domain/native_step_run.hpp"
#include "python/circuit/time_domain/step_call_arrays.hpp"
#include "python/circuit/time_domain/stepping_loop.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

using tessel::TimeDomainModel;

// The core model, held for the length of a call whose conversions may run Python code (which could
// run `__init__` again and replace it), its tables brought up to its matrix first: whatever the call
// reads or steps is made of the matrix the model reports. A run that holds the model began with
// current tables and keeps the matrix from changing.
std::shared_ptr<TimeDomainModel> held(PyObject* self) {
    // Callers return failure on a null result without setting an exception themselves, so each
    // null path here has to leave a Python error pending. A null core is possible because a Python
    // subclass can skip `__init__`.
    if (!core_of<TimeDomainModelObject>(self)) return nullptr;
    std::shared_ptr<TimeDomainModel> model = as<TimeDomainModelObject>(self)->core;
    // A model in the middle of a run is handed out as it is, not refused. Getters therefore keep
    // working during a run, while callers that change the state or the tables must test `stepping`
    // themselves after this call.
    if (model->stepping) return model;
    tessel::ErrorHandler errors;
    // Both conditions must hold to give up: a false result that leaves nothing to raise in
    // `errors` still returns the model.
    if (!model->follow_matrix(errors) && propagate_errors(errors)) return nullptr;
    return model;
}

// The length is passed explicitly, so a NUL inside the text does not cut it short. Bytes that are
// not valid UTF-8 give null with UnicodeDecodeError, which callers must check for.
PyObject* text_object(const std::string& text) {
    return PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "strict");
}

// PyTuple_Pack takes its own references to the two strings, so the PyRefs can drop theirs on
// return; if only one string could be made, its PyRef frees it.
PyObject* key_pair(const tessel::PortModeKey& key) {
    PyRef first(text_object(key.first));
    PyRef second(text_object(key.second));
    if (!first || !second) return nullptr;
    return PyTuple_Pack(2, first.borrow(), second.borrow());
}

// The check of the constructor and of the setter: true with ValueError pending for a value the
// model may not hold. 0 means "not set": the model is built, and refuses to step until it is set.
bool refuse_time_step(double time_step) {
    // The sign is tested first, so -1e-12 and minus infinity both get the "negative" message. NaN
    // compares false with 0 and is left to `storable_time_step`. A null `message` at the end means
    // the value is accepted.
    const char* message = nullptr;
    if (time_step < 0)
        message = "Cannot have negative 'time_step'.";
    else if (!TimeDomainModel::storable_time_step(time_step))
        message = "Argument 'time_step' must be finite.";
    if (!message) return false;
    PyErr_SetString(PyExc_ValueError, message);
    return true;
}

// Called by the two stepping methods before they touch their inputs. A model built with time step
// 0 stops here with TypeError, although its matrix, keys and other attributes can still be read.
bool refuse_without_time_step(const TimeDomainModel& model) {
    if (model.time_step > 0) return false;
    PyErr_SetString(PyExc_TypeError, "Time-stepping requires the attribute 'time_step' to be positive.");
    return true;
}

// --- construction --------------------------------------------------------------------------------

int time_domain_model_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    // Both arguments are required, and the names must stay in the order of the format codes.
    // `matrix` is a borrowed reference, kept alive by the caller's arguments for the length of
    // this call.
    static const char* keywords[] = {"pole_residue_matrix", "time_step", nullptr};
    PyObject* matrix = nullptr;
    double time_step = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Od:TimeDomainModel", const_cast<char**>(keywords), &matrix,
                                     &time_step))
        return -1;
    // This must come before the cast to PoleResidueMatrixObject below, which would otherwise read
    // the `core` field out of an unrelated object. Instances of Python subclasses pass.
    if (!PyObject_TypeCheck(matrix, pole_residue_matrix_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'pole_residue_matrix' must be a PoleResidueMatrix instance.");
        return -1;
    }
    if (refuse_time_step(time_step)) return -1;
    // A run steps the core this object shows: rebuilt meanwhile, the object would show another
    // model than the one the run changes.
    const auto& current = as<TimeDomainModelObject>(self)->core;
    // `current` is null on the first `__init__`, so only a repeated call can be refused. The comma
    // expression runs the refusal first and then yields -1 as the return value; the other refusals
    // in this section have the same form.
    if (current && current->stepping) return refuse_while_stepped(stepped_model_text), -1;
    // Copies the shared pointer, not the matrix: the model and the Python matrix object refer to
    // the same core. This is why `held` has to bring the model's tables up to the matrix before
    // each use.
    auto shared = as<PoleResidueMatrixObject>(matrix)->core;
    if (!shared) {
        PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
        return -1;
    }
    tessel::ErrorHandler errors;
    auto model = std::make_shared<TimeDomainModel>(std::move(shared), time_step, errors);
    // The new model is installed only after its construction has succeeded. If it reports an
    // error, the wrapper keeps the core it had before, so a failed second `__init__` leaves the
    // object usable.
    if (propagate_errors(errors)) return -1;
    wrapper_install<TimeDomainModelObject>(self, std::move(model));
    return 0;
}

// --- stepping ------------------------------------------------------------------------------------

PyObject* time_domain_model_step_single(PyObject* self, PyObject* args, PyObject* kwargs) {
    // `time_index` and `shutdown` are parsed so that callers may pass them, but nothing below
    // reads them. The two flags are ints because the `p` format code writes an int, not a bool.
    static const char* keywords[] = {"inputs", "outputs", "time_index", "update_state", "shutdown", nullptr};
    PyObject *inputs = nullptr, *outputs = nullptr;
    long long time_index = 0;
    int update_state = 1, shutdown = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|Lpp:step_single", const_cast<char**>(keywords), &inputs,
                                     &outputs, &time_index, &update_state, &shutdown))
        return nullptr;
    auto model = held(self);
    // The null test has to stand first, since the second operand dereferences the model.
    if (!model || refuse_without_time_step(*model)) return nullptr;
    // The state and the scratch of a step are the run's while another run steps the model.
    if (model->stepping) return refuse_while_stepped(stepped_model_text), nullptr;
    StepCallArrays arrays;
    // The number of keys is the length expected of both arrays: a model with 2 keys takes 2 inputs
    // and writes 2 outputs. `arrays` has to live until the step is done, because the step reads
    // and writes through it.
    if (!check_step_call(inputs, outputs, model->keys.size(), arrays)) return nullptr;
    tessel::ErrorHandler errors;
    model->step_single(arrays.inputs, arrays.outputs, update_state != 0, errors);
    if (propagate_errors(errors)) return nullptr;
    Py_RETURN_NONE;
}

PyObject* time_domain_model_step(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The defaults of StepArguments stand for whatever the caller leaves out, so `step()` passes
    // None with 0 steps on to `stepping_inputs`, while `step(steps=3, time_step=1e-12)` asks for a
    // series of three zero samples.
    StepArguments a;
    if (!parse_step_arguments(args, kwargs, a)) return nullptr;
    auto model = held(self);
    if (!model || refuse_without_time_step(*model)) return nullptr;
    std::shared_ptr<tessel::TimeSeries> series;
    // The returned pointer serves only as a success flag; the series itself is used through
    // `series`, which keeps it alive until the loop has returned.
    if (!stepping_inputs(a.inputs, a.steps, a.time_step, "Argument 'inputs' must be a TimeSeries instance or None.",
                         series))
        return nullptr;
    // The loop is given the Python object, not the core, and gets back to the model through
    // attributes such as `keys` and `_native_step` defined below. No delay line slot is passed, as
    // the path delays are part of the model itself.
    return run_stepping_loop(self, *series, a.show_progress != 0);
}

PyObject* time_domain_model_reset(PyObject* self) {
    auto model = held(self);
    if (!model) return nullptr;
    if (model->stepping) return refuse_while_stepped(stepped_model_text), nullptr;
    model->reset();
    // Returns a new reference to the same object, so calls can be chained, as in
    // `model.reset().step(series)`.
    return Py_NewRef(self);
}

// A new matrix (ports shared) and a model rebuilt over it from reset: the state is not copied.
PyObject* time_domain_model_copy(PyObject* self) {
    auto model = held(self);
    if (!model) return nullptr;
    // The copied matrix makes the two models independent: a later change to the source's matrix
    // does not reach the copy. Only the matrix, time step and properties are read, not the
    // stepping state, so there is no test of `stepping` here.
    auto matrix = std::make_shared<tessel::PoleResidueMatrix>(*model->pole_residue_matrix);
    tessel::ErrorHandler errors;
    // A source whose time step is 0 gives a copy that is unset too, and that also refuses to step
    // until a value is assigned.
    auto copy = std::make_shared<TimeDomainModel>(std::move(matrix), model->time_step, errors);
    if (propagate_errors(errors)) return nullptr;
    copy->copy_properties_from(*model);
    // The wrapper is requested by core alone, without the type of `self`, so copying an instance
    // of a Python subclass does not carry the subclass over.
    return get_time_domain_model_object(copy);
}

// The memo is neither read nor updated: a copy shares nothing with its source.
PyObject* time_domain_model_deepcopy(PyObject* self, PyObject*, PyObject*) {
    return time_domain_model_copy(self);
}

// --- attributes ----------------------------------------------------------------------------------

PyObject* time_domain_model_get_matrix(PyObject* self, void*) {
    auto model = held(self);
    // The attribute has no setter, but the object returned stands for the matrix the model shares,
    // not a snapshot. Changes made through it are picked up the next time `held` runs outside a
    // run.
    return model ? get_pole_residue_matrix_object(model->pole_residue_matrix) : nullptr;
}

PyObject* time_domain_model_get_time_step(PyObject* self, void*) {
    auto model = held(self);
    return model ? PyFloat_FromDouble(model->time_step) : nullptr;
}

int time_domain_model_set_time_step(PyObject* self, PyObject* value, void*) {
    // Python calls a setter with a null value for `del model.time_step`, so this has to be ruled
    // out before the conversion.
    if (refuse_deletion(value, "time_step")) return -1;
    const double time_step = PyFloat_AsDouble(value);
    // -1.0 is both a possible value and the error mark of PyFloat_AsDouble; only a pending
    // exception tells them apart. A real -1.0 goes on and is refused as negative on the next line.
    if (time_step == -1.0 && PyErr_Occurred()) return -1;
    if (refuse_time_step(time_step)) return -1;
    // The core is fetched after the conversion, because `__float__` of the value may run Python
    // code that replaces it. Fetched earlier, the new time step could land on a model the object
    // no longer shows.
    auto model = held(self);
    if (!model) return -1;
    // A run reads the delay lines and coefficients a new time step would rebuild.
    if (model->stepping) return refuse_while_stepped(stepped_model_text), -1;
    tessel::ErrorHandler errors;
    model->set_time_step(time_step, errors);
    return propagate_errors(errors) ? -1 : 0;
}

PyObject* time_domain_model_get_keys(PyObject* self, void*) {
    auto model = held(self);
    if (!model) return nullptr;
    // The tuple is built anew on each access, in the order that also fixes the layout of the input
    // and output arrays. If a key fails to convert, the PyRef frees the partly filled tuple.
    PyRef keys(PyTuple_New(Py_ssize_t(model->keys.size())));
    if (!keys) return nullptr;
    for (std::size_t k = 0; k < model->keys.size(); ++k) {
        PyObject* key = text_object(model->keys[k]);
        if (!key) return nullptr;
        PyTuple_SET_ITEM(keys.borrow(), Py_ssize_t(k), key);  // steals
    }
    return keys.release();
}

PyObject* time_domain_model_get_path_delays(PyObject* self, void*) {
    auto model = held(self);
    if (!model) return nullptr;
    PyRef result(PyDict_New());
    if (!result) return nullptr;
    for (const auto& [pair, steps] : model->path_delays()) {
        // PyDict_SetItem adds its own references, unlike PyTuple_SET_ITEM above, so the key and
        // value stay in PyRefs that release them after each round. The dict is a fresh one:
        // editing it does not change the model.
        PyRef key(key_pair(pair));
        PyRef value(PyLong_FromUnsignedLongLong(steps));
        if (!key || !value || PyDict_SetItem(result.borrow(), key.borrow(), value.borrow()) < 0) return nullptr;
    }
    return result.release();
}

PyObject* time_domain_model_get_direct_matrix(PyObject* self, void*) {
    auto model = held(self);
    if (!model) return nullptr;
    const auto matrix = model->direct_matrix();
    if (!matrix) Py_RETURN_NONE;
    const Py_ssize_t count = Py_ssize_t(model->keys.size());
    const Py_ssize_t shape[2] = {count, count};
    PyRef array(make_array(2, shape, NPY_CDOUBLE));
    if (!array) return nullptr;
    // An empty matrix may have a null data pointer, which memcpy must not be given even for zero
    // bytes. The size is the smaller of source and target, so neither is overrun: 2 keys give 4
    // entries of 16 bytes, 64 in all.
    if (!matrix->empty())
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.borrow())), matrix->data(),
                    std::min(matrix->size(), std::size_t(count * count)) * sizeof(std::complex<double>));
    return array.release();
}

PyObject* time_domain_model_get_delay_split(PyObject* self, void*) {
    auto model = held(self);
    if (!model) return nullptr;
    PyRef result(PyDict_New());
    if (!result) return nullptr;
    for (const auto& [pair, split] : model->delay_splits()) {
        PyRef key(key_pair(pair));
        // The arguments are variadic and get no conversion to the format, so the cast is needed to
        // match `K`. A path delayed by 3.25 time steps appears as `(3, 0.25)`.
        PyRef value(Py_BuildValue("(Kd)", (unsigned long long)split.first, split.second));
        if (!key || !value || PyDict_SetItem(result.borrow(), key.borrow(), value.borrow()) < 0) return nullptr;
    }
    return result.release();
}

PyObject* time_domain_model_get_stateless(PyObject* self, void*) {
    auto model = held(self);
    return model ? PyBool_FromLong(model->is_stateless()) : nullptr;
}

// The tuple holds its own share of the core model, so its context address stays valid after the
// wrapper is gone or re-initialised; the core is listed as a context for as long as it lives, so
// its address given back as an int is known for what it is after the tuple is gone.
PyObject* time_domain_model_get_native_step(PyObject* self, void*) {
    auto model = held(self);
    if (!model) return nullptr;
    // An entry obtained before a second `__init__` goes on addressing the earlier core, since this
    // share keeps that one alive. Setting `time_step` works on the core in place, so it leaves the
    // address as it was.
    PyRef owner(make_core_share(model));
    if (!owner) return nullptr;
    list_core_context(model, NativeContextKind::model);
    return make_owned_native_entry(reinterpret_cast<void*>(&tessel::time_domain_model_native_step), model.get(),
                                   owner.borrow());
}

PyObject* time_domain_model_get_native_error(PyObject* self, void*) {
    auto model = held(self);
    if (!model) return nullptr;
    // An empty message stands for "no failure" and is shown as None, so Python code can test the
    // attribute directly.
    if (model->native_error.empty()) Py_RETURN_NONE;
    return text_object(model->native_error);
}

// In each docstring the signature line followed by `--` and a blank line is the form CPython
// splits off as `__text_signature__`, so that layout must be kept. The null row ends the table.
PyMethodDef methods[] = {
    method_row<&time_domain_model_copy>("copy",
        "copy(self)\n--\n\nCreate a copy of this time-domain model.\n\n"
        "The copy starts from a reset state over a copy of the pole-residue matrix.\n\n"
        "Returns:\n    New copy."),
    method_row<&time_domain_model_copy>("__copy__", nullptr),
    method_row<&time_domain_model_deepcopy>("__deepcopy__", nullptr),
    method_row<&time_domain_model_step_single>("step_single",
        "step_single(self, inputs, outputs, time_index=0, update_state=True, shutdown=False)\n--\n\n"
        "Take a single time step.\n\n"
        "Args:\n"
        "    inputs (ndarray): Input values (complex128, one per key in 'keys' order).\n"
        "    outputs (ndarray): Output array (complex128, one per key), overwritten in place.\n"
        "    time_index (int): Time index of the step (not used).\n"
        "    update_state (bool): Whether the model's state is updated.\n"
        "    shutdown (bool): Whether this is the last step (not used).\n\n"
        "Note:\n"
        "    A model must not be stepped from two threads at once, also not with 'update_state' false: "
        "use one 'copy()' per thread."),
    method_row<&time_domain_model_step>("step",
        "step(self, inputs=None, steps=0, time_step=0, show_progress=True)\n--\n\n"
        "Run the model over a time series.\n\n"
        "Args:\n"
        "    inputs (TimeSeries | None): Input time series; None for 'steps' zero samples.\n"
        "    steps (int): Number of time steps when 'inputs' is None, at most 2**30.\n"
        "    time_step (float): Time step when 'inputs' is None.\n"
        "    show_progress (bool): Whether progress is printed.\n\n"
        "Returns:\n    TimeSeries: Outputs, keys sorted.\n\n"
        "Note:\n"
        "    A model must not be stepped from two threads at once: use one 'copy()' per thread."),
    method_row<&time_domain_model_reset>("reset",
        "reset(self)\n--\n\nReset the model's state.\n\nReturns:\n    This model."),
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes an attribute read only. `keys`, `_native_step` and `_native_error` are
// looked up by name in the stepping loop, so they cannot be renamed here alone. There is no
// `input_delay_steps` or `output_delay_steps`, which `read_delay_steps` takes as zero delays.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<TimeDomainModelObject>>,
     guarded<&wrapper_set_properties<TimeDomainModelObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<TimeDomainModelObject>>, guarded<&wrapper_set_id<TimeDomainModelObject>>,
     "Internal object ID.", nullptr},
    {"pole_residue_matrix", guarded<&time_domain_model_get_matrix>, nullptr,
     "PoleResidueMatrix: Underlying pole-residue matrix (read only).", nullptr},
    {"time_step", guarded<&time_domain_model_get_time_step>, guarded<&time_domain_model_set_time_step>, "float: Time step.", nullptr},
    {"keys", guarded<&time_domain_model_get_keys>, nullptr, "tuple[str]: input/output array keys (read only).", nullptr},
    {"path_delays", guarded<&time_domain_model_get_path_delays>, nullptr,
     "dict[tuple[str, str], int]: Minimum delay in time steps of each fitted (input key, output key) path (read "
     "only).",
     nullptr},
    {"_direct_matrix", guarded<&time_domain_model_get_direct_matrix>, nullptr,
     "ndarray | None: Direct term of the zero-delay paths, indexed [output, input] in keys order; None until the "
     "time step is set (read only).",
     nullptr},
    {"_delay_split", guarded<&time_domain_model_get_delay_split>, nullptr,
     "dict[tuple[str, str], tuple[int, float]]: Whole time steps and fraction of a step of each path's delay (read "
     "only).",
     nullptr},
    {"_stateless", guarded<&time_domain_model_get_stateless>, nullptr,
     "bool: Whether the outputs are the direct term alone: no poles and no delay, whole or fractional; False until "
     "the time step is set (read only).",
     nullptr},
    {"_native_step", guarded<&time_domain_model_get_native_step>, nullptr,
     "tuple: Native step protocol entry (address, context, state, cstate) (read only).", nullptr},
    {"_native_error", guarded<&time_domain_model_get_native_error>, nullptr,
     "str | None: Message of the last failed native step (read only).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Gives the comparison a named function whose address can be a template argument of
// `wrapper_richcompare`.
bool time_domain_model_equal(const TimeDomainModel& a, const TimeDomainModel& b) { return a == b; }

// Compared and shown as they step: each model follows its matrix first.
PyObject* time_domain_model_richcompare(PyObject* self, PyObject* other, int op) {
    // `held` is called for its effect on the tables, and its result is dropped. `other` needs the
    // type check first because `held` casts its argument; an object of another type goes straight
    // to `wrapper_richcompare`.
    if (!held(self)) return nullptr;
    if (PyObject_TypeCheck(other, time_domain_model_type()) && !held(other)) return nullptr;
    return wrapper_richcompare<TimeDomainModelObject, &time_domain_model_equal>(self, other, op);
}

// If the tables cannot be brought up to the matrix, `repr` raises that error instead of describing
// outdated tables; `str` below does the same.
PyObject* time_domain_model_repr(PyObject* self) { return held(self) ? wrapper_repr<TimeDomainModelObject>(self) : nullptr; }

PyObject* time_domain_model_str(PyObject* self) { return held(self) ? wrapper_str<TimeDomainModelObject>(self) : nullptr; }

constexpr const char* documentation =
    "TimeDomainModel(pole_residue_matrix, time_step)\n--\n\n"
    "Time-domain model based on a pole-residue representation of an S matrix.\n\n"
    "Args:\n"
    "    pole_residue_matrix (PoleResidueMatrix): Pole-residue model (shared, not copied).\n"
    "    time_step (float): Time step of the discretisation, finite; 0 leaves it unset (the model\n"
    "        refuses to step until it is set).\n\n"
    "Note:\n"
    "    Time-domain models cannot be added to components.\n";

}  // namespace

PyTypeObject* time_domain_model_type() {
    // Built on the first call and then shared, so every caller gets the same address, which the
    // type checks depend on. Py_TPFLAGS_BASETYPE allows Python subclasses, so code here has to
    // accept instances whose `__init__` never ran.
    static PyTypeObject type = wrapper_type<TimeDomainModelObject>({
        .name = "veltrix.TimeDomainModel",
        .doc = documentation,
        .flags = Py_TPFLAGS_BASETYPE,
        .init = guarded<&time_domain_model_init>,
        .repr = guarded<&time_domain_model_repr>,
        .str = guarded<&time_domain_model_str>,
        .richcompare = guarded<&time_domain_model_richcompare>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_time_domain_model_object(const std::shared_ptr<tessel::TimeDomainModel>& model) {
    return get_or_create_wrapper<TimeDomainModelObject>(time_domain_model_type(), model);
}

}  // namespace veltrix
