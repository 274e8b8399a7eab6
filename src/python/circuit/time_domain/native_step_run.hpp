// What every run of a native entry starts with (a stepping run, one call, a binding's check): the
// library kernel prepared from a checked copy of its state, and the models and circuit kernels it
// steps marked as being stepped until it ends.
#pragma once

#include <Python.h>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "network/kernels/native_kernels.hpp"
#include "python/circuit/time_domain/native_step_record.hpp"

namespace tessel {
class TimeDomainModel;
}

namespace veltrix {

// The library kernel `record` binds, or null.
const tessel::NativeKernel* library_kernel_of(const NativeStep& record);

// The arrays and context a library kernel of `record` is prepared with for `key_count` keys: only
// a context known for what it is (from a Python object of its type, or recognised as one the
// extension handed out) is given, so that a kernel reading its context refuses one nobody vouches
// for.
tessel::NativeKernelArrays library_kernel_arrays(const NativeStep& record, Py_ssize_t key_count);

// Prepares the library kernel of `record` into `prepared` (true at once for any other function);
// false with ValueError naming the first fault, a context of another kind than the kernel reads
// among them.
bool prepare_library_kernel(const NativeStep& record, Py_ssize_t key_count, tessel::PreparedKernel& prepared);

// `prepare_library_kernel` into a scratch record: the check of a binding.
bool check_bound_kernel(const NativeStep& record, Py_ssize_t key_count);

// RuntimeError "<what> is being stepped; it cannot change until the run ends."; false.
bool refuse_while_stepped(const char* what);
inline constexpr const char* stepped_model_text = "The time-domain model";
inline constexpr const char* stepped_kernel_text = "The circuit kernel";

// `begin_kernel_run` with its results as Python errors: RuntimeError when the kernel is being
// stepped, ValueError for a member's fault.
bool begin_python_kernel_run(tessel::CircuitKernel& kernel);

// One run of a native entry, begun with the interpreter lock held and ended (by `end` or the
// destructor) with it held again: call `step` with `context` and the record's arrays meanwhile.
// The record must outlive the run.
class NativeEntryRun {
public:
    NativeEntryRun() = default;
    NativeEntryRun(const NativeEntryRun&) = delete;
    NativeEntryRun& operator=(const NativeEntryRun&) = delete;
    ~NativeEntryRun() { end(); }

    // For `key_count` keys; false with a Python error (RuntimeError when the model or circuit kernel
    // it steps is being stepped by another run), nothing then marked.
    bool begin(const NativeStep& record, Py_ssize_t key_count);
    void end();

    tessel::NativeStepFunction step = nullptr;
    void* context = nullptr;

private:
    tessel::PreparedKernel prepared_;
    tessel::RunMarks marks_;  // the model's, when the function reads one
    tessel::CircuitKernel* circuit_ = nullptr;
};

}  // namespace veltrix
