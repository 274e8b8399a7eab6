// The members of `veltrix.TimeStepper` that bind, reset and run compiled step functions, and the
// `step` method that runs the stepping loop; the type's tables list them among its own members.
#pragma once

#include <Python.h>

namespace veltrix {

struct PyTimeStepperObject;

PyObject* time_stepper_bind_native(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* time_stepper_reset(PyObject* self);
PyObject* time_stepper_step_single(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* time_stepper_step(PyObject* self, PyObject* args, PyObject* kwargs);
extern const char* const time_stepper_bind_native_doc;
extern const char* const time_stepper_reset_doc;
extern const char* const time_stepper_step_single_doc;
extern const char* const time_stepper_step_doc;

PyObject* time_stepper_get_native_step(PyObject* self, void*);
int time_stepper_set_native_step(PyObject* self, PyObject* value, void*);
PyObject* time_stepper_get_native_state(PyObject* self, void*);
PyObject* time_stepper_get_native_body(PyObject* self, void*);
extern const char* const time_stepper_native_step_doc;
extern const char* const time_stepper_native_state_doc;
extern const char* const time_stepper_native_body_doc;

// Drops the binding (record, array copies, body): assigning None to `_native_step` and the
// deallocator.
void time_stepper_clear_native(PyTimeStepperObject& object);

}  // namespace veltrix
