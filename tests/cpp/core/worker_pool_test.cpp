// The kernel task runner: every task once, failures after all have stopped, order on one thread,
// index ranges that cover every index once, several callers at a time, and forked children.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/threads_guard.hpp"
#include "../support/time_limit.hpp"
#include "core/worker_pool.hpp"

namespace tessel::test_worker_pool {
namespace {

using test_support::KernelThreadsGuard;

TEST(WorkerPool, ThreadCountSetting) {
    const int default_count = kernel_threads();
    EXPECT_GE(default_count, 1);
    {
        const KernelThreadsGuard guard(3);
        EXPECT_EQ(kernel_threads(), 3);
        set_kernel_threads(-2);
        EXPECT_EQ(kernel_threads(), default_count);
    }
    EXPECT_EQ(kernel_threads(), default_count);
}

TEST(WorkerPool, EveryTaskRunsOnce) {
    for (const int threads : {1, 2, 4, 16}) {
        const KernelThreadsGuard guard(threads);
        for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(1000)}) {
            const auto runs = std::make_unique<std::atomic<int>[]>(count);
            parallel_for(count, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << "task " << i << " of " << count << ", threads " << threads;
        }
    }
}

// Runs `count` tasks that each wait until all have started, which only as many threads can make
// happen (the wait gives up after a while so that a runner without threads fails instead of
// hanging); true when they met, each on a thread of its own.
bool tasks_meet(std::size_t count) {
    std::atomic<std::size_t> started{0};
    std::vector<std::thread::id> ids(count);
    parallel_for(count, [&](std::size_t i) {
        ids[i] = std::this_thread::get_id();
        started.fetch_add(1);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (started.load() < count && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    });
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

TEST(WorkerPool, SeveralThreadsTakePart) {
    const KernelThreadsGuard guard(4);
    EXPECT_TRUE(tasks_meet(2));
    EXPECT_TRUE(tasks_meet(4));
}

TEST(WorkerPool, FirstFailureIsRethrownAfterEveryTaskStopped) {
    for (const int threads : {1, 4}) {
        const KernelThreadsGuard guard(threads);
        std::atomic<int> running{0}, finished{0};
        try {
            parallel_for(200, [&](std::size_t i) {
                running.fetch_add(1);
                std::this_thread::yield();
                if (i == 17) {
                    running.fetch_sub(1);
                    throw std::runtime_error("task 17");
                }
                running.fetch_sub(1);
                finished.fetch_add(1);
            });
            ADD_FAILURE() << "no exception, threads " << threads;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "task 17");
            EXPECT_EQ(running.load(), 0) << "a task still ran after the call returned";
        }
        // One thread stops at the failure in order; with more, tasks already taken may finish.
        if (threads == 1) {
            EXPECT_EQ(finished.load(), 17);
        }
        EXPECT_LT(finished.load(), 200);
    }
}

// Ranges cover every index once, start at multiples of the range size and do not depend on the
// number of threads.
TEST(WorkerPool, RangesCoverEveryIndexOnce) {
    struct Case {
        std::size_t count, size;
    };
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{8, 4}, Case{9, 4}, Case{1000, 7}, Case{5, 0}, Case{3, 100}})
        for (const int threads : {1, 3, 8}) {
            const KernelThreadsGuard guard(threads);
            const auto runs = std::make_unique<std::atomic<int>[]>(c.count + 1);
            std::atomic<int> bad_range{0};
            const std::size_t size = c.size == 0 ? 1 : c.size;
            parallel_ranges(c.count, c.size, [&](std::size_t first, std::size_t last) {
                const bool whole = last - first == size, tail = last == c.count && last > first && last - first < size;
                if (first % size != 0 || !(whole || tail)) bad_range.fetch_add(1);
                for (std::size_t i = first; i < last; ++i) runs[i].fetch_add(1);
            });
            EXPECT_EQ(bad_range.load(), 0) << c.count << " by " << c.size << ", threads " << threads;
            for (std::size_t i = 0; i < c.count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << c.count << ", threads " << threads;
        }
}

TEST(WorkerPool, OneThreadRunsInOrderOnTheCallingThread) {
    const KernelThreadsGuard guard(1);
    std::vector<std::size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    parallel_for(50, [&](std::size_t i) {
        order.push_back(i);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    ASSERT_EQ(order.size(), 50u);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(elsewhere);
}

TEST(WorkerPool, NestedCallsRunOnTheTaskThread) {
    const KernelThreadsGuard guard(4);
    std::atomic<int> inner_elsewhere{0}, inner_runs{0};
    parallel_for(8, [&](std::size_t) {
        const std::thread::id outer = std::this_thread::get_id();
        parallel_for(8, [&](std::size_t) {
            inner_runs.fetch_add(1);
            if (std::this_thread::get_id() != outer) inner_elsewhere.fetch_add(1);
        });
    });
    EXPECT_EQ(inner_runs.load(), 64);
    EXPECT_EQ(inner_elsewhere.load(), 0);
}

// Each of several callers gets exactly its own tasks, once each, with nested calls inside them,
// while the thread count changes between calls.
TEST(WorkerPool, ConcurrentCallersRunTheirOwnTasksOnce) {
    const KernelThreadsGuard guard(4);
    constexpr int callers = 4, calls = 150;
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int n = 0; !stop.load(); n = (n + 1) % 8) {
            set_kernel_threads(n + 1);
            std::this_thread::yield();
        }
    });
    std::vector<std::string> errors(callers);
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&, c] {
            for (int call = 0; call < calls && errors[c].empty(); ++call) {
                const std::size_t count = std::size_t(1 + (call * 37 + c * 11) % 300);
                const auto runs = std::make_unique<std::atomic<int>[]>(count);
                std::atomic<std::size_t> inner_sum{0};
                parallel_for(count, [&](std::size_t i) {
                    runs[i].fetch_add(1);
                    parallel_for(i % 5, [&](std::size_t j) { inner_sum.fetch_add(j + 1); });
                });
                std::size_t expected_inner = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    if (runs[i].load() != 1) errors[c] = "task " + std::to_string(i) + " ran " + std::to_string(runs[i].load());
                    expected_inner += (i % 5) * (i % 5 + 1) / 2;
                }
                if (inner_sum.load() != expected_inner) errors[c] = "nested tasks summed wrong";
            }
        });
    for (std::thread& thread : threads) thread.join();
    stop.store(true);
    changer.join();
    for (int c = 0; c < callers; ++c) EXPECT_EQ(errors[c], "") << "caller " << c;
}

