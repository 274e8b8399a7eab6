// Reading OASIS values: integers, strings, reals, deltas and point lists, with their bounds and messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout_io/oas_decode.hpp"
#include "layout_io/oas_reader_state.hpp"
#include "layout_io/rational.hpp"
#include "../support/layout_files.hpp"
#include "oas_bytes.hpp"
#include "recording_sink.hpp"

namespace tessel::layout::test_oas_decode {
namespace {

using test_support::BytesInput;
using test_support::OasBytes;
using test_support::points_text;

BytesInput input_of(const OasBytes& bytes) { return BytesInput(bytes.bytes, 3); }

TEST(OasDecodeIntegers, UnsignedEncodings) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        uint64_t value;
        std::string message;
    };
    std::vector<uint8_t> ten_bytes(9, 0xFF);
    ten_bytes.push_back(0x01);  // 2^64 - 1
    std::vector<uint8_t> overflow(9, 0x80);
    overflow.push_back(0x02);  // 2^64
    std::vector<uint8_t> longest(1023, 0x80);
    longest.push_back(0x00);  // 1024 bytes, value 0
    std::vector<uint8_t> too_long(1024, 0x80);
    too_long.push_back(0x00);
    const std::vector<Case> cases = {
        {{0x80, 0x80, 0x00}, true, 0, ""},
        {{0x7F}, true, 127, ""},
        {{0x80, 0x01}, true, 128, ""},
        {ten_bytes, true, std::numeric_limits<uint64_t>::max(), ""},
        {overflow, false, 0, "n at byte 0: integer overflow"},
        {longest, true, 0, ""},
        {too_long, false, 0, "n at byte 0: integer encoding exceeds configured bound"},
        {{0x80}, false, 0, "n at byte 1: truncated input"},
    };
    for (const Case& c : cases) {
        BytesInput input(c.bytes);
        ErrorHandler error;
        uint64_t value = 0;
        EXPECT_EQ(read_oas_uint(input, value, error, "n"), c.ok) << c.bytes.size();
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(input.position(), c.bytes.size());
        } else {
            EXPECT_EQ(error.message, c.message);
        }
    }
}

TEST(OasDecodeIntegers, InfoBitsSitBelowThePayload) {
    OasBytes bytes;
    bytes.uint_bits(1000, 3, 5);
    BytesInput input = input_of(bytes);
    ErrorHandler error;
    uint64_t info = 0;
    uint64_t value = 0;
    ASSERT_TRUE(read_oas_uint_bits(input, 3, info, value, error, "x"));
    EXPECT_EQ(info, 5u);
    EXPECT_EQ(value, 1000u);
}

TEST(OasDecodeIntegers, SignedRange) {
    constexpr uint64_t two63 = uint64_t(1) << 63;
    struct Case {
        uint64_t magnitude;
        uint64_t sign;
        bool ok;
        int64_t value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {0, 1, true, 0, ""},
        {5, 1, true, -5, ""},
        {two63, 1, true, std::numeric_limits<int64_t>::min(), ""},
        {two63 - 1, 0, true, std::numeric_limits<int64_t>::max(), ""},
        {two63, 0, false, 0, "s at byte 0: positive value exceeds int64 range"},
        {two63 + 1, 1, false, 0, "s at byte 0: negative value exceeds int64 range"},
    };
    for (const Case& c : cases) {
        OasBytes bytes;
        bytes.uint_bits(c.magnitude, 1, c.sign);
        BytesInput input = input_of(bytes);
        ErrorHandler error;
        int64_t value = 1;
        EXPECT_EQ(read_oas_sint(input, value, error, "s"), c.ok) << c.magnitude;
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(error.message, c.message);
        }
    }
}

// A reader over nothing, for the members that take their own stream.
struct ReaderFixture {
    BytesInput empty{{}};
    ErrorHandler error;
    PropertiesPtr library;
    test_support::RecordingSink sink;
    oas::OasReader reader{empty, "f.oas", library, sink, error};
};

