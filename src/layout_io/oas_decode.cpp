// Reading the OASIS value layer: variable-length integers, byte strings, reals, deltas and point lists.
#include "layout_io/oas_decode.hpp"

#include <algorithm>
#include <limits>

#include "core/byte_order.hpp"
#include "core/byte_reader.hpp"
#include "layout_io/layout_streams.hpp"
#include "layout_io/rational.hpp"

namespace tessel::layout {

namespace {

using int128 = __int128;

// Held in 128 bits so that comparisons with wide sums happen without narrowing either side.
constexpr int128 int64_low = std::numeric_limits<int64_t>::min();
constexpr int128 int64_high = std::numeric_limits<int64_t>::max();

// Strings are fetched in pieces of this size, so a declared length is only backed by memory once
// its bytes have actually arrived.
constexpr std::size_t string_chunk = 1 << 20;

// Must be asked before a 128-bit result is cast to int64_t, since the cast would silently change a
// value out of range.
bool fits_int64(int128 value) { return value >= int64_low && value <= int64_high; }

bool read_unsigned(ByteReader& stream, uint64_t& value, ErrorHandler& error, std::string_view label) {
    return read_oas_uint(stream, value, error, label);
}

}  // namespace

// Each byte carries seven bits, lowest group first, and its top bit says that another follows. The
// lowest `k` bits of the first byte go to `info` and its other 7 - k bits begin the value. With k
// = 2, bytes 0x8D 0x02 give info 1 and 3 + (2 << 5) = 67. `k` must not exceed 7.
bool read_oas_uint_bits(ByteReader& stream, unsigned k, uint64_t& info, uint64_t& value, ErrorHandler& error,
                        std::string_view label) {
    const uint64_t start = stream.position();
    uint8_t byte = 0;
    if (!stream.read_exact(&byte, 1, error, label)) return false;
    info = byte & ((1u << k) - 1);
    uint64_t result = static_cast<uint64_t>(byte & 0x7F) >> k;
    unsigned shift = 7 - k;
    uint64_t bytes = 1;
    while (byte & 0x80) {
        // Continuation bytes with a zero payload never overflow the value, so this count is what
        // ends an endlessly padded integer.
        if (bytes == oas_max_integer_bytes) {
            report_stream_error(error, start, label, "integer encoding exceeds configured bound");
            return false;
        }
        if (!stream.read_exact(&byte, 1, error, label)) return false;
        ++bytes;
        const uint64_t payload = byte & 0x7F;
        // Shifting a 64-bit value by 64 or more is undefined, so beyond bit 63 only zero padding
        // is accepted.
        if (shift <= 63) {
            // Tests whether the shift would lose high bits. With k = 0 the tenth byte has shift
            // 63, where the limit is 1, so a payload of 2 is an overflow.
            if (payload > (std::numeric_limits<uint64_t>::max() >> shift)) {
                report_stream_error(error, start, label, "integer overflow");
                return false;
            }
            result |= payload << shift;
        } else if (payload != 0) {
            report_stream_error(error, start, label, "integer overflow");
            return false;
        }
        shift += 7;
    }
    // Set only on success, while `info` is already set once the first byte has been read.
    value = result;
    return true;
}

bool read_oas_uint(ByteReader& stream, uint64_t& value, ErrorHandler& error, std::string_view label) {
    uint64_t info = 0;
    return read_oas_uint_bits(stream, 0, info, value, error, label);
}

// Bit 0 is the sign and the magnitude sits above it, not two's complement: 0x0A reads as 5 and
// 0x0B as -5.
bool read_oas_sint(ByteReader& stream, int64_t& value, ErrorHandler& error, std::string_view label) {
    const uint64_t start = stream.position();
    uint64_t sign = 0;
    uint64_t magnitude = 0;
    if (!read_oas_uint_bits(stream, 1, sign, magnitude, error, label)) return false;
    constexpr uint64_t int64_magnitude = uint64_t(1) << 63;
    if (sign == 0) {
        if (magnitude >= int64_magnitude) {
            report_stream_error(error, start, label, "positive value exceeds int64 range");
            return false;
        }
        value = static_cast<int64_t>(magnitude);
        return true;
    }
    // The negative side reaches one further than the positive, so a magnitude of exactly 2^63 is
    // allowed here and refused above.
    if (magnitude > int64_magnitude) {
        report_stream_error(error, start, label, "negative value exceeds int64 range");
        return false;
    }
    // 2^63 has no positive int64_t to negate, so the minimum is given directly. A negative zero
    // simply becomes 0.
    value = magnitude == int64_magnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return true;
}

bool read_oas_bytes(ByteReader& stream, std::string& bytes, uint64_t max_length, ErrorHandler& error,
                    std::string_view label) {
    const uint64_t start = stream.position();
    uint64_t length = 0;
    if (!read_oas_uint(stream, length, error, std::string(label) + " length")) return false;
    // Checked before the buffer grows, so an excessive length fails without any of its bytes being
    // read.
    if (length > max_length) {
        report_stream_error(error, start, label, "length exceeds configured bound");
        return false;
    }
    bytes.clear();
    // A length of 2.5 MiB arrives as pieces of 1, 1 and 0.5 MiB. Zero length leaves an empty
    // string, and a failed read leaves `bytes` partly filled, so callers must not use it then.
    while (bytes.size() < length) {
        const std::size_t done = bytes.size();
        const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(length - done, string_chunk));
        bytes.resize(done + piece);
        if (!stream.read_exact(reinterpret_cast<uint8_t*>(bytes.data()) + done, piece, error, label)) return false;
    }
    return true;
}

