// Exact unit factors of the layout files and the rounding of scaled values.
#include "layout_io/rational.hpp"

#include <cmath>
#include <limits>

#include "layout_io/layout_streams.hpp"

namespace tessel::layout {

namespace {

using int128 = __int128;
using uint128 = unsigned __int128;

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

// The bounds of the allocation-free path, built once.
const cpp_int& int128_bound() {
    static const cpp_int bound = (cpp_int(1) << 127) - 1;
    return bound;
}
const cpp_int& negative_int128_bound() {
    static const cpp_int bound = -int128_bound();
    return bound;
}

// The range is symmetric and leaves out -2^127, so a value that passes can be negated in 128 bits
// without overflow.
bool fits_int128(const cpp_int& value) { return value <= int128_bound() && value >= negative_int128_bound(); }

int128 to_int128(const cpp_int& value) {
    // |value| < 2^127: two 64-bit halves of the magnitude.
    const cpp_int magnitude = abs(value);
    const uint64_t low = static_cast<uint64_t>(magnitude & cpp_int(std::numeric_limits<uint64_t>::max()));
    const uint64_t high = static_cast<uint64_t>(magnitude >> 64);
    const uint128 m = (uint128(high) << 64) | low;
    return value < 0 ? -int128(m) : int128(m);
}

// Widens before negating, because -INT64_MIN does not fit 64 bits; here it gives 2^63.
uint128 magnitude_of(int64_t value) { return value < 0 ? uint128(0) - uint128(int128(value)) : uint128(value); }

// |a × b| as 256 bits (hi, lo) for 64-bit × 128-bit magnitudes.
struct Wide {
    uint128 high = 0;
    uint128 low = 0;
};

// Schoolbook multiplication in two halves. `a64` must be below 2^64, or the partial products would
// overflow 128 bits.
Wide multiply(uint128 a64, uint128 b) {
    const uint64_t b_low = static_cast<uint64_t>(b);
    const uint64_t b_high = static_cast<uint64_t>(b >> 64);
    const uint128 p0 = a64 * b_low;
    const uint128 p1 = a64 * b_high;
    Wide result;
    result.low = p0 + (p1 << 64);
    // An unsigned sum that wrapped is smaller than either addend, which reveals the carry into the
    // high half.
    const uint128 carry = result.low < p0 ? 1 : 0;
    result.high = (p1 >> 64) + carry;
    return result;
}

}  // namespace

bool make_rational(const cpp_int& numerator, const cpp_int& denominator, Rational& out, ErrorHandler& error,
                   const std::string& label) {
    if (denominator == 0) {
        report_stream_error(error, 0, label, "zero denominator");
        return false;
    }
    // Every zero becomes 0/1, so that the member-wise `==` of Rational finds all zeros equal.
    if (numerator == 0) {
        out.numerator = 0;
        out.denominator = 1;
        return true;
    }
    cpp_int n = numerator;
    cpp_int d = denominator;
    // The sign moves to the numerator: 6/-4 becomes -6/4 here and -3/2 after the division by the
    // gcd.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const cpp_int g = gcd(abs(n), d);
    out.numerator = n / g;
    out.denominator = d / g;
    return true;
}

cpp_int round_divide(const cpp_int& n, const cpp_int& d) {
    cpp_int q, r;
    divide_qr(n, d, q, r);
    // A tie counts up: 7 / 2 gives q = 3 and r = 1, and 2 × 1 >= 2 makes it 4. Callers with signed
    // values pass magnitudes and put the sign back afterwards.
    if (2 * r >= d) ++q;
    return q;
}

bool scale_by_rational(int64_t value, const Rational& ratio, int64_t low, int64_t high, int64_t& out,
                       ErrorHandler& error, const std::string& label) {
    if (high < low) {
        report_stream_error(error, 0, label, "invalid output range");
        return false;
    }
    // Rational's members are public, so a ratio need not come from `make_rational`; a zero or
    // negative denominator is handled here too.
    if (ratio.denominator == 0) {
        report_stream_error(error, 0, label, "zero denominator");
        return false;
    }
    bool in_range = false;
    int64_t result = 0;
    // Ratios that fit 128 bits are scaled in native integers; larger ones take the cpp_int branch,
    // which rounds by the same rule.
    if (fits_int128(ratio.numerator) && fits_int128(ratio.denominator)) {
        int128 n = to_int128(ratio.numerator);
        int128 d = to_int128(ratio.denominator);
        if (d < 0) {
            n = -n;
            d = -d;
        }
        // The division works on magnitudes and the sign is applied last, which sends ties away
        // from zero: -3 × 1/2 is 1.5 as a magnitude, rounds to 2 and becomes -2.
        const bool negative = (value < 0) != (n < 0) && value != 0 && n != 0;
        const uint128 dm = uint128(d);
        const Wide p = multiply(magnitude_of(value), n < 0 ? uint128(-n) : uint128(n));
        // |P| / D with |P| < 2^191; the quotient must fit 64 bits for any in-range result, so divide
        // the high part first and reject early when it alone is too large.
        if (p.high >= dm) {
            in_range = false;
        } else {
            // Long division of (high, low) by dm, bit by bit over the low 128 bits.
            uint128 remainder = p.high;
            uint128 quotient = 0;
            bool overflow = false;
            // A product below 2^128 needs just one native division; the bit loop is for wider
            // ones.
            if (p.high == 0) {
                quotient = p.low / dm;
                remainder = p.low % dm;
            } else for (int bit = 127; bit >= 0; --bit) {
                const bool top = (remainder >> 127) != 0;
                remainder = (remainder << 1) | ((p.low >> bit) & 1);
                // The remainder is below `dm` before each shift, so a single subtraction per bit
                // restores that.
                if (top || remainder >= dm) {
                    remainder -= dm;
                    quotient |= uint128(1) << bit;
                }
            }
            // Round half away from zero: 2r >= d.
            const bool up = (remainder >> 127) != 0 || remainder * 2 >= dm;
            if (up) {
                // Incrementing an all-ones quotient would wrap it to 0, which would then pass as
                // in range.
                if (quotient == ~uint128(0)) overflow = true;
                ++quotient;
            }
            if (!overflow) {
                if (negative) {
                    // A negative result may reach 2^63, one more than a positive one. That
                    // magnitude has no int64_t counterpart to negate, so INT64_MIN is chosen
                    // directly.
                    if (quotient <= uint128(int64_max) + 1) {
                        result = quotient == uint128(int64_max) + 1 ? int64_min : -int64_t(quotient);
                        in_range = true;
                    }
                } else if (quotient <= uint128(int64_max)) {
                    result = int64_t(quotient);
                    in_range = true;
                }
            }
        }
    } else {
        cpp_int p = cpp_int(value) * ratio.numerator;
        cpp_int d = ratio.denominator;
        if (d < 0) {
            p = -p;
            d = -d;
        }
        cpp_int q = round_divide(abs(p), d);
        if (p < 0) q = -q;
        if (q >= int64_min && q <= int64_max) {
            result = static_cast<int64_t>(q);
            in_range = true;
        }
    }
    // On failure `out` keeps its former value.
    if (!in_range || result < low || result > high) {
        report_stream_error(error, 0, label, "scaled value is outside the output range");
        return false;
    }
    out = result;
    return true;
}

bool to_int64_coordinate(ErrorHandler& error, const cpp_int& value, int64_t& out, std::string_view what) {
    if (value < int64_min || value > int64_max) {
        // An error already stored is kept, so the first cause is the one reported.
        if (!error.has_error()) error.error(std::string(what) + " exceeds the supported coordinate range");
        return false;
    }
    out = static_cast<int64_t>(value);
    return true;
}

bool fast_factor(const Rational& ratio, FastFactor& out) {
    if (ratio.numerator <= 0 || ratio.denominator <= 0) return false;
    const cpp_int t = round_divide(ratio.numerator, ratio.denominator);
    // A factor of 0 means "no fast factor" to `scale_to_int64`, so ratios below one half are
    // refused.
    if (t == 0 || t > int64_max) return false;
    const cpp_int error_term = abs(ratio.numerator - t * ratio.denominator);
    int64_t limit = int64_max;
    if (error_term != 0) {
        // The product v × t misses v × ratio by |v| × error_term / denominator, which must stay
        // below one half. For 10001/10, t is 1000, the error term 1 and the limit 9 / 2 = 4: 4
        // gives 4000.4, rounded to 4000 as the factor does, but 5 gives 5000.5, rounded to 5001
        // instead of 5000.
        const cpp_int l = (ratio.denominator - 1) / (2 * error_term);
        if (l <= int64_max) limit = static_cast<int64_t>(l);
    }
    out.factor = static_cast<int64_t>(t);
    out.limit = limit;
    return true;
}

Rational rational_from_double(double value) {
    Rational result;
    // Infinities and NaN also come back as 0/1, so a caller that must tell them from zero tests
    // beforehand.
    if (value == 0.0 || !std::isfinite(value)) return result;
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);  // value = mantissa × 2^exponent, 0.5 <= |m| < 1
    // A double has 53 significant bits, so the scaled mantissa is a whole number and the cast
    // loses nothing.
    const int64_t integer_mantissa = static_cast<int64_t>(std::ldexp(mantissa, 53));
    exponent -= 53;
    cpp_int n = integer_mantissa;
    cpp_int d = 1;
    // The power of two goes to whichever side keeps both integers whole: 0.75 becomes 0.75 × 2^53
    // over 2^53, reduced to 3/4.
    if (exponent > 0) n <<= exponent;
    else d <<= -exponent;
    // The denominator is at least 1, so `make_rational` has no error to report.
    ErrorHandler ignored;
    make_rational(n, d, result, ignored, "");
    return result;
}

}  // namespace tessel::layout
