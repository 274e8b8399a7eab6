// The S-bend length that routing's S-bend provider asks the caller's factory for.
#include "routing/section_factories.hpp"

#include <cmath>
#include <limits>

namespace tessel {

namespace {

int64_t saturated_length(double length) {
    // 2^63 is exact in a double; anything at or past it does not fit.
    constexpr double limit = 9223372036854775808.0;
    return length >= limit ? std::numeric_limits<int64_t>::max() : int64_t(length);
}

}  // namespace

int64_t s_bend_length_for_offset(int64_t radius, int64_t offset, int64_t grid) {
    double r = double(radius);
    double o = std::fabs(double(offset));
    if (o >= 2.0 * r) return saturated_length(2.0 * r);
    // Here |o| < 2r, so 4r − |o| > 2r > 0 and the root is of a positive number.
    double g = double(grid);
    return saturated_length(g * std::ceil(std::sqrt((4.0 * r - o) * o) / g));
}

}  // namespace tessel