// Converts without rounding by taking the bit fields apart into an integer times a power of two.
// The float 1.5 (0x3FC00000) has exponent 127 and fraction 4194304, so the numerator is 4194304 +
// 8388608 = 12582912 and the power 127 - 127 - 23 = -23, which is 12582912 / 2^23 = 3/2.
bool oas_ieee_to_rational(uint64_t bits, int exponent_bits, int fraction_bits, Rational& value, ErrorHandler& error,
                          uint64_t position) {
    const uint64_t fraction = bits & ((uint64_t(1) << fraction_bits) - 1);
    const uint64_t exponent_all = (uint64_t(1) << exponent_bits) - 1;
    const uint64_t exponent = (bits >> fraction_bits) & exponent_all;
    const bool negative = ((bits >> (fraction_bits + exponent_bits)) & 1) != 0;
    // An exponent of all ones encodes infinity or NaN, neither of which is a ratio of integers.
    if (exponent == exponent_all) {
        report_stream_error(error, position, "OASIS real", "nonfinite IEEE value");
        return false;
    }
    const int64_t bias = (int64_t(1) << (exponent_bits - 1)) - 1;
    // Covers both zeros; the sign of a negative zero is dropped.
    if (exponent == 0 && fraction == 0) return make_rational(0, 1, value, error, "OASIS real");
    cpp_int numerator;
    int64_t power = 0;
    // Subnormal values have no implicit leading one and use the scale of exponent 1, not 0.
    if (exponent == 0) {
        numerator = fraction;
        power = 1 - bias - fraction_bits;
    } else {
        numerator = cpp_int(fraction) + (cpp_int(1) << fraction_bits);
        power = static_cast<int64_t>(exponent) - bias - fraction_bits;
    }
    if (negative) numerator = -numerator;
    cpp_int denominator = 1;
    // The power goes to whichever side keeps both parts integers. For doubles it lies between
    // -1074 and 971, hence the big integers.
    if (power >= 0) {
        numerator <<= static_cast<unsigned>(power);
    } else {
        denominator <<= static_cast<unsigned>(-power);
    }
    return make_rational(numerator, denominator, value, error, "OASIS real");
}

