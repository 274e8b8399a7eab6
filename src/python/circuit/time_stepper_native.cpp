// Placeholder of the native members of `veltrix.TimeStepper` until their implementation lands.
#include "python/circuit/time_stepper_native.hpp"

#include "python/circuit/time_stepper_object.hpp"

namespace veltrix {

namespace {

// Sets the exception and hands back the null that CPython expects beside it, so a member can fail
// with a single `return not_yet();`. Both keyword-taking members that use it ignore their
// arguments, so even a malformed call gets NotImplementedError and not TypeError.
PyObject* not_yet() {
    PyErr_SetString(PyExc_NotImplementedError, "Native stepping is not available in this build.");
    return nullptr;
}

}  // namespace

PyObject* time_stepper_bind_native(PyObject*, PyObject*, PyObject*) { return not_yet(); }
PyObject* time_stepper_reset(PyObject*, PyObject*) { Py_RETURN_NONE; }
// Raises its own message instead of using `not_yet`, because it speaks to the author of a derived
// class who did not override the method.
PyObject* time_stepper_step_single(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError,
                    "Classes derived from TimeStepper must implement a 'step_single' method or bind a native step.");
    return nullptr;
}
PyObject* time_stepper_step(PyObject*, PyObject*, PyObject*) { return not_yet(); }
const char* const time_stepper_bind_native_doc = nullptr;
const char* const time_stepper_reset_doc = nullptr;
const char* const time_stepper_step_single_doc = nullptr;
const char* const time_stepper_step_doc = nullptr;

PyObject* time_stepper_get_native_step(PyObject*, void*) { Py_RETURN_NONE; }
int time_stepper_set_native_step(PyObject*, PyObject*, void*) { return 0; }
PyObject* time_stepper_get_native_state(PyObject*, void*) { Py_RETURN_NONE; }
PyObject* time_stepper_get_native_body(PyObject*, void*) { Py_RETURN_NONE; }
const char* const time_stepper_native_step_doc = nullptr;
const char* const time_stepper_native_state_doc = nullptr;
const char* const time_stepper_native_body_doc = nullptr;

// Py_CLEAR sets each field to null before it drops the reference. A finalizer that runs during the
// drop therefore finds null instead of a dying object, and a second pass over these three fields
// does nothing.
void time_stepper_clear_native(PyTimeStepperObject& object) {
    clear_native_step(object.native);
    Py_CLEAR(object.state_initial);
    Py_CLEAR(object.cstate_initial);
    Py_CLEAR(object.native_body);
}

}  // namespace veltrix
