// OASIS value encoding: integers, reals, export names and the conversion to grid steps.
#include "layout_io/oas_encode.hpp"

#include <cmath>
#include <string>

#include "core/byte_order.hpp"
#include "core/global_config.hpp"
#include "layout_io/rational.hpp"

namespace tessel::layout {

namespace {

constexpr const char* grid_message = "OASIS export requires a positive grid";

// Compared as big integers, so an oversized value is seen before the narrowing cast in
// `write_oas_real` could drop its high bits.
bool fits_uint64(const cpp_int& value) { return value >= 0 && value <= cpp_int(UINT64_MAX); }

void fail_real(ErrorHandler& error, uint64_t position, const char* detail) {
    report_stream_error(error, position, "OASIS real", detail);
}

}  // namespace

// The payload goes out low bits first: 7 - k bits in the first byte above `info`, then 7 per byte.
// For value 100, k = 1, info = 1, the first byte takes 36 << 1 | 1 = 0x49 and 1 remains, which
// gives C9 01.
std::size_t encode_oas_uint_bits(uint8_t* buffer, uint64_t value, unsigned k, unsigned info) {
    std::size_t size = 0;
    const unsigned first_bits = 7 - k;
    uint8_t first = static_cast<uint8_t>((info & ((1u << k) - 1)) | ((value & ((uint64_t(1) << first_bits) - 1)) << k));
    value >>= first_bits;
    buffer[size++] = first;
    while (value != 0) {
        // The continuation bit is set on the previous byte only once another byte is known to
        // follow, so the last byte keeps its top bit clear and zero still yields one byte.
        buffer[size - 1] |= 0x80;
        buffer[size++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    }
    return size;
}

bool write_oas_uint_bits(OutputStream& stream, uint64_t value, unsigned k, unsigned info, ErrorHandler& error,
                         std::string_view label, std::string_view label_suffix) {
    // Worst case is k = 4: 3 bits fit the first byte and the other 61 need nine more.
    uint8_t buffer[10];
    return stream.write_item(buffer, encode_oas_uint_bits(buffer, value, k, info), error, label, label_suffix);
}

bool write_oas_uint(OutputStream& stream, uint64_t value, ErrorHandler& error, std::string_view label) {
    return write_oas_uint_bits(stream, value, 0, 0, error, label);
}

bool write_oas_sint(OutputStream& stream, int64_t value, ErrorHandler& error, std::string_view label,
                    std::string_view label_suffix) {
    // Negating in unsigned arithmetic keeps INT64_MIN defined, where a signed negation would
    // overflow. A value of -5 becomes magnitude 5 with info 1, the single byte 0x0B.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return write_oas_uint_bits(stream, magnitude, 1, value < 0 ? 1 : 0, error, label, label_suffix);
}

// Treats the value as n / 2^v and places the bits of n directly, with no floating-point step and
// so no rounding. For 3/4 as a double, top = 1 and v = 2 give exponent -1, stored as 1022, and the
// fraction is 3 × 2^51 - 2^52 = 2^51. `bits` is written only on success.
bool oas_rational_to_ieee(const Rational& value, unsigned exponent_bits, unsigned fraction_bits, uint64_t& bits,
                          ErrorHandler& error, uint64_t position) {
    const cpp_int& n = value.numerator;
    const cpp_int& d = value.denominator;
    if (d <= 0) {
        fail_real(error, position, "invalid rational denominator");
        return false;
    }
    // Zero has no set bit for `msb` and `lsb` to find, so it must leave here; its result has the
    // sign bit clear.
    if (n == 0) {
        bits = 0;
        return true;
    }
    // Equal lowest and highest set bits mean a power of two. The test looks at d as given, so the
    // fraction must be in lowest terms: 3/6 is refused although it equals 1/2.
    if (lsb(d) != msb(d)) {
        fail_real(error, position, "value is not exactly representable as IEEE");
        return false;
    }
    const cpp_int magnitude = abs(n);
    const int64_t v = static_cast<int64_t>(msb(d));
    const int64_t top = static_cast<int64_t>(msb(magnitude));
    const int64_t low = static_cast<int64_t>(lsb(magnitude));
    const int64_t exponent = top - v;
    const int64_t bias = (int64_t(1) << (exponent_bits - 1)) - 1;
    const uint64_t hidden = uint64_t(1) << fraction_bits;
    // |n| × 2^shift as an integer: false when a set bit would be shifted out. Every accepted result
    // has its top bit at most at `fraction_bits`, so it fits 64 bits.
    auto shifted = [&](int64_t shift, uint64_t& out) {
        if (low + shift < 0) return false;
        if (top + shift > static_cast<int64_t>(fraction_bits)) return false;
        // Trailing zeros are dropped before the cast and restored after it, so a large n with few
        // significant bits still passes. As a float, 2^24 is accepted, while 2^24 + 1 would lose
        // its low bit and is refused.
        out = static_cast<uint64_t>(magnitude >> static_cast<unsigned>(low)) << static_cast<unsigned>(low + shift);
        return true;
    };
    uint64_t fraction = 0;
    uint64_t exponent_field = 0;
    // Below the smallest normal exponent the field stays 0 and the significand counts units of
    // 2^(1 - bias - fraction_bits), with no hidden bit. For float 2^-149 the shift is 23 + 127 - 1
    // - 149 = 0, so the fraction is 1.
    if (exponent < 1 - bias) {
        uint64_t significand = 0;
        if (!shifted(static_cast<int64_t>(fraction_bits) + bias - 1 - v, significand)) {
            fail_real(error, position, "value is not exactly representable as IEEE");
            return false;
        }
        if (significand == 0 || significand >= hidden) {
            fail_real(error, position, "IEEE underflow");
            return false;
        }
        fraction = significand;
    } else if (exponent > bias) {
        fail_real(error, position, "IEEE overflow");
        return false;
    } else {
        uint64_t significand = 0;
        // This shift brings the top set bit to `fraction_bits`, the place of the hidden bit that
        // is subtracted below.
        if (!shifted(static_cast<int64_t>(fraction_bits) - top, significand)) {
            fail_real(error, position, "value is not exactly representable as IEEE");
            return false;
        }
        if (significand < hidden || significand >= (hidden << 1)) {
            fail_real(error, position, "invalid IEEE significand");
            return false;
        }
        fraction = significand - hidden;
        exponent_field = static_cast<uint64_t>(exponent + bias);
    }
    bits = fraction | (exponent_field << fraction_bits) |
           (uint64_t(n < 0 ? 1 : 0) << (fraction_bits + exponent_bits));
    return true;
}

bool write_oas_real(OutputStream& stream, const Rational& value, unsigned type, ErrorHandler& error) {
    // Taken before the type byte goes out, so that messages about the value point at its start.
    const uint64_t position = stream.written;
    if (type >= 8) {
        fail_real(error, position, "invalid real type");
        return false;
    }
    const cpp_int& n = value.numerator;
    const cpp_int& d = value.denominator;
    if (d <= 0) {
        fail_real(error, position, "invalid rational denominator");
        return false;
    }
    const uint8_t type_byte = static_cast<uint8_t>(type);
    if (!stream.write_item(&type_byte, 1, error, "OASIS real type")) return false;
    // The cast does not check the range, so each case tests `fits_uint64` before calling this.
    auto write = [&](const cpp_int& field, const char* label) {
        return write_oas_uint(stream, static_cast<uint64_t>(field), error, label);
    };
    switch (type) {
        case oas_real_positive_integer:
        case oas_real_negative_integer: {
            const bool negative = type == oas_real_negative_integer;
            // The sign lives in the type, so n must agree with it and only its magnitude is
            // written. Zero passes under either sign.
            if (d != 1 || (negative ? n > 0 : n < 0) || !fits_uint64(abs(n))) {
                fail_real(error, position, "value does not match integer real type");
                return false;
            }
            return write(abs(n), "OASIS integer real");
        }
        case oas_real_positive_reciprocal:
        case oas_real_negative_reciprocal: {
            const int expected = type == oas_real_positive_reciprocal ? 1 : -1;
            if (n != expected || !fits_uint64(d)) {
                fail_real(error, position, "value does not match reciprocal real type");
                return false;
            }
            return write(d, "OASIS reciprocal real");
        }
        case oas_real_positive_ratio:
        case oas_real_negative_ratio: {
            const bool negative = type == oas_real_negative_ratio;
            if ((negative ? n > 0 : n < 0) || !fits_uint64(abs(n)) || !fits_uint64(d)) {
                fail_real(error, position, "value does not match ratio real type");
                return false;
            }
            // The denominator is written only if the numerator was, so a failed write ends the
            // value there.
            return write(abs(n), "OASIS ratio numerator") && write(d, "OASIS ratio denominator");
        }
        // Types 6 and 7 arrive here, as larger ones were refused before the type byte was written.
        default: {
            const bool single = type == oas_real_float;
            uint64_t bits = 0;
            if (!oas_rational_to_ieee(value, single ? 8 : 11, single ? 23 : 52, bits, error, position)) return false;
            uint8_t bytes[8];
            const std::size_t size = single ? 4 : 8;
            // A float result occupies bits 0 to 31, sign included, so the narrowing loses nothing.
            if (single)
                store_le(bytes, static_cast<uint32_t>(bits));
            else
                store_le(bytes, bits);
            return stream.write_item(bytes, size, error, single ? "OASIS float real" : "OASIS double real");
        }
    }
}

// An error already recorded is kept, but the result is still false.
bool check_oas_nstring(ErrorHandler& error, std::string_view text, std::string_view label) {
    if (text.empty()) {
        if (!error.has_error()) error.error(std::string(label) + " must not be empty");
        return false;
    }
    for (unsigned char byte : text) {
        // The bounds shut out the space (0x20), DEL (0x7F), control characters and the bytes of
        // non-ASCII UTF-8 text.
        if (byte < 0x21 || byte > 0x7E) {
            if (!error.has_error())
                error.error(std::string(label) + " contains characters outside the OASIS " + "n" + "-string range");
            return false;
        }
    }
    return true;
}

bool to_oas_coordinate(ErrorHandler& error, int64_t value, int64_t& out) {
    const int64_t grid = global_config.grid;
    if (grid <= 0) {
        if (!error.has_error()) error.error(grid_message);
        return false;
    }
    int64_t q = value / grid;
    const int64_t r = value - q * grid;
    // Half the grid rounded up, compared with a remainder that has the sign of `value`. With grid
    // 5, half is 3: 7 leaves 2 and gives 1, 8 leaves 3 and gives 2. With grid 10, -15 leaves -5
    // and gives -2. Working on the remainder avoids adding half to `value`, which could overflow
    // near the int64 limits.
    const int64_t half = grid / 2 + grid % 2;
    if (r >= half && r != 0) {
        ++q;
    } else if (r <= -half && r != 0) {
        --q;
    }
    out = q;
    return true;
}

bool to_oas_length(ErrorHandler& error, int64_t& out, std::string_view label, double value) {
    const int64_t grid = global_config.grid;
    if (grid <= 0) {
        if (!error.has_error()) error.error(grid_message);
        return false;
    }
    const long double q = static_cast<long double>(value) / static_cast<long double>(grid);
    const long double r = std::roundl(q);
    // NaN compares false with both bounds, so the finite test is what stops it. All this must
    // precede the cast, which is undefined for values int64 cannot hold.
    if (!std::isfinite(q) || r < -9223372036854775808.0L || r > 9223372036854775807.0L) {
        if (!error.has_error()) error.error(std::string(label) + " exceeds the OASIS coordinate range");
        return false;
    }
    out = static_cast<int64_t>(r);
    return true;
}

}  // namespace tessel::layout