TEST(OasDecodeStrings, KindsAndCharacters) {
    struct Case {
        char kind;
        std::string text;
        bool ok;
        std::string message;
    };
    const std::vector<Case> cases = {
        {'a', "", true, ""},
        {'a', "a b~", true, ""},
        {'n', "", false, "L is an empty n-string"},
        {'n', "a b", false, "L contains an invalid character"},
        {'a', std::string("x\x7F", 2), false, "L contains an invalid character"},
        {'a', std::string("\x1F", 1), false, "L contains an invalid character"},
        {'b', std::string("\x00\xFF ", 3), true, ""},
    };
    for (const Case& c : cases) {
        ReaderFixture f;
        OasBytes bytes;
        bytes.str(c.text);
        BytesInput input = input_of(bytes);
        std::string text = "old";
        EXPECT_EQ(f.reader.read_string(input, c.kind, text, "L"), c.ok) << c.kind << c.text;
        if (c.ok) {
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_EQ(f.error.message, c.message);
        }
        EXPECT_EQ(f.reader.string_bytes, c.text.size());
    }
}

TEST(OasDecodeStrings, SizeBoundsOfOneStringAndOfAll) {
    ReaderFixture f;
    OasBytes exact;
    exact.u(oas_max_string_bytes);
    exact.bytes.resize(exact.size() + oas_max_string_bytes, 'a');
    BytesInput exact_input(exact.bytes);
    std::string text;
    ASSERT_TRUE(f.reader.read_string(exact_input, 'a', text, "L"));
    EXPECT_EQ(text.size(), oas_max_string_bytes);

    OasBytes over;
    over.u(oas_max_string_bytes + 1);
    BytesInput over_input(over.bytes);
    EXPECT_FALSE(f.reader.read_string(over_input, 'a', text, "L"));
    EXPECT_EQ(f.error.message, "L at byte 0: length exceeds configured bound");

    // The running sum of one file: a string that would pass 512 MiB is refused, one that reaches it
    // exactly is not.
    ReaderFixture g;
    g.reader.string_bytes = oas_max_total_string_bytes - 3;
    OasBytes three;
    three.str("abc").str("d");
    BytesInput strings = input_of(three);
    ASSERT_TRUE(g.reader.read_string(strings, 'a', text, "L"));
    EXPECT_EQ(g.reader.string_bytes, oas_max_total_string_bytes);
    EXPECT_FALSE(g.reader.read_string(strings, 'a', text, "L"));
    EXPECT_EQ(g.error.message, "OASIS strings exceed the configured aggregate byte bound");
}

TEST(OasDecodeStrings, DeclaredLengthWithoutBytesIsTruncatedInput) {
    OasBytes bytes;
    bytes.u(oas_max_string_bytes).text("abc");
    BytesInput input = input_of(bytes);
    ErrorHandler error;
    std::string text;
    EXPECT_FALSE(read_oas_bytes(input, text, oas_max_string_bytes, error, "L"));
    EXPECT_EQ(error.message, "L at byte 4: truncated input");
}

std::string rational_text(const Rational& value) {
    return value.numerator.str() + "/" + value.denominator.str();
}

TEST(OasDecodeReals, AllTypes) {
    struct Case {
        OasBytes bytes;
        bool ok;
        std::string value_or_message;
    };
    const auto bytes_of = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    const double smallest_subnormal = std::numeric_limits<double>::denorm_min();
    const std::vector<Case> cases = {
        {bytes_of([](OasBytes& b) { b.u(0).u(7); }), true, "7/1"},
        {bytes_of([](OasBytes& b) { b.u(1).u(7); }), true, "-7/1"},
        {bytes_of([](OasBytes& b) { b.u(1).u(0); }), true, "0/1"},
        {bytes_of([](OasBytes& b) { b.u(2).u(4); }), true, "1/4"},
        {bytes_of([](OasBytes& b) { b.u(3).u(4); }), true, "-1/4"},
        {bytes_of([](OasBytes& b) { b.u(4).u(6).u(4); }), true, "3/2"},
        {bytes_of([](OasBytes& b) { b.u(5).u(6).u(4); }), true, "-3/2"},
        {bytes_of([](OasBytes& b) { b.u(6).le32(0x3FC00000); }), true, "3/2"},
        {bytes_of([](OasBytes& b) { b.real_double(-0.0); }), true, "0/1"},
        {bytes_of([](OasBytes& b) { b.real_double(0.1); }), true,
         "3602879701896397/36028797018963968"},
        {bytes_of([&](OasBytes& b) { b.real_double(smallest_subnormal); }), true,
         "1/" + (cpp_int(1) << 1074).str()},
        {bytes_of([](OasBytes& b) { b.u(6).le32(0x7FC00000); }), false, "OASIS real at byte 1: nonfinite IEEE value"},
        {bytes_of([](OasBytes& b) { b.u(6).le32(0xFF800000); }), false, "OASIS real at byte 1: nonfinite IEEE value"},
        {bytes_of([](OasBytes& b) { b.real_double(std::numeric_limits<double>::infinity()); }), false,
         "OASIS real at byte 1: nonfinite IEEE value"},
        {bytes_of([](OasBytes& b) { b.u(2).u(0); }), false, "OASIS real at byte 0: zero reciprocal denominator"},
        {bytes_of([](OasBytes& b) { b.u(5).u(1).u(0); }), false, "OASIS real at byte 0: zero ratio denominator"},
        {bytes_of([](OasBytes& b) { b.u(8); }), false, "OASIS real at byte 0: invalid real type"},
        {bytes_of([](OasBytes& b) { b.u(7).raw({1, 2}); }), false, "OASIS double real at byte 1: truncated input"},
    };
    for (const Case& c : cases) {
        BytesInput input = input_of(c.bytes);
        ErrorHandler error;
        Rational value;
        EXPECT_EQ(read_oas_real(input, value, error), c.ok) << c.value_or_message;
        EXPECT_EQ(c.ok ? rational_text(value) : error.message, c.value_or_message);
    }
}

