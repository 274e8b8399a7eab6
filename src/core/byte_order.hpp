// Little- and big-endian integers and IEEE reals to and from bytes, whatever the host's order.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tessel {

// One byte of a buffer: `uint8_t` for binary data, `char` for byte strings held as text.
template <typename B>
concept ByteType = std::same_as<std::remove_cv_t<B>, uint8_t> || std::same_as<std::remove_cv_t<B>, char>;

// `T` is an unsigned integer of 1 to 8 bytes; signed values go through their unsigned type, reals
// through the `_f32` and `_f64` forms. Each function reads or writes exactly sizeof(T) bytes at the
// pointer, which the caller has checked. Values are never read through a wider pointer: on a
// little-endian host a little-endian load is a copy of the bytes (one unaligned load, which the
// byte-by-byte form does not always become), elsewhere they are assembled byte by byte.

template <std::unsigned_integral T, ByteType B>
constexpr T load_le(const B* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        if (!std::is_constant_evaluated()) {
            T value;
            std::memcpy(&value, bytes, sizeof(T));
            return value;
        }
    }
    T value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | static_cast<uint8_t>(bytes[i]));
    return value;
}

template <std::unsigned_integral T, ByteType B>
constexpr T load_be(const B* bytes) {
    // On a little-endian host one unaligned load and a byte swap: the byte-by-byte form stays a
    // load, a shift and an or per byte in hot reader loops.
    if constexpr (std::endian::native == std::endian::little && sizeof(T) > 1) {
        if (!std::is_constant_evaluated()) {
            T value;
            std::memcpy(&value, bytes, sizeof(T));
            if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
            if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
            if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
        }
    }
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | static_cast<uint8_t>(bytes[i]));
    return value;
}

template <std::unsigned_integral T, ByteType B>
constexpr void store_le(B* bytes, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<B>(static_cast<uint8_t>(value >> (8 * i)));
}

template <std::unsigned_integral T, ByteType B>
constexpr void store_be(B* bytes, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[sizeof(T) - 1 - i] = static_cast<B>(static_cast<uint8_t>(value >> (8 * i)));
}

// Reals as their IEEE bit patterns, so -0.0 and the payloads of NaNs travel unchanged.
template <ByteType B>
float load_le_f32(const B* bytes) {
    return std::bit_cast<float>(load_le<uint32_t>(bytes));
}

template <ByteType B>
double load_le_f64(const B* bytes) {
    return std::bit_cast<double>(load_le<uint64_t>(bytes));
}

template <ByteType B>
void store_le_f32(B* bytes, float value) {
    store_le(bytes, std::bit_cast<uint32_t>(value));
}

template <ByteType B>
void store_le_f64(B* bytes, double value) {
    store_le(bytes, std::bit_cast<uint64_t>(value));
}

}  // namespace tessel
