// Stepping a `veltrix.TimeStepper`: `reset`, the default `step_single` that calls the bound function
// once, and `step`, which runs the stepping loop with the stepper's delay lines.
#include <cstdint>

#include "python/circuit/time_domain/native_step_interface.hpp"
#include "python/circuit/time_domain/stepping_loop.hpp"
#include "python/circuit/time_domain/native_step_run.hpp"
#include "python/circuit/time_domain/step_call_arrays.hpp"
#include "python/circuit/time_domain/time_stepper_native.hpp"
#include "python/circuit/time_domain/time_stepper_object.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

PyTimeStepperObject& record_of(PyObject* self) { return *reinterpret_cast<PyTimeStepperObject*>(self); }

// Copies the binding-time values back into the bound array, in place: the bound function keeps the
// data pointer it was given.
bool restore(PyObject* initial, const PyRef& array) {
    if (!initial || !array || array.borrow() == Py_None) return true;
    return PyArray_CopyInto(reinterpret_cast<PyArrayObject*>(array.borrow()),
                            reinterpret_cast<PyArrayObject*>(initial)) == 0;
}

// The number of the stepper's keys; -1 with a Python error. Read on every `step_single`, so the
// attribute's name is made once (interned, kept for the life of the process).
Py_ssize_t key_count(PyObject* self) {
    static PyObject* name = nullptr;
    if (!name && !(name = PyUnicode_InternFromString("keys"))) return -1;
    PyRef keys(PyObject_GetAttr(self, name));
    return keys ? PyObject_Size(keys.borrow()) : -1;
}

// A copy of a natively bound stepper keeps neither the binding nor the keys it set: unbound, with
// no keys of its own, a run of it would only miss the keys; it is told what the copy lacks instead.
bool refuse_unbound_copy(PyObject* self) {
    const PyTimeStepperObject& object = record_of(self);
    if (object.native.step || !object.copy_of_bound) return true;
    PyRef keys(PyObject_GetAttrString(self, "keys"));
    if (keys) return true;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    PyErr_Format(PyExc_RuntimeError,
                 "%s: this time stepper is a copy of one bound to a native step, and a copy has no native binding "
                 "(nor the keys the binding set). Bind the copy with 'bind_native(step, keys, ...)', giving it "
                 "state arrays of its own, before stepping it.",
                 Py_TYPE(self)->tp_name);
    return false;
}

PyObject* refuse_unbound() {
    PyErr_SetString(PyExc_NotImplementedError,
                    "Classes derived from TimeStepper must implement a 'step_single' method or bind a native step.");
    return nullptr;
}

}  // namespace

const char* const time_stepper_reset_doc =
    "reset()\n--\n\n"
    "Restore the bound state arrays to their values at binding and clear the delay lines.\n\n"
    "Derived classes that keep their own state override this method and call the base version.";

PyObject* time_stepper_reset(PyObject* self) {
    PyTimeStepperObject& object = record_of(self);
    if (object.delay_lines) object.delay_lines->reset();
    // Held for the copies: a subclass array's copy could run code that rebinds the stepper.
    const PyRef state = PyRef::borrowed(object.native.state_array.borrow());
    const PyRef cstate = PyRef::borrowed(object.native.cstate_array.borrow());
    const PyRef state_initial = PyRef::borrowed(object.state_initial);
    const PyRef cstate_initial = PyRef::borrowed(object.cstate_initial);
    if (!restore(state_initial.borrow(), state) || !restore(cstate_initial.borrow(), cstate)) return nullptr;
    // The arrays may have been rewritten since binding, and the stepper's keys changed: a library
    // kernel is checked again (every run prepares it once more before it indexes them).
    if (object.native.step) {
        const Py_ssize_t count = key_count(self);
        if (count < 0 || !check_bound_kernel(object.native, count)) return nullptr;
    }
    Py_RETURN_NONE;
}

