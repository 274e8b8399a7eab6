// Little-endian fields appended to a byte vector, for the writers of packed records and packets.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/byte_order.hpp"

namespace tessel {

// Appends to `out`, which it does not own; reserve `out` first where the final size is known.
class ByteAppender {
public:
    explicit ByteAppender(std::vector<uint8_t>& out) : out_(out) {}

    void u8(uint8_t value) { out_.push_back(value); }
    void u16(uint16_t value) { put(value); }
    void u32(uint32_t value) { put(value); }
    void u64(uint64_t value) { put(value); }
    // Reals as their IEEE bit patterns.
    void f32(float value) { put(std::bit_cast<uint32_t>(value)); }
    void f64(double value) { put(std::bit_cast<uint64_t>(value)); }
    void bytes(const std::vector<uint8_t>& values) { out_.insert(out_.end(), values.begin(), values.end()); }
    // Many reals at once: on a little-endian host their bytes already are the encoding, so long
    // lists (a packet's vertices) go out in one copy instead of one append per value.
    void f32s(std::span<const float> values) {
        if constexpr (std::endian::native == std::endian::little) {
            const auto* first = reinterpret_cast<const uint8_t*>(values.data());
            out_.insert(out_.end(), first, first + values.size_bytes());
        } else {
            for (const float value : values) f32(value);
        }
    }
    // `times` copies of a short pattern, back to back, appended a block of copies at a time.
    template <std::size_t N>
    void repeated(const uint8_t (&pattern)[N], std::size_t times) {
        static_assert(N > 0 && N <= 64, "a pattern the block holds many times over");
        constexpr std::size_t block_copies = 1024 / N;
        uint8_t block[N * block_copies];
        const std::size_t copies = std::min(times, block_copies);
        for (std::size_t k = 0; k < copies; ++k) std::memcpy(block + k * N, pattern, N);
        for (std::size_t left = times; left > 0;) {
            const std::size_t now = std::min(left, block_copies);
            out_.insert(out_.end(), block, block + now * N);
            left -= now;
        }
    }

private:
    template <std::unsigned_integral T>
    void put(T value) {
        uint8_t b[sizeof(T)];
        store_le(b, value);
        out_.insert(out_.end(), b, b + sizeof(T));
    }

    std::vector<uint8_t>& out_;
};

}  // namespace tessel
