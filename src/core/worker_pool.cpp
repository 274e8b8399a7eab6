// Kernel thread count and task runner.
#include "core/worker_pool.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>

namespace tessel {

namespace {

int default_threads() {
    if (const char* text = std::getenv("VELTRIX_THREADS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0 && value <= 1024) return int(value);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? int(hardware) : 1;
}

std::atomic<int> configured_threads{0};

}  // namespace

int kernel_threads() {
    const int threads = configured_threads.load(std::memory_order_relaxed);
    return threads > 0 ? threads : default_threads();
}

void set_kernel_threads(int threads) { configured_threads.store(threads > 0 ? threads : 0, std::memory_order_relaxed); }

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < count; ++i) task(i);
}

}  // namespace tessel
