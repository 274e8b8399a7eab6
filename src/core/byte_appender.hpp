// Little-endian fields appended to a byte vector, for the writers of packed records and packets.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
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
