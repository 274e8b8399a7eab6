// The OASIS writer's value layer: integers, reals, names, grid conversion, g-deltas and point lists.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/config_guards.hpp"
#include "layout_io/oas_encode.hpp"
#include "layout_io/rational.hpp"
#include "oas_test_decoding.hpp"

namespace tessel::layout::test_oas_encode {
namespace {

using Bytes = std::vector<uint8_t>;
using test_support::oas::Cursor;

// Builds the fractions for the tables through make_rational, and reports a failure in the test
// that uses it.
Rational ratio(int64_t n, int64_t d) {
    Rational r;
    ErrorHandler error;
    EXPECT_TRUE(make_rational(cpp_int(n), cpp_int(d), r, error, "test"));
    return r;
}

// Seven bits go into each byte, lowest first, and the top bit says that more follow: 127 fits in
// one byte, 128 becomes 0x80 0x01. The table sits on the values where the length grows; UINT64_MAX
// needs ten bytes, the last with a single bit.
TEST(OasEncodeIntegers, UnsignedAndSignedEncodingsAreMinimal) {
    struct Case {
        uint64_t value;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        MemoryOutputStream out;
        ErrorHandler error;
        ASSERT_TRUE(write_oas_uint(out, c.value, error, "v"));
        EXPECT_EQ(out.bytes, c.bytes) << c.value;
        EXPECT_EQ(out.written, c.bytes.size());
        Cursor cursor{out.bytes};
        EXPECT_EQ(cursor.uint(), c.value);
    }
    // The sign takes the lowest bit, so one byte reaches only to 63, and 64 needs two. INT64_MIN
    // has the magnitude 2^63, which does not fit int64, and with the sign below it needs 65 bits;
    // ten bytes hold 70.
    const std::vector<int64_t> signed_values = {0, 1, -1, 63, -64, 64, INT64_MAX, INT64_MIN};
    for (int64_t v : signed_values) {
        MemoryOutputStream out;
        ErrorHandler error;
        ASSERT_TRUE(write_oas_sint(out, v, error, "v"));
        EXPECT_LE(out.bytes.size(), 10u);
        Cursor cursor{out.bytes};
        EXPECT_EQ(cursor.sint(), v);
        EXPECT_TRUE(cursor.at_end());
    }
    // -1: sign bit set, magnitude 1 in the payload above it.
    MemoryOutputStream out;
    ErrorHandler error;
    ASSERT_TRUE(write_oas_sint(out, -1, error, "v"));
    EXPECT_EQ(out.bytes, Bytes({0x03}));
}

TEST(OasEncodeIntegers, InfoBitsSitBelowThePayload) {
    MemoryOutputStream out;
    ErrorHandler error;
    // 4 info bits 0b1010 below the payload 10 (3 bits in the first byte, the rest after).
    ASSERT_TRUE(write_oas_uint_bits(out, 10, 4, 0xA, error, "v"));
    // The low three bits of 10 are 2, so the first byte is 2 << 4 plus 0xA, or 0x2A, and 0xAA with
    // the continuation bit. The remaining 10 >> 3 = 1 is the second byte.
    EXPECT_EQ(out.bytes, Bytes({0xAA, 0x01}));
    Cursor cursor{out.bytes};
    unsigned info = 0;
    EXPECT_EQ(cursor.uint_bits(4, info), 10u);
    EXPECT_EQ(info, 0xAu);
}

// Fails every write; used to see the label of a refused value.
class RefusingOutput : public OutputStream {
public:
    // Leaves the error handler untouched, so the message seen in the test is made by the code that
    // called the stream.
    bool write(const uint8_t*, std::size_t, ErrorHandler&) override { return false; }
    bool flush(ErrorHandler&) override { return true; }
};

TEST(OasEncodeIntegers, RefusedWriteReportsTheLabelAtTheWrittenCount) {
    RefusingOutput out;
    // A count other than zero shows that the position in the message is taken from the stream's
    // written count.
    out.written = 42;
    ErrorHandler error;
    EXPECT_FALSE(write_oas_uint(out, 5, error, "OASIS CELL reference"));
    EXPECT_EQ(error.message, "OASIS CELL reference at byte 42: write failed");

    // A label suffix is joined to the label in the message of a refused signed value.
    ErrorHandler signed_error;
    EXPECT_FALSE(write_oas_sint(out, -7, signed_error, "OASIS RECTANGLE", " y"));
    EXPECT_EQ(signed_error.message, "OASIS RECTANGLE y at byte 42: write failed");
}

// The real type is the caller's choice, and the writer must refuse a value that the type would
// change. Types 0 to 5 store magnitudes and carry the sign in the type: 0, 2 and 4 are for
// positive values, 1, 3 and 5 for negative ones.
TEST(OasEncodeReals, TypesAcceptOnlyValuesTheyCarryExactly) {
    struct Case {
        Rational value;
        unsigned type;
        Bytes bytes;            // expected bytes when accepted
        std::string message;  // expected message when refused
    };
    // Zero is accepted by the negative types 1 and 5. A reciprocal stores only the denominator, so
    // 1/5 is 0x02 0x05 and 2 cannot be written that way. 1/3 has no finite binary expansion, so
    // both IEEE types refuse it instead of rounding.
    const std::vector<Case> cases = {
        {ratio(1000, 1), 0, {0x00, 0xE8, 0x07}, ""},
        {ratio(0, 1), 1, {0x01, 0x00}, ""},
        {ratio(-7, 1), 1, {0x01, 0x07}, ""},
        {ratio(7, 1), 1, {}, "value does not match integer real type"},
        {ratio(-7, 1), 0, {}, "value does not match integer real type"},
        {ratio(1, 2), 0, {}, "value does not match integer real type"},
        {ratio(1, 5), 2, {0x02, 0x05}, ""},
        {ratio(2, 1), 2, {}, "value does not match reciprocal real type"},
        {ratio(-1, 3), 3, {0x03, 0x03}, ""},
        {ratio(1, 3), 3, {}, "value does not match reciprocal real type"},
        {ratio(100000, 3), 4, {0x04, 0xA0, 0x8D, 0x06, 0x03}, ""},
        {ratio(-1, 3), 4, {}, "value does not match ratio real type"},
        {ratio(0, 1), 5, {0x05, 0x00, 0x01}, ""},
        {ratio(-2, 3), 5, {0x05, 0x02, 0x03}, ""},
        {ratio(2, 3), 5, {}, "value does not match ratio real type"},
        {ratio(1, 3), 7, {}, "value is not exactly representable as IEEE"},
        {ratio(1, 3), 6, {}, "value is not exactly representable as IEEE"},
    };
    for (const Case& c : cases) {
        MemoryOutputStream out;
        out.written = 9;  // messages name the written count before the type byte
        ErrorHandler error;
        const bool ok = write_oas_real(out, c.value, c.type, error);
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << error.message;
            EXPECT_EQ(out.bytes, c.bytes);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.message, "OASIS real at byte 9: " + c.message);
            // The type byte went out before the check.
            EXPECT_EQ(out.bytes, Bytes({static_cast<uint8_t>(c.type)}));
        }
    }
}

