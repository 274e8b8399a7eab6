// Kept scratch blocks: a released large block serves the next request that fits on the same
// thread, what a thread keeps stays within its bound, and items survive as a plain vector's do.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <numeric>
#include <thread>
#include <vector>

#include "core/scratch_memory.hpp"
#include "core/uninitialised_vector.hpp"

namespace tessel::test_scratch_memory {
namespace {

// Each test starts and ends on a thread of its own, so it sees only its own kept blocks.
template <class F>
void on_fresh_thread(F f) {
    std::thread(f).join();
}

TEST(ScratchMemory, ReleasedBlockServesTheNextRequestThatFits) {
    on_fresh_thread([] {
        void* a = scratch_allocate(scratch_min_bytes * 4);
        scratch_release(a, scratch_min_bytes * 4);
        EXPECT_EQ(scratch_kept().blocks, 1u);
        // A smaller request takes the kept block and gives it back whole.
        void* b = scratch_allocate(scratch_min_bytes * 2);
        EXPECT_EQ(b, a);
        EXPECT_EQ(scratch_kept().blocks, 0u);
        scratch_release(b, scratch_min_bytes * 2);
        const ScratchKept kept = scratch_kept();
        EXPECT_EQ(kept.blocks, 1u);
        EXPECT_GE(kept.bytes, scratch_min_bytes * 4);
        // A larger one does not fit it.
        void* c = scratch_allocate(scratch_min_bytes * 8);
        EXPECT_NE(c, a);
        scratch_release(c, scratch_min_bytes * 8);
        // Of two that fit, the smaller is taken.
        void* d = scratch_allocate(scratch_min_bytes * 3);
        EXPECT_EQ(d, a);
        scratch_release(d, scratch_min_bytes * 3);
        // Small blocks are never kept.
        const std::size_t before = scratch_kept().blocks;
        scratch_release(scratch_allocate(64), 64);
        EXPECT_EQ(scratch_kept().blocks, before);
    });
}

TEST(ScratchMemory, KeptBytesStayWithinTheBound) {
    on_fresh_thread([] {
        const std::size_t block = scratch_kept_bytes / 5 * 2;  // two fit the bound, three do not
        std::vector<void*> blocks;
        for (int k = 0; k < 8; ++k) blocks.push_back(scratch_allocate(block));
        for (void* b : blocks) scratch_release(b, block);
        EXPECT_LE(scratch_kept().bytes, scratch_kept_bytes);
        EXPECT_EQ(scratch_kept().blocks, 2u);
        // The newest are the ones kept: the oldest was freed.
        void* again = scratch_allocate(block);
        EXPECT_TRUE(again == blocks[6] || again == blocks[7]);
        scratch_release(again, block);
        // A block larger than the bound goes back to the system.
        const std::size_t kept = scratch_kept().bytes;
        scratch_release(scratch_allocate(scratch_kept_bytes + 1), scratch_kept_bytes + 1);
        EXPECT_EQ(scratch_kept().bytes, kept);
        // Many small kept blocks are bounded in number as well.
        for (std::size_t k = 0; k < 2 * scratch_kept_blocks; ++k) blocks.push_back(scratch_allocate(scratch_min_bytes));
        for (std::size_t k = 8; k < blocks.size(); ++k) scratch_release(blocks[k], scratch_min_bytes);
        EXPECT_EQ(scratch_kept().blocks, scratch_kept_blocks);
    });
}

TEST(ScratchMemory, AllThreadsTogetherKeepWithinTheSharedBound) {
    // Each thread keeps as much as it may on its own; together they would keep more than the
    // shared bound, and threads of the kernel's pool may hold some already.
    constexpr int threads = 3;
    const std::size_t block = scratch_kept_bytes / 5 * 2;
    static_assert(threads * 2 * (scratch_kept_bytes / 5 * 2) > scratch_kept_total_bytes);
    const std::size_t before = scratch_kept_everywhere();
    std::latch kept(threads), checked(1);
    std::vector<std::thread> keepers;
    std::vector<std::size_t> own(threads);
    for (int t = 0; t < threads; ++t)
        keepers.emplace_back([&, t] {
            void* a = scratch_allocate(block);
            void* b = scratch_allocate(block);
            scratch_release(a, block);
            scratch_release(b, block);
            own[t] = scratch_kept().bytes;
            kept.count_down();
            checked.wait();
        });
    kept.wait();
    EXPECT_LE(scratch_kept_everywhere(), scratch_kept_total_bytes);
    std::size_t sum = 0;
    for (std::size_t bytes : own) sum += bytes;
    EXPECT_EQ(scratch_kept_everywhere(), before + sum);
    // The bound is used up to less than a block: a thread over it gave up its own blocks only.
    EXPECT_GT(before + sum + block, scratch_kept_total_bytes);
    checked.count_down();
    for (std::thread& t : keepers) t.join();
    // Leaving threads give their blocks back to the bound.
    EXPECT_EQ(scratch_kept_everywhere(), before);
}

TEST(ScratchMemory, VectorsKeepTheirItemsAcrossGrowthAndReleaseOnAnyThread) {
    on_fresh_thread([] {
        UninitialisedVector<uint64_t> v;
        std::vector<uint64_t> expected;
        for (uint64_t k = 0; k < 200000; ++k) {
            v.push_back(k * k);
            expected.push_back(k * k);
        }
        EXPECT_TRUE(std::equal(v.begin(), v.end(), expected.begin(), expected.end()));
        // Filled with a value, every item holds it (kept memory is not zeroed by the allocator).
        UninitialisedVector<uint32_t> filled(scratch_min_bytes, 7u);
        EXPECT_EQ(std::accumulate(filled.begin(), filled.end(), uint64_t(0)), uint64_t(7) * scratch_min_bytes);
        filled = UninitialisedVector<uint32_t>();
        UninitialisedVector<uint32_t> refilled(scratch_min_bytes, 9u);
        EXPECT_EQ(std::accumulate(refilled.begin(), refilled.end(), uint64_t(0)), uint64_t(9) * scratch_min_bytes);
        // A vector made here and released on another thread goes to that thread's blocks.
        std::thread([moved = std::move(v)]() mutable {
            moved = UninitialisedVector<uint64_t>();
            EXPECT_EQ(scratch_kept().blocks, 1u);
        }).join();
    });
}

}  // namespace
}  // namespace tessel::test_scratch_memory
