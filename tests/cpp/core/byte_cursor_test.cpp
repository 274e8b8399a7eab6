// The cursor over bytes in memory: little-endian fields in order, and a read past the end that
// fails where it stands.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "core/byte_cursor.hpp"

namespace tessel::test_byte_cursor {
namespace {

TEST(ByteCursor, FieldsComeInOrderLittleEndian) {
    const std::array<uint8_t, 31> bytes{0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05,
                                        0x06, 0x07, 0x08, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0,    0,    0,    0,    0,    0,    0xF0, 0x7F, 0xAB};
    ByteCursor cursor{bytes.data(), bytes.size(), 0};
    uint16_t a = 0;
    uint32_t b = 0;
    uint64_t c = 0;
    int64_t d = 0;
    double e = 0;
    uint8_t f = 0;
    ASSERT_TRUE(cursor.u16(a) && cursor.u32(b) && cursor.u64(c) && cursor.i64(d) && cursor.f64(e) && cursor.u8(f));
    EXPECT_EQ(a, 0x0201u);
    EXPECT_EQ(b, 0x04030201u);
    EXPECT_EQ(c, 0x0807060504030201ull);
    EXPECT_EQ(d, -2);
    // Reals are their bit patterns: an infinity reads as one.
    EXPECT_TRUE(std::isinf(e) && e > 0);
    EXPECT_EQ(f, 0xAB);
    EXPECT_TRUE(cursor.at_end());
}

// Every read that needs one byte more than is left fails and leaves the position where it was, so
// that nothing is read outside the range and a failed read consumes nothing.
TEST(ByteCursor, AReadOneByteShortFailsWithoutMoving) {
    const std::array<uint8_t, 12> bytes{};
    struct Case {
        const char* what;
        uint64_t width;
        std::function<bool(ByteCursor&)> read;
    };
    const Case cases[] = {
        {"u8", 1, [](ByteCursor& c) { uint8_t v; return c.u8(v); }},
        {"u16", 2, [](ByteCursor& c) { uint16_t v; return c.u16(v); }},
        {"u32", 4, [](ByteCursor& c) { uint32_t v; return c.u32(v); }},
        {"u64", 8, [](ByteCursor& c) { uint64_t v; return c.u64(v); }},
        {"i64", 8, [](ByteCursor& c) { int64_t v; return c.i64(v); }},
        {"f64", 8, [](ByteCursor& c) { double v; return c.f64(v); }},
        {"bytes", 3, [](ByteCursor& c) { uint8_t v[3]; return c.bytes(v, 3); }},
        {"take", 3, [](ByteCursor& c) { const uint8_t* v; return c.take(3, v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `width` bytes left after a position of 2: the read succeeds and ends the range.
        ByteCursor exact{bytes.data(), 2 + c.width, 2};
        EXPECT_TRUE(c.read(exact));
        EXPECT_TRUE(exact.at_end());
        ByteCursor short_by_one{bytes.data(), 1 + c.width, 2};
        EXPECT_FALSE(c.read(short_by_one));
        EXPECT_EQ(short_by_one.position, 2u);
    }
}

TEST(ByteCursor, TakeHandsOutTheBytesInPlace) {
    const std::string text = "abcdef";
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    ByteCursor cursor{data, text.size(), 1};
    const uint8_t* taken = nullptr;
    ASSERT_TRUE(cursor.take(3, taken));
    EXPECT_EQ(taken, data + 1);
    EXPECT_EQ(cursor.left(), 2u);
    // Nothing taken is still a success, at the position.
    ASSERT_TRUE(cursor.take(0, taken));
    EXPECT_EQ(taken, data + 4);
    // A count that no range holds fails without wrapping the position.
    EXPECT_FALSE(cursor.take(~uint64_t(0), taken));
    EXPECT_EQ(cursor.position, 4u);
}

}  // namespace
}  // namespace tessel::test_byte_cursor
