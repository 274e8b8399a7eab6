// Kernel thread count and task runner.
#include "core/worker_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/allocation_failure.hpp"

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

    // Whether a thread joining now could still take a task.
    bool open() const {
        return !failed_.load(std::memory_order_acquire) && next_.load(std::memory_order_relaxed) < count_;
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

// One `parallel_for` call as the pool sees it. It lives on the caller's stack; the caller unlinks
// it and waits until no worker is inside before returning.
struct Job {
    explicit Job(TaskQueue& tasks, std::size_t helpers) : queue(tasks), seats(helpers) {}

    TaskQueue& queue;
    std::size_t seats;          // workers that may still join: the caller counts against the limit too
    std::size_t inside = 0;     // workers draining the queue now
    Job* next = nullptr;        // calls waiting for workers, oldest first
    std::condition_variable left;  // signalled when the last worker leaves an unlinked job
    bool linked = true;
};

// Workers that outlive calls: started when a call asks for more than there are, never stopped.
// Every member is guarded by `mutex`.
struct Pool {
    std::mutex mutex;
    std::condition_variable work;  // workers sleep here between calls
    Job* first = nullptr;
    Job* last = nullptr;
    std::size_t started = 0;

    Job* job_with_room() const {
        for (Job* job = first; job; job = job->next)
            if (job->seats > 0 && job->queue.open()) return job;
        return nullptr;
    }

    void unlink(Job& job) {
        Job** link = &first;
        Job* previous = nullptr;
        while (*link != &job) {
            previous = *link;
            link = &(*link)->next;
        }
        *link = job.next;
        if (last == &job) last = previous;
        job.linked = false;
    }
};

// The pool sits in static storage and is never destroyed: workers may still be asleep on its
// condition when the process exits, and joining them from a static destructor can deadlock.
alignas(Pool) unsigned char pool_storage[sizeof(Pool)];
Pool* pool_instance = nullptr;

// A forked child has only the thread that forked: the parent's workers are gone and the mutex may
// be held by one of them. The child starts over with an empty pool (the old one is abandoned, not
// destroyed) and makes threads again when a call asks for them.
void reset_pool_in_child() { pool_instance = new (pool_storage) Pool(); }

// Made when the library loads, before any thread can call in, so that no fork finds the pool half
// made or the handler missing.
[[maybe_unused]] const bool pool_ready = [] {
    pool_instance = new (pool_storage) Pool();
    pthread_atfork(nullptr, nullptr, reset_pool_in_child);
    return true;
}();

void work_forever(Pool* pool) {
    // So that a task that runs out of memory can throw its std::bad_alloc.
    make_exception_state();
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
        Job* const job = pool->job_with_room();
        if (!job) {
            pool->work.wait(lock);
            continue;
        }
        --job->seats;
        ++job->inside;
        lock.unlock();
        job->queue.drain();
        lock.lock();
        // The caller may return as soon as it sees no worker inside, so it is told under the lock.
        if (--job->inside == 0 && !job->linked) job->left.notify_one();
    }
}

// Starts workers until there are `wanted`; a thread that cannot be started leaves the work to the
// threads there are.
void grow(Pool& pool, std::size_t wanted) {
    std::size_t missing;
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.started >= wanted) return;
        missing = wanted - pool.started;
        pool.started = wanted;  // claimed now so that concurrent callers do not start the same ones
    }
    std::size_t made = 0;
    try {
        for (; made < missing; ++made) std::thread(work_forever, &pool).detach();
    } catch (const std::system_error&) {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        pool.started -= missing - made;
    }
}

}  // namespace

int kernel_threads() {
    const int threads = configured_threads.load(std::memory_order_relaxed);
    if (threads > 0) return threads;
    // The environment is read once: kernels ask from threads that run while Python may change it.
    static const int fallback = default_threads();
    return fallback;
}

void set_kernel_threads(int threads) { configured_threads.store(threads > 0 ? threads : 0, std::memory_order_relaxed); }

// Starting threads for each call cost tens of microseconds a thread, and kernels make hundreds of
// calls an operation, so workers outlive calls. The caller always drains its own tasks as well, so
// a call finishes even when every worker is busy with other callers' tasks; workers join a call
// only while it has tasks left and seats under its thread limit.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task) {
    const std::size_t threads = inside_task ? 1 : std::min<std::size_t>(count, std::size_t(kernel_threads()));
    // Before the library has finished loading there is no pool yet.
    if (threads <= 1 || !pool_instance) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    Pool& pool = *pool_instance;
    grow(pool, threads - 1);
    TaskQueue queue(count, task);
    Job job(queue, threads - 1);
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        (pool.last ? pool.last->next : pool.first) = &job;
        pool.last = &job;
    }
    for (std::size_t i = 1; i < threads; ++i) pool.work.notify_one();
    queue.drain();
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        pool.unlink(job);
        job.left.wait(lock, [&job] { return job.inside == 0; });
    }
    queue.rethrow_failure();
}

}  // namespace tessel
