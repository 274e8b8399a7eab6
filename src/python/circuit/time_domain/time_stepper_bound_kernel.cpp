// The state check of a time stepper's library kernel, over the arrays and context of its binding.
#include "python/circuit/time_domain/time_stepper_bound_kernel.hpp"

#include <string>

#include "core/error_handler.hpp"
#include "network/kernels/native_kernels.hpp"
#include "python/circuit/time_domain/native_step_kinds.hpp"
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

// The kernels of the library that read their context, with the kind they read.
NativeContextKind context_read_by(const tessel::NativeKernel& kernel) {
    if (kernel.name == "expression") return NativeContextKind::expression;
    if (kernel.name == "filter") return NativeContextKind::model;
    return NativeContextKind::opaque;
}

// The state check of `kernel`; `taken_as_given` leaves out what the kernel reads of an unknown
// context.
bool check_kernel(const tessel::NativeKernel& kernel, const NativeStep& record, Py_ssize_t key_count,
                  bool taken_as_given) {
    // A context the extension knows must be of the kind the kernel reads: another object of the
    // extension read as this one would be garbage.
    const NativeContextKind reads = context_read_by(kernel);
    const NativeContextKind given = record.facts.context_kind;
    if (reads != NativeContextKind::opaque && given != NativeContextKind::opaque && given != reads) {
        PyErr_Format(PyExc_ValueError, "Native kernel \"%s\": its context must be %s, not %s.",
                     std::string(kernel.name).c_str(), context_kind_text(reads), context_text(record));
        return false;
    }
    tessel::NativeKernelArrays arrays;
    arrays.key_count = key_count;
    arrays.state = record.state;
    arrays.state_size = array_size(record.state_array);
    arrays.cstate_size = array_size(record.cstate_array);
    arrays.context_taken_as_given = taken_as_given;
    // Only a context known to be one (taken from a Python object of the right type, or recognised
    // as one the extension handed out) is given to the check.
    if (given == NativeContextKind::expression) {
        arrays.expression = static_cast<const tessel::Expression*>(record.context);
    } else if (given == NativeContextKind::model) {
        arrays.model = static_cast<const tessel::TimeDomainModel*>(record.context);
    }
    tessel::ErrorHandler errors;
    if (tessel::check_native_kernel_state(kernel, arrays, errors)) return true;
    PyErr_SetString(PyExc_ValueError, errors.message.c_str());
    return false;
}

}  // namespace

bool check_bound_kernel(const NativeStep& record, Py_ssize_t key_count) {
    const tessel::NativeKernel* kernel = bound_kernel(record);
    return !kernel || check_kernel(*kernel, record, key_count, false);
}

bool check_handed_kernel(const NativeStep& record, Py_ssize_t key_count) {
    const tessel::NativeKernel* kernel = bound_kernel(record);
    if (!kernel) return true;
    // An int context nobody vouches for is taken as given; the arrays are checked all the same.
    const bool unknown = record.context && record.facts.context_kind == NativeContextKind::opaque;
    return check_kernel(*kernel, record, key_count, unknown);
}

bool check_kernel_before_run(PyObject* stepper, const NativeStep& used, Py_ssize_t key_count) {
    if (!PyObject_TypeCheck(stepper, time_stepper_type())) return true;
    const NativeStep& record = reinterpret_cast<PyTimeStepperObject*>(stepper)->native;
    const bool own = record.step == used.step && record.context == used.context && record.state == used.state &&
                     record.cstate == used.cstate;
    return !own || check_bound_kernel(record, key_count);
}

}  // namespace veltrix
