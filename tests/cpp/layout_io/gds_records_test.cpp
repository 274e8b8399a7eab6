// GDSII records: header checks, payload truncation, 8-byte reals both ways, coordinate conversion
// and the buffered record writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/gds_bytes.hpp"
#include "../support/layout_files.hpp"
#include "layout_io/gds_records.hpp"
#include "layout_io/layout_streams.hpp"
#include "layout_io/rational.hpp"

namespace tessel::layout::test_gds_records {
namespace {

using test_support::BytesInput;
using test_support::GdsBytes;
using test_support::GridGuard;
using test_support::split_gds_records;

// A refused fraction is recorded as a test failure but does not stop the test, so the caller goes
// on with whatever the rational holds then.
Rational exact(const cpp_int& n, const cpp_int& d) {
    Rational r;
    ErrorHandler error;
    EXPECT_TRUE(make_rational(n, d, r, error, "test"));
    return r;
}

// Repeated multiplication in a big integer keeps powers such as 16^66 = 2^264 exact, far past any
// built-in type. An exponent of zero or less skips the loop and gives 1.
cpp_int power(int base, int exponent) {
    cpp_int result = 1;
    for (int i = 0; i < exponent; ++i) result *= base;
    return result;
}

// The bytes a writer produced, after handing its buffer to the stream.
std::vector<uint8_t> finish(GdsWriter& writer, MemoryOutputStream& out) {
    // The flush has to come before the bytes are read, because records still in the writer's
    // buffer would be missing from the stream.
    EXPECT_TRUE(writer.flush_buffer("test"));
    return out.bytes;
}

TEST(GdsRecordHeader, AcceptsAndRefusesLengthsAndDataTypes) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* detail;  // null when accepted
    };
    // Each row is a raw record: a big-endian 16-bit length that counts the four header bytes, then
    // the record type and the data type. Length 5 is odd and length 2 is shorter than the header
    // itself. The payload must also fit the data type: 0x0E = 14 leaves 10 bytes, not a multiple
    // of the 8 that type 5 needs, while 0x14 = 20 leaves 16 bytes, two whole reals. Type 0 allows
    // no payload, and type 7 is refused even without one.
    const std::vector<Case> cases = {
        {{0x00, 0x04, 0x00, 0x00}, nullptr},
        {{0x00, 0x05, 0x00, 0x00}, "invalid record length"},
        {{0x00, 0x02, 0x00, 0x00}, "invalid record length"},
        {{0x00, 0x06, 0x00, 0x01, 0, 0}, nullptr},
        {{0x00, 0x08, 0x00, 0x01, 0, 0, 0, 0}, "invalid data type or payload size"},
        {{0x00, 0x0E, 0x03, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "invalid data type or payload size"},
        {{0x00, 0x14, 0x03, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {{0x00, 0x06, 0x0D, 0x03, 0, 0}, "invalid data type or payload size"},
        {{0x00, 0x04, 0x11, 0x07}, "invalid data type or payload size"},
        {{0x00, 0x06, 0x00, 0x00, 0, 0}, "invalid data type or payload size"},
    };
    for (const Case& c : cases) {
        // Placed after 6 bytes of padding so that the position in the message is the record's.
        std::vector<uint8_t> bytes(6, 0xAA);
        bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        BytesInput input(bytes);
        ErrorHandler error;
        uint8_t skip[6];
        // Reading the padding first moves the input to byte 6, where the record header starts; a
        // failure here ends the test, since the offsets below would mean nothing.
        ASSERT_TRUE(input.read_exact(skip, 6, error, "skip"));
        GdsRecord record;
        const bool ok = read_gds_record(input, record, error);
        if (!c.detail) {
            EXPECT_TRUE(ok) << error.message;
            EXPECT_EQ(record.offset, 6u);
            // The payload excludes the four header bytes, so adding them back must give the whole
            // record.
            EXPECT_EQ(record.payload.size() + 4, c.bytes.size());
            // An accepted record is consumed to its last byte, which leaves the input at the start
            // of the next header.
            EXPECT_EQ(input.position(), bytes.size());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.message, std::string("GDSII record header at byte 6: ") + c.detail);
        }
    }
}

TEST(GdsRecordHeader, TruncatedPayloadNamesTheRecordAndKeepsEarlierWarnings) {
    // An XY record whose header starts at byte 1234 and whose payload stops after 3 of 8 bytes.
    std::vector<uint8_t> bytes(1234, 0);
    GdsBytes xy;
    xy.xy({{1, 2}});
    // The whole record is 12 bytes, a 4-byte header and one 8-byte point; dropping 5 leaves the
    // header and 3 payload bytes.
    bytes.insert(bytes.end(), xy.bytes.begin(), xy.bytes.end() - 5);
    BytesInput input(bytes, 7);
    ErrorHandler error;
    // The warning is raised before the failing read, so the check on the list below shows that an
    // error leaves earlier warnings in place.
    error.warning("earlier");
    std::vector<uint8_t> skip(1234);
    ASSERT_TRUE(input.read_exact(skip.data(), skip.size(), error, "skip"));
    GdsRecord record;
    EXPECT_FALSE(read_gds_record(input, record, error));
    // The message gives the start of the payload, 1234 + 4 = 1238, not the byte where the input
    // ran out.
    EXPECT_EQ(error.message, "GDSII record 0x10 payload at byte 1238: truncated input");
    EXPECT_EQ(error.warnings, std::vector<std::string>{"earlier"});

    // A cut header keeps the header label.
    BytesInput short_input({0x00, 0x04, 0x00});
    ErrorHandler header_error;
    EXPECT_FALSE(read_gds_record(short_input, record, header_error));
    EXPECT_EQ(header_error.message, "GDSII record header at byte 0: truncated input");
}

TEST(GdsRecordHeader, PayloadStorageIsReused) {
    GdsBytes b;
    b.ascii(0x06, "a long structure name").empty(0x07);
    BytesInput input(b.bytes);
    ErrorHandler error;
    GdsRecord record;
    // The same record object serves both reads. The first fills its payload with 22 bytes, so the
    // second, for a record without payload, has to shrink it to nothing or stale bytes would show.
    ASSERT_TRUE(read_gds_record(input, record, error));
    // The last payload byte is the pad that makes 21 characters even, so it is left out of the
    // comparison.
    EXPECT_EQ(std::string(record.payload.begin(), record.payload.end() - 1), "a long structure name");
    ASSERT_TRUE(read_gds_record(input, record, error));
    EXPECT_TRUE(record.payload.empty());
    EXPECT_EQ(record.offset, 4u + 22u);  // 21 characters padded to 22
    EXPECT_EQ(record.record_type, 0x07);
}

TEST(GdsReal, DecodesExactlyAndRefusesNoncanonicalValues) {
    ErrorHandler error;
    Rational value;
    // The top byte 0x41 holds a clear sign bit and the exponent 65 - 64 = 1; the mantissa
    // 0x10000000000000 over 2^56 is 1/16, so the value is 16 × 1/16 = 1. Setting the sign bit
    // turns 0x41 into 0xC1 and the value into -1.
    ASSERT_TRUE(gds_real_to_rational(0x4110000000000000ull, value, error));
    EXPECT_EQ(value, exact(1, 1));
    ASSERT_TRUE(gds_real_to_rational(0xC110000000000000ull, value, error));
    EXPECT_EQ(value, exact(-1, 1));
    ASSERT_TRUE(gds_real_to_rational(0, value, error));
    EXPECT_EQ(value, exact(0, 1));
    // 3E 41 89 37 4B C6 A7 F0: exponent 0x3E - 64 = -2, mantissa 0x4189374BC6A7F0 over 2^56.
    ASSERT_TRUE(gds_real_to_rational(test_support::gds_real_1e_3, value, error));
    EXPECT_EQ(value, exact(cpp_int(0x4189374BC6A7F0ull), power(2, 56) * power(16, 2)));
    // The stored real is not exactly 1/1000, but it is close enough that conversion to double
    // lands on the same double as the literal.
    EXPECT_EQ(gds_real_to_double(test_support::gds_real_1e_3), 0.001);
    EXPECT_EQ(gds_real_to_double(test_support::gds_real_1e_9), 1e-9);
    EXPECT_EQ(error.level, 0);

    // Every zero mantissa is zero, whatever the sign and exponent (other writers use exponent 64).
    for (const uint64_t zero : {0x4000000000000000ull, 0x8000000000000000ull, 0xC000000000000000ull,
                                0x7F00000000000000ull, 0x0100000000000000ull}) {
        // Starting from 7 makes the check fail if the decoder returns success without storing a
        // zero.
        value = exact(7, 1);
        ASSERT_TRUE(gds_real_to_rational(zero, value, error)) << std::hex << zero;
        EXPECT_EQ(value, exact(0, 1)) << std::hex << zero;
        EXPECT_EQ(gds_real_to_double(zero), 0.0) << std::hex << zero;
    }
    EXPECT_EQ(error.level, 0);
    ErrorHandler mantissa_error;
    // The mantissa is 1, so its leading hexadecimal digit is zero although the mantissa is not;
    // such a value has another, normalized encoding and is refused.
    EXPECT_FALSE(gds_real_to_rational(0x4100000000000001ull, value, mantissa_error));
    EXPECT_EQ(mantissa_error.message, "GDSII real at byte 0: unnormalized mantissa");
}

TEST(GdsReal, EncodesToTheNearestRealWithTheGivenBytes) {
    struct Case {
        Rational value;
        uint64_t bits;
    };
    const std::vector<Case> cases = {
        {exact(1, 1000), 0x3E4189374BC6A7F0ull},
        {exact(1, power(10, 9)), 0x3944B82FA09B5A53ull},
        {exact(1, 1), 0x4110000000000000ull},
        {exact(-1, 1), 0xC110000000000000ull},
        {exact(0, 1), 0},
        {exact(1, power(16, 65)), 0x0010000000000000ull},  // the smallest magnitude
    };
    for (const Case& c : cases) {
        ErrorHandler error;
        // A start value of 1 differs from every expected result, so the zero case passes only if
        // the encoder really stores 0.
        uint64_t bits = 1;
        ASSERT_TRUE(rational_to_gds_real(c.value, bits, error)) << error.message;
        EXPECT_EQ(bits, c.bits) << std::hex << bits;
    }

    ErrorHandler overflow;
    uint64_t bits = 0;
    // 2^252 is 16^63, just above the largest real, 16^63 × (1 - 2^-56).
    EXPECT_FALSE(rational_to_gds_real(exact(power(2, 252), 1), bits, overflow));
    EXPECT_EQ(overflow.message, "GDSII real at byte 0: overflow");
    ErrorHandler underflow;
    // 16^-66 is one power of 16 below the smallest normalized magnitude, 16^-65, and is reported
    // as an error instead of being turned into zero.
    EXPECT_FALSE(rational_to_gds_real(exact(1, power(16, 66)), bits, underflow));
    EXPECT_EQ(underflow.message, "GDSII real at byte 0: underflow");
    ErrorHandler denominator;
    Rational bad;
    // The fields are set directly, without make_rational, so that the encoder itself meets the
    // negative denominator.
    bad.numerator = 1;
    bad.denominator = -2;
    EXPECT_FALSE(rational_to_gds_real(bad, bits, denominator));
    EXPECT_EQ(denominator.message, "GDSII real at byte 0: invalid rational denominator");
    // Rounding up to the next power of 16 moves the exponent: 16 - 2^-60 becomes 16.
    ErrorHandler carry;
    // With exponent 1 the scaled mantissa is 2^56 - 2^-8, which rounds to 2^56 and no longer fits
    // in 56 bits. It becomes 2^52 with exponent 2, stored as 66 = 0x42.
    ASSERT_TRUE(rational_to_gds_real(exact(power(2, 64) - 1, power(2, 60)), bits, carry));
    EXPECT_EQ(bits, 0x4210000000000000ull);
    // Just below 16^63 the carry leaves the range.
    ErrorHandler top;
    // The value is 2^252 - 2^192, so it is below 16^63 before rounding. Its mantissa 2^56 - 2^-4
    // rounds up to 2^56, and the exponent would become 64, stored as 128, which does not fit in 7
    // bits. The message therefore differs from the plain overflow above.
    EXPECT_FALSE(rational_to_gds_real(exact(power(2, 252) * (power(2, 60) - 1), power(2, 60)), bits, top));
    EXPECT_EQ(top.message, "GDSII real at byte 0: value is outside the representable range");
}

TEST(GdsReal, ReadingBackGivesTheRoundedValue) {
    // Encoding a decoded value gives the same bits: the reals are exact both ways.
    for (const Rational& value : {exact(1, 3), exact(-22, 7), exact(power(10, 40), 3), exact(1, power(10, 70)),
                                  exact(123456789, 1000)}) {
        ErrorHandler error;
        uint64_t bits = 0;
        ASSERT_TRUE(rational_to_gds_real(value, bits, error));
        Rational back;
        ASSERT_TRUE(gds_real_to_rational(bits, back, error));
        uint64_t again = 0;
        ASSERT_TRUE(rational_to_gds_real(back, again, error));
        EXPECT_EQ(again, bits);
        // The rounding error is at most half a unit of the 56-bit mantissa M: with |r| = M × unit,
        // 2 |r - v| M <= |r|.
        const cpp_int mantissa = cpp_int(bits & ((uint64_t(1) << 56) - 1));
        // The difference is formed by cross-multiplying, so numerator and denominator stay
        // integers and no rounding of the test's own enters the bound.
        const cpp_int difference_numerator = abs(back.numerator * value.denominator - value.numerator * back.denominator);
        const cpp_int difference_denominator = back.denominator * value.denominator;
        // This is 2 |r - v| M <= |r| with both sides multiplied by the two positive denominators,
        // which removes the divisions.
        EXPECT_LE(2 * difference_numerator * mantissa * back.denominator,
                  abs(back.numerator) * difference_denominator);
    }
}

TEST(GdsCoordinates, DividesByTheGridHalfAwayFromZero) {
    // With a grid of 100, 150 is 1.5 steps and goes to 2, -150 goes to -2, and 149 goes to 1.
    GridGuard grid(100, 1);
    struct Case {
        int64_t value;
        int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{150, 2}, {-150, -2}, {149, 1}, {-149, -1}, {12345, 123}, {0, 0},
                                           {int64_t(2147483647) * 100, 2147483647},
                                           {int64_t(-2147483648) * 100, -2147483647 - 1}}) {
        ErrorHandler error;
        int32_t out = 0;
        ASSERT_TRUE(to_gds_coordinate(c.value, out, error)) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
        int32_t exact_out = 0;
        // The big-integer overload must agree with the 64-bit one for each value, halves and both
        // 32-bit limits included.
        ASSERT_TRUE(to_gds_coordinate(cpp_int(c.value), exact_out, error));
        EXPECT_EQ(exact_out, c.expected);
    }
    // The first value divides to 2^31, one more than the largest 32-bit coordinate. The second has
    // no positive counterpart in 64 bits, so rounding code that takes its absolute value in
    // int64_t would overflow.
    for (const int64_t value : {(int64_t(1) << 31) * 100, std::numeric_limits<int64_t>::min()}) {
        ErrorHandler error;
        int32_t out = 0;
        EXPECT_FALSE(to_gds_coordinate(value, out, error));
        EXPECT_EQ(error.message, "GDSII coordinate exceeds the 32-bit coordinate range");
    }
    ErrorHandler wide;
    int32_t out = 0;
    // 2^80 does not fit in 64 bits either, so the range check has to work on the big integer
    // before any narrowing.
    EXPECT_FALSE(to_gds_coordinate(cpp_int(1) << 80, out, wide));
    EXPECT_EQ(wide.message, "GDSII coordinate exceeds the 32-bit coordinate range");

    // This guard sets a zero grid while the first one is still alive; the two are destroyed in
    // reverse order, this one first. The conversion must refuse the zero grid before dividing by
    // it.
    GridGuard zero(0, 1);
    ErrorHandler grid_error;
    EXPECT_FALSE(to_gds_coordinate(int64_t(5), out, grid_error));
    EXPECT_EQ(grid_error.message, "GDSII export requires a positive grid");
}

TEST(GdsRecordWriter, TransformRecords) {
    struct Case {
        bool reflection;
        double rotation;
        double magnification;
        std::vector<uint8_t> record_types;
    };
    // An identity transform writes no record at all. Otherwise the flags record 0x1A comes first,
    // even when no flag is set, followed by magnification 0x1B if it is not 1 and rotation 0x1C if
    // it is not 0.
    const std::vector<Case> cases = {
        {false, 0.0, 1.0, {}},
        {true, 0.0, 1.0, {0x1A}},
        {false, 90.0, 2.0, {0x1A, 0x1B, 0x1C}},
        {false, 0.0, 0.5, {0x1A, 0x1B}},
        {false, -45.0, 1.0, {0x1A, 0x1C}},
    };
    for (const Case& c : cases) {
        MemoryOutputStream out;
        ErrorHandler error;
        GdsWriter writer(out, error);
        ASSERT_TRUE(writer.write_gds_transform(c.reflection, c.rotation, c.magnification));
        const auto records = split_gds_records(finish(writer, out));
        ASSERT_EQ(records.size(), c.record_types.size());
        for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].type, c.record_types[i]);
        // The identity case has no first record, so the checks below must be skipped.
        if (records.empty()) continue;
        EXPECT_EQ(records[0].data_type, 1);
        // Reflection is the top bit of the 16-bit flags. Read as a signed number it would be
        // -32768, hence the cast before comparing with 0x8000.
        EXPECT_EQ(uint16_t(records[0].int16_at(0)), c.reflection ? 0x8000 : 0);
        for (std::size_t i = 1; i < records.size(); ++i) {
            EXPECT_EQ(records[i].data_type, 5);
            const double expected = records[i].type == 0x1B ? c.magnification : c.rotation;
            // Exact equality is possible because 90, -45, 2 and 0.5 are all represented exactly as
            // 8-byte reals.
            EXPECT_EQ(gds_real_to_double(records[i].real_at(0)), expected);
        }
    }
    MemoryOutputStream out;
    ErrorHandler error;
    GdsWriter writer(out, error);
    EXPECT_FALSE(writer.write_gds_transform(false, 0.0, 0.0));
    EXPECT_EQ(error.message, "GDSII magnification must be positive");
    ErrorHandler nan_error;
    GdsWriter nan_writer(out, nan_error);
    // NaN compares false with everything, so a test such as "rotation differs from zero" would let
    // it through; finiteness needs its own check.
    EXPECT_FALSE(nan_writer.write_gds_transform(false, std::numeric_limits<double>::quiet_NaN(), 1.0));
    EXPECT_EQ(nan_error.message, "GDSII rotation is not finite");
}

