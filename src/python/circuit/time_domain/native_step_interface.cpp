// The checks and shared services around compiled step functions, and the module functions
// `_native_step_call` and `_native_entry`.
#include "python/circuit/time_domain/native_step_interface.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "python/circuit/time_domain/array_memory_pin.hpp"
#include "python/circuit/time_domain/native_step_kinds.hpp"
#include "python/circuit/time_domain/native_step_registry.hpp"
#include "python/circuit/time_domain/native_step_run.hpp"
#include "python/circuit/time_domain/step_call_arrays.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// None, or an array whose data a native function may write through a raw pointer.
bool is_state_array(PyObject* object, int type_number) {
    if (object == Py_None) return true;
    if (!PyArray_Check(object)) return false;
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    const int required = NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_WRITEABLE;
    return PyArray_NDIM(array) == 1 && PyArray_TYPE(array) == type_number &&
           (PyArray_FLAGS(array) & required) == required && PyArray_DESCR(array)->byteorder != '>';
}

template <typename T>
T* array_data(PyObject* object) {
    return object == Py_None ? nullptr : static_cast<T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(object)));
}

// The bytes of a contiguous array's data; empty for None.
struct ArrayBytes {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};
ArrayBytes array_bytes(PyObject* object) {
    if (!object || object == Py_None || !PyArray_Check(object)) return {};
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    const auto begin = reinterpret_cast<uintptr_t>(PyArray_DATA(array));
    return {begin, begin + uintptr_t(PyArray_NBYTES(array))};
}

}  // namespace

bool refuse_overlap(PyObject* a, const char* a_name, PyObject* b, const char* b_name) {
    const ArrayBytes x = array_bytes(a), y = array_bytes(b);
    if (x.begin == x.end || y.begin == y.end || x.end <= y.begin || y.end <= x.begin) return true;
    PyErr_Format(PyExc_ValueError, "Arrays '%s' and '%s' overlap.", a_name, b_name);
    return false;
}

bool refuse_overlapping_call(const NativeStep& record, PyObject* inputs, PyObject* outputs) {
    PyObject* state = record.state_array.borrow();
    PyObject* cstate = record.cstate_array.borrow();
    return refuse_overlap(state, "state", inputs, "inputs") && refuse_overlap(state, "state", outputs, "outputs") &&
           refuse_overlap(cstate, "cstate", inputs, "inputs") && refuse_overlap(cstate, "cstate", outputs, "outputs");
}

Py_ssize_t own_class_index(PyObject* mro, const char* name) {
    PyRef key(PyUnicode_InternFromString(name));
    if (!key) return -1;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* dict = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_dict;
        if (!dict) continue;
        const int found = PyDict_Contains(dict, key.borrow());
        if (found < 0) return -1;
        if (found) return i;
    }
    return -1;
}

bool check_native_step(void* address, void* context, PyObject* state, PyObject* cstate, NativeStep& record) {
    clear_native_step(record);
    if (!address) {
        PyErr_SetString(PyExc_ValueError, "Native step address cannot be null.");
        return false;
    }
    if (!is_state_array(state, NPY_DOUBLE)) {
        PyErr_Format(PyExc_TypeError, "Native step '%s' must be None or a contiguous 1-D %s array.", "state",
                     "float64");
        return false;
    }
    if (!is_state_array(cstate, NPY_CDOUBLE)) {
        PyErr_Format(PyExc_TypeError, "Native step '%s' must be None or a contiguous 1-D %s array.", "cstate",
                     "complex128");
        return false;
    }
    // A kernel writing one would rewrite the other.
    if (!refuse_overlap(state, "state", cstate, "cstate")) return false;
    // The function keeps the arrays' data pointers: their memory must not move while bound.
    PyRef state_pin, cstate_pin;
    if ((state != Py_None && !pin_memory(memory_owner(state).borrow(), state_pin)) ||
        (cstate != Py_None && !pin_memory(memory_owner(cstate).borrow(), cstate_pin)))
        return false;
    record.step = reinterpret_cast<tessel::NativeStepFunction>(address);
    record.facts.calls_no_other_code = calls_no_other_code(record.step);
    record.context = context;
    record.state_array = PyRef::borrowed(state);
    record.cstate_array = PyRef::borrowed(cstate);
    record.state_pin = std::move(state_pin);
    record.cstate_pin = std::move(cstate_pin);
    record.state = array_data<double>(state);
    record.cstate = array_data<std::complex<double>>(cstate);
    return true;
}