// Workers left over from a call with more threads never push a later call past its own limit, even
// while another caller keeps them awake.
TEST(WorkerPool, ThreadLimitHoldsAfterTheCountChanges) {
    for (const int threads : {8, 2, 3, 1, 4}) {
        const KernelThreadsGuard guard(threads);
        std::atomic<bool> stop{false};
        std::thread other([&] {
            while (!stop.load()) parallel_for(16, [](std::size_t) { std::this_thread::yield(); });
        });
        std::atomic<int> running{0}, most{0};
        std::atomic<std::size_t> sum{0};
        parallel_for(60, [&](std::size_t i) {
            const int now = running.fetch_add(1) + 1;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            sum.fetch_add(i);
            running.fetch_sub(1);
        });
        stop.store(true);
        other.join();
        EXPECT_EQ(sum.load(), 60u * 59u / 2u) << "threads " << threads;
        EXPECT_LE(most.load(), threads);
    }
}

// Concurrent calls that fail each rethrow their own first failure, after all their tasks stopped.
TEST(WorkerPool, ConcurrentFailuresStayWithTheirCall) {
    const KernelThreadsGuard guard(4);
    constexpr int callers = 4;
    std::vector<std::string> errors(callers);
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&, c] {
            for (int call = 0; call < 50 && errors[c].empty(); ++call) {
                const std::size_t failing = std::size_t(c * 13 + call) % 100;
                const std::string message = std::to_string(c) + "/" + std::to_string(call);
                std::atomic<int> running{0};
                try {
                    parallel_for(100, [&](std::size_t i) {
                        running.fetch_add(1);
                        std::this_thread::yield();
                        running.fetch_sub(1);
                        if (i == failing) throw std::runtime_error(message);
                    });
                    errors[c] = "no exception in call " + message;
                } catch (const std::runtime_error& error) {
                    if (error.what() != message) errors[c] = "got " + std::string(error.what()) + " in call " + message;
                    if (running.load() != 0) errors[c] = "a task still ran after call " + message;
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int c = 0; c < callers; ++c) EXPECT_EQ(errors[c], "") << "caller " << c;
}

// A child forked while another thread is inside a call still gets several threads of its own.
TEST(WorkerPool, ForkedChildRunsParallelCalls) {
    const KernelThreadsGuard guard(4);
    // The workers are made first: the sanitizers' allocator is not fork-safe, and a thread still
    // starting up allocates, which could leave its lock held in the child.
    ASSERT_TRUE(tasks_meet(4));
    std::atomic<bool> inside{false}, stop{false};
    std::thread busy([&] {
        while (!stop.load())
            parallel_for(64, [&](std::size_t) {
                inside.store(true);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            });
    });
    while (!inside.load()) std::this_thread::yield();
    const pid_t child = fork();
    if (child == 0) {
        test_support::limit_time(60);  // a deadlocked child dies of the alarm instead of hanging the suite
        const bool met = tasks_meet(2);
        const auto runs = std::make_unique<std::atomic<int>[]>(500);
        parallel_for(500, [&](std::size_t i) { runs[i].fetch_add(1); });
        bool once = true;
        for (std::size_t i = 0; i < 500; ++i) once = once && runs[i].load() == 1;
        _exit(met && once ? 0 : 1);
    }
    stop.store(true);
    busy.join();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child ran its tasks on one thread or not once each";
}

}  // namespace
}  // namespace tessel::test_worker_pool
