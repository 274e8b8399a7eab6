// GDSII stream records: header checks, payload reads, 8-byte reals and the buffered record writer.
#include "layout_io/gds_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/byte_order.hpp"
#include "core/byte_reader.hpp"
#include "core/global_config.hpp"
#include "core/text_utils.hpp"
#include "layout_io/layout_streams.hpp"

namespace tessel::layout {

namespace {

// Decodes GDSII record headers, payloads and 8-byte reals, and encodes the same forms through a
// buffered writer. On the read side a header is checked first, and its length then sizes the
// payload read. On the write side the record methods of GdsWriter pass their bytes through append,
// which hands the buffer to the stream only when the next piece does not fit, so the last bytes
// need a closing flush_buffer. A header carries the payload size ahead of the payload, so each
// method must append exactly the bytes it announced. Multi-byte values are big-endian, and
// failures return false with the reason in an ErrorHandler.
constexpr std::size_t header_size = 4;

// Bit arrays are exactly one 16-bit word, while the number and text types take whole multiples of
// their unit, so an empty payload passes for them. A data type outside the list is refused
// whatever its size.
bool payload_size_accepted(uint8_t data_type, std::size_t size) {
    switch (data_type) {
        case gds::no_data: return size == 0;
        case gds::bit_array: return size == 2;
        case gds::int16_data:
        case gds::ascii_data: return size % 2 == 0;
        case gds::int32_data:
        case gds::real4_data: return size % 4 == 0;
        case gds::real8_data: return size % 8 == 0;
        default: return false;
    }
}

// The digits are built from the lowest nibble up, each put in front of the last. The loop body
// runs before the test so that 0 gives "0" and not an empty string; there is no padding, so 5
// gives "5".
std::string lower_hex(unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text;
}

constexpr const char* coordinate_range_message = "GDSII coordinate exceeds the 32-bit coordinate range";
constexpr const char* positive_grid_message = "GDSII export requires a positive grid";

// Keeps the first error: a later failure, often only a consequence of it, does not replace its
// text.
void store_error(ErrorHandler& error, std::string_view text) {
    if (!error.has_error()) error.error(text);
}

// The weight of the 56-bit mantissa: a stored mantissa m stands for the fraction m / 2^56. Also
// the first value too large for the mantissa field.
const cpp_int& two_pow_56() {
    static const cpp_int value = cpp_int(1) << 56;
    return value;
}

// The smallest normalized mantissa, whose leading hex digit is 1. Normalized values run from here
// up to, but not including, 2^56.
const cpp_int& two_pow_52() {
    static const cpp_int value = cpp_int(1) << 52;
    return value;
}

// 16^e is a shift by 4e bits. The exponent must not be negative; callers negate a negative one and
// apply the power to the other side of the fraction.
cpp_int pow16(int exponent) {
    cpp_int result = 1;
    result <<= 4 * exponent;
    return result;
}

}  // namespace

// --- reading -------------------------------------------------------------------------------------

bool read_gds_record_header(ByteReader& input, GdsRecord& record, ErrorHandler& error) {
    // Taken before the read, so that errors point at the start of the record and not behind its
    // header.
    record.offset = input.position();
    uint8_t head[header_size] = {};
    if (!input.read_exact(head, header_size, error, "GDSII record header")) return false;
    record.length = load_be<uint16_t>(head);
    record.record_type = head[2];
    record.data_type = head[3];
    // The length counts the four header bytes too: 4 is an empty record, while 0, 2 or 7 are
    // refused. This test has to come before the subtraction below, which would wrap around for a
    // length under 4.
    if (record.length < header_size || record.length % 2 != 0) {
        report_stream_error(error, record.offset, "GDSII record header", "invalid record length");
        return false;
    }
    if (!payload_size_accepted(record.data_type, record.length - header_size)) {
        report_stream_error(error, record.offset, "GDSII record header", "invalid data type or payload size");
        return false;
    }
    return true;
}

// The header fields and offset of `record` are already set when the payload read fails, and the
// error text depends on them.
bool read_gds_record(ByteReader& input, GdsRecord& record, ErrorHandler& error) {
    if (!read_gds_record_header(input, record, error)) return false;
    record.payload.resize(record.length - header_size);
    // A truncation is restated for the record; whatever the collector held before this read stays.
    const int32_t level = error.level;
    if (input.read_exact(record.payload.data(), record.payload.size(), error, "GDSII record payload")) return true;
    // The text is replaced only if this read caused the error: with an error stored beforehand,
    // the message belongs to something earlier. Failures other than truncation keep their own
    // text.
    if (level != ErrorHandler::error_level && error.message.find("truncated input") != std::string::npos) {
        take_stored_error(error, level);
        report_stream_error(error, record.offset + header_size,
                            "GDSII record 0x" + lower_hex(record.record_type) + " payload", "truncated input");
    }
    return false;
}

// Takes the message out and puts the handler back to `previous_level`. If that was the warning
// level, the message becomes the first collected warning again; otherwise it is left empty. The
// warnings list itself is not changed.
std::string take_stored_error(ErrorHandler& error, int32_t previous_level) {
    std::string text = std::move(error.message);
    error.level = previous_level;
    error.message.clear();
    if (previous_level == ErrorHandler::warning_level && !error.warnings.empty()) error.message = error.warnings.front();
    return text;
}

// --- 8-byte reals --------------------------------------------------------------------------------

bool gds_real_to_rational(uint64_t bits, Rational& out, ErrorHandler& error) {
    // The low 56 bits are the mantissa, the next 7 the exponent with a bias of 64, and the top bit
    // the sign.
    const uint64_t mantissa = bits & ((uint64_t(1) << 56) - 1);
    // A zero mantissa is zero by the format's arithmetic, whatever the sign and exponent: other
    // writers put zero as 40 00 00 00 00 00 00 00 (exponent 64), ours writes eight zero bytes.
    if (mantissa == 0) {
        out = Rational{};
        return true;
    }
    // The leading hex digit of a nonzero mantissa must not be zero. This exact conversion refuses
    // such a value, whereas gds_real_to_double simply scales it.
    if ((mantissa >> 52) == 0) {
        report_stream_error(error, 0, "GDSII real", "unnormalized mantissa");
        return false;
    }
    // Example: 0x4110000000000000 has exponent byte 65, so exponent 1, and mantissa 2^52. The
    // value is 2^52 * 16 / 2^56 = 1.
    const int exponent = int((bits >> 56) & 0x7F) - 64;
    cpp_int numerator = mantissa;
    cpp_int denominator = two_pow_56();
    if (exponent > 0) numerator *= pow16(exponent);
    if (exponent < 0) denominator *= pow16(-exponent);
    if (bits >> 63) numerator = -numerator;
    return make_rational(numerator, denominator, out, error, "GDSII real");
}

// Cannot fail: unnormalized mantissas are accepted, and a zero mantissa gives zero for each
// exponent, negative zero if the sign bit is set.
double gds_real_to_double(uint64_t bits) {
    const uint64_t mantissa = bits & ((uint64_t(1) << 56) - 1);
    const int exponent = int((bits >> 56) & 0x7F) - 64;
    // The conversion of the 56-bit mantissa is the only rounding; the scaling by a power of two is
    // exact over the whole GDSII range (2^-312 to 2^252).
    const double magnitude = std::ldexp(static_cast<double>(mantissa), 4 * exponent - 56);
    return (bits >> 63) ? -magnitude : magnitude;
}

// Finds the exponent e with 16^(e-1) <= |value| < 16^e by exact integer comparison, then rounds
// once to a 56-bit mantissa. `bits` is written only on success. Example: 1/1000 fails at e = 0 (16
// < 1000) and e = -1 (256 < 1000) but fits at e = -2 (4096 >= 1000), so the exponent byte is 62.
bool rational_to_gds_real(const Rational& value, uint64_t& bits, ErrorHandler& error) {
    if (value.denominator <= 0) {
        report_stream_error(error, 0, "GDSII real", "invalid rational denominator");
        return false;
    }
    if (value.numerator == 0) {
        bits = 0;
        return true;
    }
    const cpp_int n = abs(value.numerator);
    const cpp_int& d = value.denominator;
    int exponent = 0;
    bool found = false;
    if (n >= d) {
        // Magnitudes of 1 and more. The first power of 16 above the value is the right one, since
        // the smaller ones have already failed; 63 is the largest exponent the 7-bit field holds.
        for (int e = 1; e <= 63 && !found; ++e) {
            if (n < d * pow16(e)) {
                exponent = e;
                found = true;
            }
        }
        if (!found) {
            report_stream_error(error, 0, "GDSII real", "overflow");
            return false;
        }
    } else {
        // Magnitudes below 1, tested as n * 16^(1-e) >= d to stay in integers. The lowest
        // exponent, -64, is stored as 0.
        for (int e = 0; e >= -64 && !found; --e) {
            if (n * pow16(1 - e) >= d) {
                exponent = e;
                found = true;
            }
        }
        if (!found) {
            report_stream_error(error, 0, "GDSII real", "underflow");
            return false;
        }
    }
    // The power of 16 goes to whichever side keeps it a whole number, so the division is the only
    // rounding step.
    cpp_int mantissa = exponent <= 0 ? round_divide(n * two_pow_56() * pow16(-exponent), d)
                                     : round_divide(n * two_pow_56(), d * pow16(exponent));
    // Rounding can carry out of the 56 bits. For (2^60 - 1) / 2^60 the exponent is 0 and the
    // mantissa rounds to 2^56, which is rewritten as 2^52 with exponent 1, the same value. From
    // exponent 63 this carry leads to 64, which no longer fits the field.
    if (mantissa == two_pow_56()) {
        mantissa = two_pow_52();
        ++exponent;
        if (exponent == 64) {
            report_stream_error(error, 0, "GDSII real", "value is outside the representable range");
            return false;
        }
    }
    if (mantissa < two_pow_52() || mantissa >= two_pow_56()) {
        report_stream_error(error, 0, "GDSII real", "value is outside the representable range");
        return false;
    }
    bits = (value.numerator < 0 ? uint64_t(1) << 63 : 0) | (uint64_t(exponent + 64) << 56) |
           static_cast<uint64_t>(mantissa);
    return true;
}

// `turns` is set even when the result is false, and is not reduced to one full turn: 270 gives 3,
// -90 gives -1, and 45 gives 1 with a false result.
bool is_quarter_turn(double rotation, double& turns) {
    turns = std::round(rotation / 90.0);
    return std::fabs(turns * 90.0 - rotation) < 1e-16;
}

// --- coordinates ---------------------------------------------------------------------------------

bool to_gds_coordinate(const cpp_int& value, int32_t& out, ErrorHandler& error) {
    const int64_t grid = global_config.grid;
    if (grid <= 0) {
        store_error(error, positive_grid_message);
        return false;
    }
    // The magnitude is divided and the sign put back afterwards, so a value and its negative
    // always give opposite results. With a grid of 5, -12 becomes 12 / 5, rounded to 2, and then
    // -2.
    const cpp_int q = round_divide(abs(value), cpp_int(grid));
    const cpp_int signed_q = value < 0 ? cpp_int(-q) : q;
    if (signed_q < std::numeric_limits<int32_t>::min() || signed_q > std::numeric_limits<int32_t>::max()) {
        store_error(error, coordinate_range_message);
        return false;
    }
    out = static_cast<int32_t>(signed_q);
    return true;
}

bool to_gds_coordinate(int64_t value, int32_t& out, ErrorHandler& error) {
    const int64_t grid = global_config.grid;
    if (grid <= 0) {
        store_error(error, positive_grid_message);
        return false;
    }
    const int64_t q = divide_to_nearest(value, grid);
    // Checked while still 64 bits wide; after the cast an excess could no longer be seen. `out`
    // stays untouched on failure.
    if (q < std::numeric_limits<int32_t>::min() || q > std::numeric_limits<int32_t>::max()) {
        store_error(error, coordinate_range_message);
        return false;
    }
    out = static_cast<int32_t>(q);
    return true;
}

// --- the record writer ---------------------------------------------------------------------------

bool GdsWriter::append(const uint8_t* data, std::size_t size, std::string_view label) {
    if (buffer_->size() - fill_ < size) {
        if (!flush_buffer(label)) return false;
    }
    std::memcpy(buffer_->data() + fill_, data, size);
    fill_ += size;
    return true;
}

bool GdsWriter::flush_buffer(std::string_view label) {
    if (fill_ == 0) return true;
    const std::size_t size = fill_;
    // Reset before the write, so the buffer counts as empty whatever the stream returns, and a
    // later flush does not send the same bytes again.
    fill_ = 0;
    return stream.write_item(buffer_->data(), size, error, label);
}

// The length field has 16 bits and is cast without a check, so callers must keep the payload at
// 65531 bytes or less.
bool GdsWriter::write_gds_header(uint8_t record_type, uint8_t data_type, std::size_t payload_length) {
    const std::size_t length = payload_length + header_size;
    uint8_t head[header_size] = {0, 0, record_type, data_type};
    store_be(head, static_cast<uint16_t>(length));
    return append(head, header_size, "GDSII record header");
}

bool GdsWriter::write_gds_empty_record(uint8_t record_type) { return write_gds_header(record_type, gds::no_data, 0); }

// `data_type` is a parameter because a bit array has the same two-byte form as a 16-bit integer;
// write_gds_transform uses it that way.
bool GdsWriter::write_gds_int16_record(uint8_t record_type, int16_t value, uint8_t data_type) {
    uint8_t bytes[2];
    store_be(bytes, static_cast<uint16_t>(value));
    return write_gds_header(record_type, data_type, 2) && append(bytes, 2, "GDSII 16-bit record");
}

bool GdsWriter::write_gds_int32_record(uint8_t record_type, int32_t value) {
    return write_gds_header(record_type, gds::int32_data, 4) &&
           write_gds_u32(static_cast<uint32_t>(value), "GDSII 32-bit record");
}

// Values up to 65535 keep their bit pattern in a 16-bit record: 40000 goes out as 9C 40, which is
// -25536 if read as signed. From 65536 on, a 32-bit record is used.
bool GdsWriter::write_gds_tag_record(uint8_t record_type, uint32_t value) {
    if (value <= 65535) return write_gds_int16_record(record_type, static_cast<int16_t>(value), gds::int16_data);
    return write_gds_int32_record(record_type, static_cast<int32_t>(value));
}

bool GdsWriter::write_gds_u32(uint32_t value, std::string_view label) {
    uint8_t bytes[4];
    store_be(bytes, value);
    return append(bytes, 4, label);
}

bool GdsWriter::write_gds_raw16(const uint8_t bytes[2], std::string_view label) { return append(bytes, 2, label); }

bool GdsWriter::write_gds_string_record(uint8_t record_type, std::string_view text) {
    // Record lengths must be even, so odd text gets one zero byte: "abc" has a payload of 4 and a
    // record length of 8.
    const std::size_t padded = text.size() + text.size() % 2;
    // With the four header bytes, 65532 would make a length of 65536, one more than the field
    // holds. As `padded` is even, the longest accepted payload is 65530.
    if (padded >= 65532) {
        store_error(error, "GDSII record payload exceeds the 16-bit record length");
        return false;
    }
    if (!write_gds_header(record_type, gds::ascii_data, padded)) return false;
    if (!append(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "GDSII string")) return false;
    if (padded == text.size()) return true;
    const uint8_t zero = 0;
    return append(&zero, 1, "GDSII string padding");
}

// Null means that the grid is not positive and the error is already stored. The pointer refers to
// a member that a later call may rebuild for another grid.
const NearestDivider* GdsWriter::coordinate_divider() {
    const int64_t grid = global_config.grid;
    if (grid <= 0) {
        store_error(error, positive_grid_message);
        return nullptr;
    }
    // The reciprocal is made again only when the grid changed between two elements.
    if (!divider_ || divider_->step() != grid) divider_.emplace(grid);
    return &*divider_;
}

// Follows the grid of active_grid_settings(), not global_config.grid as coordinate_divider does.
// The reference stays tied to this writer, and its object is rebuilt when the grid changes.
const GridRounder& GdsWriter::snap_rounder() {
    const int64_t grid = active_grid_settings().grid;
    if (!rounder_ || rounder_->step() != grid) rounder_.emplace(grid);
    return *rounder_;
}

// An empty list writes no record at all. `closed` repeats the first point at the end: 4 points
// become 5, a payload of 40 bytes. Lists longer than gds::max_xy_points continue in further XY
// records, with no point repeated at the joint.
bool GdsWriter::write_gds_xy(std::span<const Vector2i> points, bool closed) {
    if (points.empty()) return true;
    if (!direct_shapes) return write_gds_xy_plain(points, closed);
    const NearestDivider* divider = coordinate_divider();
    if (!divider) return false;
    const std::size_t total = points.size() + (closed ? 1 : 0);
    // Points are converted in runs of 64 into a staging area and appended a run at a time, one
    // append per run instead of one per value.
    uint8_t staged[4 + 8 * 64];
    for (std::size_t start = 0; start < total; start += gds::max_xy_points) {
        const std::size_t count = std::min(gds::max_xy_points, total - start);
        if (!write_gds_header(gds::xy, gds::int32_data, 8 * count)) return false;
        for (std::size_t run = start; run < start + count; run += 64) {
            const std::size_t end = std::min(start + count, run + 64);
            uint8_t* at = staged;
            for (std::size_t k = run; k < end; ++k) {
                // Only the closing point has an index equal to points.size(), and it maps back to
                // point 0.
                const Vector2i& point = points[k < points.size() ? k : 0];
                const int64_t x = (*divider)(point[0]);
                const int64_t y = (*divider)(point[1]);
                // The quotients are still 64-bit here, so the range has to be tested before they
                // are narrowed for the stream.
                if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max() ||
                    y < std::numeric_limits<int32_t>::min() || y > std::numeric_limits<int32_t>::max()) {
                    store_error(error, coordinate_range_message);
                    return false;
                }
                store_be(at, uint32_t(int32_t(x)));
                store_be(at + 4, uint32_t(int32_t(y)));
                at += 8;
            }
            if (!append(staged, std::size_t(at - staged), "GDSII coordinates")) return false;
        }
    }
    return true;
}

