// Threads for kernels that split their work into independent tasks, and how many they may use.
#pragma once

#include <cstddef>
#include <functional>

namespace tessel {

// The number of threads kernels may use, the calling one included: by default the machine's
// hardware threads, or the value of the environment variable VELTRIX_THREADS (read at the first
// call) when it holds a positive integer up to 1024. 1 runs every task on the calling thread, in
// order.
int kernel_threads();
// Sets that number; values below 1 restore the default.
void set_kernel_threads(int threads);

// Runs task(0) .. task(count - 1), each exactly once, on at most `kernel_threads()` threads, and
// returns when all have finished. Tasks must not touch Python objects. The first exception a task
// throws is rethrown here once every task has finished or been skipped; tasks not yet started are
// skipped after a failure. Called from inside a task, it runs its tasks in order on that thread.
// Several threads may call it at once (each call also runs its own tasks on the calling thread, so
// it never waits for another call's tasks), and so may a forked child.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task);

// `parallel_for` over index ranges: task(first, last) for consecutive ranges of `range_size`
// indices (at least 1; the last range may be shorter) covering 0 .. count - 1. The ranges depend on
// `count` and `range_size` only, never on the number of threads, so per-range results combine the
// same way on every thread count.
inline void parallel_ranges(std::size_t count, std::size_t range_size,
                            const std::function<void(std::size_t first, std::size_t last)>& task) {
    if (range_size == 0) range_size = 1;
    const std::size_t ranges = count == 0 ? 0 : (count - 1) / range_size + 1;
    parallel_for(ranges, [&](std::size_t r) {
        const std::size_t first = r * range_size;
        task(first, first + range_size < count ? first + range_size : count);
    });
}

}  // namespace tessel