TEST(OasDecodeReaderValues, Uint32LayernameIntervalsAndTables) {
    {
        ReaderFixture f;
        OasBytes bytes;
        bytes.u(uint64_t(1) << 32);
        BytesInput input = input_of(bytes);
        uint32_t value = 0;
        EXPECT_FALSE(f.reader.read_uint32(input, value, "OASIS geometry layer"));
        EXPECT_EQ(f.error.message, "OASIS geometry layer exceeds uint32 range");
    }
    struct Interval {
        OasBytes bytes;
        std::string message;  // empty: accepted
    };
    const auto interval = [](std::initializer_list<uint64_t> values) {
        OasBytes bytes;
        for (uint64_t v : values) bytes.u(v);
        return bytes;
    };
    const std::vector<Interval> intervals = {
        {interval({0}), ""},
        {interval({1, 9}), ""},
        {interval({4, 5, 5}), ""},
        {interval({4, 6, 5}), "OASIS LAYERNAME bounded interval is reversed"},
        {interval({5}), "OASIS LAYERNAME interval type exceeds 4"},
    };
    for (const Interval& c : intervals) {
        ReaderFixture f;
        BytesInput input = input_of(c.bytes);
        EXPECT_EQ(f.reader.read_layername_interval(input), c.message.empty());
        EXPECT_EQ(f.error.message, c.message);
        if (c.message.empty()) {
            EXPECT_EQ(input.position(), c.bytes.size());
        }
    }
    // A strict-mode flag of 2 fails only once its offset has been read.
    ReaderFixture f;
    OasBytes tables;
    tables.u(1).u(100).u(2).u(300).u(0).u(0);
    BytesInput input = input_of(tables);
    EXPECT_FALSE(f.reader.read_table_info(input));
    EXPECT_EQ(f.error.message, "OASIS table strict-mode flag must be 0 or 1");
    EXPECT_EQ(input.position(), 5u);
    EXPECT_EQ(f.reader.table_offsets[1], 300u);
}

TEST(OasDecodeReaderValues, RelativePositionsAreSummedExactly) {
    ReaderFixture f;
    f.reader.modal.xy_mode_defined = true;
    f.reader.modal.xy_absolute = false;
    int64_t x = std::numeric_limits<int64_t>::max() - 10;
    int64_t y = 5;
    OasBytes bytes;
    bytes.s(-20).s(7).s(20);
    BytesInput input = input_of(bytes);
    ASSERT_TRUE(f.reader.read_xy(input, 0x3, 0x1, 0x2, x, y));
    EXPECT_EQ(x, std::numeric_limits<int64_t>::max() - 30);
    EXPECT_EQ(y, 12);
    x = std::numeric_limits<int64_t>::max() - 10;
    EXPECT_FALSE(f.reader.read_xy(input, 0x1, 0x1, 0x2, x, y));
    EXPECT_EQ(f.error.message, "OASIS x coordinate exceeds the supported coordinate range");

    ReaderFixture g;
    g.reader.modal.xy_mode_defined = false;
    EXPECT_FALSE(g.reader.read_xy(input, 0x1, 0x1, 0x2, x, y));
    EXPECT_EQ(g.error.message, "undefined OASIS modal variable xy-mode");
}

