// The light form of the bounded reader: a cursor over bytes that already lie in memory whole.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/byte_order.hpp"

namespace tessel {

// A view of one byte range with a read position, for readers that decode records in place from a
// mapped file or a buffer and are made afresh for each record. `ByteReader` streams from sources
// with a look-ahead and a sticky failed state; this cursor has neither, costs three words, and is
// copied freely (a caller that must not move on failure reads from a copy and keeps it on success).
//
// Every read first tests that its bytes remain and otherwise returns false without moving, so no
// read leaves the range. A caller that reads several values abandons the cursor after its first
// failure: the values read before it stay consumed. Values are little-endian and unaligned; reals
// are their IEEE bit patterns, NaNs and infinities included.
struct ByteCursor {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;

    uint64_t left() const { return size - position; }
    bool at_end() const { return position == size; }

    // `count` bytes in place: `out` points at them, and they are consumed.
    bool take(uint64_t count, const uint8_t*& out) {
        if (left() < count) return false;
        out = data + position;
        position += count;
        return true;
    }
    bool bytes(uint8_t* out, uint64_t count) {
        const uint8_t* in;
        if (!take(count, in)) return false;
        if (count != 0) std::memcpy(out, in, count);
        return true;
    }
    bool u8(uint8_t& out) { return fixed(out); }
    bool u16(uint16_t& out) { return fixed(out); }
    bool u32(uint32_t& out) { return fixed(out); }
    bool u64(uint64_t& out) { return fixed(out); }
    bool i64(int64_t& out) {
        uint64_t bits;
        if (!fixed(bits)) return false;
        out = std::bit_cast<int64_t>(bits);
        return true;
    }
    bool f64(double& out) {
        uint64_t bits;
        if (!fixed(bits)) return false;
        out = std::bit_cast<double>(bits);
        return true;
    }

private:
    template <typename T>
    bool fixed(T& out) {
        if (left() < sizeof(T)) return false;
        out = load_le<T>(data + position);
        position += sizeof(T);
        return true;
    }
};

}  // namespace tessel
