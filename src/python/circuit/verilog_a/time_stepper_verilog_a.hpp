// The Verilog-A export member of `veltrix.TimeStepper`; the type's method table lists it.
#pragma once

#include <Python.h>

namespace veltrix {

PyObject* time_stepper_write_verilog_a(PyObject* self, PyObject* args, PyObject* kwargs);
extern const char* const time_stepper_write_verilog_a_doc;

}  // namespace veltrix
