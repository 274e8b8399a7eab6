// Sine, cosine, rounding and grid snapping of outline points in doubles, written so that the
// compiler keeps several points in one vector register: no branches, selections by bit masks.
#include "geometry/outline_blocks.hpp"

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/grid.hpp"

namespace tessel {

namespace {

// Adding and subtracting 1.5 × 2^52 rounds a double below 2^51 in magnitude to the nearest integer
// (halves to even), and the low bits of the sum hold that integer in two's complement.
constexpr double shifter = 0x1.8p52;
using std::numbers::pi;

// The vectoriser keeps memcpy as a move between registers; std::bit_cast stops it.
inline uint64_t bits_of(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double double_of(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// All ones where x has its sign bit set.
inline uint64_t negative_mask(double x) { return uint64_t(0) - (bits_of(x) >> 63); }

inline double select(uint64_t mask, double when_set, double otherwise) {
    return double_of((bits_of(when_set) & mask) | (bits_of(otherwise) & ~mask));
}

constexpr double inverse_factorial(int n) {
    double f = 1.0;  // exact up to 18!, below 2^53
    for (int i = 2; i <= n; ++i) f *= i;
    return 1.0 / f;
}

// π/2 as c1 + c2 + c3: c1 and c2 of 32 significant bits, so that k × c1 and k × c2 are exact for
// |k| < 2^21, and c3 the rest rounded (what is left, about 10^-37, is far below any bound here).
constexpr double half_pi_1 = 0x1.921fb544p+0;
constexpr double half_pi_2 = 0x1.0b4611a6p-34;
constexpr double half_pi_3 = 0x1.3198a2e037073p-69;
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;
constexpr double angle_limit = 0x1p20;
constexpr uint64_t quiet_nan_bits = 0x7ff8000000000000;

}  // namespace

// Machines with wider vector registers run a copy of each loop made for them, chosen once when the
// library loads; every copy makes the same values, each only takes more points at once.
#if defined(__x86_64__) && defined(__GNUC__)
#define OUTLINE_VECTOR_COPIES [[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#else
#define OUTLINE_VECTOR_COPIES
#endif

OUTLINE_VECTOR_COPIES void turn_angle_block(uint64_t first, double step, double* __restrict angle, std::size_t m) {
    const double base = double(first);
    for (int j = 0; j < int(m); ++j) angle[j] = (2.0 * (base + double(j)) * pi) * step;
}

OUTLINE_VECTOR_COPIES void span_angle_block(uint64_t first, double last, double p0, double p1,
                                            double* __restrict angle, std::size_t m) {
    const double base = double(first);
    for (int j = 0; j < int(m); ++j) {
        const double f = (base + double(j)) / last;
        angle[j] = (1.0 - f) * p0 + f * p1;
    }
}

// The angle is brought to r in about [−π/4, π/4] by the nearest multiple k of π/2: φ − k·c1 is
// exact (the two lie within a factor of two of each other), and the remaining steps each err by at
// most half a unit in the last place of a value below 1, so r is within 2^-53 of the true residue.
// Taylor series then give sin r to r^15 and cos r to r^16: over |r| ≤ 0.79 the first terms left out
// are below 6·10^-17 and 3·10^-18, and Horner's rule in r² adds a few units of 2^-53. Measured
// against the library over millions of angles the difference stays within one unit of 2^-53.
OUTLINE_VECTOR_COPIES void sine_cosine_block(const double* __restrict angle, double* __restrict sine, double* __restrict cosine,
                       std::size_t m) {
    constexpr double s3 = -inverse_factorial(3), s5 = inverse_factorial(5), s7 = -inverse_factorial(7),
                     s9 = inverse_factorial(9), s11 = -inverse_factorial(11), s13 = inverse_factorial(13),
                     s15 = -inverse_factorial(15);
    constexpr double c4 = inverse_factorial(4), c6 = -inverse_factorial(6), c8 = inverse_factorial(8),
                     c10 = -inverse_factorial(10), c12 = inverse_factorial(12), c14 = -inverse_factorial(14),
                     c16 = inverse_factorial(16);
    for (std::size_t j = 0; j < m; ++j) {
        const double phi = angle[j];
        const double shifted = phi * two_over_pi + shifter;
        const uint64_t quadrant = bits_of(shifted);  // k in the low bits
        const double k = shifted - shifter;
        const double r = ((phi - k * half_pi_1) - k * half_pi_2) - k * half_pi_3;
        const double z = r * r;
        const double sin_r = r + r * z * (s3 + z * (s5 + z * (s7 + z * (s9 + z * (s11 + z * (s13 + z * s15))))));
        const double cos_r =
            1.0 + z * (-0.5 + z * (c4 + z * (c6 + z * (c8 + z * (c10 + z * (c12 + z * (c14 + z * c16)))))));
        // sin(r + kπ/2) and cos(r + kπ/2): odd k swaps the two, k = 2 and 3 negate the sine, k = 1
        // and 2 the cosine.
        const uint64_t swap = uint64_t(0) - (quadrant & 1);
        const uint64_t s = (bits_of(sin_r) & ~swap) | (bits_of(cos_r) & swap);
        const uint64_t c = (bits_of(cos_r) & ~swap) | (bits_of(sin_r) & swap);
        const uint64_t beyond = negative_mask(angle_limit - std::fabs(phi)) & quiet_nan_bits;
        sine[j] = double_of((s ^ ((quadrant & 2) << 62)) | beyond);
        cosine[j] = double_of((c ^ (((quadrant + 1) & 2) << 62)) | beyond);
    }
}

// Against the library's sine and cosine, ours differ by at most 2^-50 and theirs from the exact
// values by one unit in the last place (2^-52 at most): 2^-49 between the two. Each product adds
// its own rounding, at most 2^-53 of the radius, so the two products lie within 2^-48 of the radius
// of each other. The margin is four times that.
OUTLINE_VECTOR_COPIES bool rounded_radius_block(const double* __restrict cosine, const double* __restrict sine, double rx, double ry,
                          double* __restrict xy, double* __restrict sure, std::size_t m) {
    const double margin_x = std::fabs(rx) * 0x1p-46;
    const double margin_y = std::fabs(ry) * 0x1p-46;
    // Any bit set once a coordinate lacks slack (NaN included): an integer reduction, which the
    // vectoriser may reorder as a sum of doubles it may not.
    uint64_t doubt = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double x = rx * cosine[j];
        const double y = sine[j] * ry;
        const double ax = std::fabs(x);
        const double ay = std::fabs(y);
        const double nx = (ax + shifter) - shifter;
        const double ny = (ay + shifter) - shifter;
        // Nearest with halves to even equals nearest with halves away from zero unless the value
        // is a half, and a value near a half has no slack.
        xy[2 * j] = std::copysign(nx, x);
        xy[2 * j + 1] = std::copysign(ny, y);
        const double slack_x = (0.5 - std::fabs(ax - nx)) - margin_x;
        const double slack_y = (0.5 - std::fabs(ay - ny)) - margin_y;
        sure[2 * j] = slack_x;
        sure[2 * j + 1] = slack_y;
        doubt |= bits_of(slack_x > 0.0 ? 0.0 : 1.0) | bits_of(slack_y > 0.0 ? 0.0 : 1.0);
    }
    return doubt == 0;
}

namespace {

// round_to_grid(v + t) for a step of at least 2, all in exact integers: u = p + h or p + 1 − h, then
// the truncated multiple of the step. The quotient estimate from the reciprocal is the nearest
// integer to |u| / step or one above the floor; one comparison of exact products corrects it.
inline double translated_grid(double v, double t, double step, double half, double inverse) {
    const double p = v + t;
    // p > 0 exactly when p − 1/2 is positive, p being an integer.
    const double u = p + select(negative_mask(p - 0.5), 1.0 - half, half);
    const double a = std::fabs(u);
    const double q = (a * inverse + shifter) - shifter;
    const double floor_q = q - select(negative_mask(a - q * step), 1.0, 0.0);
    return std::copysign(floor_q * step, u);
}

inline int64_t exact_integer(double value) { return int64_t(bits_of(value + shifter) - bits_of(shifter)); }

}  // namespace

OUTLINE_VECTOR_COPIES void translated_grid_block(const double* __restrict xy, int64_t tx, int64_t ty, const GridRounder& grid,
                           Vector2i* __restrict out, std::size_t m) {
    const double dx = double(tx);
    const double dy = double(ty);
    if (grid.step() < 2) {
        for (std::size_t j = 0; j < m; ++j) {
            out[j][0] = exact_integer(xy[2 * j] + dx);
            out[j][1] = exact_integer(xy[2 * j + 1] + dy);
        }
        return;
    }
    const double step = double(grid.step());
    const double half = double(grid.step() / 2);
    const double inverse = 1.0 / step;
    for (std::size_t j = 0; j < m; ++j) {
        out[j][0] = exact_integer(translated_grid(xy[2 * j], dx, step, half, inverse));
        out[j][1] = exact_integer(translated_grid(xy[2 * j + 1], dy, step, half, inverse));
    }
}

}  // namespace tessel
