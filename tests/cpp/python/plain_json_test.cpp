// Plain JSON to Python: kinds, integers kept exact, lenient texts, key order and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "native_codec_support.hpp"
#include "python/store/native_codec.hpp"
#include "python/store/plain_json.hpp"

namespace veltrix::test_plain_json {
namespace {

using codec_testing::holds;
using codec_testing::value_of;
using Json = nlohmann::json;
using testing_support::take_error;

class PlainJson : public codec_testing::CodecTest {};

TEST_F(PlainJson, Conversions) {
    struct Case {
        Json value;
        const char* expected;
    };
    // Unlike the native forms, a bare 1 is an integer and a bare true is allowed. UINT64_MAX
    // exceeds the signed range and must not wrap to -1. An invalid byte in a text becomes U+FFFD
    // instead of failing.
    const Case cases[] = {
        {Json::parse(R"({"a": [1, 2.5, true, null]})"), "{'a': [1, 2.5, True, None]}"},
        {Json::parse(R"({"b": 1, "a": {"d": [], "c": {}}})"), "{'a': {'c': {}, 'd': []}, 'b': 1}"},
        {Json(UINT64_MAX), "2**64 - 1"},
        {Json(INT64_MIN), "-2**63"},
        {Json(false), "False"},
        {Json("a\xFF" "b"), "'a\\ufffdb'"},
        {Json("\xE2\x82\xAC"), "'\\u20ac'"},
        {Json::array(), "[]"},
    };
    for (const Case& c : cases) {
        PyRef result(json_to_python(c.value));
        PyRef expected = value_of(c.expected);
        EXPECT_TRUE(holds("same(v, w)", result.borrow(), expected.borrow()))
            << c.value.dump();
    }
}

TEST_F(PlainJson, Refusals) {
    Json bad_key = Json::object();
    // Set in code, as the JSON parser rejects invalid UTF-8. Keys are strict where text values are
    // lenient.
    bad_key["\xFF"] = 1;
    struct Case {
        Json value;
        const char* error;
    };
    // The second row shows that one unsupported element refuses the whole array; no partial list
    // is returned.
    const Case cases[] = {
        {Json::binary({1, 2}), "RuntimeError: Unsupported JSON value."},
        {Json::array({1, Json::binary({3})}), "RuntimeError: Unsupported JSON value."},
        {bad_key, "UnicodeDecodeError"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_to_python(c.value), nullptr) << c.error;
        EXPECT_EQ(take_error().rfind(c.error, 0), 0u) << c.error;
    }
}

TEST_F(PlainJson, NestingIsBounded) {
    // Built by moving, never copying: the library copies recursively.
    Json nested = nullptr;
    for (int depth = 1; depth <= 10000; ++depth) {
        Json array = Json::array();
        array.push_back(std::move(nested));
        nested = std::move(array);
        // Checks the deepest accepted value on the way up, one level below the limit, without
        // needing a second structure or a copy.
        if (depth == native_nesting_limit - 1) {
            PyRef within(json_to_python(nested));
            EXPECT_TRUE(holds("v == nested(" + std::to_string(depth) + ")", within.borrow()));
        }
    }
    // The full 10000 levels are refused with a null result and an error text that differs from the
    // native codec's.
    EXPECT_EQ(json_to_python(nested), nullptr);
    EXPECT_EQ(take_error(), "RuntimeError: JSON value nested too deeply.");
}

}  // namespace
}  // namespace veltrix::test_plain_json
