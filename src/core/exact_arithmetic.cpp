// Exact 128-bit sign-and-magnitude arithmetic and the 192-bit sums behind exact areas.
#include "core/exact_arithmetic.hpp"

namespace tessel {

double Area::to_double() const {
    const double m = static_cast<double>(magnitude);
    return negative ? -m : m;
}

void WideSum::add(uint128 magnitude, bool negative) {
    if (magnitude == 0) return;
    if (negative) {
        const uint128 before = low_;
        low_ -= magnitude;
        if (low_ > before) --high_;  // borrow
    } else {
        low_ += magnitude;
        if (low_ < magnitude) ++high_;  // carry
    }
}

int WideSum::sign() const {
    if (high_ < 0) return -1;
    if (high_ > 0) return 1;
    return low_ == 0 ? 0 : 1;
}

Area WideSum::to_area(unsigned shift) const {
    // Magnitude of the 192-bit two's complement value as (high, low) limbs.
    const bool negative = high_ < 0;
    uint128 low = low_;
    uint64_t high = static_cast<uint64_t>(high_);
    if (negative) {
        low = ~low + 1;
        high = ~high + (low == 0 ? 1 : 0);
    }
    if (shift > 0) {
        low = (low >> shift) | (uint128(high) << (128 - shift));
        high >>= shift;
    }
    if (high != 0) return Area(~uint128(0), negative);
    return Area(low, negative);
}

Area exact_cross(const Vector2i& u, const Vector2i& v) {
    // Each product is below 2^126 in magnitude, so the difference fits a signed 128-bit integer.
    const int128 value = int128(u[0]) * v[1] - int128(u[1]) * v[0];
    return value < 0 ? Area(uint128(0) - uint128(value), true) : Area(uint128(value), false);
}

int turn_sign(const Vector2i& a, const Vector2i& b, const Vector2i& c) {
    // Differences of int64 need 65 bits, their products up to 130: compare the two products
    // instead of subtracting them.
    const Area left = exact_product(int128(b[0]) - a[0], int128(c[1]) - b[1]);
    const Area right = exact_product(int128(b[1]) - a[1], int128(c[0]) - b[0]);
    const auto order = left <=> right;
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

}  // namespace tessel