bool parse_native_step(PyObject* tuple, NativeStep& record) {
    clear_native_step(record);
    if (!PyTuple_Check(tuple)) {
        PyErr_SetString(PyExc_TypeError, "'_native_step' must be a tuple (address, context, state, cstate).");
        return false;
    }
    PyObject *address = nullptr, *context = nullptr, *state = nullptr, *cstate = nullptr;
    if (!PyArg_ParseTuple(tuple, "OOOO:_native_step", &address, &context, &state, &cstate)) return false;
    void* function = PyLong_AsVoidPtr(address);
    if (!function && PyErr_Occurred()) return false;
    void* context_pointer = PyLong_AsVoidPtr(context);
    if (!context_pointer && PyErr_Occurred()) return false;
    if (!check_native_step(function, context_pointer, state, cstate, record)) return false;
    // Both addresses come as ints, perhaps handed out by the extension: the record holds what they
    // point into, and the extension's own functions get the context they read or nothing.
    if (recognise_native_addresses(record, true, true) && settle_own_step(record)) return true;
    clear_native_step(record);
    return false;
}

std::complex<double>* check_step_array(PyObject* object, std::size_t size, const char* name) {
    if (!PyArray_Check(object)) {
        PyErr_Format(PyExc_TypeError, "Argument '%s' must be a numpy array.", name);
        return nullptr;
    }
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    if (PyArray_NDIM(array) != 1) {
        PyErr_Format(PyExc_ValueError, "Array '%s' must be 1-dimensional.", name);
        return nullptr;
    }
    if (std::size_t(PyArray_SIZE(array)) != size) {
        PyErr_Format(PyExc_ValueError, "Array '%s' size (%zd) must match the number of keys (%zu).", name,
                     Py_ssize_t(PyArray_SIZE(array)), size);
        return nullptr;
    }
    // A big-endian complex array carries the same type number, but its bytes are not ours to read.
    if (PyArray_TYPE(array) != NPY_CDOUBLE || PyArray_DESCR(array)->byteorder == '>') {
        PyErr_Format(PyExc_TypeError, "Array '%s' must be complex (np.complex128). Use array.astype(complex).", name);
        return nullptr;
    }
    if (!PyArray_IS_C_CONTIGUOUS(array)) {
        PyErr_Format(PyExc_ValueError, "Array '%s' must be contiguous.", name);
        return nullptr;
    }
    return static_cast<std::complex<double>*>(PyArray_DATA(array));
}

bool check_entry_key_count(const NativeStep& record, PyObject* inputs, PyObject* outputs) {
    if (record.facts.key_count < 0) return true;
    const auto count = std::size_t(record.facts.key_count);
    return check_step_array(inputs, count, "inputs") && check_step_array(outputs, count, "outputs");
}

PyObject* find_native_entry(PyObject* stepper) {
    PyObject* mro = Py_TYPE(stepper)->tp_mro;
    if (!mro) Py_RETURN_NONE;
    const Py_ssize_t overrides = own_class_index(mro, "step_single");
    if (PyErr_Occurred()) return nullptr;
    const Py_ssize_t provides = own_class_index(mro, "_native_step");
    if (PyErr_Occurred()) return nullptr;
    if (provides < 0 || (overrides >= 0 && provides > overrides)) Py_RETURN_NONE;
    PyObject* entry = PyObject_GetAttrString(stepper, "_native_step");
    if (!entry && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        Py_RETURN_NONE;
    }
    return entry;
}

bool call_after_native_run(PyObject* stepper) {
    PyRef hook(PyObject_GetAttrString(stepper, "_after_native_run"));
    if (!hook) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        return true;
    }
    PyRef result(PyObject_CallNoArgs(hook.borrow()));
    return bool(result);
}

