// Request budgets: charged growth of buffers and record vectors, the memo lookup's probe limit, errors set without throwing.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "core/error_handler.hpp"
#include "viewport/packets/raster_canvas.hpp"
#include "viewport/packets/request_budget.hpp"

namespace tessel::test_request_budget {
namespace {

TEST(ViewportRequestBudget, PacketReserveChargesBeyondTheAllowance) {
    ViewportBudget budget;
    std::vector<uint8_t> buffer;
    ASSERT_TRUE(packet_reserve(budget, buffer, 1000, 256));
    EXPECT_EQ(buffer.capacity(), 1000u);
    EXPECT_EQ(budget.bytes_used, 744u);

    // Never shrinks, and a smaller request changes nothing.
    ASSERT_TRUE(packet_reserve(budget, buffer, 10, 256));
    EXPECT_EQ(buffer.capacity(), 1000u);
    EXPECT_EQ(budget.bytes_used, 744u);

    buffer.assign(1000, 0);
    std::iota(buffer.begin(), buffer.end(), uint8_t(0));
    ASSERT_TRUE(packet_reserve(budget, buffer, 3000, 256));
    EXPECT_EQ(buffer.capacity(), 3000u);
    EXPECT_EQ(budget.bytes_used, 2744u);
    EXPECT_EQ(buffer[999], uint8_t(999 % 256));

    // A buffer within its allowance costs nothing.
    std::vector<uint8_t> small;
    ASSERT_TRUE(packet_reserve(budget, small, 200, 256));
    EXPECT_EQ(budget.bytes_used, 2744u);
    EXPECT_EQ(budget.flags, 0u);
}

TEST(ViewportRequestBudget, PacketReserveRefusesPastTheLimitWithoutAllocating) {
    ViewportBudget budget;
    budget.bytes_used = viewport_byte_limit - 100;
    std::vector<uint8_t> buffer;
    EXPECT_FALSE(packet_reserve(budget, buffer, 101, 0));
    EXPECT_EQ(budget.flags, viewport_flag_invalid);
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(budget.bytes_used, viewport_byte_limit - 100);

    // The whole budget, to the byte.
    budget.flags = 0;
    ASSERT_TRUE(packet_reserve(budget, buffer, 100, 0));
    EXPECT_EQ(budget.bytes_used, viewport_byte_limit);

    // A capacity that could not be allocated is refused by the budget first.
    ViewportBudget fresh;
    std::vector<uint8_t> other;
    EXPECT_FALSE(packet_reserve(fresh, other, uint64_t(1) << 62, 0));
    EXPECT_FALSE(packet_reserve(fresh, other, UINT64_MAX, 1));
    EXPECT_EQ(fresh.flags, viewport_flag_invalid);

    ViewportBudget over;
    over.bytes_used = viewport_byte_limit + 1;
    EXPECT_FALSE(packet_reserve(over, other, 1, 10));  // even a free buffer once the budget is over
}

struct Frame {
    uint64_t cell = 0;
    uint64_t next = 0;
};

TEST(ViewportRequestBudget, BudgetedReserveGrowsByHalfAndChargesWholeCapacity) {
    ViewportBudget budget;
    std::vector<Frame> frames;
    struct Step {
        uint64_t count, capacity;
    };
    // 0 -> 1 -> 2 by one record; from 2 on by half the capacity, or straight to a larger count.
    const std::vector<Step> steps = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 6}, {7, 9}, {100, 100}};
    for (const Step& step : steps) {
        ASSERT_TRUE(reserve_budgeted(budget, frames, step.count)) << step.count;
        EXPECT_EQ(frames.capacity(), step.capacity) << step.count;
        EXPECT_EQ(budget.bytes_used, step.capacity * viewport_budget_record_bytes) << step.count;
        while (frames.size() < step.count) frames.push_back({frames.size(), 2 * frames.size()});
    }
    ASSERT_TRUE(reserve_budgeted(budget, frames, 151));
    EXPECT_EQ(frames.capacity(), 151u);
    for (uint64_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i].next, 2 * i);
    EXPECT_EQ(budget.flags, 0u);
}