// A record of 8191 points takes 8191 × 8 + 4 = 65532 bytes; one more point would make 65540, past
// the 16-bit length.
TEST(GdsRecordWriter, XyRecordsSplitAt8191Points) {
    GridGuard grid(100, 1);
    std::vector<Vector2i> points;
    // The coordinates are multiples of the grid, so point i is written as (i, -i) and each value
    // shows which point it came from.
    for (int64_t i = 0; i < 8192; ++i) points.push_back(Vector2i{{i * 100, -i * 100}});
    MemoryOutputStream out;
    ErrorHandler error;
    GdsWriter writer(out, error);
    // Passing true appends the closing point: 8192 + 1 = 8193 points, split into 8191 and 2.
    ASSERT_TRUE(writer.write_gds_xy(points, true));
    const auto records = split_gds_records(finish(writer, out));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].payload.size(), 8u * 8191);
    EXPECT_EQ(records[1].payload.size(), 8u * 2);
    EXPECT_EQ(records[1].int32_at(0), 8191);
    EXPECT_EQ(records[1].int32_at(1), -8191);
    // The closing point repeats the first.
    EXPECT_EQ(records[1].int32_at(2), 0);
    EXPECT_EQ(records[1].int32_at(3), 0);

    MemoryOutputStream empty_out;
    GdsWriter empty_writer(empty_out, error);
    // An empty list has no first point to repeat, so even with closing requested nothing is
    // written.
    ASSERT_TRUE(empty_writer.write_gds_xy({}, true));
    EXPECT_TRUE(finish(empty_writer, empty_out).empty());

    MemoryOutputStream far_out;
    ErrorHandler far_error;
    GdsWriter far_writer(far_out, far_error);
    const Vector2i far[1] = {Vector2i{{(int64_t(1) << 31) * 100, 0}}};
    EXPECT_FALSE(far_writer.write_gds_xy(far, false));
    EXPECT_EQ(far_error.message, "GDSII coordinate exceeds the 32-bit coordinate range");
}

