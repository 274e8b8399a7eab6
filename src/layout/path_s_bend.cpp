// The length an S bend needs for a given sideways offset.
#include "layout/path_s_bend.hpp"

#include <limits>

namespace tessel::s_bend {

namespace {

bool fits(__int128 value) {
    return value >= std::numeric_limits<int64_t>::min() && value <= std::numeric_limits<int64_t>::max();
}

}  // namespace

std::optional<int64_t> length(int64_t offset, int64_t radius, bool meander, int64_t grid) {
    const __int128 straight = __int128(2) * radius;
    if (!fits(straight)) return std::nullopt;
    const double a = std::fabs(double(offset));
    const double two_r = 2.0 * double(radius);
    const double four_r = 4.0 * double(radius);
    if (!(a < two_r || (meander && a < four_r))) return int64_t(straight);
    const double steps = std::ceil(std::sqrt((four_r - a) * a) / double(grid));
    // The extent is at most 2r, so the steps fit once 2r does.
    const __int128 result = __int128(grid) * int64_t(steps);
    if (!fits(result)) return std::nullopt;
    return int64_t(result);
}

}  // namespace tessel::s_bend