// Types 0 to 5 are integers, reciprocals and ratios, in pairs where the odd type is the negative
// one; 6 and 7 are IEEE values of 4 and 8 bytes. The result is an exact fraction in each case.
bool read_oas_real(ByteReader& stream, Rational& value, ErrorHandler& error) {
    const uint64_t start = stream.position();
    uint64_t type = 0;
    if (!read_unsigned(stream, type, error, "OASIS real type")) return false;
    if (type > 7) {
        report_stream_error(error, start, "OASIS real", "invalid real type");
        return false;
    }
    cpp_int numerator = 0;
    cpp_int denominator = 1;
    uint64_t n = 0;
    uint64_t d = 0;
    switch (type) {
    case 0:
    case 1:
        if (!read_unsigned(stream, n, error, "OASIS integer real")) return false;
        numerator = n;
        break;
    case 2:
    case 3:
        if (!read_unsigned(stream, d, error, "OASIS reciprocal real")) return false;
        // Refused here so that the message tells a reciprocal from a ratio and points at the start
        // of the real.
        if (d == 0) {
            report_stream_error(error, start, "OASIS real", "zero reciprocal denominator");
            return false;
        }
        numerator = 1;
        denominator = d;
        break;
    case 4:
    case 5:
        if (!read_unsigned(stream, n, error, "OASIS ratio numerator")) return false;
        if (!read_unsigned(stream, d, error, "OASIS ratio denominator")) return false;
        if (d == 0) {
            report_stream_error(error, start, "OASIS real", "zero ratio denominator");
            return false;
        }
        numerator = n;
        denominator = d;
        break;
    case 6: {
        // Errors in the IEEE value point at its own bytes, past the type, unlike the others in
        // this method.
        const uint64_t at = stream.position();
        uint8_t raw[4];
        if (!stream.read_exact(raw, 4, error, "OASIS float real")) return false;
        return oas_ieee_to_rational(load_le<uint32_t>(raw), 8, 23, value, error, at);
    }
    default: {
        const uint64_t at = stream.position();
        uint8_t raw[8];
        if (!stream.read_exact(raw, 8, error, "OASIS double real")) return false;
        return oas_ieee_to_rational(load_le<uint64_t>(raw), 11, 52, value, error, at);
    }
    }
    // Type 5 with 3 and 4 gives -3/4. Type 7 is odd as well but carries its own sign, and it has
    // returned before this step.
    if (type % 2 == 1) numerator = -numerator;
    return make_rational(numerator, denominator, value, error, "OASIS real");
}

// ---- deltas ----

bool oas_direction_delta(uint64_t direction, uint64_t magnitude, OasDelta& delta, ErrorHandler& error,
                         uint64_t position, std::string_view label) {
    // The tables are indexed by direction: 0 to 3 are east, north, west and south, 4 to 7 the
    // diagonals NE, NW, SW and SE. A diagonal applies the full magnitude to both axes, so
    // direction 5 with magnitude 10 gives (-10, 10).
    static constexpr int east_west[8] = {1, 0, -1, 0, 1, -1, -1, 1};
    static constexpr int north_south[8] = {0, 1, 0, -1, 1, 1, -1, -1};
    if (direction > 7) {
        report_stream_error(error, position, label, "invalid direction");
        return false;
    }
    // A magnitude may use all 64 bits, so its negative needs more than int64_t; the range is
    // checked only when the delta is added to a point.
    const int128 m = magnitude;
    delta.dx = east_west[direction] * m;
    delta.dy = north_south[direction] * m;
    return true;
}

bool read_oas_one_delta(ByteReader& stream, int64_t& value, ErrorHandler& error) {
    return read_oas_sint(stream, value, error, "OASIS 1-delta");
}

bool read_oas_two_delta(ByteReader& stream, OasDelta& delta, ErrorHandler& error) {
    const uint64_t start = stream.position();
    uint64_t direction = 0;
    uint64_t magnitude = 0;
    // Two info bits limit the direction to 0 to 3, so the step stays on one axis: 0x2A is
    // direction 2 with magnitude 10, thus (-10, 0).
    if (!read_oas_uint_bits(stream, 2, direction, magnitude, error, "OASIS 2-delta")) return false;
    return oas_direction_delta(direction, magnitude, delta, error, start, "OASIS 2-delta");
}

