// The start and end of a circuit kernel run: members prepared, models and kernels marked as being
// stepped.
#include "circuit/time_domain/circuit_kernel.hpp"
#include "network/time_domain_model.hpp"

namespace tessel {

namespace {

void end_member(KernelNative& native) {
    if (native.model) --native.model->stepping;
    if (native.circuit) end_kernel_run(*native.circuit);
}

void end_members(CircuitKernel& kernel, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (kernel.instances[i].native.step) end_member(kernel.instances[i].native);
}

}  // namespace

KernelRunStart begin_kernel_run(CircuitKernel& kernel, ErrorHandler& errors) {
    if (kernel.stepping) return KernelRunStart::busy;
    // Marked first, so that a member that is this very record is found busy.
    kernel.stepping = true;
    for (size_t i = 0; i < kernel.instances.size(); ++i) {
        KernelNative& native = kernel.instances[i].native;
        if (!native.step) continue;
        if (native.circuit) {
            const KernelRunStart inner = begin_kernel_run(*native.circuit, errors);
            if (inner != KernelRunStart::ready) {
                end_members(kernel, i);
                kernel.stepping = false;
                return inner;
            }
        }
        if (native.model) ++native.model->stepping;
    }
    for (KernelInstance& instance : kernel.instances) {
        KernelNative& native = instance.native;
        if (!native.library) continue;
        if (!native.prepared.prepare(*native.library, native.context, native.arrays, errors)) {
            end_kernel_run(kernel);
            return KernelRunStart::fault;
        }
        native.run_step = native.prepared.step();
        native.run_context = native.prepared.context();
    }
    for (FusedMember& member : kernel.members) {
        const KernelNative& native = kernel.instances[member.instance].native;
        member.step = native.run_step;
        member.context = native.run_context;
    }
    return KernelRunStart::ready;
}

void end_kernel_run(CircuitKernel& kernel) {
    if (!kernel.stepping) return;
    end_members(kernel, kernel.instances.size());
    kernel.stepping = false;
}

}  // namespace tessel
