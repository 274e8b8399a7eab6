// What the guards of `veltrix.time_steppers.generated` are made of: the callable their C callback
// calls, and the lease the extension keeps for each of them (native_step_registry.hpp).
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// Whether `object` is a guard's call object, made by `_guard_call`.
bool is_guard_call(PyObject* object);

// Ends the call object `call` for good: its function is released, and a call that still reaches it
// records RuntimeError "the guard of this step function is gone" for the failure report and gives
// -2. With the interpreter lock held.
void end_guard_call(PyObject* call);

// `_guard_call(function)`: a call object over the Python body `function`, which a guard's C
// callback calls with the step function's eight arguments. It gives 0 when the body returns None,
// else the body's result as an int; an exception the body raises (or a result that is no int) is
// kept for the failure report (`veltrix.time_steppers.native`) and gives -2, since a C caller
// cannot receive it. Not a collected object: the callback's code keeps it for good, holding only
// the function until its guard ends.
PyObject* guard_call_function(PyObject* module, PyObject* function);

// `_list_guard(guard, address, call, code)`: the guard's own lease (`make_guard_lease`), for the
// guard at `address` whose callback calls `call` and whose code `code` keeps.
PyObject* list_guard_function(PyObject* module, PositionalArguments args);

extern const char* const guard_call_doc;
extern const char* const list_guard_doc;

}  // namespace veltrix