bool read_oas_three_delta(ByteReader& stream, OasDelta& delta, ErrorHandler& error) {
    const uint64_t start = stream.position();
    uint64_t direction = 0;
    uint64_t magnitude = 0;
    // The third info bit adds the diagonals, at the cost of one magnitude bit in the first byte.
    if (!read_oas_uint_bits(stream, 3, direction, magnitude, error, "OASIS 3-delta")) return false;
    return oas_direction_delta(direction, magnitude, delta, error, start, "OASIS 3-delta");
}

bool read_oas_g_delta(ByteReader& stream, OasDelta& delta, ErrorHandler& error) {
    const uint64_t start = stream.position();
    uint8_t first = 0;
    std::size_t count = 0;
    // The lowest bit selects the form but also belongs to the first integer, so it is peeked at
    // and the integer is then read whole. A peek at the end of the input can succeed with no byte,
    // hence the count check.
    if (!stream.peek(&first, 1, count, error)) return false;
    if (count == 0) {
        report_stream_error(error, start, "OASIS general delta", "truncated input");
        return false;
    }
    uint64_t info = 0;
    uint64_t magnitude = 0;
    // Form 0 is one integer: bit 0 the form, bits 1 to 3 the direction, the rest the magnitude.
    // 0x5A gives direction 5 and magnitude 5, thus (-5, 5).
    if ((first & 1) == 0) {
        if (!read_oas_uint_bits(stream, 4, info, magnitude, error, "OASIS general delta")) return false;
        return oas_direction_delta(info >> 1, magnitude, delta, error, start, "OASIS general delta");
    }
    // Form 1 is two integers: x with its sign in bit 1, above the form bit, then y with its sign
    // in bit 0. Bytes 0x0F 0x09 give (-3, -4).
    if (!read_oas_uint_bits(stream, 2, info, magnitude, error, "OASIS general delta x")) return false;
    const int128 x = magnitude;
    // Kept before the read of y, which overwrites `info` and `magnitude`.
    const bool x_negative = (info & 2) != 0;
    if (!read_oas_uint_bits(stream, 1, info, magnitude, error, "OASIS general delta y")) return false;
    const int128 y = magnitude;
    delta.dx = x_negative ? -x : x;
    delta.dy = info != 0 ? -y : y;
    return true;
}

// Adds in 128 bits and narrows only once both sums fit. `out` may be the same object as `point`,
// since both sums are complete before it is assigned; on failure it is left as it was.
bool oas_add_delta(const Vector2i& point, const OasDelta& delta, Vector2i& out, ErrorHandler& error,
                   uint64_t position) {
    const int128 x = int128(point[0]) + delta.dx;
    const int128 y = int128(point[1]) + delta.dy;
    if (!fits_int64(x) || !fits_int64(y)) {
        report_stream_error(error, position, "OASIS point list", "coordinate overflow");
        return false;
    }
    out = Vector2i{{static_cast<int64_t>(x), static_cast<int64_t>(y)}};
    return true;
}

