// The one block of port and body buffers of a circuit kernel's instances.
#include <cassert>

#include "circuit/time_domain/circuit_kernel.hpp"

namespace tessel {

// An instance of size n takes 4n values with delay lines and 2n without, so sizes 3 (with) and 2
// (without) need 12 + 4 = 16.
size_t kernel_buffer_size(const CircuitKernel& kernel) {
    size_t total = 0;
    for (const KernelInstance& instance : kernel.instances)
        total += instance.size() * (instance.has_delay_lines() ? 4 : 2);
    return total;
}

// Walks the instances with the same 4n or 2n stride that kernel_buffer_size counts, so the two
// must change together. Instances keep raw pointers into the span, whose storage must outlive
// their use.
void lay_out_kernel_buffers(CircuitKernel& kernel, std::span<KernelComplex> buffer) {
    assert(buffer.size() == kernel_buffer_size(kernel));
    kernel.buffer = buffer;
    KernelComplex* cursor = buffer.data();
    for (KernelInstance& instance : kernel.instances) {
        const size_t n = instance.size();
        instance.inputs = cursor;
        instance.outputs = cursor + n;
        cursor += 2 * n;
        if (instance.has_delay_lines()) {
            instance.body_inputs = cursor;
            instance.body_outputs = cursor + n;
            cursor += 2 * n;
        }
    }
}

}  // namespace tessel