// Same record layout as write_gds_xy, but each value goes through to_gds_coordinate and is
// appended singly. The grid is tested up front so that a bad one is refused before a header is
// written.
bool GdsWriter::write_gds_xy_plain(std::span<const Vector2i> points, bool closed) {
    if (global_config.grid <= 0) {
        store_error(error, positive_grid_message);
        return false;
    }
    const std::size_t total = points.size() + (closed ? 1 : 0);
    for (std::size_t start = 0; start < total; start += gds::max_xy_points) {
        const std::size_t count = std::min(gds::max_xy_points, total - start);
        if (!write_gds_header(gds::xy, gds::int32_data, 8 * count)) return false;
        for (std::size_t k = start; k < start + count; ++k) {
            const Vector2i& point = points[k < points.size() ? k : 0];
            int32_t x = 0;
            int32_t y = 0;
            if (!to_gds_coordinate(point[0], x, error) || !write_gds_u32(uint32_t(x), "GDSII x coordinate"))
                return false;
            if (!to_gds_coordinate(point[1], y, error) || !write_gds_u32(uint32_t(y), "GDSII y coordinate"))
                return false;
        }
    }
    return true;
}

// These points are already in database units: no grid division, no range check and no closing
// point. A caller that needs a closed outline must repeat the first point itself.
bool GdsWriter::write_gds_xy_units(std::span<const std::array<int32_t, 2>> points) {
    for (std::size_t start = 0; start < points.size(); start += gds::max_xy_points) {
        const std::size_t count = std::min(gds::max_xy_points, points.size() - start);
        if (!write_gds_header(gds::xy, gds::int32_data, 8 * count)) return false;
        for (std::size_t k = start; k < start + count; ++k) {
            if (!write_gds_u32(uint32_t(points[k][0]), "GDSII x coordinate") ||
                !write_gds_u32(uint32_t(points[k][1]), "GDSII y coordinate"))
                return false;
        }
    }
    return true;
}

