// The one rule by which hashes of compound values are built from the hashes of their parts.
#pragma once

#include <cstdint>

namespace tessel {

// seed = seed XOR (value + 0x517cc1b727220a95 + (seed << 6) + (seed >> 2)), wrapping modulo 2^64.
constexpr void hash_combine(uint64_t& seed, uint64_t value) {
    seed ^= value + 0x517cc1b727220a95ull + (seed << 6) + (seed >> 2);
}

}  // namespace tessel
