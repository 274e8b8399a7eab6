// Layout byte streams and their messages, exact unit arithmetic, reader warnings and format detection.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "layout_io/layout_format.hpp"
#include "layout_io/layout_streams.hpp"
#include "layout_io/rational.hpp"
#include "layout_io/reader_events.hpp"
#include "../support/layout_files.hpp"

namespace tessel::layout::test_layout_foundation {
namespace {

using test_support::BytesInput;
using test_support::TempDirectory;

TEST(LayoutStreams, PeekThenExactReadsAndTruncation) {
    TempDirectory dir;
    const std::string path = dir.file("five.bin");
    test_support::write_file(path, {1, 2, 3, 4, 5});
    ErrorHandler error;
    std::unique_ptr<FileSource> file = open_layout_file(path, error);
    ASSERT_TRUE(file);
    ByteReader input(*file);
    // The buffer is larger than the five-byte file, so the peek comes back short. That still
    // counts as success: `count` reports 5 and the position stays at 0.
    uint8_t buffer[13] = {};
    std::size_t count = 0;
    ASSERT_TRUE(input.peek(buffer, 13, count, error));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(input.position(), 0u);
    uint8_t four[4] = {};
    ASSERT_TRUE(input.read_exact(four, 4, error, "x"));
    EXPECT_EQ(four[3], 4);
    EXPECT_EQ(input.position(), 4u);
    // A read of zero bytes succeeds and leaves the position at 4, so the failing read below starts
    // there. One byte remains where four are asked for, and the message gives the start of that
    // read, not the end of the file.
    EXPECT_TRUE(input.read_exact(four, 0, error, "x"));
    EXPECT_FALSE(input.read_exact(four, 4, error, "GDSII record header"));
    EXPECT_EQ(error.message, "GDSII record header at byte 4: truncated input");
    // The first error stays.
    EXPECT_FALSE(input.read_exact(four, 4, error, "other"));
    EXPECT_EQ(error.message, "GDSII record header at byte 4: truncated input");
}

TEST(LayoutStreams, ReadSomeAtEndAndAcrossChunks) {
    ErrorHandler error;
    BytesInput input({10, 11, 12, 13, 14, 15}, 2);
    uint8_t buffer[6] = {};
    std::size_t count = 0;
    // Peeking 3 bytes with chunks of 2 has to join two fetches. The `read_exact` that follows must
    // hand out those peeked bytes first and then fetch the rest, with no byte lost or repeated, so
    // 15 lands in the last slot.
    ASSERT_TRUE(input.peek(buffer, 3, count, error));
    EXPECT_EQ(count, 3u);
    ASSERT_TRUE(input.read_exact(buffer, 6, error, "all"));
    EXPECT_EQ(buffer[5], 15);
    EXPECT_EQ(input.position(), 6u);
    // End of input is no error for `read_some`: it returns true with a count of 0 and leaves the
    // handler untouched. `read_exact` is the call that turns missing bytes into a failure.
    ASSERT_TRUE(input.read_some(buffer, 4, count, error));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(error.level, 0);
}

TEST(LayoutStreams, MissingFileAndClosedStreams) {
    TempDirectory dir;
    const std::string path = dir.file("missing.gds");
    ErrorHandler error;
    EXPECT_EQ(open_layout_file(path, error), nullptr);
    // `rfind` with start 0 is a prefix test. The reason after the prefix is left uncompared and is
    // printed if the check fails.
    EXPECT_EQ(error.message.rfind("layout file " + path + " at byte 0: ", 0), 0u) << error.message;
    // Building a `FileSource` directly gives a closed object where `open_layout_file` gives null,
    // which makes it possible to test a fetch on a closed stream.
    FileSource input(path, layout_file_label(path));
    EXPECT_FALSE(input.is_open());
    // Each step gets its own handler because a handler keeps its first error; reusing `error`
    // would hide the message of the fetch.
    ErrorHandler second;
    uint8_t byte = 0;
    std::size_t count = 0;
    EXPECT_FALSE(input.fetch(&byte, 1, count, second));
    EXPECT_EQ(second.message, "layout file " + path + " at byte 0: file is not open");

    // The parent directory does not exist, so opening fails in the constructor. That failure goes
    // to `out_error`, which leaves `third` empty to receive what `write_item` reports.
    ErrorHandler out_error;
    FileOutputStream output(dir.file("no/such/dir.gds"), out_error);
    EXPECT_FALSE(output.is_open());
    ErrorHandler third;
    // The stream's own message stays; "write failed" is not added and nothing is counted.
    EXPECT_FALSE(output.write_item(&byte, 1, third, "GDSII string"));
    EXPECT_EQ(third.message, "layout file " + dir.file("no/such/dir.gds") + " at byte 0: file is not open");
    EXPECT_EQ(output.written, 0u);
}

TEST(LayoutStreams, MemoryOutputCountsEveryItem) {
    MemoryOutputStream output;
    ErrorHandler error;
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_TRUE(output.write_item(data, 3, error, "a"));
    // An empty item is a successful write that adds nothing, so the total is 3 + 0 + 2 = 5 and
    // matches the bytes held.
    EXPECT_TRUE(output.write_item(data, 0, error, "a"));
    EXPECT_TRUE(output.write_item(data, 2, error, "a"));
    EXPECT_EQ(output.written, output.bytes.size());
    EXPECT_EQ(output.written, 5u);
}

TEST(LayoutMessages, RecordNamesAndForms) {
    EXPECT_EQ(gds_record_name(0x10), "XY");
    EXPECT_EQ(gds_record_name(0x3B), "LIBSECUR");
    // 60 is 0x3B + 1, just past LIBSECUR, and has no name. Such types are shown as two lowercase
    // hex digits after 0x.
    EXPECT_EQ(gds_record_name(60), "0x3c");
    EXPECT_EQ(gds_record_name(0xFF), "0xff");
    EXPECT_EQ(format_gds_record_error("a.gds", 0x08, 120, "element", "bad"),
              "a.gds: BOUNDARY record at byte 120 in element: bad");
    // An empty context drops the whole " in ..." part, so no dangling "in" is left before the
    // colon.
    EXPECT_EQ(format_gds_record_error("a.gds", 0x08, 120, "", "bad"), "a.gds: BOUNDARY record at byte 120: bad");
    OasRecordContext context;
    context.record_id = 35;
    context.offset = 77;
    // An OASIS record id without a name still appears as a number after UNKNOWN, so the message
    // identifies the record.
    EXPECT_EQ(format_oas_record_error("b.oas", context, "x"), "b.oas: UNKNOWN record 35 at byte 77: x");
    context.record_id = 21;
    // `in_cblock` switches on the part in parentheses. The record's own offset, 77, stays in
    // front, and the block's offset and the decompressed position are added to it.
    context.in_cblock = true;
    context.cblock_offset = 40;
    context.decompressed_offset = 9;
    EXPECT_EQ(format_oas_record_error("b.oas", context, "x"),
              "b.oas: POLYGON record 21 at byte 77 (CBLOCK at byte 40, decompressed byte 9): x");
    // The three report functions go through the same handler rule as a direct `error` call: the
    // first message wins, whichever function comes later.
    ErrorHandler error;
    error.error("first");
    report_oas_record_error(error, "b.oas", context, "second");
    report_gds_record_error(error, "a.gds", 0, 0, "", "third");
    report_stream_error(error, 0, "label", "fourth");
    EXPECT_EQ(error.message, "first");
}

// Builds the reduced form of n/d for the tests below. Its private handler keeps a failure out of
// the handler a test is checking; the failure is still reported through the expectation, and `r`
// is returned as it stands.
Rational ratio(int64_t n, int64_t d) {
    Rational r;
    ErrorHandler error;
    EXPECT_TRUE(make_rational(n, d, r, error, "test"));
    return r;
}

TEST(ExactUnits, ScaleRoundsHalfAwayFromZero) {
    struct Case {
        int64_t value, n, d, expected;
    };
    // 5 × 1/2 = 2.5 gives 3 and -2.5 gives -3, while 14/3 gives 5 by ordinary rounding. The last
    // two rows sit at the ends of int64: the minimum has no positive counterpart, so taking its
    // magnitude in int64 would overflow, whereas -max still fits.
    const Case cases[] = {{5, 1, 2, 3}, {-5, 1, 2, -3}, {7, 2, 3, 5}, {-7, 2, 3, -5}, {0, 7, 3, 0},
                          {std::numeric_limits<int64_t>::min(), 1, 1, std::numeric_limits<int64_t>::min()},
                          {std::numeric_limits<int64_t>::max(), -1, 1, -std::numeric_limits<int64_t>::max()}};
    for (const Case& c : cases) {
        ErrorHandler error;
        // 99 is none of the expected results, so a call that reports success without writing `out`
        // is caught.
        int64_t out = 99;
        ASSERT_TRUE(scale_by_rational(c.value, ratio(c.n, c.d), INT64_MIN, INT64_MAX, out, error, "v"));
        EXPECT_EQ(out, c.expected) << c.value << " * " << c.n << "/" << c.d;
    }
}

TEST(ExactUnits, BothPathsAgreeOnLargeRatios) {
    // A ratio beyond 128 bits takes the arbitrary-precision path; one within takes the 128-bit path.
    Rational big;
    ErrorHandler error;
    const cpp_int huge = cpp_int(1) << 140;
    // The fraction cannot be reduced: 2^140 + 1 is odd and leaves remainder 2 when divided by 3.
    // Both parts therefore stay beyond 128 bits after `make_rational`, which the
    // arbitrary-precision path depends on.
    ASSERT_TRUE(make_rational(huge + 1, huge * 3, big, error, "r"));
    Rational small = ratio(1, 3);
    // The magnitudes leave remainders 1, 2, 1 and 0 when divided by 3, in both signs. A third is
    // never exactly half a unit from an integer, so the tiny excess of `big` cannot tip the
    // rounding.
    for (int64_t value : {int64_t(1), int64_t(-2), int64_t(1) << 62, -(int64_t(1) << 62) + 7}) {
        int64_t a = 0, b = 0;
        ASSERT_TRUE(scale_by_rational(value, big, INT64_MIN, INT64_MAX, a, error, "v"));
        ASSERT_TRUE(scale_by_rational(value, small, INT64_MIN, INT64_MAX, b, error, "v"));
        // (2^140 + 1) / (3 × 2^140) differs from 1/3 by far less than half a unit for these values.
        EXPECT_EQ(a, b) << value;
        // A third computation, independent of both paths. It works on magnitudes because rounding
        // is symmetric around zero: -2/3 gives -1, and 2/3 gives 1.
        const cpp_int exact = round_divide(abs(cpp_int(value)), cpp_int(3));
        EXPECT_EQ(cpp_int(std::abs(b)), exact);
    }
}

TEST(ExactUnits, ScaleFailures) {
    ErrorHandler error;
    int64_t out = 42;
    Rational r;
    // 10^40 is far above the int64 maximum of about 9.2 × 10^18, so even a value of 1 leaves the
    // range. The failed call must keep the 42 in `out`.
    ASSERT_TRUE(make_rational(pow(cpp_int(10), 40), 1, r, error, "r"));
    EXPECT_FALSE(scale_by_rational(1, r, INT64_MIN, INT64_MAX, out, error, "units"));
    EXPECT_EQ(error.message, "units at byte 0: scaled value is outside the output range");
    EXPECT_EQ(out, 42);
    ErrorHandler ok;
    // The size of the product decides, not the size of the ratio: zero times 10^40 is 0 and
    // succeeds.
    EXPECT_TRUE(scale_by_rational(0, r, INT64_MIN, INT64_MAX, out, ok, "units"));
    EXPECT_EQ(out, 0);
    ErrorHandler range;
    // A minimum above the maximum is an error of its own, reported separately from a value that
    // misses a valid range.
    EXPECT_FALSE(scale_by_rational(1, ratio(1, 1), 5, 4, out, range, "units"));
    EXPECT_EQ(range.message, "units at byte 0: invalid output range");
    ErrorHandler bounds;
    // The caller's bounds count, not just int64: 10 fits the type but lies one past the upper
    // bound of 9.
    EXPECT_FALSE(scale_by_rational(10, ratio(1, 1), 0, 9, out, bounds, "units"));
    EXPECT_EQ(bounds.message, "units at byte 0: scaled value is outside the output range");
}

// The fast route of `scale_to_int64` must give what the exact scaling gives, failures and their
// messages included, on both sides of the fast factor's limit and of the int64 range.
TEST(ExactUnits, FastScalingAgreesWithExactScaling) {
    Rational huge;
    ErrorHandler made;
    ASSERT_TRUE(make_rational(pow(cpp_int(10), 40), 1, huge, made, "r"));
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    for (const Rational& r : {ratio(100, 1), ratio(1000001, 1000000), ratio(5, 2), ratio(1, 3), huge}) {
        FastFactor fast;
        // The return value is left out on purpose. For ratios such as 1/3 there is no fast factor,
        // and `scale_to_int64` must still agree when handed the resulting `fast`.
        fast_factor(r, fast);
        // max / 100 is the largest value whose product with 100 fits int64, and one more
        // overflows; the `min` pair does the same below zero. The limit for a ratio of 100 is the
        // int64 maximum, so it does not guard against this overflow.
        std::vector<int64_t> values = {0, 1, -1, 7, -7, max, min, max / 100, max / 100 + 1, min / 100, min / 100 - 1};
        // The guard keeps `fast.limit + 1` from overflowing when the limit is already the int64
        // maximum.
        if (fast.limit < max) values.insert(values.end(), {fast.limit, -fast.limit, fast.limit + 1, -fast.limit - 1});
        for (const int64_t v : values) {
            ErrorHandler exact_error, fast_error;
            // Both outputs start at the same value, so comparing them after a failure also shows
            // that neither route wrote a partial result.
            int64_t exact = 11, quick = 11;
            const bool exact_ok = scale_by_rational(v, r, min, max, exact, exact_error, "v");
            EXPECT_EQ(scale_to_int64(v, r, fast, quick, fast_error, "v"), exact_ok) << v;
            EXPECT_EQ(quick, exact) << v;
            EXPECT_EQ(fast_error.message, exact_error.message) << v;
        }
    }
}

TEST(ExactUnits, MakeRationalAndCoordinates) {
    // The reduced form keeps the sign in the numerator and the denominator positive: -6/-4 becomes
    // 3/2 and 4/-6 becomes -2/3. Zero becomes 0/1 whatever the denominator.
    EXPECT_EQ(ratio(-6, -4), (Rational{3, 2}));
    EXPECT_EQ(ratio(0, -7), (Rational{0, 1}));
    EXPECT_EQ(ratio(4, -6), (Rational{-2, 3}));
    ErrorHandler error;
    Rational unchanged{5, 7};
    EXPECT_FALSE(make_rational(1, 0, unchanged, error, "GDSII real"));
    EXPECT_EQ(error.message, "GDSII real at byte 0: zero denominator");
    EXPECT_EQ(unchanged, (Rational{5, 7}));

    int64_t out = 0;
    ErrorHandler fine;
    // The int64 range is lopsided: -2^63 is accepted, while 2^63 is one past the largest value.
    EXPECT_TRUE(to_int64_coordinate(fine, -(cpp_int(1) << 63), out, "x"));
    EXPECT_EQ(out, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(to_int64_coordinate(fine, (cpp_int(1) << 63) - 1, out, "x"));
    EXPECT_FALSE(to_int64_coordinate(fine, cpp_int(1) << 63, out, "layout circle"));
    EXPECT_EQ(fine.message, "layout circle exceeds the supported coordinate range");
}

TEST(ExactUnits, FastFactorMatchesScaling) {
    FastFactor f;
    ASSERT_TRUE(fast_factor(ratio(100, 1), f));
    EXPECT_EQ(f.factor, 100);
    EXPECT_EQ(f.limit, std::numeric_limits<int64_t>::max());
    // 1/3 would round to a factor of 0, and -5 is negative. Both are refused.
    EXPECT_FALSE(fast_factor(ratio(1, 3), f));
    EXPECT_FALSE(fast_factor(ratio(-5, 1), f));
    // 5/2 rounds to 3, but 2 × 5/2 is 5 and 2 × 3 is 6, so the factor comes with a limit of 0.
    ASSERT_TRUE(fast_factor(ratio(5, 2), f));
    EXPECT_EQ(f.factor, 3);
    EXPECT_EQ(f.limit, 0);
    // Within the limit the product equals the exact scaling.
    const Rational near_one = ratio(1000001, 1000000);
    ASSERT_TRUE(fast_factor(near_one, f));
    EXPECT_EQ(f.factor, 1);
    // The error of factor 1 is v / 1000000 and must stay under half a unit. At 500000 the exact
    // result 500000.5 already rounds to 500001, so the limit has to lie below that.
    for (int64_t v : {int64_t(0), f.limit, -f.limit, f.limit / 3}) {
        ErrorHandler error;
        int64_t exact = 0;
        ASSERT_TRUE(scale_by_rational(v, near_one, INT64_MIN, INT64_MAX, exact, error, "v"));
        EXPECT_EQ(exact, v * f.factor) << v;
    }
}

TEST(ExactUnits, RationalOfDoubleIsExact) {
    EXPECT_EQ(rational_from_double(0.5), (Rational{1, 2}));
    EXPECT_EQ(rational_from_double(-3.0), (Rational{-3, 1}));
    EXPECT_EQ(rational_from_double(0.0), (Rational{0, 1}));
    // 0.1 has no finite binary form; the double is 3602879701896397 / 2^55, and that fraction is
    // expected, not 1/10. The numerator is below 2^53, so converting it back to double loses
    // nothing.
    const Rational tenth = rational_from_double(0.1);
    EXPECT_EQ(tenth.denominator, cpp_int(1) << 55);
    EXPECT_EQ(static_cast<double>(tenth.numerator) / std::ldexp(1.0, 55), 0.1);
}

// Accepts and drops the events, so that the warning handling inherited from `EventSink` can be
// tested without a builder.
class NullSink : public detail::EventSink {
public:
    bool set_units(const Rational&) override { return true; }
    std::size_t begin_cell(const std::string&) override { return 0; }
    bool add_polygon(std::size_t, bool, Layer, const PointList&, const LayoutRepetition&, const PropertiesPtr&,
                     uint64_t) override { return true; }
    bool add_circle(std::size_t, Layer, int64_t, int64_t, int64_t, const LayoutRepetition&, const PropertiesPtr&,
                    uint64_t) override { return true; }
    bool add_path(std::size_t, Layer, const PointList&, int64_t, bool, uint32_t, int64_t, int64_t,
                  const LayoutRepetition&, const PropertiesPtr&, uint64_t) override { return true; }
    bool add_label(std::size_t, Layer, const PointList&, const std::string&, int32_t, double, double, bool,
                   const LayoutRepetition&, const PropertiesPtr&, uint64_t) override { return true; }
    bool add_reference(const ReferenceEvent&) override { return true; }
    void set_cell_properties(std::size_t, PropertiesPtr&&) override {}
    void resolve_cell_names(const std::unordered_map<std::string, std::string>&) override {}
    bool has_dependency_cycle() const override { return false; }
};

TEST(ReaderEvents, WarningsAreDistinctAndJoinedOnce) {
    NullSink sink;
    sink.add_warning("a");
    sink.add_warning("a");
    sink.add_warning("b");
    // This repeat is not next to the earlier ones, so comparing with just the last warning would
    // not be enough. First-seen order is kept.
    sink.add_warning("a");
    ErrorHandler error;
    sink.emit_warnings(error);
    EXPECT_EQ(error.level, ErrorHandler::warning_level);
    ASSERT_EQ(error.warnings.size(), 1u);
    EXPECT_EQ(error.warnings[0], "a; b");
    EXPECT_EQ(sink.warnings.size(), 2u);
    ErrorHandler failed;
    failed.error("stop");
    // Emitting does not empty the sink, so it still has two warnings here. A handler that already
    // holds an error receives none of them.
    sink.emit_warnings(failed);
    EXPECT_TRUE(failed.warnings.empty());
    EXPECT_EQ(failed.message, "stop");
}

TEST(LayoutFormat, DetectionByContent) {
    struct Case {
        std::vector<uint8_t> bytes;
        int kind;
        const char* detail;
    };
    const std::string magic = "%SEMI-OASIS\r\n";
    // Kind 0 goes with a failure and its detail, 1 is GDSII and 2 is OASIS. Any shown prefix of
    // the magic, even a lone '%', is called truncated, while "%SEMX" departs from it at the fifth
    // byte and is unrecognized.
    const Case cases[] = {
        {{}, 0, "unrecognized content signature"},
        {{0x1F, 0x8B, 8, 0}, 0, "gzip input is not supported yet"},
        {{'%', 'S', 'E', 'M', 'I'}, 0, "truncated OASIS magic"},
        {{'%'}, 0, "truncated OASIS magic"},
        {{0x00, 0x06, 0x00}, 0, "unrecognized content signature"},
        {{0x00, 0x06, 0x00, 0x02, 0x02, 0x58, 0x00, 0x1C}, 1, nullptr},
        {std::vector<uint8_t>(magic.begin(), magic.end()), 2, nullptr},
        {{'%', 'S', 'E', 'M', 'X'}, 0, "unrecognized content signature"},
    };
    for (const Case& c : cases) {
        // Chunks of one byte make detection gather its signature over several fetches, and the
        // bytes must still be there for the next reader.
        BytesInput input(c.bytes, 1);
        ErrorHandler error;
        // Starting at -1 shows that a failed detection also sets `kind`, to 0.
        int kind = -1;
        const bool ok = detect_layout_format(input, kind, error);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(input.position(), 0u);
        if (c.detail) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.message, std::string("layout format at byte 0: ") + c.detail);
        } else {
            EXPECT_TRUE(ok) << error.message;
            // Nothing was consumed: the first bytes read are the first of the file.
            uint8_t first = 0xAA;
            ASSERT_TRUE(input.read_exact(&first, 1, error, "first"));
            EXPECT_EQ(first, c.bytes[0]);
        }
    }
}

TEST(LayoutFormat, OasisByFileName) {
    // The final extension decides, in all lower or all upper case. Mixed case is refused, as are a
    // bare "oas" without a dot and a name where another extension follows.
    const std::pair<const char*, bool> cases[] = {
        {"chip.oas", true}, {"chip.OAS", true},   {"chip.oasis", true}, {"chip.OASIS", true}, {".oas", true},
        {"chip.Oas", false}, {"chip.Oasis", false}, {"oas", false},     {"chip.gds", false},  {"chip.oas.gds", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_oasis_file(name), expected) << name;
}

}  // namespace
}  // namespace tessel::layout::test_layout_foundation
