// The call object of a guard's C callback, and the module functions that make guards' parts.
#include "python/circuit/time_domain/step_guard_call.hpp"

#include "python/circuit/time_domain/native_step_registry.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

struct GuardCallObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* function;  // strong; null once the guard has ended
};

GuardCallObject* as_call(PyObject* self) { return reinterpret_cast<GuardCallObject*>(self); }

// Keeps `error` (stolen; null when none could be had) for the failure report that follows the -2.
PyObject* failed(PyObject* error) {
    PyRef kept(error);
    if (kept) {
        PyRef native(PyImport_ImportModule("veltrix.time_steppers.native"));
        PyRef recorded(native ? PyObject_CallMethod(native.borrow(), "_record_raised", "O", kept.borrow()) : nullptr);
        if (recorded) return PyLong_FromLong(-2);
    }
    // Nothing to report the failure with: the code alone tells it.
    PyErr_WriteUnraisable(nullptr);
    return PyLong_FromLong(-2);
}

PyObject* guard_call_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // Held for the call: the body may end its own guard.
    const PyRef function = PyRef::borrowed(as_call(self)->function);
    if (!function) {
        PyObject* error = PyObject_CallFunction(PyExc_RuntimeError, "s", "the guard of this step function is gone");
        return failed(error ? error : PyErr_GetRaisedException());
    }
    PyRef result(PyObject_Vectorcall(function.borrow(), args, nargsf, kwnames));
    if (!result) return failed(PyErr_GetRaisedException());
    if (result.borrow() == Py_None) return PyLong_FromLong(0);
    PyObject* code = PyNumber_Long(result.borrow());
    return code ? code : failed(PyErr_GetRaisedException());
}

void guard_call_dealloc(PyObject* self) {
    Py_CLEAR(as_call(self)->function);
    Py_TYPE(self)->tp_free(self);
}

PyTypeObject* guard_call_type() {
    static PyTypeObject type = make_type({
        .name = "veltrix._StepGuardCall",
        .doc = "The Python body a guard's C callback calls, until the guard ends.",
        .basic_size = sizeof(GuardCallObject),
        .dealloc = guard_call_dealloc,
        .vectorcall_offset = offsetof(GuardCallObject, vectorcall),
    });
    return &type;
}

}  // namespace

bool is_guard_call(PyObject* object) { return Py_IS_TYPE(object, guard_call_type()); }

void end_guard_call(PyObject* call) { Py_CLEAR(as_call(call)->function); }

const char* const guard_call_doc =
    "_guard_call(function)\n--\n\nThe call object a guard's C callback calls: 'function' guarded, until the guard ends.";

PyObject* guard_call_function(PyObject*, PyObject* function) {
    PyTypeObject* type = guard_call_type();
    if (PyType_Ready(type) < 0) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    as_call(self)->vectorcall = guard_call_vectorcall;
    as_call(self)->function = Py_NewRef(function);
    return self;
}

const char* const list_guard_doc =
    "_list_guard(guard, address, call, code)\n--\n\nThe lease of a guard of its own, listing its address for as "
    "long as it lives.";

PyObject* list_guard_function(PyObject*, PositionalArguments args) {
    PyObject *guard = nullptr, *address = nullptr, *call = nullptr, *code = nullptr;
    if (!PyArg_ParseTuple(args, "OOOO:_list_guard", &guard, &address, &call, &code)) return nullptr;
    void* function = PyLong_AsVoidPtr(address);
    if (PyErr_Occurred()) return nullptr;
    if (!function) {
        PyErr_SetString(PyExc_ValueError, "Native step address cannot be null.");
        return nullptr;
    }
    if (!is_guard_call(call)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'call' must be made by '_guard_call'.");
        return nullptr;
    }
    return make_guard_lease(function, guard, call, code);
}

}  // namespace veltrix
