// The check that the state arrays of a time stepper fit the library kernel bound to it, at binding
// and again at every reset.
#pragma once

#include <Python.h>

#include "python/circuit/native_step_record.hpp"

namespace veltrix {

// True when `record` binds no kernel of the native kernel library, or when its arrays, its context
// and `key_count` keys fit that kernel; false with ValueError naming the first fault. The kernels
// index their arrays with the counts stored in them, unchecked, so this runs before any of them is
// handed a pair of arrays.
bool check_bound_kernel(const NativeStep& record, Py_ssize_t key_count);

}  // namespace veltrix
