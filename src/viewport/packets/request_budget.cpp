// The work and memory budget of one viewport packet request, and the growth and lookups charged to it.
#include "viewport/packets/request_budget.hpp"

#include <string>

#include "core/error_handler.hpp"
#include "viewport/packets/raster_canvas.hpp"

namespace tessel {
namespace {

// A capacity inside the allowance costs nothing: with an allowance of 64, a capacity of 100 is
// charged 36 and one of 50 is charged 0.
uint64_t charge_beyond(uint64_t capacity, uint64_t allowance) { return capacity > allowance ? capacity - allowance : 0; }

// Bytes that may still be charged on top of `base`.
uint64_t room_above(uint64_t base) { return base < viewport_byte_limit ? viewport_byte_limit - base : 0; }

}  // namespace

// The charge is replaced, not added to: the buffer's old charge is taken out to give `base`, and
// the charge of the final capacity goes on top. With an allowance of 1000, growing from 1500 to
// 4000 bytes swaps a charge of 500 for 3000.
bool packet_reserve(ViewportBudget& budget, std::vector<uint8_t>& buffer, uint64_t capacity, uint64_t allowance) {
    const uint64_t held = buffer.capacity();
    const uint64_t old_charge = charge_beyond(held, allowance);
    const uint64_t base = budget.bytes_used > old_charge ? budget.bytes_used - old_charge : 0;
    if (budget.bytes_used > viewport_byte_limit ||
        charge_beyond(std::max(held, capacity), allowance) > room_above(base)) {
        budget.flags |= viewport_flag_invalid;
        return false;
    }
    if (held < capacity && !reserve_or_flag(budget, buffer, capacity)) return false;
    const uint64_t new_charge = charge_beyond(buffer.capacity(), allowance);
    // Checked again because `reserve` may grant more than was asked, and the charge follows the
    // real capacity.
    if (new_charge > room_above(base)) {
        // Swapping with a temporary frees the block, which `clear` would not do. Only the old
        // charge is refunded, since the new one has not been added yet.
        std::vector<uint8_t>().swap(buffer);
        refund_bytes(budget, old_charge);
        budget.flags |= viewport_flag_invalid;
        return false;
    }
    budget.bytes_used = base + new_charge;
    return true;
}

bool plan_budgeted_capacity(ViewportBudget& budget, uint64_t capacity, uint64_t count, uint64_t max_size,
                            uint64_t& new_capacity) {
    if (count > max_size || budget.bytes_used > viewport_byte_limit) {
        budget.flags |= viewport_flag_invalid;
        return false;
    }
    // Capacities 0 and 1 grow by one, 10 grows to 15; a larger `count` wins over the grown size
    // below.
    const uint64_t step = capacity > 1 ? std::max<uint64_t>(1, capacity / 2) : 1;
    // Growth stops at the largest size the vector can hold; the budget refuses long before.
    const uint64_t grown = capacity > max_size - std::min(step, max_size) ? max_size : capacity + step;
    const uint64_t wanted = std::max(count, grown);
    // Dividing the room avoids the overflow that multiplying `wanted` by the record size could
    // cause.
    if (wanted > room_above(budget.bytes_used) / viewport_budget_record_bytes) {
        budget.flags |= viewport_flag_invalid;
        return false;
    }
    new_capacity = wanted;
    return true;
}

// The keys are mixed in order, so swapping two of them generally gives another slot. The
// arithmetic wraps modulo 2^64 by design of unsigned types.
uint64_t memo_start_slot(uint64_t key1, uint64_t key2, uint64_t key3, uint64_t size) {
    constexpr uint64_t golden = 0x9e3779b97f4a7c15ull;
    uint64_t h = key1 * 0x9e3779b185ebca87ull;
    h ^= key2 + golden + (h << 6) + (h >> 2);
    h ^= key3 + golden + (h << 6) + (h >> 2);
    // The mask keeps the slot inside the table even if its size were not a power of two.
    return h & (size - 1);
}

bool memo_find(RasterCoverage& coverage, uint64_t key1, uint64_t key2, uint64_t key3,
               const ViewportMemoEntry*& entry) {
    entry = nullptr;
    const std::vector<ViewportMemoEntry>& table = coverage.memo;
    if (table.empty()) return true;
    ViewportBudget& budget = coverage.budget;
    if (budget.probe_count >= viewport_probe_limit) {
        budget.flags |= viewport_flag_probe_limit;
        return false;
    }
    const uint64_t last = table.size() - 1;
    uint64_t slot = memo_start_slot(key1, key2, key3, table.size());
    while (true) {
        if (budget.probe_count >= viewport_probe_limit) {
            budget.flags |= viewport_flag_probe_limit;
            return false;
        }
        ++budget.probe_count;
        count_work(budget);
        const ViewportMemoEntry& candidate = table[slot];
        // An empty slot ends the search as absent, a success with a null `entry`. In a table
        // without empty slots, only the probe limit ends the search for an absent key.
        if (candidate.key1 == viewport_memo_empty_key) return true;
        if (candidate.key1 == key1 && candidate.key2 == key2 && candidate.key3 == key3) {
            entry = &candidate;
            return true;
        }
        slot = slot == last ? 0 : slot + 1;
    }
}

// The level is set before the copy, so the error stands even when copying the message throws. A
// null message leaves the text empty.
void set_error_noexcept(ErrorHandler& errors, const char* message) noexcept {
    errors.level = ErrorHandler::error_level;
    try {
        if (message == nullptr) {
            errors.message.clear();
            return;
        }
        errors.message = message;
    } catch (...) {
        errors.message.clear();
    }
}

}  // namespace tessel