void report_native_failure(PyObject* stepper, int64_t code, int64_t time_index) {
    if (!stepper) {
        PyErr_Format(PyExc_RuntimeError, "Native step failed with code %lld at time index %lld.", (long long)code,
                     (long long)time_index);
        return;
    }
    PyRef message(PyUnicode_FromFormat("%s: native step failed with code %lld at time index %lld.",
                                       Py_TYPE(stepper)->tp_name, (long long)code, (long long)time_index));
    if (!message) return;
    // Appends " " and str(note); a failing str() leaves its error pending.
    auto append = [&message](PyObject* note) {
        PyRef text(PyObject_Str(note));
        if (!text) return false;
        PyRef joined(PyUnicode_FromFormat("%U %U", message.borrow(), text.borrow()));
        if (!joined) return false;
        message = std::move(joined);
        return true;
    };
    PyRef error(PyObject_GetAttrString(stepper, "_native_error"));
    if (!error) {
        PyErr_Clear();
    } else if (error.borrow() != Py_None) {
        const int truth = PyObject_IsTrue(error.borrow());
        if (truth < 0) return;
        if (truth && !append(error.borrow())) return;
    }
    if (code == -2) {
        PyRef module(PyImport_ImportModule("veltrix.time_steppers.native"));
        PyRef note(module ? PyObject_CallMethod(module.borrow(), "_raised_note", "OL", stepper, (long long)code)
                          : nullptr);
        if (!note) {
            PyErr_Clear();
        } else if (note.borrow() != Py_None && !append(note.borrow())) {
            return;
        }
    }
    PyErr_SetObject(PyExc_RuntimeError, message.borrow());
}

const char* const native_step_call_doc =
    "_native_step_call(native, size, inputs, outputs, time_index, update_state, shutdown)\n--\n\n"
    "Call a native step function once.\n\n"
    "Args:\n"
    "    native (tuple): Native step protocol entry (address, context, state, cstate).\n"
    "    size (int): Number of keys.\n"
    "    inputs (ndarray): Input array (complex128, 'size' elements).\n"
    "    outputs (ndarray): Output array (complex128, 'size' elements), overwritten.\n"
    "    time_index (int): Time index of the sample.\n"
    "    update_state (bool): Whether the state changes are committed.\n"
    "    shutdown (bool): Whether this is the last call of a run.\n";

const char* const native_entry_doc =
    "_native_entry(time_stepper)\n--\n\n"
    "Native step protocol entry used for a time stepper, or None when it is stepped through Python.";

PyObject* native_step_call_function(PyObject*, PositionalArguments args) {
    PyObject *native = nullptr, *inputs = nullptr, *outputs = nullptr;
    long long size = 0, time_index = 0;
    int update_state = 0, shutdown = 0;
    if (!PyArg_ParseTuple(args, "OLOOLpp:_native_step_call", &native, &size, &inputs, &outputs, &time_index,
                          &update_state, &shutdown))
        return nullptr;
    if (size < 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'size' cannot be negative.");
        return nullptr;
    }
    NativeStep record;
    if (!parse_native_step(native, record)) return nullptr;
    StepCallArrays arrays;
    if (!check_step_call(inputs, outputs, std::size_t(size), arrays)) return nullptr;
    if (!record.facts.calls_no_other_code && !pin_step_call(arrays)) return nullptr;
    // The function reads and writes as many values as its context has keys, or its library kernel
    // reads, whatever `size` says.
    if (!check_entry_key_count(record, inputs, outputs) || !refuse_overlapping_call(record, inputs, outputs))
        return nullptr;
    NativeEntryRun run;
    if (!run.begin(record, Py_ssize_t(size))) return nullptr;
    const int64_t code = run.step(arrays.inputs, arrays.outputs, int64_t(time_index), update_state ? 1 : 0,
                                  shutdown ? 1 : 0, run.context, record.state, record.cstate);
    run.end();
    if (code != 0) {
        if (!PyErr_Occurred()) report_native_failure(nullptr, code, int64_t(time_index));
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* native_entry_function(PyObject*, PositionalArguments args) {
    PyObject* stepper = nullptr;
    if (!PyArg_ParseTuple(args, "O:_native_entry", &stepper)) return nullptr;
    return find_native_entry(stepper);
}

}  // namespace veltrix