// ---- deltas and point lists ----

struct ListCase {
    std::string name;
    OasBytes bytes;
    bool polygon;
    std::string points_or_message;
};

OasBytes list_of(uint64_t type, std::initializer_list<int64_t> one_deltas) {
    OasBytes bytes;
    bytes.u(type).u(one_deltas.size());
    for (int64_t d : one_deltas) bytes.s(d);
    return bytes;
}

TEST(OasDecodePointLists, TypesClosingVerticesAndChecks) {
    const auto typed = [](uint64_t type, uint64_t count, auto build) {
        OasBytes bytes;
        bytes.u(type).u(count);
        build(bytes);
        return bytes;
    };
    const std::vector<ListCase> cases = {
        {"type 0 odd", list_of(0, {10, 5, -10}), true,
         "OASIS point list at byte 0: implicit Manhattan polygon count must be even"},
        {"type 0 closes horizontally", list_of(0, {10, 5}), true, "(0,0)(10,0)(10,5)(0,5)"},
        {"type 1 starts vertically", list_of(1, {5, 10}), true, "(0,0)(0,5)(10,5)(10,0)"},
        {"type 0 already closed", list_of(0, {10, 5, -10, 5}), true, "(0,0)(10,0)(10,5)(0,5)(0,10)"},
        {"type 0 path odd count", list_of(0, {10, 5, -10}), false, "(0,0)(10,0)(10,5)(0,5)"},
        {"type 2 not Manhattan", typed(2, 2, [](OasBytes& b) { b.uint_bits(3, 2, 0).uint_bits(4, 2, 1); }), true,
         "OASIS point list at byte 0: polygon closing delta is not Manhattan"},
        {"type 2 path", typed(2, 2, [](OasBytes& b) { b.uint_bits(3, 2, 0).uint_bits(4, 2, 1); }), false,
         "(0,0)(3,0)(3,4)"},
        {"type 3 octangular", typed(3, 2, [](OasBytes& b) { b.uint_bits(3, 3, 4).uint_bits(6, 3, 3); }), true,
         "(0,0)(3,3)(3,-3)"},
        {"type 3 closes at 45 degrees", typed(3, 1, [](OasBytes& b) { b.uint_bits(3, 3, 4); }), true, "(0,0)(3,3)"},
        {"type 3 not octangular", typed(3, 2, [](OasBytes& b) { b.uint_bits(3, 3, 0).uint_bits(4, 3, 1); }), true,
         "OASIS point list at byte 0: polygon closing delta is not octangular"},
        {"type 4 any closing edge", typed(4, 2, [](OasBytes& b) { b.g_delta(3, 0).g_delta_direction(1, 4); }), true,
         "(0,0)(3,0)(3,4)"},
        {"type 5 running sum", typed(5, 2, [](OasBytes& b) { b.g_delta(1, 0).g_delta(1, 0); }), true,
         "(0,0)(1,0)(3,0)"},
        {"type 6", typed(6, 0, [](OasBytes&) {}), true, "OASIS point list at byte 0: invalid point-list type"},
        {"truncated g-delta", typed(4, 2, [](OasBytes& b) { b.g_delta(1, 1); }), false,
         "OASIS general delta at byte 4: truncated input"},
    };
    for (const ListCase& c : cases) {
        BytesInput input = input_of(c.bytes);
        ErrorHandler error;
        PointList points;
        const bool ok = read_oas_point_list(input, 0, 0, c.polygon, points, error, oas_max_points);
        EXPECT_EQ(ok ? points_text(points) : error.message, c.points_or_message) << c.name;
    }
}

