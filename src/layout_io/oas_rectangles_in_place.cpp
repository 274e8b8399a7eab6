// The OASIS reader's plain RECTANGLE records decoded in place, from the bytes the reader already
// holds: the record that makes up most of a flat file, read without a call per value. Anything
// out of the ordinary (a repetition, a value the general decoders would refuse or that needs more
// than 56 bits, a record cut by the end of the buffered bytes) is left untouched for the general
// record reader, which gives the same result and the same messages.
#include <limits>
#include <span>

#include "layout_io/oas_reader_state.hpp"

namespace tessel::layout {

namespace oas {

namespace {

// Unsigned integers of up to 8 bytes (56 bits) fit every sum and conversion below without a check
// of their own; longer ones go the general way.
constexpr unsigned short_integer_bytes = 8;

// The unsigned integer at `bytes[at]`, advancing `at` past it; false (nothing taken) when it is
// longer than `short_integer_bytes` or runs past `size`.
inline bool take_short_uint(const uint8_t* bytes, std::size_t size, std::size_t& at, uint64_t& value) {
    uint64_t result = 0;
    for (unsigned i = 0; i < short_integer_bytes && at + i < size; ++i) {
        const uint8_t byte = bytes[at + i];
        result |= uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            value = result;
            at += i + 1;
            return true;
        }
    }
    return false;
}

inline bool take_short_sint(const uint8_t* bytes, std::size_t size, std::size_t& at, int64_t& value) {
    uint64_t raw = 0;
    if (!take_short_uint(bytes, size, at, raw)) return false;
    const int64_t magnitude = static_cast<int64_t>(raw >> 1);
    value = (raw & 1) ? -magnitude : magnitude;
    return true;
}

inline bool fits_int64(uint64_t value) { return value <= uint64_t(std::numeric_limits<int64_t>::max()); }

}  // namespace

bool OasReader::take_rectangle_in_place(ByteReader& stream, Vector2i& low, Vector2i& high) {
    if (!in_cell || !modal.xy_mode_defined) return false;
    const std::span<const uint8_t> buffered = stream.buffered();
    const uint8_t* bytes = buffered.data();
    const std::size_t size = buffered.size();
    if (size == 0) return false;
    const uint8_t info = bytes[0];
    const bool square = info & 0x80;
    // A height beside a square, or a repetition: the general reader's case.
    if ((square && (info & 0x20)) || (info & 0x04)) return false;
    std::size_t at = 1;
    uint64_t layer = 0;
    uint64_t datatype = 0;
    uint64_t w = 0;
    uint64_t h = 0;
    if (info & 0x01) {
        if (!take_short_uint(bytes, size, at, layer) || layer > std::numeric_limits<uint32_t>::max()) return false;
    } else if (modal.layer) {
        layer = *modal.layer;
    } else {
        return false;
    }
    if (info & 0x02) {
        if (!take_short_uint(bytes, size, at, datatype) || datatype > std::numeric_limits<uint32_t>::max())
            return false;
    } else if (modal.datatype) {
        datatype = *modal.datatype;
    } else {
        return false;
    }
    if (info & 0x40) {
        if (!take_short_uint(bytes, size, at, w)) return false;
    } else if (modal.geometry_w) {
        w = *modal.geometry_w;
    } else {
        return false;
    }
    if (square) {
        h = w;
    } else if (info & 0x20) {
        if (!take_short_uint(bytes, size, at, h)) return false;
    } else if (modal.geometry_h) {
        h = *modal.geometry_h;
    } else {
        return false;
    }
    int64_t x = modal.geometry_x;
    int64_t y = modal.geometry_y;
    // A coordinate the record gives, absolute or added to the modal one.
    const auto take_coordinate = [&](uint8_t mask, int64_t& value) {
        if (!(info & mask)) return true;
        int64_t read = 0;
        if (!take_short_sint(bytes, size, at, read)) return false;
        if (modal.xy_absolute) {
            value = read;
            return true;
        }
        return !__builtin_add_overflow(value, read, &value);
    };
    if (!take_coordinate(0x10, x) || !take_coordinate(0x08, y)) return false;
    int64_t right = 0;
    int64_t top = 0;
    if (!fits_int64(w) || !fits_int64(h) || __builtin_add_overflow(x, int64_t(w), &right) ||
        __builtin_add_overflow(y, int64_t(h), &top)) {
        return false;
    }
    // The record is sound: the modal variables take what the general reader would have left.
    if (info & 0x01) modal.layer = static_cast<uint32_t>(layer);
    if (info & 0x02) modal.datatype = static_cast<uint32_t>(datatype);
    if (info & 0x40) modal.geometry_w = w;
    if (square || (info & 0x20)) modal.geometry_h = h;
    modal.geometry_x = x;
    modal.geometry_y = y;
    stream.skip_buffered(at);
    low = Vector2i{{x, y}};
    high = Vector2i{{right, top}};
    return true;
}

}  // namespace oas

}  // namespace tessel::layout
