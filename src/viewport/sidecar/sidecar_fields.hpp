// The visitors that walk a sidecar record's one description of its fields: one writes the fields,
// one reads and checks them, one counts their bytes.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "core/bounded_byte_writer.hpp"
#include "core/byte_cursor.hpp"
#include "core/vector.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

// A record's fields are described once, by a function template over a visitor and the record
// (const for the writer): each call names one field in file order, and its kind says how the field
// is stored and what a reader refuses:
//   u16, u32, u64, i64         integers of that width (signed values as their two's complement)
//   finite                     a double; the reader refuses NaN and infinities
//   point, finite_point, box   two int64, two finite doubles, min x, min y, max x, max y
//   range                      first, then count, two uint64
//   text                       a uint64 byte length, then the bytes; the reader refuses a length
//                              beyond the bytes left
//   bytes                      a fixed array of raw bytes
//   magic, constant16/32/64    a value every file holds: written as given, refused otherwise
//   flags32, flags64           bools as bits 0, 1, ... of one word; the reader refuses other bits
//   code32                     a small code (an enum or narrow integer) as a uint32; the reader
//                              refuses values above the given maximum
//   require                    not a field: a condition on fields already read, which the reader
//                              refuses a record for and the writer ignores
// The reader stops at the first failure and reads nothing more; whether the cursor must end
// exactly at the record's end is the caller's to test.

// Writes into a buffer sized for the record (`sidecar_fields_size`, or a fixed record's size).
class SidecarFieldWriter {
public:
    SidecarFieldWriter(uint8_t* out, uint64_t size) : out_(out, size) {}

    void u16(uint16_t value) {
        uint8_t b[2];
        store_le(b, value);
        out_.bytes(std::span<const uint8_t>(b, 2));
    }
    void u32(uint32_t value) { out_.u32(value); }
    void u64(uint64_t value) { out_.u64(value); }
    void i64(int64_t value) { out_.u64(uint64_t(value)); }
    void finite(double value) { out_.f64(value); }
    void point(const Vector2i& p) {
        i64(p[0]);
        i64(p[1]);
    }
    void finite_point(const Vector2d& p) {
        finite(p[0]);
        finite(p[1]);
    }
    void box(const Box2i& b) {
        point(b.min);
        point(b.max);
    }
    void range(const ViewportRange& r) {
        u64(r.first);
        u64(r.count);
    }
    void text(const std::string& t) {
        u64(t.size());
        out_.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
    }
    template <std::size_t N>
    void bytes(const std::array<uint8_t, N>& b) {
        out_.bytes(std::span<const uint8_t>(b));
    }
    void magic(const std::array<uint8_t, 4>& m) { bytes(m); }
    void constant16(uint16_t value) { u16(value); }
    void constant32(uint32_t value) { u32(value); }
    void constant64(uint64_t value) { u64(value); }
    template <typename... Bits>
    void flags32(const Bits&... bits) {
        u32(uint32_t(pack(bits...)));
    }
    template <typename... Bits>
    void flags64(const Bits&... bits) {
        u64(pack(bits...));
    }
    template <typename Code>
    void code32(const Code& value, uint32_t) {
        u32(static_cast<uint32_t>(value));
    }
    void require(bool) {}

    // All of the buffer was written.
    bool full() const { return out_.full(); }

private:
    template <typename... Bits>
    static uint64_t pack(const Bits&... bits) {
        uint64_t word = 0;
        unsigned bit = 0;
        ((word |= uint64_t(bool(bits)) << bit++), ...);
        return word;
    }

    BoundedByteWriter out_;
};

// Counts the bytes the writer would write, for records whose texts make their size.
class SidecarFieldSize {
public:
    constexpr void u16(uint16_t) { size_ += 2; }
    constexpr void u32(uint32_t) { size_ += 4; }
    constexpr void u64(uint64_t) { size_ += 8; }
    constexpr void i64(int64_t) { size_ += 8; }
    constexpr void finite(double) { size_ += 8; }
    constexpr void point(const Vector2i&) { size_ += 16; }
    constexpr void finite_point(const Vector2d&) { size_ += 16; }
    constexpr void box(const Box2i&) { size_ += 32; }
    constexpr void range(const ViewportRange&) { size_ += 16; }
    constexpr void text(const std::string& t) { size_ += 8 + t.size(); }
    template <std::size_t N>
    constexpr void bytes(const std::array<uint8_t, N>&) {
        size_ += N;
    }
    constexpr void magic(const std::array<uint8_t, 4>&) { size_ += 4; }
    constexpr void constant16(uint16_t) { size_ += 2; }
    constexpr void constant32(uint32_t) { size_ += 4; }
    constexpr void constant64(uint64_t) { size_ += 8; }
    template <typename... Bits>
    constexpr void flags32(const Bits&...) {
        size_ += 4;
    }
    template <typename... Bits>
    constexpr void flags64(const Bits&...) {
        size_ += 8;
    }
    template <typename Code>
    constexpr void code32(const Code&, uint32_t) {
        size_ += 4;
    }
    constexpr void require(bool) {}

