// The S-bend length rule and the provider built on the caller's S-bend factory.
#include "routing/s_bend_provider.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace tessel {

std::optional<int64_t> s_bend_length(int64_t offset, int64_t radius, int64_t grid) {
    if (grid <= 0) return std::nullopt;
    // 128 bits: |INT64_MIN|, 2r and 4r must not wrap.
    const __int128 o = offset < 0 ? -__int128(offset) : __int128(offset);
    const __int128 r = radius;
    const __int128 limit = std::numeric_limits<int64_t>::max();
    if (o >= 2 * r) {
        if (2 * r > limit || 2 * r < -limit) return std::nullopt;
        return static_cast<int64_t>(2 * r);
    }
    // Here 0 <= o < 2r, so 4r - o > 2r > 0 and the root is of a non-negative number.
    const double root = std::sqrt(double(4 * r - o) * double(o));
    const double cells = std::ceil(root / double(grid));
    int64_t length = 0;
    if (!(cells < 0x1p63) || __builtin_mul_overflow(static_cast<int64_t>(cells), grid, &length)) return std::nullopt;
    return length;
}

SBendProvider make_s_bend_provider(int64_t radius, int64_t grid, SBendOfLength factory) {
    return [radius, grid, factory = std::move(factory)](int64_t offset) -> std::shared_ptr<Component> {
        const std::optional<int64_t> length = s_bend_length(offset, radius, grid);
        if (!length || !factory) return nullptr;
        return factory(*length, offset);
    };
}

}  // namespace tessel
