// The state check of a time stepper's library kernel, over the arrays and context of its binding.
#include "python/circuit/time_domain/time_stepper_bound_kernel.hpp"

#include "core/error_handler.hpp"
#include "network/kernels/native_kernels.hpp"
#include "python/circuit/time_domain/time_stepper_object.hpp"
#include "python/frame/numpy_api.hpp"

namespace veltrix {

namespace {

const tessel::NativeKernel* bound_kernel(const NativeStep& record) {
    for (const tessel::NativeKernel& kernel : tessel::native_kernel_table) {
        if (kernel.step == record.step) return &kernel;
    }
    return nullptr;
}

int64_t array_size(const PyRef& array) {
    if (!array || array.borrow() == Py_None) return 0;
    return int64_t(PyArray_SIZE(reinterpret_cast<PyArrayObject*>(array.borrow())));
}

}  // namespace

bool check_bound_kernel(const NativeStep& record, Py_ssize_t key_count) {
    const tessel::NativeKernel* kernel = bound_kernel(record);
    if (!kernel) return true;
    tessel::NativeKernelArrays arrays;
    arrays.key_count = key_count;
    arrays.state = record.state;
    arrays.state_size = array_size(record.state_array);
    arrays.cstate_size = array_size(record.cstate_array);
    // Only a context known to be one (taken from a Python object of the right type, or from an
    // entry the extension handed out for one) is given to the check: an int context may point
    // anywhere, so the kernels that read theirs refuse it.
    if (record.facts.context_kind == NativeContextKind::expression) {
        arrays.expression = static_cast<const tessel::Expression*>(record.context);
    } else if (record.facts.context_kind == NativeContextKind::model) {
        arrays.model = static_cast<const tessel::TimeDomainModel*>(record.context);
    }
    tessel::ErrorHandler errors;
    if (tessel::check_native_kernel_state(*kernel, arrays, errors)) return true;
    PyErr_SetString(PyExc_ValueError, errors.message.c_str());
    return false;
}

bool check_handed_kernel(const NativeStep& record, Py_ssize_t key_count) {
    const tessel::NativeKernel* kernel = bound_kernel(record);
    if (!kernel) return true;
    const bool reads_context = kernel->name == "filter" || kernel->name == "expression";
    if (reads_context && record.context && record.facts.context_kind == NativeContextKind::opaque) return true;
    return check_bound_kernel(record, key_count);
}

bool check_kernel_before_run(PyObject* stepper, const NativeStep& used, Py_ssize_t key_count) {
    if (!PyObject_TypeCheck(stepper, time_stepper_type())) return true;
    const NativeStep& record = reinterpret_cast<PyTimeStepperObject*>(stepper)->native;
    const bool own = record.step == used.step && record.context == used.context && record.state == used.state &&
                     record.cstate == used.cstate;
    return !own || check_bound_kernel(record, key_count);
}

}  // namespace veltrix