TEST(GdsRecordWriter, StringsArePaddedToEvenLength) {
    MemoryOutputStream out;
    ErrorHandler error;
    GdsWriter writer(out, error);
    ASSERT_TRUE(writer.write_gds_string_record(0x19, "abcde"));
    ASSERT_TRUE(writer.write_gds_string_record(0x19, ""));
    ASSERT_TRUE(writer.write_gds_string_record(0x19, std::string(65530, 'x')));
    const std::vector<uint8_t> bytes = finish(writer, out);
    const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 10);
    // The length 0x0A counts 4 header bytes, 5 characters and the zero pad byte.
    EXPECT_EQ(first, (std::vector<uint8_t>{0x00, 0x0A, 0x19, 0x06, 'a', 'b', 'c', 'd', 'e', 0}));
    const auto records = split_gds_records(bytes);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[1].payload.empty());
    EXPECT_EQ(records[2].payload.size(), 65530u);

    // 65531 characters are padded to 65532, and with the header both sizes reach 65536, one more
    // than a 16-bit length can hold. The 65530 characters above give 65534 and still fit.
    for (const std::size_t size : {std::size_t(65531), std::size_t(65532)}) {
        MemoryOutputStream long_out;
        ErrorHandler long_error;
        GdsWriter long_writer(long_out, long_error);
        EXPECT_FALSE(long_writer.write_gds_string_record(0x19, std::string(size, 'x')));
        EXPECT_EQ(long_error.message, "GDSII record payload exceeds the 16-bit record length");
    }
}

