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
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace tessel
