// The check that the state arrays of a time stepper fit the library kernel bound to it, at binding
// and again at every reset.
#pragma once

#include <Python.h>

#include "python/circuit/time_domain/native_step_record.hpp"

namespace veltrix {

// True when `record` binds no kernel of the native kernel library, or when its arrays, its context
// and `key_count` keys fit that kernel; false with ValueError naming the first fault (a context of
// the extension of another kind than the kernel reads among them). The kernels
// index their arrays with the counts stored in them, unchecked, so this runs before any of them is
// handed a pair of arrays.
bool check_bound_kernel(const NativeStep& record, Py_ssize_t key_count);

// The same check for a function handed over as a tuple, to be called with `key_count` keys: what a
// kernel reads of its context is checked only when the context is known for what it is (or null),
// since an int context nobody vouches for is taken as given; its arrays are checked all the same.
bool check_handed_kernel(const NativeStep& record, Py_ssize_t key_count);

// The same check before `used` is called with `key_count` keys: when `stepper` is a TimeStepper and
// `used` is its own binding of a library kernel (same function, context and arrays), that binding is
// checked again, since its `keys` and arrays can be rewritten at any time after binding and a kernel
// writes every output position it knows of. True for any other stepper or function.
bool check_kernel_before_run(PyObject* stepper, const NativeStep& used, Py_ssize_t key_count);

}  // namespace veltrix
