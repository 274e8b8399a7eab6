// Shared JSON value converters: the one form of doubles that are not finite, the 32-bit count
// range, texts without NUL, and member reading that names the member path in its errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "persistence/json_values.hpp"

namespace tessel::test_json_values {
namespace {

using nlohmann::json;

// The message of the exception `read` raises; empty when it raises none.
template <typename Read>
std::string raised(Read read) {
    // Only the text comes back, so an exception whose text is empty looks the same as none.
    // Something thrown that is not a std::exception passes through and fails the calling test.
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(JsonValues, DoublesComeBackThroughTheirText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1.5"},          {-0.0, "-0.0"},           {1e-300, "1e-300"},
        {nan, R"("NaN")"},     {-nan, R"("NaN")"},       {inf, R"("Infinity")"},
        {-inf, R"("-Infinity")"},
    };
    for (const Case& c : cases) {
        const json stored = double_to_json(c.value);
        EXPECT_EQ(stored.dump(), c.text);
        const double read = json_to_double(json::parse(stored.dump()));
        // Both nan and -nan are written as "NaN", so the sign of a NaN is lost and only isnan can
        // hold. The others are compared by bits because -0.0 == 0.0 would hide a lost sign.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(read)) << c.text;
        else
            EXPECT_EQ(std::bit_cast<uint64_t>(read), std::bit_cast<uint64_t>(c.value)) << c.text;
    }
    EXPECT_EQ(json_to_double(json(7)), 7.0);
    // 2^63 is one above the largest int64_t, so it must be read as unsigned; as a power of two it
    // is exact in a double.
    EXPECT_EQ(json_to_double(json(uint64_t(1) << 63)), 9223372036854775808.0);
}

TEST(JsonValues, OtherValuesAreNoDoubles) {
    for (const char* text : {R"("nan")", R"("inf")", R"("Inf")", R"("")", R"("1.5")", "null", "true", "[]", "{}"}) {
        const json value = json::parse(text);
        // The three special spellings are matched exactly: "inf" and even "1.5" in quotes fail
        // with "type must be number, but is string".
        EXPECT_EQ(raised([&] { json_to_double(value); }), std::string("type must be number, but is ") + value.type_name())
            << text;
    }
    // json_to_double accepts these same texts; the finite reader is the stricter one.
    EXPECT_EQ(raised([] { json_to_finite_double(json("NaN")); }), "not a finite number");
    EXPECT_EQ(raised([] { json_to_finite_double(json("-Infinity")); }), "not a finite number");
    EXPECT_EQ(json_to_finite_double(json(-2.5)), -2.5);
}

TEST(JsonValues, CountsOf32Bits) {
    EXPECT_EQ(json_to_uint32(json(0)), 0u);
    EXPECT_EQ(json_to_uint32(json(4294967295u)), 4294967295u);
    // Fractions are cut off, not rounded: 7.9 gives 7.
    EXPECT_EQ(json_to_uint32(json(7.9)), 7u);
    // A plain cast would turn -1 into 4294967295 and 4294967296 into 0. For 1e300 the cast is
    // undefined, so the range has to be checked before converting.
    for (const json& value : {json(-1), json(-7), json(4294967296u), json(1e300)})
        EXPECT_FALSE(raised([&] { json_to_uint32(value); }).empty()) << value.dump();
    EXPECT_EQ(raised([] { json_to_uint32(json(-7)); }), "Number out of the 32-bit unsigned range.");
}

TEST(JsonValues, TextsWithoutNul) {
    EXPECT_EQ(json_to_text(json("a b")), "a b");
    // The length 3 keeps the NUL in the string; built from the bare literal it would end after
    // "a".
    EXPECT_EQ(raised([] { json_to_text(json(std::string("a\0b", 3))); }), "embedded null character");
    EXPECT_EQ(json_to_string(json(std::string("a\0b", 3))), std::string("a\0b", 3));
}

TEST(JsonValues, MemberErrorsNameTheMemberPath) {
    const json object = json::parse(R"({"a": {"b": {"c": "x"}, "n": null}, "d": 1})");
    auto double_of = [](const char* name) {
        // The name is captured by value because the returned reader is called after double_of has
        // returned.
        return [name](const json& value) { return read_json_member(value, name, json_to_double); };
    };
    struct Case {
        const char* name;
        std::function<void()> read;
        const char* message;
        const char* member;
    } cases[] = {
        {"missing", [&] { read_json_member(object, "e", json_to_double); }, "member 'e' is missing", "e"},
        {"not an object", [&] { json_member(json::array(), "a"); }, "member 'a' is missing", "a"},
        {"wrong type", [&] { read_json_member(object, "a", double_of("n")); },
         "member 'a/n': type must be number, but is null", "a/n"},
        {"two levels", [&] { read_json_member(object, "a", [&](const json& a) {
             // Each level puts its own name in front as the error passes outwards: 'c' becomes
             // 'b/c' and then 'a/b/c', while the reason after the path stays as it was.
             return read_json_member(a, "b", double_of("c")); }); },
         "member 'a/b/c': type must be number, but is string", "a/b/c"},
        {"missing below", [&] { read_json_member(object, "a", [&](const json& a) {
             return read_json_member(a, "b", double_of("z")); }); },
         "member 'a/b/z' is missing", "a/b/z"},
        {"the library's error", [&] { read_json_member(object, "d", [](const json& d) { return d.at(0); }); },
         "member 'd': [json.exception.type_error.304] cannot use at() with number", "d"},
        {"an error of the object", [&] { read_json_member(object, "a", [](const json&) -> int {
             // The return type is spelled out because a body that only throws would be deduced as
             // void. This error starts without a member and gains 'a' on the way out.
             throw JsonDataError("refused"); }); },
         "member 'a': refused", "a"},
    };
    for (const Case& c : cases) {
        try {
            // Only JsonDataError is caught below, so the library's own type_error has to arrive
            // converted, with its text kept behind the path.
            c.read();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const JsonDataError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.member(), c.member) << c.name;
        }
    }
    EXPECT_EQ(read_json_member(object, "d", json_to_double), 1.0);
}

}  // namespace
}  // namespace tessel::test_json_values
