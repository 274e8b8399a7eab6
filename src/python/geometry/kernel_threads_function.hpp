// The module function over the kernel thread count.
#pragma once

#include <Python.h>

namespace veltrix {

// _kernel_threads(threads=None) -> the thread count kernels use; an integer sets it first (0
// restores the default: VELTRIX_THREADS or the machine's hardware threads; 1 runs kernels on the
// calling thread only).
PyObject* kernel_threads_function(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