// An unknown type and an invalid denominator are refused before the type byte, unlike a value that
// does not match its type, which leaves that byte in the output.
TEST(OasEncodeReals, InvalidTypeAndDenominatorWriteNothing) {
    MemoryOutputStream out;
    ErrorHandler error;
    EXPECT_FALSE(write_oas_real(out, ratio(1, 1), 8, error));
    EXPECT_EQ(error.message, "OASIS real at byte 0: invalid real type");
    EXPECT_TRUE(out.bytes.empty());
    Rational bad;
    // Set directly on the field, without make_rational.
    bad.denominator = -2;
    ErrorHandler error2;
    EXPECT_FALSE(write_oas_real(out, bad, 7, error2));
    EXPECT_EQ(error2.message, "OASIS real at byte 0: invalid rational denominator");
    EXPECT_TRUE(out.bytes.empty());
}

// The bits are computed from the exact fraction, with 11 exponent and 52 fraction bits for a
// double and 8 and 23 for a float. The bit pattern that the machine holds for the same number
// serves as the reference, down to the smallest subnormals.
TEST(OasEncodeReals, IeeeBitsMatchTheHardwareForDoublesAndFloats) {
    const std::vector<double> doubles = {0.1, -2.5, 1.0, 1e300, -1e-300, std::numeric_limits<double>::denorm_min(),
                                         std::numeric_limits<double>::max(), -0.0, 45.0};
    for (double v : doubles) {
        uint64_t expected;
        std::memcpy(&expected, &v, 8);
        if (v == 0) expected = 0;  // the rational of -0.0 is 0
        // Starts at 1 because the expected pattern for zero is 0: a call that succeeds without
        // storing anything would otherwise pass.
        uint64_t bits = 1;
        ErrorHandler error;
        ASSERT_TRUE(oas_rational_to_ieee(rational_from_double(v), 11, 52, bits, error, 0)) << v << error.message;
        EXPECT_EQ(bits, expected) << v;
        MemoryOutputStream out;
        ASSERT_TRUE(write_oas_real(out, rational_from_double(v), 7, error));
        Cursor cursor{out.bytes};
        unsigned type = 0;
        const double back = cursor.real(type);
        EXPECT_EQ(type, 7u);
        EXPECT_EQ(back, v);
    }
    const std::vector<float> floats = {0.5f, -3.25f, std::numeric_limits<float>::denorm_min(), 1e38f};
    for (float v : floats) {
        uint32_t expected;
        std::memcpy(&expected, &v, 4);
        uint64_t bits = 0;
        ErrorHandler error;
        ASSERT_TRUE(oas_rational_to_ieee(rational_from_double(v), 8, 23, bits, error, 0)) << v;
        EXPECT_EQ(bits, expected) << v;
    }
}

