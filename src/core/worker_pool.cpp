// Kernel thread count and task runner.
#include "core/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

// Set on the threads running tasks, so that a task calling `parallel_for` itself runs the inner
// tasks in order instead of multiplying threads.
thread_local bool inside_task = false;

// Hands out task numbers in order to whichever thread asks next and keeps the first failure.
class TaskQueue {
public:
    TaskQueue(std::size_t count, const std::function<void(std::size_t)>& task) : count_(count), task_(task) {}

    void drain() {
        const bool was_inside = inside_task;
        inside_task = true;
        while (!failed_.load(std::memory_order_acquire)) {
            const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= count_) break;
            try {
                task_(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
                failed_.store(true, std::memory_order_release);
            }
        }
        inside_task = was_inside;
    }

    void rethrow_failure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    const std::size_t count_;
    const std::function<void(std::size_t)>& task_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::exception_ptr failure_;
};

}  // namespace

int kernel_threads() {
    const int threads = configured_threads.load(std::memory_order_relaxed);
    if (threads > 0) return threads;
    // The environment is read once: kernels ask from threads that run while Python may change it.
    static const int fallback = default_threads();
    return fallback;
}

void set_kernel_threads(int threads) { configured_threads.store(threads > 0 ? threads : 0, std::memory_order_relaxed); }

// Threads are started for each call and joined before it returns: no thread outlives a call, so a
// process forked between calls (Python's multiprocessing) inherits no pool to deadlock on, and the
// cost, tens of microseconds a thread, is small against the work callers hand over.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task) {
    const std::size_t threads = inside_task ? 1 : std::min<std::size_t>(count, std::size_t(kernel_threads()));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    TaskQueue queue(count, task);
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    try {
        while (workers.size() + 1 < threads) workers.emplace_back([&queue] { queue.drain(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and the calling thread do the work.
    }
    queue.drain();
    for (std::thread& worker : workers) worker.join();
    queue.rethrow_failure();
}

}  // namespace tessel