    constexpr uint64_t size() const { return size_; }

private:
    uint64_t size_ = 0;
};

// Reads from a cursor into the record, refusing what no writer writes.
class SidecarFieldReader {
public:
    explicit SidecarFieldReader(ByteCursor& in) : in_(in) {}

    bool ok() const { return ok_; }

    void u16(uint16_t& out) { ok_ = ok_ && in_.u16(out); }
    void u32(uint32_t& out) { ok_ = ok_ && in_.u32(out); }
    void u64(uint64_t& out) { ok_ = ok_ && in_.u64(out); }
    void i64(int64_t& out) { ok_ = ok_ && in_.i64(out); }
    void finite(double& out) {
        double value;
        ok_ = ok_ && in_.f64(value) && std::isfinite(value);
        if (ok_) out = value;
    }
    void point(Vector2i& p) {
        i64(p[0]);
        i64(p[1]);
    }
    void finite_point(Vector2d& p) {
        finite(p[0]);
        finite(p[1]);
    }
    void box(Box2i& b) {
        point(b.min);
        point(b.max);
    }
    void range(ViewportRange& r) {
        u64(r.first);
        u64(r.count);
    }
    void text(std::string& out) {
        uint64_t length = 0;
        const uint8_t* bytes = nullptr;
        ok_ = ok_ && in_.u64(length) && in_.take(length, bytes);
        if (ok_) out.assign(reinterpret_cast<const char*>(bytes), std::size_t(length));
    }
    template <std::size_t N>
    void bytes(std::array<uint8_t, N>& out) {
        ok_ = ok_ && in_.bytes(out.data(), N);
    }
    void magic(const std::array<uint8_t, 4>& m) {
        std::array<uint8_t, 4> read{};
        bytes(read);
        require(read == m);
    }
    void constant16(uint16_t value) { expect(value); }
    void constant32(uint32_t value) { expect(value); }
    void constant64(uint64_t value) { expect(value); }
    template <typename... Bits>
    void flags32(Bits&... bits) {
        uint32_t word = 0;
        u32(word);
        unpack(word, bits...);
    }
    template <typename... Bits>
    void flags64(Bits&... bits) {
        uint64_t word = 0;
        u64(word);
        unpack(word, bits...);
    }
    template <typename Code>
    void code32(Code& out, uint32_t max) {
        uint32_t value = 0;
        u32(value);
        require(value <= max);
        if (ok_) out = static_cast<Code>(value);
    }
    void require(bool condition) { ok_ = ok_ && condition; }

private:
    template <typename T>
    void expect(T value) {
        T read{};
        if constexpr (sizeof(T) == 2) u16(read);
        if constexpr (sizeof(T) == 4) u32(read);
        if constexpr (sizeof(T) == 8) u64(read);
        require(read == value);
    }
    template <typename Word, typename... Bits>
    void unpack(Word word, Bits&... bits) {
        require(word >> sizeof...(Bits) == 0);
        if (!ok_) return;
        unsigned bit = 0;
        ((bits = ((word >> bit++) & 1) != 0), ...);
    }

    ByteCursor& in_;
    bool ok_ = true;
};

// The record type a description is for, const or not: a description is one function template
// over the visitor and `R`, which the writer instantiates with a const record.
template <typename R, typename Record>
concept SidecarRecordOf = std::same_as<std::remove_const_t<R>, Record>;

// The bytes the description `describe(visitor, record)` gives `record`: its size when its texts
// make it, and, over a default record, the size of a fixed record or the least of any other.
template <typename Record, typename Describe>
constexpr uint64_t sidecar_fields_size(const Record& record, Describe describe) {
    SidecarFieldSize size;
    describe(size, record);
    return size.size();
}

}  // namespace tessel