// Values that a double cannot hold exactly are errors. Ordinary rounding to even would turn
// 2^-1075 into 0 and 2^53 + 1 into 2^53 without notice, while 2^1024 lies past the largest
// exponent and has its own message.
TEST(OasEncodeReals, IeeeRangeLimits) {
    struct Case {
        Rational value;
        std::string message;
    };
    Rational tiny;  // 2^-1075: half the smallest subnormal
    tiny.numerator = 1;
    tiny.denominator = cpp_int(1) << 1075;
    Rational huge;  // 2^1024
    huge.numerator = cpp_int(1) << 1024;
    Rational wide;  // 2^53 + 1 needs 54 significant bits
    wide.numerator = (cpp_int(1) << 53) + 1;
    const std::vector<Case> cases = {{tiny, "value is not exactly representable as IEEE"},
                                     {huge, "IEEE overflow"},
                                     {wide, "value is not exactly representable as IEEE"}};
    for (const Case& c : cases) {
        uint64_t bits = 0;
        ErrorHandler error;
        // The last argument is only the position for the message, since this function has no
        // stream to ask.
        EXPECT_FALSE(oas_rational_to_ieee(c.value, 11, 52, bits, error, 17));
        EXPECT_EQ(error.message, "OASIS real at byte 17: " + c.message);
    }
}

// The allowed characters run from 0x21 to 0x7E. The accepted name contains both ends, '!' and '~';
// the refused ones include the neighbours space and 0x7F, and also bytes above 0x7F, which are
// negative where char is signed.
TEST(OasEncodeNames, NStringChecks) {
    ErrorHandler ok;
    EXPECT_TRUE(check_oas_nstring(ok, "TOP_cell!~", "OASIS cell name"));
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string outside = "OASIS cell name contains characters outside the OASIS n-string range";
    const std::vector<Case> cases = {{"", "OASIS cell name must not be empty"},
                                     {"a b", outside},
                                     {"tab\t", outside},
                                     {std::string("x\x7F"), outside},
                                     {std::string("\xC3\xA9"), outside}};
    for (const Case& c : cases) {
        ErrorHandler error;
        EXPECT_FALSE(check_oas_nstring(error, c.text, "OASIS cell name"));
        EXPECT_EQ(error.message, c.message);
    }
}