// Up to 65535 a tag is stored as an unsigned 16-bit value under data type 2; a larger one takes
// four bytes under data type 3. A reader must treat the short form as unsigned, or 65535 would
// come back as -1, which is why the check casts.
TEST(GdsRecordWriter, TagRecordsWidenAbove65535) {
    MemoryOutputStream out;
    ErrorHandler error;
    GdsWriter writer(out, error);
    ASSERT_TRUE(writer.write_gds_tag_record(0x0D, 65535));
    ASSERT_TRUE(writer.write_gds_tag_record(0x0D, 70000));
    const auto records = split_gds_records(finish(writer, out));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].data_type, 2);
    EXPECT_EQ(uint16_t(records[0].int16_at(0)), 65535);
    EXPECT_EQ(records[1].data_type, 3);
    EXPECT_EQ(records[1].int32_at(0), 70000);
}

TEST(GdsRecordWriter, BufferBoundariesDoNotChangeTheBytes) {
    // Records of odd sizes well past the 64 KiB buffer: the stream receives exactly their bytes, in
    // several writes, wherever an item straddles the end of the buffer.
    MemoryOutputStream out;
    ErrorHandler error;
    GdsWriter writer(out, error);
    GdsBytes expected;
    for (int i = 0; i < 3000; ++i) {
        // Text lengths run from 0 to 36, so record sizes vary and the buffer's end is not tied to
        // one fixed spot in a repeating pattern. The loop produces 127,408 bytes in total.
        const std::string text(std::size_t(i % 37), char('a' + i % 26));
        ASSERT_TRUE(writer.write_gds_string_record(0x06, text));
        expected.ascii(0x06, text);
        ASSERT_TRUE(writer.write_gds_int32_record(0x0F, -i));
        expected.int32(0x0F, {-i});
        ASSERT_TRUE(writer.write_gds_real_record(0x1B, "GDSII magnification", 1.0 + i));
        ErrorHandler real_error;
        uint64_t bits = 0;
        // The expected bits come from the rational encoder, so the writer's double path must give
        // the same encoding.
        ASSERT_TRUE(rational_to_gds_real(rational_from_double(1.0 + i), bits, real_error));
        expected.real8(0x1B, {bits});
    }
    // The count is taken before the final flush; a value above zero shows that the writer emptied
    // a full buffer on its own.
    const uint64_t before_flush = out.written;
    EXPECT_GT(before_flush, 0u);
    EXPECT_EQ(finish(writer, out), expected.bytes);
    EXPECT_EQ(out.written, expected.bytes.size());
}

