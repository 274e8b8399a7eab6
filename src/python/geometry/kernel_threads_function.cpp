// The module function `_kernel_threads`: reads and sets how many threads the geometry kernels use.
#include "python/geometry/kernel_threads_function.hpp"

#include "core/worker_pool.hpp"

namespace veltrix {

namespace {

// The same bound as for VELTRIX_THREADS.
constexpr long long max_threads = 1024;

}  // namespace

PyObject* kernel_threads_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"threads", nullptr};
    PyObject* threads = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:_kernel_threads", const_cast<char**>(keywords), &threads))
        return nullptr;
    if (threads != Py_None) {
        // A Python bool passes this check because bool is a subclass of int, so `True` sets one
        // thread and `False` sets 0, the default.
        if (!PyLong_Check(threads)) {
            PyErr_SetString(PyExc_TypeError, "Argument 'threads' must be an integer.");
            return nullptr;
        }
        int overflow = 0;
        // A number past 64 bits gives -1 with `overflow` set and no Python exception. 2**70
        // therefore passes the next check and is refused by the range test, with the same
        // ValueError as 1025 or -1.
        const long long value = PyLong_AsLongLongAndOverflow(threads, &overflow);
        if (value == -1 && PyErr_Occurred()) return nullptr;
        if (overflow != 0 || value < 0 || value > max_threads) {
            PyErr_Format(PyExc_ValueError, "Argument 'threads' must be between 0 and %lld.", max_threads);
            return nullptr;
        }
        tessel::set_kernel_threads(int(value));
    }
    return PyLong_FromLong(tessel::kernel_threads());
}

}  // namespace veltrix
