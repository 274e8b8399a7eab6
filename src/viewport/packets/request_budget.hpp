// The work and memory budget of one viewport packet request, and the growth and lookups charged to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

namespace tessel {

struct ErrorHandler;
struct RasterCoverage;

inline constexpr uint64_t viewport_probe_limit = 2000000;
inline constexpr uint64_t viewport_test_limit = 10000000;
inline constexpr uint64_t viewport_mark_limit = 64000000;
inline constexpr uint64_t viewport_byte_limit = 134217728;  // 128 MiB

inline constexpr uint32_t viewport_flag_probe_limit = 0x8;
// An invalid value, the memory budget or an allocation failure.
inline constexpr uint32_t viewport_flag_invalid = 0x10;
// The mark or the distance-test limit.
inline constexpr uint32_t viewport_flag_sample_limit = 0x20;

// Counters, charged bytes and flag bits of one request; embedded in each request state. Flags
// only accumulate: a budget operation that fails sets one and returns false, and the walk that
// called it stops and reports. Other flag bits belong to the packet code.
struct ViewportBudget {
    uint64_t work_count = 0;  // stays at 2^64 - 1 once there
    uint64_t probe_count = 0;
    uint64_t test_count = 0;
    uint64_t mark_count = 0;
    uint64_t bytes_used = 0;
    uint32_t flags = 0;
};

inline void count_work(ViewportBudget& budget) {
    if (budget.work_count != UINT64_MAX) ++budget.work_count;
}

// Gives `charge` bytes back, never below zero.
inline void refund_bytes(ViewportBudget& budget, uint64_t charge) {
    budget.bytes_used = budget.bytes_used > charge ? budget.bytes_used - charge : 0;
}

// Grows `buffer` to at least `capacity` bytes (exactly that when it grows; it never shrinks),
// charging the budget for the part of its capacity beyond `allowance` bytes. False with flag 0x10
// when the budget is already over, the new charge would pass 128 MiB, or the allocation fails;
// the buffer is then unchanged, except that a buffer that grew past what the budget holds is
// released and its old charge given back.
bool packet_reserve(ViewportBudget& budget, std::vector<uint8_t>& buffer, uint64_t capacity, uint64_t allowance);

// Every record of a budgeted vector costs this many bytes, whatever its type's size.
inline constexpr uint64_t viewport_budget_record_bytes = 48;

// Capacity for `count` records grown by half (by one below two records); false with flag 0x10 when
// `count` passes `max_size`, the budget is already over, or the whole new block does not fit in
// what remains (old and new block exist together while the records move).
bool plan_budgeted_capacity(ViewportBudget& budget, uint64_t capacity, uint64_t count, uint64_t max_size,
                            uint64_t& new_capacity);

// Makes room for `count` records in a vector whose whole capacity is charged to the budget at 48
// bytes per record. Nothing to do when it fits already; the records move to the new block. False
// with flag 0x10 as `plan_budgeted_capacity` says or when the allocation fails (the vector is then
// unchanged); a vector that grew past what the budget holds is released, its old charge given back.
// `vector.reserve(capacity)`; an allocation that fails marks the budget invalid (flag 0x10) and
// gives false, the vector unchanged.
template <typename Element>
bool reserve_or_flag(ViewportBudget& budget, std::vector<Element>& vector, uint64_t capacity) {
    try {
        vector.reserve(capacity);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    budget.flags |= viewport_flag_invalid;
    return false;
}

template <typename Record>
bool reserve_budgeted(ViewportBudget& budget, std::vector<Record>& records, uint64_t count) {
    const uint64_t capacity = records.capacity();
    if (count <= capacity) return true;
    uint64_t new_capacity = 0;
    if (!plan_budgeted_capacity(budget, capacity, count, records.max_size(), new_capacity)) return false;
    if (!reserve_or_flag(budget, records, new_capacity)) return false;
    const uint64_t old_charge = capacity * viewport_budget_record_bytes;
    const uint64_t granted = records.capacity();
    const uint64_t base = budget.bytes_used > old_charge ? budget.bytes_used - old_charge : 0;
    if (granted > (viewport_byte_limit - std::min(base, viewport_byte_limit)) / viewport_budget_record_bytes) {
        std::vector<Record>().swap(records);
        refund_bytes(budget, old_charge);
        budget.flags |= viewport_flag_invalid;
        return false;
    }
    budget.bytes_used = base + granted * viewport_budget_record_bytes;
    return true;
}

// One slot of the raster coverage memo: key1 all ones marks an empty slot.
inline constexpr uint64_t viewport_memo_empty_key = UINT64_MAX;

struct ViewportMemoEntry {
    uint64_t key1 = viewport_memo_empty_key;
    uint64_t key2 = 0;
    uint64_t key3 = 0;
    uint64_t value = 0;
    uint8_t flag = 0;
};

// First slot probed for a key in a memo table of `size` slots (a power of two): the one slot
// function of the walker that fills the table and of `memo_find`. `size` must not be 0.
uint64_t memo_start_slot(uint64_t key1, uint64_t key2, uint64_t key3, uint64_t size);

// Open-addressing lookup in the coverage state's memo table (a power of two of slots, filled by
// the raster walker). `entry` is the matching slot, or null when the key is absent (also for an
// empty table). Every probe counts one probe and one unit of work; at 2,000,000 probes of the
// request the lookup sets flag 0x8 and fails, even for a key that is present.
bool memo_find(RasterCoverage& coverage, uint64_t key1, uint64_t key2, uint64_t key3,
               const ViewportMemoEntry*& entry);

// Sets the error level and replaces the message, whatever the collector held: for callers that
// may not throw and have tested the level themselves. If the copy cannot be made the message is
// left empty.
void set_error_noexcept(ErrorHandler& errors, const char* message) noexcept;

}  // namespace tessel
