// Grid rounding of integer coordinates.
#include "core/grid.hpp"

namespace tessel {

int64_t round_to_grid(int64_t value, int64_t step) {
    if (step < 2) return value;
    // Away from the ends of the range the offset cannot overflow, and 64-bit division is much
    // cheaper than the 128-bit one below.
    constexpr int64_t quarter = INT64_MAX / 4;
    if (step <= quarter && value > -quarter && value < quarter) {
        const int64_t h = step / 2;
        const int64_t t = value > 0 ? value + h : value + 1 - h;
        return t - t % step;
    }
    // In 128 bits, so that the offset added before truncation cannot overflow near the ends of the
    // int64 range.
    const __int128 g = step;
    const __int128 h = g / 2;
    const __int128 t = value > 0 ? __int128(value) + h : __int128(value) + 1 - h;
    __int128 result = t - t % g;
    if (result > INT64_MAX) result -= g;
    if (result < INT64_MIN) result += g;
    return static_cast<int64_t>(result);
}

int64_t divide_to_nearest(int64_t value, int64_t step) {
    int64_t quotient = value / step;
    const int64_t remainder = value % step;
    const int64_t magnitude = remainder < 0 ? -remainder : remainder;
    if (magnitude >= step - magnitude) quotient += value < 0 ? -1 : 1;
    return quotient;
}

StepReciprocal::StepReciprocal(int64_t step) {
    constexpr unsigned bits = 62;  // magnitudes stay below 2^bits
    if (step < 2 || step > quarter) return;
    // l = ceil(log2 step); the reciprocal ceil(2^(bits + l) / step) is below 2^63 + 1, and its
    // excess over 2^(bits + l) / step is below 2^l / step, which keeps every quotient exact.
    unsigned l = 0;
    while ((uint64_t(1) << l) < uint64_t(step)) ++l;
    shift_ = bits + l;
    const unsigned __int128 power = (unsigned __int128)1 << shift_;
    reciprocal_ = uint64_t((power + uint64_t(step) - 1) / uint64_t(step));
    // `quotient` takes the top word of the product, so the shift is made at least 64. Only a step
    // of 2 has a shift of 63; its reciprocal is 2^62, and doubling it keeps every quotient.
    if (shift_ < 64) {
        reciprocal_ <<= 64 - shift_;
        shift_ = 64;
    }
    shift_ -= 64;
    usable_ = true;
}

}  // namespace tessel