TEST(GdsRecordWriter, RealRecordsRefuseValuesTheyCannotCarry) {
    MemoryOutputStream out;
    ErrorHandler error;
    GdsWriter writer(out, error);
    EXPECT_FALSE(writer.write_gds_real_record(0x1B, "GDSII magnification", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(error.message, "GDSII magnification is not finite");
    // Values past the range of GDSII reals name the file, the record and where it would start.
    ErrorHandler large;
    GdsWriter large_writer(out, large);
    large_writer.path = "chip.gds";
    // This record takes 4 + 2 = 6 bytes, so the refused one would start at byte 6, the offset the
    // message must give although those bytes are still in the buffer.
    ASSERT_TRUE(large_writer.write_gds_int16_record(0x1A, 0, 1));
    EXPECT_FALSE(large_writer.write_gds_real_record(0x1C, "GDSII rotation", 1e300));
    EXPECT_EQ(large.message, "chip.gds: ANGLE record at byte 6: GDSII rotation 1e+300 is outside the range of GDSII reals");
    MemoryOutputStream small_out;
    ErrorHandler small;
    GdsWriter small_writer(small_out, small);
    // The smallest magnitude is 16^-65, about 5e-79, so 1e-300 is refused and not written as zero.
    // This writer has no path set, and its message starts with the record name.
    EXPECT_FALSE(small_writer.write_gds_real_record(0x1B, "GDSII magnification", 1e-300));
    EXPECT_EQ(small.message, "MAG record at byte 0: GDSII magnification 1e-300 is outside the range of GDSII reals");
    // Nothing of the refused records reached the buffer.
    EXPECT_EQ(finish(large_writer, out).size(), 6u);
    EXPECT_TRUE(finish(small_writer, small_out).empty());
}

TEST(GdsQuarterTurns, WholeQuarterTurnsOnly) {
    double turns = 0;
    EXPECT_TRUE(is_quarter_turn(90.0, turns));
    EXPECT_EQ(turns, 1.0);
    EXPECT_TRUE(is_quarter_turn(-270.0, turns));
    // The count keeps its sign and is not reduced to the range 0 to 3, so -270 degrees gives -3.
    EXPECT_EQ(turns, -3.0);
    EXPECT_TRUE(is_quarter_turn(std::ldexp(90.0, 70), turns));  // far beyond any integer type
    EXPECT_EQ(turns, std::ldexp(1.0, 70));
    EXPECT_FALSE(is_quarter_turn(45.0, turns));
    // 1e-13 is several times the spacing of doubles near 90, so the sum really differs from 90;
    // the check is exact and allows no tolerance.
    EXPECT_FALSE(is_quarter_turn(90.0 + 1e-13, turns));
    EXPECT_FALSE(is_quarter_turn(std::numeric_limits<double>::quiet_NaN(), turns));
}

}  // namespace
}  // namespace tessel::layout::test_gds_records
