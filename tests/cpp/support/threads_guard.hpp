// A guard that sets the kernel thread count for one test and puts the default back afterwards.
#pragma once

#include "core/worker_pool.hpp"

namespace tessel::test_support {

class KernelThreadsGuard {
public:
    explicit KernelThreadsGuard(int threads) { set_kernel_threads(threads); }
    ~KernelThreadsGuard() { set_kernel_threads(0); }
    KernelThreadsGuard(const KernelThreadsGuard&) = delete;
    KernelThreadsGuard& operator=(const KernelThreadsGuard&) = delete;
};

}  // namespace tessel::test_support