// The list starts with the given origin, and the deltas read lead from each point to the next. A
// polygon's closing edge is not stored, and the first point is not repeated; types 0 and 1 may
// gain one implied corner. After a failure `points` may hold part of the list.
bool read_oas_point_list(ByteReader& stream, int64_t origin_x, int64_t origin_y, bool is_polygon,
                         std::vector<Vector2i>& points, ErrorHandler& error, uint64_t max_points) {
    constexpr std::string_view label = "OASIS point list";
    const uint64_t start = stream.position();
    uint64_t type = 0;
    if (!read_unsigned(stream, type, error, "OASIS point-list type")) return false;
    if (type >= 6) {
        report_stream_error(error, start, label, "invalid point-list type");
        return false;
    }
    uint64_t count = 0;
    if (!read_unsigned(stream, count, error, "OASIS point-list count")) return false;
    const bool manhattan_polygon = type <= 1 && is_polygon;
    // Edges alternate between the axes, so a closed outline needs an even number of vertices: the
    // origin, `count` points and the implied corner make count + 2.
    if (manhattan_polygon && count % 2 != 0) {
        report_stream_error(error, start, label, "implicit Manhattan polygon count must be even");
        return false;
    }
    const uint64_t implied = manhattan_polygon ? 1 : 0;
    // The first test keeps `max_points - 1` from wrapping at zero. With a bound of 10, a path may
    // have 9 deltas, but a polygon of type 0 or 1 only 8, as its implied corner counts too.
    if (max_points < 1 || count > max_points - 1 || count + 1 + implied > max_points) {
        report_stream_error(error, start, label, "point count exceeds configured bound");
        return false;
    }
    points.clear();
    // Every delta takes at least one byte, so beyond a first block the list grows only with data
    // that has actually arrived.
    points.reserve(static_cast<std::size_t>(std::min<uint64_t>(count + implied + 1, 65536)));
    points.push_back(Vector2i{{origin_x, origin_y}});
    Vector2i current = points.front();
    // Used by type 5 alone; it has to live outside the loop because it carries the step from one
    // delta to the next.
    OasDelta running;
    for (uint64_t i = 0; i < count; ++i) {
        OasDelta step;
        switch (type) {
        case 0:
        case 1: {
            int64_t value = 0;
            if (!read_oas_one_delta(stream, value, error)) return false;
            // Type 0 starts horizontally and type 1 vertically, then they alternate: the delta at
            // i = 1 is vertical for type 0 and horizontal for type 1.
            const bool horizontal = (i % 2 == 0) == (type == 0);
            if (horizontal) {
                step.dx = value;
            } else {
                step.dy = value;
            }
            break;
        }
        case 2:
            if (!read_oas_two_delta(stream, step, error)) return false;
            break;
        case 3:
            if (!read_oas_three_delta(stream, step, error)) return false;
            break;
        case 4:
            if (!read_oas_g_delta(stream, step, error)) return false;
            break;
        // Type 5 stores changes of the step, not the step: increments (1, 0) and (0, 1) give steps
        // (1, 0) and (1, 1), so from (0, 0) the points are (1, 0) and (2, 1).
        default: {
            OasDelta increment;
            if (!read_oas_g_delta(stream, increment, error)) return false;
            running.dx += increment.dx;
            running.dy += increment.dy;
            step = running;
            break;
        }
        }
        if (!oas_add_delta(current, step, current, error, start)) return false;
        points.push_back(current);
    }
    // A path stays open, so the closing rules below do not concern it.
    if (!is_polygon) return true;
    const Vector2i origin = points.front();
    if (manhattan_polygon) {
        // When the last point shares a coordinate with the origin, the closing edge is already
        // parallel to an axis and no corner is added.
        if (current[0] != origin[0] && current[1] != origin[1]) {
            // The corner continues the alternation. For type 0 from (0, 0) with deltas 10 and 5
            // the last point is (10, 5); the next edge is horizontal, so (0, 5) is added and the
            // closing edge is vertical.
            const bool next_horizontal = (count % 2 == 0) == (type == 0);
            points.push_back(next_horizontal ? Vector2i{{origin[0], current[1]}} : Vector2i{{current[0], origin[1]}});
        }
        return true;
    }
    // The closing edge is derived, so it must be checked against the list type separately.
    // Subtracting in 128 bits keeps far apart coordinates from overflowing.
    const int128 close_x = int128(origin[0]) - current[0];
    const int128 close_y = int128(origin[1]) - current[1];
    if (type == 2 && close_x != 0 && close_y != 0) {
        report_stream_error(error, start, label, "polygon closing delta is not Manhattan");
        return false;
    }
    // Type 3 also allows diagonals, where both distances are equal: a closing delta of (-10, 10)
    // passes and (-10, 5) fails. Types 4 and 5 may close at any angle.
    if (type == 3 && close_x != 0 && close_y != 0 && (close_x < 0 ? -close_x : close_x) != (close_y < 0 ? -close_y : close_y)) {
        report_stream_error(error, start, label, "polygon closing delta is not octangular");
        return false;
    }
    return true;
}

}  // namespace tessel::layout
