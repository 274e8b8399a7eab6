// Exact unit factors of the layout files: rationals of arbitrary-precision integers, and the one
// rounding rule (nearest, ties away from zero) by which file values become 64-bit grid units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

#include "core/error_handler.hpp"

namespace tessel::layout {

using boost::multiprecision::cpp_int;

// In lowest terms with a positive denominator when made by `make_rational`; zero is 0/1.
struct Rational {
    cpp_int numerator = 0;
    cpp_int denominator = 1;

    friend bool operator==(const Rational&, const Rational&) = default;
};

bool make_rational(const cpp_int& numerator, const cpp_int& denominator, Rational& out, ErrorHandler& error,
                   const std::string& label);

// n div d, plus 1 when 2 (n mod d) >= d; for n >= 0 and d > 0.
cpp_int round_divide(const cpp_int& n, const cpp_int& d);

// out = value × ratio rounded half away from zero, which must lie in [low, high].
bool scale_by_rational(int64_t value, const Rational& ratio, int64_t low, int64_t high, int64_t& out,
                       ErrorHandler& error, const std::string& label);

// out = value when it fits a signed 64-bit integer; otherwise "<what> exceeds the supported
// coordinate range".
bool to_int64_coordinate(ErrorHandler& error, const cpp_int& value, int64_t& out, std::string_view what);

// A 64-bit multiplier that reproduces `scale_by_rational` for every |v| <= limit whose product with
// the factor fits: the error term of rounding the ratio once stays below one half.
struct FastFactor {
    int64_t factor = 0;
    int64_t limit = 0;
};

// False when the ratio has no fast factor (numerator not positive, rounded factor 0 or beyond int64).
bool fast_factor(const Rational& ratio, FastFactor& out);

// `scale_by_rational` over the full int64 range with `fast` (the fast factor of the same ratio, or
// a zero one) tried first: streamed layouts scale every coordinate, and one exact multiplication
// spares the wide division. Values outside the fast factor's reach, and every failure, take the
// exact route, so results and messages are the same.
inline bool scale_to_int64(int64_t value, const Rational& ratio, const FastFactor& fast, int64_t& out,
                           ErrorHandler& error, const std::string& label) {
    int64_t product = 0;
    if (fast.factor != 0 && value >= -fast.limit && value <= fast.limit &&
        !__builtin_mul_overflow(value, fast.factor, &product)) {
        out = product;
        return true;
    }
    return scale_by_rational(value, ratio, INT64_MIN, INT64_MAX, out, error, label);
}

// The exact rational of a finite double (zero gives 0/1).
Rational rational_from_double(double value);

}  // namespace tessel::layout
