// The instance record of `veltrix.TimeStepper`, shared by the type itself, its native binding and
// the stepping loop.
#pragma once

#include <Python.h>

#include <memory>

#include "network/delay_lines.hpp"
#include "python/circuit/time_domain/native_step_record.hpp"

namespace veltrix {

class PyTimeStepper;

// Made by the generic allocator with every member empty; `__init__` makes the core. Released
// under the interpreter lock by the type's deallocator: the core's back-link first, then the
// native binding with its array copies and body, `path_delays` and the delay lines.
struct PyTimeStepperObject {
    PyObject_HEAD
    std::shared_ptr<PyTimeStepper> stepper;  // empty until the base initializer first runs
    NativeStep native;                       // the bound compiled step; empty when unbound
    PyObject* state_initial = nullptr;       // copies of the bound arrays, taken at binding
    PyObject* cstate_initial = nullptr;
    PyObject* native_body = nullptr;  // the compiled function object given to `bind_native`
    PyObject* path_delays = nullptr;  // a dict, None, or null (read as None)
    std::unique_ptr<tessel::StepperDelayLines> delay_lines;  // built by runs that declare delays
    // Made by copying a stepper that had a native binding, which a copy does not keep: a run of it
    // unbound says so rather than miss the keys the binding set.
    bool copy_of_bound = false;
};

PyTypeObject* time_stepper_type();

}  // namespace veltrix