TEST(OasEncodeGrid, CoordinatesRoundHalfAwayFromZero) {
    test_support::GridGuard guard;
    global_config.grid = 100;
    struct Case {
        int64_t value;
        int64_t expected;
    };
    // On a grid of 100 the halves 50 and 150 go away from zero on both sides, to 1 and 2 or -1 and
    // -2. At the int64 limits, adding the half before dividing would overflow in 64 bits, so these
    // rows guard the way the rounding is done.
    const std::vector<Case> cases = {{150, 2},  {-150, -2}, {149, 1},   {-149, -1}, {50, 1},
                                     {-50, -1}, {49, 0},    {0, 0},     {1000, 10}, {INT64_MAX, INT64_MAX / 100},
                                     {INT64_MIN, INT64_MIN / 100}};
    for (const Case& c : cases) {
        ErrorHandler error;
        int64_t out = 7;
        ASSERT_TRUE(to_oas_coordinate(error, c.value, out));
        EXPECT_EQ(out, c.expected) << c.value;
    }
    global_config.grid = 3;  // odd grid: the half is ceil(3 / 2) = 2
    ErrorHandler error;
    int64_t out = 0;
    // 5 leaves a remainder of 2, which reaches the half and rounds up to 2; 4 below leaves 1 and
    // stays at 1.
    ASSERT_TRUE(to_oas_coordinate(error, 5, out));
    EXPECT_EQ(out, 2);
    ASSERT_TRUE(to_oas_coordinate(error, 4, out));
    EXPECT_EQ(out, 1);
    // A grid of zero must be refused before the division.
    global_config.grid = 0;
    EXPECT_FALSE(to_oas_coordinate(error, 5, out));
    EXPECT_EQ(error.message, "OASIS export requires a positive grid");
}

TEST(OasEncodeGrid, LengthsRoundInExtendedPrecisionAndRefuseTheUnrepresentable) {
    test_support::GridGuard guard;
    global_config.grid = 100;
    ErrorHandler error;
    int64_t out = 0;
    // 250 / 100 is 2.5 and goes to 3; the negative length below goes to -3, so lengths round
    // halves away from zero as coordinates do.
    ASSERT_TRUE(to_oas_length(error, out, "OASIS circle radius", 250.0));
    EXPECT_EQ(out, 3);
    ASSERT_TRUE(to_oas_length(error, out, "OASIS circle radius", -250.0));
    EXPECT_EQ(out, -3);
    // Converting a double to int64 is undefined in C++ when the value does not fit, so the range
    // has to be tested first. 1e30 is still 1e28 after the division, far above 2^63, and NaN must
    // not slip through the comparison.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan(""), 1e30}) {
        ErrorHandler refused;
        EXPECT_FALSE(to_oas_length(refused, out, "OASIS circle radius", bad));
        EXPECT_EQ(refused.message, "OASIS circle radius exceeds the OASIS coordinate range");
    }
}

