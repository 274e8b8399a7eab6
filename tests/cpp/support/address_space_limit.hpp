// Caps the address space of a death-test child, so that an allocation a test expects never to
// happen fails there instead of taking the machine's memory.
#pragma once

#include <sys/resource.h>

// Present only when the address sanitizer's runtime is linked in. The sanitizer build links test
// cases compiled without instrumentation, so a compile-time test cannot tell.
extern "C" void __asan_init() __attribute__((weak));

namespace tessel::test_support {

// 1 GiB of address space for the calling process. The sanitizer's shadow memory alone exceeds any
// cap, so under it the process runs uncapped.
inline void limit_address_space() {
    if (&__asan_init != nullptr) return;
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
    setrlimit(RLIMIT_AS, &limit);
}

}  // namespace tessel::test_support
