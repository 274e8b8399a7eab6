// The one bit mixer of hash tables keyed by raw values and of counter-based random numbers.
#pragma once

#include <cstdint>

namespace tessel {

// The finaliser of SplitMix64: spreads every bit of `value` over all 64 bits of the result.
constexpr uint64_t mix_bits(uint64_t value) {
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ull;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebull;
    value ^= value >> 31;
    return value;
}

}  // namespace tessel
