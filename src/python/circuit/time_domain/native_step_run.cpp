// The preparation of library kernels over the arrays and context of an entry, and the start and end
// of every run of a native entry.
#include "python/circuit/time_domain/native_step_run.hpp"

#include <string>

#include "core/error_handler.hpp"
#include "network/time_domain_model.hpp"
#include "python/circuit/time_domain/native_step_kinds.hpp"
#include "python/frame/numpy_api.hpp"

namespace veltrix {

namespace {

int64_t array_size(const PyRef& array) {
    if (!array || array.borrow() == Py_None) return 0;
    return int64_t(PyArray_SIZE(reinterpret_cast<PyArrayObject*>(array.borrow())));
}

// The kind of context a kernel of the library reads, as its row says.
NativeContextKind context_read_by(const tessel::NativeKernel& kernel) {
    switch (kernel.context) {
        case tessel::KernelContext::expression:
            return NativeContextKind::expression;
        case tessel::KernelContext::model:
            return NativeContextKind::model;
        case tessel::KernelContext::none:
            break;
    }
    return NativeContextKind::opaque;
}

}  // namespace

const tessel::NativeKernel* library_kernel_of(const NativeStep& record) {
    for (const tessel::NativeKernel& kernel : tessel::native_kernel_table) {
        if (kernel.step == record.step) return &kernel;
    }
    return nullptr;
}

tessel::NativeKernelArrays library_kernel_arrays(const NativeStep& record, Py_ssize_t key_count) {
    tessel::NativeKernelArrays arrays;
    arrays.key_count = key_count;
    arrays.state = record.state;
    arrays.state_size = array_size(record.state_array);
    arrays.cstate_size = array_size(record.cstate_array);
    if (record.facts.context_kind == NativeContextKind::expression) {
        arrays.expression = static_cast<const tessel::Expression*>(record.context);
    } else if (record.facts.context_kind == NativeContextKind::model) {
        arrays.model = static_cast<const tessel::TimeDomainModel*>(record.context);
    }
    return arrays;
}

bool prepare_library_kernel(const NativeStep& record, Py_ssize_t key_count, tessel::PreparedKernel& prepared) {
    const tessel::NativeKernel* kernel = library_kernel_of(record);
    if (!kernel) return true;
    // A context the extension knows must be of the kind the kernel reads: another object of the
    // extension read as this one would be garbage.
    const NativeContextKind reads = context_read_by(*kernel);
    const NativeContextKind given = record.facts.context_kind;
    if (reads != NativeContextKind::opaque && given != NativeContextKind::opaque && given != reads) {
        PyErr_Format(PyExc_ValueError, "Native kernel \"%s\": its context must be %s, not %s.",
                     std::string(kernel->name).c_str(), context_kind_text(reads), context_text(record));
        return false;
    }
    tessel::ErrorHandler errors;
    if (prepared.prepare(*kernel, record.context, library_kernel_arrays(record, key_count), errors)) return true;
    PyErr_SetString(PyExc_ValueError, errors.message.c_str());
    return false;
}

bool check_bound_kernel(const NativeStep& record, Py_ssize_t key_count) {
    tessel::PreparedKernel scratch;
    return prepare_library_kernel(record, key_count, scratch);
}

bool refuse_while_stepped(const char* what) {
    PyErr_Format(PyExc_RuntimeError, "%s is being stepped; it cannot change until the run ends.", what);
    return false;
}

bool begin_python_kernel_run(tessel::CircuitKernel& kernel) {
    tessel::ErrorHandler errors;
    switch (tessel::begin_kernel_run(kernel, errors)) {
        case tessel::KernelRunStart::ready:
            return true;
        case tessel::KernelRunStart::busy:
            return refuse_while_stepped(stepped_kernel_text);
        case tessel::KernelRunStart::model_busy:
            return refuse_while_stepped(stepped_model_text);
        case tessel::KernelRunStart::fault:
            break;
    }
    PyErr_SetString(PyExc_ValueError, errors.message.c_str());
    return false;
}

bool NativeEntryRun::begin(const NativeStep& record, Py_ssize_t key_count) {
    end();
    // Whatever function reads a model, the run has the model's state to itself, and the model keeps
    // what the run reads until it ends. Raised before anything is prepared, and lowered by `end` on
    // every path out.
    if (record.facts.context_kind == NativeContextKind::model) {
        tessel::ErrorHandler errors;
        switch (static_cast<tessel::TimeDomainModel*>(record.context)->begin_run(marks_, errors)) {
            case tessel::TimeDomainModel::RunStart::ready:
                break;
            case tessel::TimeDomainModel::RunStart::busy:
                return end(), refuse_while_stepped(stepped_model_text);
            case tessel::TimeDomainModel::RunStart::fault:
                end();
                PyErr_SetString(PyExc_ValueError, errors.message.c_str());
                return false;
        }
    }
    step = record.step;
    context = record.context;
    if (library_kernel_of(record)) {
        if (!prepare_library_kernel(record, key_count, prepared_)) return end(), false;
        step = prepared_.step();
        context = prepared_.context();
    }
    if (reinterpret_cast<const void*>(record.step) == reinterpret_cast<const void*>(&tessel::native_step_callback) &&
        record.facts.context_kind == NativeContextKind::kernel) {
        auto* kernel = static_cast<tessel::CircuitKernel*>(record.context);
        if (!begin_python_kernel_run(*kernel)) return end(), false;
        circuit_ = kernel;
    }
    return true;
}

void NativeEntryRun::end() {
    if (circuit_) tessel::end_kernel_run(*circuit_);
    circuit_ = nullptr;
    marks_.lower();
}

}  // namespace veltrix