// Writes only the eight payload bytes, so the caller must have written a header that counts them.
bool GdsWriter::write_gds_real(const Rational& value) {
    uint64_t bits = 0;
    if (!rational_to_gds_real(value, bits, error)) return false;
    uint8_t bytes[8];
    store_be(bytes, bits);
    return append(bytes, 8, "GDSII real value");
}

bool GdsWriter::write_gds_real_record(uint8_t record_type, std::string_view label, double value) {
    if (!std::isfinite(value)) {
        store_error(error, std::string(label) + " is not finite");
        return false;
    }
    // Converted before the header goes out, so a refused value leaves no half record behind.
    uint64_t bits = 0;
    // A separate handler catches the converter's general message, so that only the more precise
    // text below reaches `error`.
    ErrorHandler conversion;
    if (std::fabs(value) == std::ldexp(1.0, 252)) {
        // The double nearest the largest GDSII real ((1 - 16^-14) * 16^63, which a reader rounds
        // up to 2^252): written as that real, so that every value read can be written back.
        bits = (value < 0 ? uint64_t(1) << 63 : 0) | (uint64_t(127) << 56) | ((uint64_t(1) << 56) - 1);
    } else if (!rational_to_gds_real(rational_from_double(value), bits, conversion)) {
        // The converter knows only a real; say which value of which record did not fit, and where.
        std::string text = path.empty() ? std::string() : path + ": ";
        text += gds_record_name(record_type);
        // The record would start after the bytes already sent plus those still waiting in the
        // buffer.
        text += " record at byte " + std::to_string(stream.written + fill_) + ": ";
        text += std::string(label) + " " + format_number(value) + " is outside the range of GDSII reals";
        store_error(error, text);
        return false;
    }
    uint8_t bytes[8];
    store_be(bytes, bits);
    return write_gds_header(record_type, gds::real8_data, 8) && append(bytes, 8, "GDSII real value");
}

bool GdsWriter::write_gds_transform(bool x_reflection, double rotation, double magnification) {
    // The default placement needs no records, so nothing is written for it.
    if (rotation == 0.0 && magnification == 1.0 && !x_reflection) return true;
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(magnification > 0.0)) {
        store_error(error, "GDSII magnification must be positive");
        return false;
    }
    // STRANS goes out even without a reflection, because the MAG and ANGLE records that may follow
    // belong to it. -32768 is the word 0x8000, with only the reflection bit set.
    if (!write_gds_int16_record(gds::strans, x_reflection ? int16_t(-32768) : int16_t(0), gds::bit_array))
        return false;
    if (magnification != 1.0 && !write_gds_real_record(gds::mag, "GDSII magnification", magnification)) return false;
    if (rotation != 0.0 && !write_gds_real_record(gds::angle, "GDSII rotation", rotation)) return false;
    return true;
}

}  // namespace tessel::layout
