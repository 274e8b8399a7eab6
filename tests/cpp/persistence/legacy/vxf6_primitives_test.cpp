// Byte encodings of the vxf versions 1 to 6: integers, texts, points, layers and the base part
// that ends object records, with the worked examples and what damaged data does.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/base_type.hpp"
#include "core/properties.hpp"
#include "../../support/bytes.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "vxf6_bytes.hpp"

namespace tessel::test_vxf6_primitives {
namespace {

using test::Vxf6Bytes;

// Reading moves a reader on, so a test that decodes the same bytes in several ways makes a new
// reader for each.
test_support::BytesReader over(const std::string& bytes) { return test_support::BytesReader(bytes); }
test_support::BytesReader over(const Vxf6Bytes& bytes) { return over(bytes.str()); }

TEST(Vxf6Primitives, IntegersFromTheWorkedExamples) {
    struct Case {
        std::string bytes;
        uint64_t raw;
        uint64_t unsigned_value;
        int64_t signed_value;
    };
    // The raw value holds seven bits per byte, lowest group first, and the top bit says that
    // another byte follows: 80 01 is 0 + 1 * 128 = 128. An unsigned value is the raw one without
    // its lowest bit, here 64. A signed value takes that bit as its sign: FF 7F is raw 16383, so
    // magnitude 8191 and negative. Raw 1 is a negative zero and reads as 0. The zero byte needs an
    // explicit length, as a string made from a plain literal ends at its first zero.
    const Case cases[] = {
        {"\x03", 3, 1, -1},
        {"\x01", 1, 0, 0},
        {std::string("\x00", 1), 0, 0, 0},
        {"\x80\x01", 128, 64, 64},
        {"\xFF\x7F", 16383, 8191, -8191},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        auto raw = over(c.bytes);
        EXPECT_EQ(read_vxf6_raw_varint(raw), c.raw);
        auto unsigned_in = over(c.bytes);
        EXPECT_EQ(read_vxf6_varint(unsigned_in), c.unsigned_value);
        auto in = over(c.bytes);
        EXPECT_EQ(read_vxf6_signed_varint(in), c.signed_value);
        EXPECT_TRUE(in);
        EXPECT_EQ(in.get(), -1);  // each value took all its bytes
    }
}

TEST(Vxf6Primitives, IntegersRoundTripThroughTheTestWriter) {
    // The dropped lowest bit leaves six bits in one byte, so 63 is the last value that fits in one
    // and 64 the first that needs two; 8191 and 8192 are the same step from two bytes to three.
    // The largest value is 2^63 - 1, since its double still has to fit in 64 bits.
    const uint64_t unsigned_values[] = {0, 1, 63, 64, 8191, 8192, uint64_t(1) << 40,
                                        std::numeric_limits<uint64_t>::max() >> 1};
    for (uint64_t value : unsigned_values) {
        auto in = over(Vxf6Bytes().unsigned_int(value));
        EXPECT_EQ(read_vxf6_varint(in), value);
        EXPECT_TRUE(in);
    }
    // Sign and magnitude are stored apart, so the range is symmetric. The lowest int64_t has
    // magnitude 2^63, which leaves no room for the sign bit, and is therefore not in the list.
    const int64_t signed_values[] = {0, 1, -1, 100, -100, std::numeric_limits<int64_t>::max(),
                                     -std::numeric_limits<int64_t>::max()};
    for (int64_t value : signed_values) {
        auto in = over(Vxf6Bytes().signed_int(value));
        EXPECT_EQ(read_vxf6_signed_varint(in), value);
        EXPECT_TRUE(in);
    }
}

TEST(Vxf6Primitives, IntegerCutShortOrTooLongLeavesTheInputFailed) {
    // Continuation bit set on the last byte of the data: the read stops at the end.
    auto cut = over(std::string("\x81\x80", 2));
    read_vxf6_varint(cut);
    EXPECT_FALSE(cut);
    // Eleven groups: more than any 64-bit value needs; the read stops after the tenth.
    auto long_one = over(std::string(10, '\x80') + "\x01");
    read_vxf6_raw_varint(long_one);
    EXPECT_FALSE(long_one);
    // Ten groups whose last carries bit 63 still read.
    auto widest = over(std::string(9, '\xFF') + "\x01");
    EXPECT_EQ(read_vxf6_raw_varint(widest), std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(widest);
}

TEST(Vxf6Primitives, TextLengthKeepsItsLow32Bits) {
    // The announced length 2^32 + 3 is cut to 3, so the text ends after "abc" and the reader is
    // left on the next letter.
    auto in = over(Vxf6Bytes().unsigned_int((uint64_t(1) << 32) + 3).raw("abcdef"));
    EXPECT_EQ(read_vxf6_string(in), "abc");
    EXPECT_EQ(in.get(), 'd');
}

TEST(Vxf6Primitives, TextLongerThanTheDataFailsWithoutReservingItsLength) {
    // The length announces almost 4 GiB while two bytes follow. The capacity check, below 1 MiB,
    // catches a buffer sized from the length before the data is seen to be there.
    auto in = over(Vxf6Bytes().unsigned_int(0xFFFFFFF0u).raw("xy"));
    const std::string text = read_vxf6_string(in);
    EXPECT_FALSE(in);
    EXPECT_LE(text.size(), 2u);
    EXPECT_LT(text.capacity(), 1u << 20);
}

TEST(Vxf6Primitives, PointsAddUpTheirDeltas) {
    // The count comes first, then an x and a y delta for each point. The sums start at the origin:
    // (5, 5), then (5 - 2, 5 + 0) = (3, 5).
    auto in = over(Vxf6Bytes().unsigned_int(2).signed_int(5).signed_int(5).signed_int(-2).signed_int(0));
    const std::vector<Vector2i> points = read_vxf6_points(in);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (Vector2i{5, 5}));
    EXPECT_EQ(points[1], (Vector2i{3, 5}));
    EXPECT_TRUE(in);
}

TEST(Vxf6Primitives, PointCountBeyondTheDataStopsAtTheEnd) {
    // Three numbers make one whole point and the x of a second. The half point is dropped but the
    // whole one is kept although the input has failed, so a caller has to check the input and not
    // the size of the list.
    auto in = over(Vxf6Bytes().unsigned_int(uint64_t(1) << 60).signed_int(1).signed_int(2).signed_int(3));
    const std::vector<Vector2i> points = read_vxf6_points(in);
    EXPECT_FALSE(in);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], (Vector2i{1, 2}));
}

