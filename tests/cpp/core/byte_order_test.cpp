// Little- and big-endian integers and IEEE reals against known byte patterns, both directions.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/byte_order.hpp"

namespace tessel::test_byte_order {
namespace {

struct IntegerCase {
    uint64_t value;
    std::size_t size;
    std::vector<uint8_t> little;  // the value's bytes, least significant first
};

// Reads the case's little-endian bytes and their reverse (the big-endian form) at each width, and
// writes the value back into both.
template <typename T>
void check_width(const IntegerCase& c) {
    std::vector<uint8_t> big(c.little.rbegin(), c.little.rend());
    EXPECT_EQ(load_le<T>(c.little.data()), T(c.value));
    EXPECT_EQ(load_be<T>(big.data()), T(c.value));
    std::array<uint8_t, sizeof(T)> out{};
    store_le(out.data(), T(c.value));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.little);
    store_be(out.data(), T(c.value));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), big);
    // The same through char buffers, bytes above 0x7F included.
    std::vector<char> text(c.little.begin(), c.little.end());
    EXPECT_EQ(load_le<T>(text.data()), T(c.value));
}

TEST(ByteOrder, IntegersAgainstKnownPatterns) {
    const IntegerCase cases[] = {
        {0x1234, 2, {0x34, 0x12}},
        {0xFF00, 2, {0x00, 0xFF}},
        {0x00000102, 4, {0x02, 0x01, 0x00, 0x00}},
        {0xDEADBEEF, 4, {0xEF, 0xBE, 0xAD, 0xDE}},
        {0x0102030405060708ull, 8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {std::numeric_limits<uint64_t>::max(), 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x8000000000000000ull, 8, {0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.size == 2) check_width<uint16_t>(c);
        if (c.size == 4) check_width<uint32_t>(c);
        if (c.size == 8) check_width<uint64_t>(c);
    }
}

TEST(ByteOrder, RealsKeepTheirBitPatterns) {
    struct Case {
        double value;
        std::array<uint8_t, 8> little;
    };
    const Case cases[] = {
        {1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {-2.5, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
        {-0.0, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(std::bit_cast<uint64_t>(load_le_f64(c.little.data())), std::bit_cast<uint64_t>(c.value));
        std::array<uint8_t, 8> out{};
        store_le_f64(out.data(), c.value);
        EXPECT_EQ(out, c.little);
    }
    // A NaN's payload travels unchanged.
    const uint64_t payload = 0x7FF8000000000123ull;
    std::array<uint8_t, 8> nan{};
    store_le_f64(nan.data(), std::bit_cast<double>(payload));
    EXPECT_EQ(load_le<uint64_t>(nan.data()), payload);
    // Single precision: 1.0f is 00 00 80 3F.
    const uint8_t one[4] = {0, 0, 0x80, 0x3F};
    EXPECT_EQ(load_le_f32(one), 1.0f);
    uint8_t out[4] = {};
    store_le_f32(out, -1.0f);
    EXPECT_EQ(load_le<uint32_t>(out), 0xBF800000u);
}

}  // namespace
}  // namespace tessel::test_byte_order