// Directions 0 to 3 are east, north, west and south, and 4 to 7 are the diagonals from north-east
// counterclockwise. The magnitude of a diagonal is the size of one component, not its length:
// (3,3) gives 3. Without the octangular flag only the first four are allowed, and a zero step
// counts as direction 0.
TEST(OasEncodeDeltas, ClassificationOfSteps) {
    struct Case {
        int64_t dx, dy;
        bool octangular;
        unsigned direction;
        uint64_t magnitude;
        std::string message;
    };
    const std::vector<Case> cases = {
        {0, 0, false, 0, 0, ""},         {5, 0, false, 0, 5, ""},     {-5, 0, false, 2, 5, ""},
        {0, 7, false, 1, 7, ""},         {0, -7, false, 3, 7, ""},    {3, 3, true, 4, 3, ""},
        {-3, 3, true, 5, 3, ""},         {-5, -5, true, 6, 5, ""},    {4, -4, true, 7, 4, ""},
        {3, 3, false, 0, 0, "delta is not Manhattan"}, {3, 4, true, 0, 0, "delta is not octangular"},
    };
    for (const Case& c : cases) {
        ErrorHandler error;
        // Starts at a value that no case expects, so an output left unset is noticed.
        unsigned direction = 99;
        uint64_t magnitude = 99;
        const bool ok = oas_classify_delta(c.dx, c.dy, c.octangular, direction, magnitude, error, 3, "step");
        if (c.message.empty()) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(direction, c.direction);
            EXPECT_EQ(magnitude, c.magnitude);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.message, "step at byte 3: " + c.message);
        }
    }
    ErrorHandler error;
    unsigned direction = 0;
    uint64_t magnitude = 0;
    // The step is passed in 128 bits, since the difference of two coordinates can exceed int64.
    // 2^64 is the first magnitude that uint64 cannot hold.
    EXPECT_FALSE(oas_classify_delta(int128(1) << 64, 0, true, direction, magnitude, error, 0, "step"));
    EXPECT_EQ(error.message, "step at byte 0: delta magnitude exceeds supported range");
}

// A step along one of the eight directions takes form 1, a single integer with the direction above
// a cleared lowest bit. Any other step takes form 2, with that bit set and both components
// written.
TEST(OasEncodeDeltas, GDeltaFormsRoundTrip) {
    struct Case {
        int64_t dx, dy;
        bool form1;
    };
    // The extremes cover both forms: INT64_MIN + 1 as a magnitude of 2^63 - 1 in form 1, and
    // INT64_MAX as the x component in form 2.
    const std::vector<Case> cases = {{3, 4, false},  {-5, -5, true},   {10, 0, true},     {0, -20, true},
                                     {-3, 4, false}, {7, -1, false},   {INT64_MIN + 1, 0, true}, {INT64_MAX, 1, false}};
    for (const Case& c : cases) {
        MemoryOutputStream out;
        ErrorHandler error;
        ASSERT_TRUE(write_oas_g_delta(out, c.dx, c.dy, error));
        EXPECT_EQ((out.bytes[0] & 1) == 0, c.form1) << c.dx << "," << c.dy;
        Cursor cursor{out.bytes};
        const Vector2i back = cursor.g_delta();
        EXPECT_EQ(back, (Vector2i{{c.dx, c.dy}}));
        EXPECT_TRUE(cursor.at_end());
    }
    // (-5, -5): form 1, direction 6, magnitude 5: info 6 << 1 = 12 below the payload.
    MemoryOutputStream out;
    ErrorHandler error;
    ASSERT_TRUE(write_oas_g_delta(out, -5, -5, error));
    // 5 << 4 plus 12 is 92, below 128, so the whole step fits in one byte.
    EXPECT_EQ(out.bytes, Bytes({static_cast<uint8_t>((5 << 4) | 12)}));
    // A step wider than 64 bits in either component cannot be written.
    MemoryOutputStream wide;
    EXPECT_FALSE(write_oas_g_delta(wide, int128(1) << 64, 1, error));
    EXPECT_EQ(error.message, "OASIS general delta at byte 0: delta magnitude exceeds supported range");
}

