// Raw little-endian bytes of fixed-size fields, as structures append them to cache keys.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/byte_order.hpp"
#include "core/vector.hpp"

namespace tessel {

// Appends the sizeof(T) bytes of an integer, least significant first, whatever the host order.
template <typename T>
    requires std::is_integral_v<T>
void append_key_bytes(std::string& key, T value) {
    // One append per field: keys of large trees are rebuilt on every cached call.
    char bytes[sizeof(T)];
    store_le(bytes, static_cast<std::make_unsigned_t<T>>(value));
    key.append(bytes, sizeof(T));
}

// The 8-byte IEEE pattern of a double (so -0.0 and 0.0, and NaNs of other payloads, differ).
inline void append_key_bytes(std::string& key, double value) {
    append_key_bytes(key, std::bit_cast<uint64_t>(value));
}

inline void append_key_bytes(std::string& key, const Vector2i& value) {
    append_key_bytes(key, value[0]);
    append_key_bytes(key, value[1]);
}

}  // namespace tessel
