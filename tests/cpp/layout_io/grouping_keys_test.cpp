// Grouping keys of compaction: exact byte forms, canonical property order, bitwise doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/properties.hpp"
#include "layout_io/grouping_keys.hpp"

namespace tessel::layout::test_grouping_keys {
namespace {

// Returns the eight bytes that append_key_u64 writes, starting from an empty string. Expected keys
// below are pieced together from these, and U64IsBigEndian pins the byte form itself against
// literals.
std::string u64(uint64_t value) {
    std::string bytes;
    append_key_u64(bytes, value);
    return bytes;
}

// Entries are assigned in the order of the list, so a test picks the insertion order by how it
// writes its braces.
std::shared_ptr<Properties> make_properties(std::initializer_list<std::pair<std::string, PropertyValues>> entries) {
    auto properties = std::make_shared<Properties>();
    for (const auto& [name, values] : entries) properties->entries.assign(name, values);
    return properties;
}

TEST(GroupingKeys, U64IsBigEndian) {
    EXPECT_EQ(u64(0x0102030405060708ull), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_EQ(u64(uint64_t(-1)), std::string(8, '\xff'));
}

TEST(GroupingKeys, PropertySetKeyForms) {
    // A null pointer and an empty set share one key, an entry count of zero, so a group does not
    // split on which of the two an element carries.
    const std::string zero = u64(0);
    EXPECT_EQ(property_set_key(nullptr), zero);
    EXPECT_EQ(property_set_key(std::make_shared<Properties>()), zero);
    // {"a": []}
    EXPECT_EQ(property_set_key(make_properties({{"a", {}}})), u64(1) + u64(1) + "a" + u64(0));
    // A text value: code 2, length, bytes.
    EXPECT_EQ(property_set_key(make_properties({{"k", {std::string("ab")}}})),
              u64(1) + u64(1) + "k" + u64(1) + std::string(1, '\x02') + u64(2) + "ab");
}

TEST(GroupingKeys, PropertyEntriesInByteOrderWhateverTheInsertion) {
    const auto ba = make_properties({{"b", {int64_t(1)}}, {"a", {2.0}}});
    const auto ab = make_properties({{"a", {2.0}}, {"b", {int64_t(1)}}});
    EXPECT_EQ(property_set_key(ba), property_set_key(ab));
    const std::string key = property_set_key(ba);
    // Offset 8 skips the entry count; the next 9 bytes are the 8-byte name length and the one-byte
    // name.
    EXPECT_EQ(key.substr(8, 9), u64(1) + "a");
    // Unsigned byte order: 0xC3 sorts after 'z', and a proper prefix first.
    const auto names = make_properties({{"\xc3", {}}, {"z", {}}, {"zz", {}}});
    const std::string sorted = property_set_key(names);
    // The order comes from the name bytes and not from the encoded lengths: "zz" with length 2
    // stands before "\xc3" with length 1. As a signed char 0xC3 would be -61 and sort ahead of
    // 'z'.
    EXPECT_EQ(sorted, u64(3) + u64(1) + "z" + u64(0) + u64(2) + "zz" + u64(0) + u64(1) + "\xc3" + u64(0));
}

TEST(GroupingKeys, DistinctValueListsGiveDistinctKeys) {
    struct Case {
        const char* what;
        PropertyValues first;
        PropertyValues second;
    };
    // Each pair would merge if the key dropped a type code or compared by value. For instance 0.0
    // == -0.0 holds, yet their sign bits differ, and an array of two integers is one value while
    // the list is two.
    const Case cases[] = {
        {"order of values", {int64_t(1), int64_t(2)}, {int64_t(2), int64_t(1)}},
        {"integer against double", {int64_t(1)}, {1.0}},
        {"array against list", {PropertyArray{int64_t(1), int64_t(2)}}, {int64_t(1), int64_t(2)}},
        {"zero against negative zero", {0.0}, {-0.0}},
        {"text against integer", {std::string("1")}, {int64_t(1)}},
    };
    for (const Case& c : cases) {
        EXPECT_NE(property_set_key(make_properties({{"p", c.first}})),
                  property_set_key(make_properties({{"p", c.second}})))
            << c.what;
    }
    // Equal NaN bits give equal keys.
    EXPECT_EQ(property_set_key(make_properties({{"p", {std::nan("")}}})),
              property_set_key(make_properties({{"p", {std::nan("")}}})));
}

TEST(GroupingKeys, ArrayEncoding) {
    // An array is code 3, an element count, then each element with its own code: 0 and eight 0xff
    // bytes for the integer -1, 2 with length and bytes for the text.
    const auto properties = make_properties({{"p", {PropertyArray{int64_t(-1), std::string("x")}}}});
    EXPECT_EQ(property_set_key(properties), u64(1) + u64(1) + "p" + u64(1) + std::string(1, '\x03') + u64(2) +
                                                std::string(1, '\x00') + std::string(8, '\xff') +
                                                std::string(1, '\x02') + u64(1) + "x");
}

TEST(GroupingKeys, ElementKeyLayoutAndEmptyPropertyPart) {
    const std::vector<Vector2i> square{{{0, 0}}, {{0, 10}}, {{10, 10}}, {{10, 0}}};
    const std::string key = element_group_key(1, 0, Layer{1, 0}, square, nullptr);
    // The fixed part is two single bytes and three 8-byte fields, 2 + 3 * 8 = 26, and each point
    // adds two 8-byte coordinates. The first point therefore starts at offset 26.
    ASSERT_EQ(key.size(), 26u + 16u * 4u);
    // The length is passed explicitly because a plain literal would end at its zero byte.
    std::string expected("\x01\x00", 2);
    expected += u64(1) + u64(0) + u64(4);
    for (const Vector2i& p : square) expected += u64(uint64_t(p[0])) + u64(uint64_t(p[1]));
    EXPECT_EQ(key, expected);
    // An empty property map is no properties; a real one appends its property-set key.
    EXPECT_EQ(element_group_key(1, 0, Layer{1, 0}, square, std::make_shared<Properties>()), key);
    const auto properties = make_properties({{"a", {int64_t(7)}}});
    // The property part is appended only when there are entries. Without any, the key stops after
    // the points and carries no zero count.
    EXPECT_EQ(element_group_key(1, 0, Layer{1, 0}, square, properties), key + property_set_key(properties));
    // Negative coordinates are their two's-complement bits.
    EXPECT_EQ(element_group_key(0, 1, Layer{0, 0}, {{{-1, 0}}}, nullptr).substr(26, 8), std::string(8, '\xff'));
}

TEST(GroupingKeys, CircleKeysGroupByLayerAndRadiusOnly) {
    // The radius travels as the x of a single point, in the same argument that holds the vertices
    // of a polygon.
    const std::vector<Vector2i> radius{{{500, 0}}};
    const std::string plain = element_group_key(0, 1, Layer{1, 0}, radius, nullptr);
    EXPECT_EQ(plain.substr(0, 2), std::string("\x00\x01", 2));
    EXPECT_EQ(plain, element_group_key(0, 1, Layer{1, 0}, radius, std::make_shared<Properties>()));
    EXPECT_NE(plain, element_group_key(0, 1, Layer{1, 1}, radius, nullptr));
}

TEST(GroupingKeys, PlacementKeyForm) {
    const std::string key = reference_group_key("AB", 90.0, 1.0, true, nullptr);
    // The doubles appear as their IEEE 754 bits: 90 is 1.40625 * 2^6, so its exponent field is
    // 1023 + 6 = 0x405 and its fraction starts with 0x68. Unlike an element key, this one ends
    // with a zero entry count when there are no properties.
    EXPECT_EQ(key, std::string(1, '\x02') + u64(2) + "AB" + u64(0x4056800000000000ull) + u64(0x3FF0000000000000ull) +
                       std::string(1, '\x01') + u64(0));
    EXPECT_NE(reference_group_key("A", 0.0, 1.0, false, nullptr), reference_group_key("A", -0.0, 1.0, false, nullptr));
    // There is no tolerance: angles that differ in their last digits land in separate groups.
    EXPECT_NE(reference_group_key("A", 90.0, 1.0, false, nullptr),
              reference_group_key("A", 90.0000000001, 1.0, false, nullptr));
    EXPECT_NE(reference_group_key("A", 0.0, 1.0, false, nullptr), reference_group_key("A", 0.0, 1.0, true, nullptr));
    const auto p = make_properties({{"x", {int64_t(1)}}});
    const auto q = make_properties({{"x", {int64_t(1)}}});
    // p and q are separate objects with equal content, so the key must depend on the entries and
    // not on the pointer.
    EXPECT_EQ(reference_group_key("A", 0.0, 2.0, false, p), reference_group_key("A", 0.0, 2.0, false, q));
}

}  // namespace
}  // namespace tessel::layout::test_grouping_keys