TEST(OasDecodePointLists, PointBoundCountsOriginAndImpliedVertex) {
    // With a bound of 4 points: three deltas fit, four do not; a Manhattan polygon of two deltas
    // reaches the bound through its implied vertex, one of four passes it.
    struct Case {
        OasBytes bytes;
        bool polygon;
        bool ok;
    };
    const std::vector<Case> cases = {
        {list_of(2, {}), true, true},
        {list_of(0, {1, 1, 1}), false, true},
        {list_of(0, {1, 1, 1, 1}), false, false},
        {list_of(0, {1, 1}), true, true},
        {list_of(0, {1, 1, 1, 1}), true, false},
    };
    for (const Case& c : cases) {
        BytesInput input = input_of(c.bytes);
        ErrorHandler error;
        PointList points;
        EXPECT_EQ(read_oas_point_list(input, 0, 0, c.polygon, points, error, 4), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error.message, "OASIS point list at byte 0: point count exceeds configured bound");
        }
    }
    // The real bound refuses a declared count before reading (or allocating for) any delta.
    for (const auto& [type, count, polygon] : {std::tuple{2u, oas_max_points, true}, std::tuple{0u, oas_max_points, true},
                                               std::tuple{4u, oas_max_points, false}}) {
        OasBytes bytes;
        bytes.u(type).u(count);
        BytesInput input = input_of(bytes);
        ErrorHandler error;
        PointList points;
        EXPECT_FALSE(read_oas_point_list(input, 0, 0, polygon, points, error, oas_max_points));
        EXPECT_EQ(error.message, "OASIS point list at byte 0: point count exceeds configured bound");
    }
    // One below: a type-0 polygon of 2^24 - 2 deltas is within the bound; it then fails only on the
    // missing data.
    OasBytes bytes;
    bytes.u(0).u(oas_max_points - 2);
    BytesInput input = input_of(bytes);
    ErrorHandler error;
    PointList points;
    EXPECT_FALSE(read_oas_point_list(input, 0, 0, true, points, error, oas_max_points));
    EXPECT_EQ(error.message, "OASIS 1-delta at byte 5: truncated input");
}

TEST(OasDecodePointLists, SumsOutsideInt64Overflow) {
    OasBytes bytes;
    bytes.u(4).u(1).uint_bits(std::numeric_limits<uint64_t>::max(), 2, 1).uint_bits(0, 1, 0);
    BytesInput input = input_of(bytes);
    ErrorHandler error;
    PointList points;
    EXPECT_FALSE(read_oas_point_list(input, 1, 0, false, points, error, oas_max_points));
    EXPECT_EQ(error.message, "OASIS point list at byte 0: coordinate overflow");

    // A form-2 delta of the largest magnitude brings the smallest x to a representable value.
    OasBytes back;
    back.u(4).u(1).uint_bits(std::numeric_limits<uint64_t>::max(), 2, 1).uint_bits(0, 1, 0);
    BytesInput back_input = input_of(back);
    ErrorHandler fine;
    ASSERT_TRUE(read_oas_point_list(back_input, std::numeric_limits<int64_t>::min(), 0, false, points, fine,
                                    oas_max_points));
    EXPECT_EQ(points.back()[0], std::numeric_limits<int64_t>::max());
}

TEST(OasDecodeDeltas, DirectionsOfAllForms) {
    const int64_t expected[8][2] = {{7, 0}, {0, 7}, {-7, 0}, {0, -7}, {7, 7}, {-7, 7}, {-7, -7}, {7, -7}};
    for (uint64_t direction = 0; direction < 8; ++direction) {
        OasBytes bytes;
        bytes.g_delta_direction(direction, 7).uint_bits(7, 3, direction);
        if (direction < 4) bytes.uint_bits(7, 2, direction);
        BytesInput input = input_of(bytes);
        ErrorHandler error;
        OasDelta g;
        OasDelta three;
        ASSERT_TRUE(read_oas_g_delta(input, g, error));
        ASSERT_TRUE(read_oas_three_delta(input, three, error));
        EXPECT_EQ(int64_t(g.dx), expected[direction][0]);
        EXPECT_EQ(int64_t(g.dy), expected[direction][1]);
        EXPECT_EQ(int64_t(three.dx), expected[direction][0]);
        EXPECT_EQ(int64_t(three.dy), expected[direction][1]);
        if (direction < 4) {
            OasDelta two;
            ASSERT_TRUE(read_oas_two_delta(input, two, error));
            EXPECT_EQ(int64_t(two.dx), expected[direction][0]);
            EXPECT_EQ(int64_t(two.dy), expected[direction][1]);
        }
    }
    ErrorHandler error;
    OasDelta delta;
    EXPECT_FALSE(oas_direction_delta(8, 1, delta, error, 12, "OASIS 3-delta"));
    EXPECT_EQ(error.message, "OASIS 3-delta at byte 12: invalid direction");
}

}  // namespace
}  // namespace tessel::layout::test_oas_decode
