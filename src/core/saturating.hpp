// Integer arithmetic that stays in the int64 range, for lengths derived from other lengths (mirrored
// offsets, shifted profiles, sizes from limits) where the exact result may not fit, and unsigned
// counters that stop at their largest value.
#pragma once

#include <cstdint>
#include <limits>

namespace tessel {

// -value; the most negative value, whose magnitude does not fit, gives the largest one.
constexpr int64_t saturating_negate(int64_t value) {
    return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
}

constexpr int64_t saturating_add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

constexpr int64_t saturating_subtract(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// A 128-bit intermediate brought back into the int64 range.
constexpr int64_t saturate_to_int64(__int128 value) {
    if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Counters that must not wrap: they stay at 2^64 - 1 once there.
constexpr uint64_t saturating_add_u64(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

constexpr uint64_t saturating_multiply_u64(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

}  // namespace tessel
