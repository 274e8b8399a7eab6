// Little-endian fields written into a buffer of known length, for writers that size a record or
// section first and fill it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/byte_order.hpp"

namespace tessel {

// Writes forward from `begin` and refuses any field that would pass `begin + size`: a false result
// leaves the buffer and the position unchanged. A writer whose second pass over its data may
// disagree with the first checks the results (and `full` at the end); one that sized the buffer
// from the very values it writes may ignore them. The buffer is not owned.
class BoundedByteWriter {
public:
    BoundedByteWriter(uint8_t* begin, uint64_t size) : p_(begin), end_(begin + size) {}

    bool u8(uint8_t value) { return put(1) && (p_[-1] = value, true); }
    bool u32(uint32_t value) { return put(4) && (store_le(p_ - 4, value), true); }
    bool u64(uint64_t value) { return put(8) && (store_le(p_ - 8, value), true); }
    // Reals as their IEEE bit patterns.
    bool f32(float value) { return put(4) && (store_le_f32(p_ - 4, value), true); }
    bool f64(double value) { return put(8) && (store_le_f64(p_ - 8, value), true); }
    bool zeros(uint64_t count) {
        if (!put(count)) return false;
        for (uint8_t* q = p_ - count; q != p_; ++q) *q = 0;
        return true;
    }
    bool bytes(std::span<const uint8_t> values) {
        if (!put(values.size())) return false;
        if (!values.empty()) std::memcpy(p_ - values.size(), values.data(), values.size());
        return true;
    }
    bool bytes(std::span<const std::byte> values) {
        return bytes({reinterpret_cast<const uint8_t*>(values.data()), values.size()});
    }
    bool full() const { return p_ == end_; }
    uint64_t remaining() const { return uint64_t(end_ - p_); }

private:
    bool put(uint64_t count) {
        if (uint64_t(end_ - p_) < count) return false;
        p_ += count;
        return true;
    }

    uint8_t* p_;
    uint8_t* end_;
};

}  // namespace tessel
