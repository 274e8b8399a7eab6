// The kinds of context the extension's own step functions read, and the key counts they take from
// them.
#include "python/circuit/time_domain/native_step_kinds.hpp"

#include "circuit/time_domain/circuit_kernel.hpp"
#include "network/kernels/native_kernels.hpp"
#include "network/time_domain_model.hpp"

namespace veltrix {

namespace {

const void* address_of(tessel::NativeStepFunction step) { return reinterpret_cast<const void*>(step); }

const void* model_step() { return reinterpret_cast<const void*>(&tessel::time_domain_model_native_step); }
const void* kernel_step() { return reinterpret_cast<const void*>(&tessel::native_step_callback); }

bool refuse(NativeContextKind kind, const NativeStep& record) {
    const char* owner = context_kind_text(kind);
    PyErr_Format(PyExc_ValueError, "Native step of %s needs %s as its context, not %s.", owner, owner,
                 context_text(record));
    return false;
}

}  // namespace

bool is_extension_step_function(tessel::NativeStepFunction step) {
    const void* address = address_of(step);
    if (address == model_step() || address == kernel_step()) return true;
    for (const tessel::NativeKernel& kernel : tessel::native_kernel_table)
        if (address_of(kernel.step) == address) return true;
    return false;
}

bool calls_no_other_code(tessel::NativeStepFunction step) {
    return is_extension_step_function(step) && address_of(step) != kernel_step();
}

bool settle_own_step(NativeStep& record) {
    const void* address = address_of(record.step);
    if (address == model_step()) {
        if (record.facts.context_kind != NativeContextKind::model) return refuse(NativeContextKind::model, record);
        record.facts.key_count = int64_t(static_cast<const tessel::TimeDomainModel*>(record.context)->keys.size());
    } else if (address == kernel_step()) {
        if (record.facts.context_kind != NativeContextKind::kernel) return refuse(NativeContextKind::kernel, record);
        record.facts.key_count = int64_t(static_cast<const tessel::CircuitKernel*>(record.context)->num_keys);
    }
    return true;
}

const char* context_kind_text(NativeContextKind kind) {
    switch (kind) {
        case NativeContextKind::model:
            return "a time-domain model";
        case NativeContextKind::expression:
            return "an expression";
        case NativeContextKind::kernel:
            return "a circuit kernel";
        case NativeContextKind::opaque:
            break;
    }
    return nullptr;
}

const char* context_text(const NativeStep& record) {
    if (const char* text = context_kind_text(record.facts.context_kind)) return text;
    return record.context ? "an address no live object of the extension is at" : "a null pointer";
}

}  // namespace veltrix
