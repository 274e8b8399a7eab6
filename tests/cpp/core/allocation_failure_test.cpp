// Texts of failed allocations: the size in binary units and what it was for.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "core/allocation_failure.hpp"

namespace tessel::test_allocation_failure {
namespace {

// Checks the wording of byte counts and of the exception that carries them: byte_count multiplies
// a number of elements by their size, and the product appears in the message in rounded binary
// units. Texts are compared exactly, down to the singular "byte" and the closing full stop.
TEST(AllocationFailure, SizesAreToldInBinaryUnitsWithOneDecimal) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {(uint64_t{1} << 20) - 1, "1.0 MiB"},  // 1023.999 KiB would round to 1024.0 KiB
        {uint64_t{16} << 30, "16.0 GiB"},
        {(uint64_t{3} << 40) + (uint64_t{1} << 39), "3.5 TiB"},
        {UINT64_MAX, "16.0 EiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(byte_size_text(c.bytes), c.text) << c.bytes;
}

TEST(AllocationFailure, IsABadAllocThatSaysWhatAndHowMuch) {
    try {
        // 2 x 536870912 is 2^30 samples; at 16 bytes each they take 2^34 bytes, hence 16.0 GiB.
        throw AllocationFailure(byte_count(uint64_t{1} << 30, 16), "a time series of 2 rows x 536870912 samples");
    } catch (const std::bad_alloc& failure) {
        EXPECT_STREQ(failure.what(), "Unable to allocate 16.0 GiB for a time series of 2 rows x 536870912 samples.");
    }
    // This product exceeds 64 bits, so the count must stay at the maximum instead of wrapping to a
    // small size.
    EXPECT_EQ(byte_count(UINT64_MAX / 2, 16), UINT64_MAX);
}

}  // namespace
}  // namespace tessel::test_allocation_failure
