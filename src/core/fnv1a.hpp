// 64-bit FNV-1a, the hash of the viewer's sidecars and cache keys that must read the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

inline constexpr uint64_t fnv1a64_offset_basis = 0xcbf29ce484222325ull;
inline constexpr uint64_t fnv1a64_prime = 0x100000001b3ull;

// Continues `hash` over `size` bytes; start from the offset basis (or a format's own seed). No
// library we depend on exposes this hash with a fixed definition, and the formats fix it.
constexpr uint64_t fnv1a64(const uint8_t* bytes, std::size_t size, uint64_t hash = fnv1a64_offset_basis) {
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * fnv1a64_prime;
    return hash;
}

}  // namespace tessel