TEST(Vxf6Primitives, LayerKeepsLow32BitsOfEachNumber) {
    auto in = over(Vxf6Bytes().unsigned_int((uint64_t(1) << 32) + 7).unsigned_int(3));
    const Layer layer = read_vxf6_layer(in);
    EXPECT_EQ(layer.layer, 7u);
    EXPECT_EQ(layer.datatype, 3u);
}

TEST(Vxf6Primitives, DoublePairIsLittleEndian) {
    auto in = over(Vxf6Bytes().pair(1.5, -0.25));
    EXPECT_EQ(read_vxf6_double_pair(in), (Vector2d{1.5, -0.25}));
    // The first byte of 1.0 in the data is its lowest.
    EXPECT_EQ(Vxf6Bytes().real(1.0).str()[7], '\x3F');
}

// --- the base part ---------------------------------------------------------------------------

struct BaseCase {
    uint16_t version;
    int texts;  // skipped texts before the property block
};

TEST(Vxf6Primitives, BasePartSkipsOneTextInVersion1AndTwoLater) {
    for (const BaseCase c : {BaseCase{1, 1}, BaseCase{2, 2}, BaseCase{5, 2}}) {
        SCOPED_TRACE(c.version);
        Vxf6Bytes bytes;
        for (int i = 0; i < c.texts; ++i) bytes.text("skipped");
        // The next read must return this byte; with one text too few or too many skipped, it would
        // return something else.
        bytes.byte(0x5A);
        auto in = over(bytes);
        BaseType object(StoreType::Native);
        // The object starts with properties, so that a null pointer afterwards shows that reading
        // a record without a property block clears them.
        object.properties = std::make_shared<Properties>();
        read_vxf6_base(object, in, c.version);
        EXPECT_EQ(in.get(), 0x5A);  // the record ends after the texts
        EXPECT_EQ(object.properties, nullptr);
    }
}

// Absent properties and an absent name both give an empty list, so a comparison with expected
// values fails plainly instead of dereferencing null.
PropertyValues values_of(const BaseType& object, const std::string& name) {
    if (!object.properties) return {};
    const PropertyValues* values = object.properties->entries.find(name);
    return values ? *values : PropertyValues{};
}

