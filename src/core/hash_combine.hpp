// The one rule by which hashes of compound values are built from the hashes of their parts.
#pragma once

#include <cstdint>

namespace tessel {

// seed = seed XOR (value + 0x517cc1b727220a95 + (seed << 6) + (seed >> 2)), wrapping modulo 2^64.
constexpr void hash_combine(uint64_t& seed, uint64_t value) {
    seed ^= value + 0x517cc1b727220a95ull + (seed << 6) + (seed >> 2);
}

// Spreads a key that packs two small numbers (which differ in a few low bits of each half) over
// all 64 bits, so that its low bits can pick a slot of an open-addressed table.
constexpr uint64_t mix_packed_key(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return key;
}

}  // namespace tessel