const char* const time_stepper_step_single_doc =
    "step_single(inputs, outputs, time_index, update_state, shutdown)\n--\n\n"
    "Compute one time step through the bound native function.\n\n"
    "Args:\n"
    "    inputs (ndarray): Input values, one complex128 value per key.\n"
    "    outputs (ndarray): Output array, one complex128 value per key, overwritten.\n"
    "    time_index (int): Time series index of the sample.\n"
    "    update_state (bool): Whether the state changes are committed.\n"
    "    shutdown (bool): Whether this is the last call of a run.\n\n"
    "Classes derived from TimeStepper override this method unless they bind a native step.";

PyObject* time_stepper_step_single(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"inputs", "outputs", "time_index", "update_state", "shutdown", nullptr};
    PyObject *inputs = nullptr, *outputs = nullptr;
    long long time_index = 0;
    int update_state = 0, shutdown = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOLpp:step_single", const_cast<char**>(keywords), &inputs,
                                     &outputs, &time_index, &update_state, &shutdown))
        return nullptr;
    if (!record_of(self).native.step) return refuse_unbound();
    const Py_ssize_t count = key_count(self);
    if (count < 0) return nullptr;
    StepCallArrays arrays;
    if (!check_step_call(inputs, outputs, std::size_t(count), arrays)) return nullptr;
    // Reading `keys` and the arrays may have run Python code that rebound the stepper; the binding
    // called is the one present now, held for the call, since the function itself may call back
    // into Python and rebind it.
    if (!record_of(self).native.step) return refuse_unbound();
    // A copy of the binding, holding what it holds: the function may call back into Python and
    // rebind the stepper.
    const NativeStep native = shared_native_step(record_of(self).native);
    const PyRef held_body = PyRef::borrowed(record_of(self).native_body);
    if (!native.facts.calls_no_other_code && !pin_step_call(arrays)) return nullptr;
    if (!check_entry_key_count(native, inputs, outputs) || !refuse_overlapping_call(native, inputs, outputs))
        return nullptr;
    NativeEntryRun run;
    if (!run.begin(native, count)) return nullptr;
    const int64_t code = run.step(arrays.inputs, arrays.outputs, int64_t(time_index), update_state ? 1 : 0,
                                  shutdown ? 1 : 0, run.context, native.state, native.cstate);
    run.end();
    if (code != 0) {
        if (!PyErr_Occurred()) report_native_failure(self, code, int64_t(time_index));
        return nullptr;
    }
    if (shutdown && !call_after_native_run(self)) return nullptr;
    Py_RETURN_NONE;
}

const char* const time_stepper_step_doc =
    "step(inputs=None, steps=0, time_step=0, show_progress=True)\n--\n\n"
    "Run this time stepper over a time series.\n\n"
    "Args:\n"
    "    inputs (TimeSeries | None): Input time series. When None, 'steps' samples of zeros at\n"
    "      'time_step' are used.\n"
    "    steps (int): Number of time steps when 'inputs' is None, at most 2**30.\n"
    "    time_step (float): Duration of a time step when 'inputs' is None.\n"
    "    show_progress (bool): Whether progress is printed to the standard output.\n\n"
    "Returns:\n"
    "    TimeSeries: Output time series, with the keys sorted.\n\n"
    "Delays declared by 'input_delay_steps' and 'output_delay_steps' are kept in delay lines that carry\n"
    "over from one call to the next until 'reset' or the next setup.";

PyObject* time_stepper_step(PyObject* self, PyObject* args, PyObject* kwargs) {
    StepArguments a;
    if (!parse_step_arguments(args, kwargs, a) || !refuse_unbound_copy(self)) return nullptr;
    std::shared_ptr<tessel::TimeSeries> series;
    if (!stepping_inputs(a.inputs, a.steps, a.time_step, "Argument 'inputs' must be a TimeSeries instance.", series))
        return nullptr;
    return run_stepping_loop(self, *series, a.show_progress != 0, &record_of(self).delay_lines);
}

}  // namespace veltrix
