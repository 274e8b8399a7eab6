// The start and end of a circuit kernel run: members prepared, models and kernels marked as being
// stepped.
#include "circuit/time_domain/circuit_kernel.hpp"
#include "network/time_domain_model.hpp"

namespace tessel {

namespace {

// Raises the marks of `kernel` and of what its members step into `marks`, and prepares its library
// members, member kernels first. Whatever it returns or throws, the caller's `marks` lowers what was
// raised unless the whole start succeeds.
KernelRunStart start_run(CircuitKernel& kernel, RunMarks& marks, ErrorHandler& errors) {
    // Raised first, so that a member that is this very record is found busy.
    if (!marks.raise(kernel.stepping)) return KernelRunStart::busy;
    for (KernelInstance& instance : kernel.instances) {
        KernelNative& native = instance.native;
        if (!native.step) continue;
        if (native.circuit) {
            const KernelRunStart inner = start_run(*native.circuit, marks, errors);
            if (inner != KernelRunStart::ready) return inner;
        }
        if (native.model) switch (native.model->begin_run(marks, errors)) {
                case TimeDomainModel::RunStart::ready:
                    break;
                case TimeDomainModel::RunStart::busy:
                    return KernelRunStart::model_busy;
                case TimeDomainModel::RunStart::fault:
                    return KernelRunStart::fault;
            }
    }
    for (KernelInstance& instance : kernel.instances) {
        KernelNative& native = instance.native;
        if (!native.library) continue;
        if (!native.prepared.prepare(*native.library, native.context, native.arrays, errors))
            return KernelRunStart::fault;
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

}  // namespace

KernelRunStart begin_kernel_run(CircuitKernel& kernel, ErrorHandler& errors) {
    RunMarks marks;
    const KernelRunStart start = start_run(kernel, marks, errors);
    if (start == KernelRunStart::ready) kernel.run_marks = std::move(marks);
    return start;
}

void end_kernel_run(CircuitKernel& kernel) { kernel.run_marks.lower(); }

}  // namespace tessel