// The reader closes a polygon by itself, so a last point equal to the first is left out: four
// points become two steps. In form 1 the step east is 10 << 4 = 160, or 0xA0 0x01, and the step
// north adds 1 << 1, which makes 162, or 0xA2 0x01.
TEST(OasEncodePointLists, PolygonDropsTheRepeatedClosingPoint) {
    MemoryOutputStream out;
    ErrorHandler error;
    const std::vector<Vector2i> points = {{{0, 0}}, {{10, 0}}, {{10, 10}}, {{0, 0}}};
    ASSERT_TRUE(write_oas_point_list(out, points, true, error, oas_max_points));
    // Type 4, count 2, east 10 (direction 0) and north 10 (direction 1) in form 1.
    EXPECT_EQ(out.bytes, Bytes({0x04, 0x02, 0xA0, 0x01, 0xA2, 0x01}));
    // A path keeps every point.
    MemoryOutputStream path;
    ASSERT_TRUE(write_oas_point_list(path, points, false, error, oas_max_points));
    Cursor cursor{path.bytes};
    // Three steps, the last one (-10,-10), bring the path back to its start, so the repeated point
    // survives the round trip.
    EXPECT_EQ(cursor.point_list(), points);
}

TEST(OasEncodePointLists, CountsAndBounds) {
    ErrorHandler error;
    MemoryOutputStream one;
    ASSERT_TRUE(write_oas_point_list(one, {{{0, 0}}}, false, error, oas_max_points));
    // A path of one point: one zero step, since readers refuse a list of no step.
    EXPECT_EQ(one.bytes, Bytes({0x04, 0x01, 0x00}));
    Cursor one_back{one.bytes};
    // A single point comes back as two equal ones: this is the one case in these tests where
    // reading does not return the written points.
    EXPECT_EQ(one_back.point_list(), (std::vector<Vector2i>{{{0, 0}}, {{0, 0}}}));
    struct Case {
        std::vector<Vector2i> points;
        bool polygon;
        uint64_t bound;
        std::string message;
    };
    // The third case has three points, but the last repeats the first. Two vertices remain, so the
    // minimum is judged after the closing point is dropped. The bound counts points and not steps:
    // three points with two steps exceed a bound of 2.
    const std::vector<Case> cases = {
        {{}, false, oas_max_points, "missing origin point"},
        {{{{0, 0}}, {{5, 5}}}, true, oas_max_points, "polygon has fewer than three vertices"},
        {{{{0, 0}}, {{5, 5}}, {{0, 0}}}, true, oas_max_points, "polygon has fewer than three vertices"},
        {{{{0, 0}}, {{5, 0}}, {{5, 5}}}, false, 2, "point count exceeds configured bound"},
    };
    for (const Case& c : cases) {
        MemoryOutputStream out;
        ErrorHandler refused;
        EXPECT_FALSE(write_oas_point_list(out, c.points, c.polygon, refused, c.bound));
        EXPECT_EQ(refused.message, "OASIS point list at byte 0: " + c.message);
        // All these checks come before the type byte, so a refused list leaves no partial record
        // behind.
        EXPECT_TRUE(out.bytes.empty());
    }
}

// Each point is taken relative to the first one, not to its predecessor: (5,-3) minus (5,7) is
// (0,-10), whereas the step from (15,7) would be (-10,-10).
TEST(OasEncodePointLists, RelativePoints) {
    ErrorHandler error;
    std::vector<Vector2i> out;
    ASSERT_TRUE(oas_relative_points(error, {{{5, 7}}, {{15, 7}}, {{5, -3}}}, out));
    EXPECT_EQ(out, (std::vector<Vector2i>{{{0, 0}}, {{10, 0}}, {{0, -10}}}));
    EXPECT_FALSE(oas_relative_points(error, {}, out));
    EXPECT_EQ(error.message, "OASIS point list has no origin");
    ErrorHandler overflow;
    // The difference is 2^64 - 1, too wide for int64, so it must be reported and not wrap around
    // to -1.
    EXPECT_FALSE(oas_relative_points(overflow, {{{INT64_MIN, 0}}, {{INT64_MAX, 0}}}, out));
    EXPECT_EQ(overflow.message, "OASIS point-list delta exceeds the supported range");
}

}  // namespace
}  // namespace tessel::layout::test_oas_encode
