// The field codec's list of fields: a list longer than the vxf flags byte has bits does not compile.
#include <gtest/gtest.h>

#include <type_traits>

#include "python/frame/field_codec.hpp"

namespace veltrix::test_field_codec {
namespace {

constexpr StoredField field(const char* key) { return {key, nullptr, nullptr, nullptr, nullptr}; }

constexpr StoredField eight[] = {field("a"), field("b"), field("c"), field("d"),
                                 field("e"), field("f"), field("g"), field("h")};
constexpr StoredField nine[] = {field("a"), field("b"), field("c"), field("d"), field("e"),
                                field("f"), field("g"), field("h"), field("i")};

static_assert(std::is_constructible_v<StoredFields, decltype((eight))>);
static_assert(!std::is_constructible_v<StoredFields, decltype((nine))>);
// Only a constant array makes a list: a span or a pointer of any length does not.
static_assert(!std::is_constructible_v<StoredFields, std::span<const StoredField>>);
static_assert(!std::is_constructible_v<StoredFields, const StoredField*>);

TEST(FieldCodecList, AListOfEightFieldsKeepsThemInOrder) {
    constexpr StoredFields fields(eight);
    ASSERT_EQ(fields.size(), max_stored_fields);
    EXPECT_STREQ(fields[0].json_key, "a");
    EXPECT_STREQ(fields[7].json_key, "h");
}

}  // namespace
}  // namespace veltrix::test_field_codec