TEST(ViewportRequestBudget, BudgetedReserveNeedsRoomForTheWholeNewBlock) {
    ViewportBudget budget;
    std::vector<Frame> frames;
    ASSERT_TRUE(reserve_budgeted(budget, frames, 4));
    // Growing 4 -> 6 adds 96 bytes, but both blocks exist while the records move: 288 must fit.
    budget.bytes_used = viewport_byte_limit - 100;
    EXPECT_FALSE(reserve_budgeted(budget, frames, 5));
    EXPECT_EQ(budget.flags, viewport_flag_invalid);
    EXPECT_EQ(frames.capacity(), 4u);
    EXPECT_EQ(budget.bytes_used, viewport_byte_limit - 100);

    budget.flags = 0;
    budget.bytes_used = viewport_byte_limit - 288;
    ASSERT_TRUE(reserve_budgeted(budget, frames, 5));
    EXPECT_EQ(budget.bytes_used, viewport_byte_limit - 288 + 96);

    ViewportBudget fresh;
    EXPECT_FALSE(reserve_budgeted(fresh, frames, frames.max_size() + 1));
    EXPECT_FALSE(reserve_budgeted(fresh, frames, frames.max_size()));
    EXPECT_EQ(fresh.flags, viewport_flag_invalid);
    EXPECT_EQ(fresh.bytes_used, 0u);
}

TEST(ViewportRequestBudget, MemoStartSlotFollowsTheFixedHash) {
    EXPECT_EQ(memo_start_slot(1, 2, 3, uint64_t(1) << 20), 387176u);
    EXPECT_EQ(memo_start_slot(0, 0, 0, uint64_t(1) << 20), 416847u);
    EXPECT_EQ(memo_start_slot(UINT64_MAX - 1, 5, 7, uint64_t(1) << 20), 887329u);
}

// Inserts by linear probing from the shared start slot, as the raster walker does.
void insert(std::vector<ViewportMemoEntry>& table, uint64_t k1, uint64_t k2, uint64_t k3, uint64_t value) {
    uint64_t slot = memo_start_slot(k1, k2, k3, table.size());
    while (table[slot].key1 != viewport_memo_empty_key) slot = (slot + 1) % table.size();
    table[slot] = {k1, k2, k3, value, 1};
}

TEST(ViewportRequestBudget, MemoFindProbesLinearlyAndCounts) {
    RasterCoverage coverage;
    const ViewportMemoEntry stale;
    const ViewportMemoEntry* entry = &stale;
    ASSERT_TRUE(memo_find(coverage, 1, 2, 3, entry));
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(coverage.budget.probe_count, 0u);

    coverage.memo.resize(16);
    // Colliding keys: the first slot taken is probed past.
    for (uint64_t k = 0; k < 12; ++k) insert(coverage.memo, k, k % 3, 7, 100 + k);
    for (uint64_t k = 0; k < 12; ++k) {
        ASSERT_TRUE(memo_find(coverage, k, k % 3, 7, entry));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, 100 + k);
    }
    ASSERT_TRUE(memo_find(coverage, 5, 2, 8, entry));  // differs in the third key only
    EXPECT_EQ(entry, nullptr);
    EXPECT_GE(coverage.budget.probe_count, 13u);
    EXPECT_EQ(coverage.budget.work_count, coverage.budget.probe_count);
    EXPECT_EQ(coverage.budget.flags, 0u);
}

TEST(ViewportRequestBudget, MemoFindStopsAtTheProbeLimit) {
    RasterCoverage coverage;
    coverage.memo.resize(4);
    for (uint64_t k = 0; k < 4; ++k) insert(coverage.memo, k, 0, 0, k);
    const ViewportMemoEntry* entry = nullptr;

    coverage.budget.probe_count = viewport_probe_limit;
    EXPECT_FALSE(memo_find(coverage, 2, 0, 0, entry));  // present, but no probe left
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(coverage.budget.flags, viewport_flag_probe_limit);

    // A full table never meets an empty slot: the limit ends the search.
    coverage.budget = {};
    coverage.budget.probe_count = viewport_probe_limit - 10;
    EXPECT_FALSE(memo_find(coverage, 99, 0, 0, entry));
    EXPECT_EQ(coverage.budget.probe_count, viewport_probe_limit);
    EXPECT_EQ(coverage.budget.flags, viewport_flag_probe_limit);

    coverage.budget = {};
    coverage.budget.work_count = UINT64_MAX;
    ASSERT_TRUE(memo_find(coverage, 3, 0, 0, entry));
    EXPECT_EQ(coverage.budget.work_count, UINT64_MAX);  // saturates
}

TEST(ViewportRequestBudget, SetErrorNoexceptReplacesWhateverWasThere) {
    ErrorHandler errors;
    errors.error("first");
    set_error_noexcept(errors, "Unable to allocate viewport raster storage.");
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    EXPECT_EQ(errors.message, "Unable to allocate viewport raster storage.");
    set_error_noexcept(errors, nullptr);
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    EXPECT_EQ(errors.message, "");
    static_assert(noexcept(set_error_noexcept(errors, "")));
}

}  // namespace
}  // namespace tessel::test_request_budget