TEST(Vxf6Primitives, PropertyBlockOfVersion6ReadsEveryTag) {
    Vxf6Bytes bytes;
    // After the two skipped texts come the number of properties and, for each, its name, its
    // number of values and the values. A tag byte leads each value: 1 for a signed integer, 2 for
    // a double, 3 for a text, 4 for an array with its own count and tagged elements.
    bytes.text("").text("").unsigned_int(1).text("p").unsigned_int(4);
    bytes.byte(1).signed_int(-12);
    bytes.byte(2).real(2.5);
    bytes.byte(3).text("hello");
    bytes.byte(4).unsigned_int(3).byte(1).signed_int(7).byte(3).text("t").byte(2).real(0.5);
    bytes.byte(0x5A);
    auto in = over(bytes);
    BaseType object(StoreType::Native);
    read_vxf6_base(object, in, 6);
    EXPECT_EQ(in.get(), 0x5A);
    const PropertyValues expected = {int64_t(-12), 2.5, std::string("hello"),
                                     PropertyArray{int64_t(7), std::string("t"), 0.5}};
    EXPECT_EQ(values_of(object, "p"), expected);
}

TEST(Vxf6Primitives, UnknownTagGivesZeroAndTheNextByteIsTheNextTag) {
    Vxf6Bytes bytes;
    bytes.text("").text("").unsigned_int(1).text("p").unsigned_int(2);
    bytes.byte(9);               // unknown: integer 0, nothing more read
    bytes.byte(1).signed_int(4);  // the next value starts right after the tag
    bytes.byte(4).unsigned_int(1).byte(7);  // an unknown tag inside an array: 0 as well
    auto in = over(bytes);
    BaseType object(StoreType::Native);
    read_vxf6_base(object, in, 6);
    // Only two values were announced; the array is left unread.
    EXPECT_EQ(values_of(object, "p"), (PropertyValues{int64_t(0), int64_t(4)}));
    EXPECT_EQ(in.get(), 4);

    Vxf6Bytes array_bytes;
    array_bytes.text("").text("").unsigned_int(1).text("a").unsigned_int(1);
    // Two elements are announced: tag 7 is unknown and gives 0 by itself, then tag 1 with its
    // integer gives 3.
    array_bytes.byte(4).unsigned_int(2).byte(7).byte(1).signed_int(3);
    auto array_in = over(array_bytes);
    read_vxf6_base(object, array_in, 6);
    EXPECT_EQ(values_of(object, "a"), (PropertyValues{PropertyArray{int64_t(0), int64_t(3)}}));
}

TEST(Vxf6Primitives, RepeatedPropertyNameKeepsTheFirstValues) {
    Vxf6Bytes bytes;
    bytes.text("").text("").unsigned_int(2);
    bytes.text("same").unsigned_int(1).byte(1).signed_int(1);
    // The second entry has other values and another count, so replacing the first list or
    // appending to it would show in the result.
    bytes.text("same").unsigned_int(2).byte(1).signed_int(2).byte(1).signed_int(3);
    auto in = over(bytes);
    BaseType object(StoreType::Native);
    read_vxf6_base(object, in, 6);
    ASSERT_NE(object.properties, nullptr);
    EXPECT_EQ(object.properties->entries.size(), 1u);
    EXPECT_EQ(values_of(object, "same"), (PropertyValues{int64_t(1)}));
    EXPECT_TRUE(in);
}

TEST(Vxf6Primitives, PropertiesReplaceWhatTheObjectHad) {
    BaseType object(StoreType::Native);
    object.properties = std::make_shared<Properties>();
    object.properties->entries.insert("old", {int64_t(1)});
    const Properties* kept = object.properties.get();
    Vxf6Bytes bytes;
    bytes.text("").text("").unsigned_int(1).text("new").unsigned_int(1).byte(3).text("v");
    auto in = over(bytes);
    read_vxf6_base(object, in, 6);
    // The Properties object stays and only its entries are exchanged, so other holders of the same
    // pointer see the new entries.
    EXPECT_EQ(object.properties.get(), kept);
    EXPECT_EQ(object.properties->entries.size(), 1u);
    EXPECT_EQ(values_of(object, "new"), (PropertyValues{std::string("v")}));
}

TEST(Vxf6Primitives, PropertyCountsBeyondTheDataStopAtTheEnd) {
    // The cases put a count of 2^62 at each level in turn: properties, values of a property,
    // elements of an array. Each loop has to stop once the input fails, as running through such a
    // count would not end in practice.
    for (const Vxf6Bytes& bytes :
         {Vxf6Bytes().text("").text("").unsigned_int(uint64_t(1) << 62),
          Vxf6Bytes().text("").text("").unsigned_int(1).text("p").unsigned_int(uint64_t(1) << 62).byte(1).signed_int(1),
          Vxf6Bytes().text("").text("").unsigned_int(1).text("p").unsigned_int(1).byte(4).unsigned_int(uint64_t(1) << 62)}) {
        auto in = over(bytes);
        BaseType object(StoreType::Native);
        read_vxf6_base(object, in, 6);
        EXPECT_FALSE(in);
    }
}

}  // namespace
}  // namespace tessel::test_vxf6_primitives
