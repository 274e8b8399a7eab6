// The bounded writer: fields in little-endian order, and a refusal at the end that writes nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/bounded_byte_writer.hpp"

namespace tessel::test_bounded_byte_writer {
namespace {

TEST(BoundedByteWriter, FieldsFillTheBufferInOrder) {
    std::vector<uint8_t> out(29, 0xEE);
    BoundedByteWriter w(out.data(), out.size());
    const std::array<uint8_t, 3> text{'a', 'b', 'c'};
    EXPECT_TRUE(w.u32(0x04030201u));
    EXPECT_TRUE(w.zeros(2));
    EXPECT_TRUE(w.f32(1.0f));
    EXPECT_TRUE(w.u64(0x0807060504030201ull));
    EXPECT_TRUE(w.f64(-2.5));
    EXPECT_FALSE(w.full());
    EXPECT_TRUE(w.bytes(text));
    EXPECT_TRUE(w.full());
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 0, 0, 0, 0, 0x80, 0x3F, 1, 2, 3, 4, 5, 6, 7, 8,
                                           0, 0, 0, 0, 0, 0, 0x04, 0xC0, 'a', 'b', 'c'};
    EXPECT_EQ(out, expected);
}

TEST(BoundedByteWriter, AFieldPastTheEndIsRefusedWhole) {
    std::array<uint8_t, 6> out{};
    out.fill(0xEE);
    BoundedByteWriter w(out.data(), out.size());
    EXPECT_TRUE(w.u32(7));
    // Each of these needs more than the two bytes left, and none of them writes any.
    EXPECT_FALSE(w.u32(1));
    EXPECT_FALSE(w.f64(1.0));
    EXPECT_FALSE(w.zeros(3));
    const std::array<uint8_t, 3> three{1, 2, 3};
    EXPECT_FALSE(w.bytes(three));
    EXPECT_EQ(out[4], 0xEE);
    EXPECT_EQ(out[5], 0xEE);
    // The position did not move: the two bytes that are left still take a field of two.
    EXPECT_TRUE(w.bytes(std::array<uint8_t, 2>{9, 9}));
    EXPECT_TRUE(w.full());
    EXPECT_FALSE(w.zeros(1));
    EXPECT_TRUE(w.zeros(0));

    BoundedByteWriter empty(out.data(), 0);
    EXPECT_TRUE(empty.full());
    EXPECT_FALSE(empty.u32(0));
}

// Records of varying length are written into a buffer sized for the longest and measured by what
// is left of it.
TEST(BoundedByteWriter, SingleBytesAndWhatIsLeft) {
    std::array<uint8_t, 4> out{};
    out.fill(0xEE);
    BoundedByteWriter w(out.data(), out.size());
    EXPECT_EQ(w.remaining(), 4u);
    EXPECT_TRUE(w.u8(0x01));
    EXPECT_TRUE(w.u8(0xFF));
    EXPECT_EQ(w.remaining(), 2u);
    EXPECT_FALSE(w.u32(0));
    EXPECT_EQ(w.remaining(), 2u);
    EXPECT_TRUE(w.u8(0));
    EXPECT_TRUE(w.u8(7));
    EXPECT_FALSE(w.u8(9));
    EXPECT_EQ(w.remaining(), 0u);
    EXPECT_TRUE(w.full());
    EXPECT_EQ(out, (std::array<uint8_t, 4>{0x01, 0xFF, 0, 7}));
}

}  // namespace
}  // namespace tessel::test_bounded_byte_writer
