// Bit-exact vxf varints, signed varints, texts and doubles.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "../support/bytes.hpp"
#include "persistence/vxf_primitives.hpp"

namespace tessel::test_vxf_primitives {
namespace {

using test_support::signed_varint;
using test_support::to_hex;
using test_support::varint;

TEST(VxfPrimitives, UnsignedExamples) {
    struct Case { uint64_t value; const char* bytes; };
    const Case cases[] = {
        {0, "00"}, {127, "7F"}, {128, "80 00"}, {200, "88 01"}, {16511, "BF FF"},
        {16512, "C0 00 00"}, {72624976668147839ull, "FE FF FF FF FF FF FF FF"},
        {std::numeric_limits<uint64_t>::max(), "FF FF FF FF FF FF FF FF FF"},
        {4294967295ull, "F7 EF F7 FB 1D"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_hex(varint(c.value)), c.bytes) << c.value;
}

TEST(VxfPrimitives, EveryRowBoundaryRoundTrips) {
    const uint64_t bounds[] = {0, 127, 128, 16511, 16512, 2113663, 2113664, 270549119, 270549120,
                               34630287487ull, 34630287488ull, 4432676798591ull, 4432676798592ull,
                               567382630219903ull, 567382630219904ull, 72624976668147839ull,
                               72624976668147840ull, std::numeric_limits<uint64_t>::max()};
    const std::size_t lengths[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9};
    for (std::size_t i = 0; i < std::size(bounds); ++i) {
        std::string bytes = varint(bounds[i]);
        EXPECT_EQ(bytes.size(), lengths[i]) << bounds[i];
        test_support::BytesReader in(bytes);
        EXPECT_EQ(read_varint(in), bounds[i]);
        EXPECT_FALSE(in.failed());
        EXPECT_EQ(in.peek(), -1);
    }
}

TEST(VxfPrimitives, SignedExamples) {
    struct Case { int64_t value; const char* bytes; };
    const Case cases[] = {
        {0, "00"}, {1, "02"}, {-1, "03"}, {63, "7E"}, {64, "80 00"}, {-64, "81 00"},
        {std::numeric_limits<int64_t>::max(), "FF FE FF FF FF FF FF FF FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_hex(signed_varint(c.value)), c.bytes) << c.value;
}

TEST(VxfPrimitives, SignedExtremesRoundTrip) {
    const int64_t values[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1,
                              std::numeric_limits<int64_t>::max(), -1, 0, 1, -123456789012345};
    for (int64_t v : values) {
        test_support::BytesReader in(signed_varint(v));
        EXPECT_EQ(read_signed_varint(in), v);
    }
    // The all-ones form is the magnitude 2^63 - 1 with the sign set.
    test_support::BytesReader legacy(std::string(9, '\xFF'));
    EXPECT_EQ(read_signed_varint(legacy), -std::numeric_limits<int64_t>::max());
}

TEST(VxfPrimitives, TextsAndDoubles) {
    std::ostringstream out;
    write_vxf_string(out, "");
    EXPECT_EQ(to_hex(out.str()), "00");
    std::ostringstream long_text;
    write_vxf_string(long_text, std::string(128, 'a'));
    EXPECT_EQ(to_hex(long_text.str().substr(0, 2)), "80 00");
    std::ostringstream d;
    write_double(d, 1.0);
    EXPECT_EQ(to_hex(d.str()), "00 00 00 00 00 00 F0 3F");
    test_support::BytesReader in(long_text.str() + d.str());
    std::string text;
    ASSERT_TRUE(read_vxf_string(in, text));
    EXPECT_EQ(text, std::string(128, 'a'));
    EXPECT_EQ(read_double(in), 1.0);
}

TEST(VxfPrimitives, TruncatedInputFailsTheStream) {
    test_support::BytesReader in(std::string("\xC0\x00", 2));
    read_varint(in);
    EXPECT_TRUE(in.failed());
    // A huge declared length with few bytes behind it fails without reserving the length.
    std::ostringstream out;
    write_varint(out, uint64_t(1) << 60);
    test_support::BytesReader body(out.str() + "abc");
    std::string text;
    EXPECT_FALSE(read_vxf_string(body, text));
    EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace tessel::test_vxf_primitives
