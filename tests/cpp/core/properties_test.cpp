// Properties: text forms, GDSII pairs, copies and order-independent equality.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/properties.hpp"

namespace tessel::test_properties {
namespace {

// Captures what the streaming writer emits for one value, so tests can compare its text without
// the surrounding Properties(...) form.
std::string value_text(const PropertyValue& v) {
    std::ostringstream out;
    write_property_value(out, v);
    return out.str();
}

TEST(Properties, TextForms) {
    Properties p;
    EXPECT_EQ(p.to_string(true), "Properties()");
    EXPECT_EQ(p.to_string(false), "Properties with 0 values");
    p.entries.assign("width", {0.5});
    p.entries.assign("label", {std::string("a"), int64_t(3)});
    EXPECT_EQ(p.to_string(true), R"(Properties(**{"width": 0.5, "label": [b"a", 3]}))");
    // The count is of names, not items: "width" holds one value and "label" two, yet the text says
    // 2.
    EXPECT_EQ(p.to_string(false), "Properties with 2 values");
    Properties one;
    one.entries.assign("k", {int64_t(1), int64_t(2), int64_t(3)});
    EXPECT_EQ(one.to_string(false), "Properties with 1 value");
}

TEST(Properties, ValueTexts) {
    struct Case { PropertyValue value; const char* text; };
    // Doubles are expected with six significant digits, so 0.1 + 0.2 gives 0.3, and 2.0 reads like
    // an integer. In strings, quote and backslash gain a backslash, while the tab and the byte
    // 0xff become two-digit hex escapes.
    const Case cases[] = {
        {int64_t(-7), "-7"},
        {2.0, "2"},
        {0.1 + 0.2, "0.3"},
        {1e-7, "1e-07"},
        {100000000.0, "1e+08"},
        {1234567.0, "1.23457e+06"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::string("q\"\\\t\xff"), R"(b"q\"\\\x09\xff")"},
        {PropertyArray{int64_t(1), 2.5, std::string("x")}, R"([1, 2.5, b"x"])"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.text);
}

TEST(Properties, EmptyListAndArrayLookAlike) {
    Properties p;
    p.entries.assign("e", {});
    // One value that is itself an array: a single-item list prints without brackets of its own, so
    // only the array's show, matching the two separate integers under "b".
    p.entries.assign("a", {PropertyArray{int64_t(1), int64_t(2)}});
    p.entries.assign("b", {int64_t(1), int64_t(2)});
    EXPECT_EQ(p.to_string(true), R"(Properties(**{"e": [], "a": [1, 2], "b": [1, 2]}))");
}

TEST(Properties, GdsPropertyAccumulates) {
    std::shared_ptr<Properties> slot;
    // The slot is still null here, so the first call has to create the object.
    BaseType::add_gds_property(slot, 5, "x");
    // An identical pair is appended rather than merged, which is why three values are expected
    // below.
    BaseType::add_gds_property(slot, 5, "x");
    BaseType::add_gds_property(slot, -1, "y");
    ASSERT_TRUE(slot);
    ASSERT_EQ(slot->entries.size(), 1u);
    const PropertyValues* values = slot->entries.find("S_GDS_PROPERTY");
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->size(), 3u);
    EXPECT_TRUE(value_text((*values)[0]) == value_text((*values)[1]));
    EXPECT_EQ(value_text((*values)[2]), R"([-1, b"y"])");
}

TEST(Properties, CopyIsIndependentAndEqual) {
    Properties p;
    p.entries.assign("a", {int64_t(1)});
    auto copy = Properties::copy(p);
    EXPECT_EQ(*copy, p);
    copy->entries.assign("a", {int64_t(2)});
    EXPECT_FALSE(*copy == p);
    EXPECT_EQ(std::get<int64_t>((*p.entries.find("a"))[0]), 1);
}

TEST(Properties, EqualityIgnoresOrderAndTypesMatter) {
    Properties a, b;
    a.entries.assign("x", {int64_t(1)});
    a.entries.assign("y", {2.0});
    b.entries.assign("y", {2.0});
    b.entries.assign("x", {int64_t(1)});
    EXPECT_EQ(a, b);
    // Assigning to an existing name replaces its values. Integer 1 and double 1.0 both print as
    // "1" but still compare unequal.
    b.entries.assign("x", {1.0});
    EXPECT_FALSE(a == b);
    Properties n;
    // NaN differs from itself, so even a faithful copy is unequal.
    n.entries.assign("nan", {std::nan("")});
    EXPECT_FALSE(n == *Properties::copy(n));
}

TEST(Properties, EraseKeepsOrderOfTheRest) {
    Properties p;
    for (const char* k : {"a", "b", "c", "d"}) p.entries.assign(k, {});
    EXPECT_TRUE(p.entries.erase("b"));
    EXPECT_FALSE(p.entries.erase("b"));
    // "c" is already present, so insert refuses and its empty list stays, as the last check
    // confirms.
    EXPECT_FALSE(p.entries.insert("c", {int64_t(9)}));
    std::string keys;
    for (const auto& [k, v] : p.entries) keys += k;
    // Filling the gap with the last entry would give "adc" instead.
    EXPECT_EQ(keys, "acd");
    // "d" came after the erased entry, so lookup must still reach it once its position has
    // shifted.
    EXPECT_NE(p.entries.find("d"), nullptr);
    EXPECT_TRUE(p.entries.find("c")->empty());
}

}  // namespace
}  // namespace tessel::test_properties
