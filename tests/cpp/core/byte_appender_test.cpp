// Byte appender: the bulk forms write the same bytes as one append per value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/byte_appender.hpp"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ByteAppender, RealListsAsOneAppendPerValue) {
    const std::vector<std::vector<float>> cases = {
        {},
        {1.5f},
        {-0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
         std::numeric_limits<float>::denorm_min(), 3.0e38f, -7.25f},
    };
    for (const std::vector<float>& values : cases) {
        SCOPED_TRACE(values.size());
        Bytes bulk = {0xAB};
        Bytes single = {0xAB};
        ByteAppender(bulk).f32s(values);
        ByteAppender one(single);
        for (const float value : values) one.f32(value);
        EXPECT_EQ(bulk, single);
    }
}

TEST(ByteAppender, RepeatedPatternAcrossBlockBoundaries) {
    const uint8_t pattern[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // One block holds 85 copies of a 12-byte pattern: counts around it and several blocks.
    for (const std::size_t times : {std::size_t(0), std::size_t(1), std::size_t(84), std::size_t(85),
                                    std::size_t(86), std::size_t(1000)}) {
        SCOPED_TRACE(times);
        Bytes out = {0xCD};
        ByteAppender(out).repeated(pattern, times);
        ASSERT_EQ(out.size(), 1 + 12 * times);
        EXPECT_EQ(out[0], 0xCD);
        for (std::size_t k = 0; k < 12 * times; ++k) ASSERT_EQ(out[1 + k], pattern[k % 12]) << k;
    }
}

}  // namespace
}  // namespace tessel
