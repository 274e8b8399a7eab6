// Encoding of OASIS values for the writer: variable-length integers, reals, export names,
// coordinates in grid steps, g-deltas and point lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/vector.hpp"
#include "layout_io/layout_streams.hpp"
#include "layout_io/oas_limits.hpp"

namespace tessel::layout {

struct Rational;

// Fixed bounds of the writer.

// Real types of the OASIS format.
inline constexpr uint8_t oas_real_positive_integer = 0;
inline constexpr uint8_t oas_real_negative_integer = 1;
inline constexpr uint8_t oas_real_positive_reciprocal = 2;
inline constexpr uint8_t oas_real_negative_reciprocal = 3;
inline constexpr uint8_t oas_real_positive_ratio = 4;
inline constexpr uint8_t oas_real_negative_ratio = 5;
inline constexpr uint8_t oas_real_float = 6;
inline constexpr uint8_t oas_real_double = 7;

// Every writer below reports once and returns false; a failed write has been reported by
// `write_item` ("write failed" or the stream's own message). Context-form messages are
// "<label> at byte <written at the start of the value>: <detail>".

// Encodes what `write_oas_uint_bits` writes into `buffer` (at least 10 bytes); returns the size.
std::size_t encode_oas_uint_bits(uint8_t* buffer, uint64_t value, unsigned k, unsigned info);
// One unsigned integer whose first byte carries `info` in its low k bits (k = 0 to 4) below the
// payload; minimal, at most 10 bytes, written in one `write_item`.
bool write_oas_uint_bits(OutputStream& stream, uint64_t value, unsigned k, unsigned info, ErrorHandler& error,
                         std::string_view label, std::string_view label_suffix = {});
bool write_oas_uint(OutputStream& stream, uint64_t value, ErrorHandler& error, std::string_view label);
// Sign in the one info bit, the magnitude as payload (INT64_MIN has magnitude 2^63).
// `label_suffix` is joined to the label only when the write fails (see `OutputStream::write_item`).
bool write_oas_sint(OutputStream& stream, int64_t value, ErrorHandler& error, std::string_view label,
                    std::string_view label_suffix = {});

// A real of the given type (0 to 7), refused when the type cannot carry the value exactly. The
// type byte goes out before the type-specific checks.
bool write_oas_real(OutputStream& stream, const Rational& value, unsigned type, ErrorHandler& error);
// The IEEE bits of an exactly representable rational (float: 8 and 23, double: 11 and 52).
// Failures are context-form messages under "OASIS real" at `position`.
bool oas_rational_to_ieee(const Rational& value, unsigned exponent_bits, unsigned fraction_bits, uint64_t& bits,
                          ErrorHandler& error, uint64_t position);

// Refuses an empty text or a byte outside 0x21-0x7E (plain messages under `label`).
bool check_oas_nstring(ErrorHandler& error, std::string_view text, std::string_view label);
// An internal coordinate in grid steps, rounded half away from zero.
bool to_oas_coordinate(ErrorHandler& error, int64_t value, int64_t& out);
// An internal length (double) in grid steps, rounded half away from zero in extended precision;
// "<label> exceeds the OASIS coordinate range" when it does not fit int64.
bool to_oas_length(ErrorHandler& error, int64_t& out, std::string_view label, double value);

// out[i] = points[i] - points[0]; the first entry is (0, 0).
bool oas_relative_points(ErrorHandler& error, const std::vector<Vector2i>& points, std::vector<Vector2i>& out);
// Direction code (0 E, 1 N, 2 W, 3 S, 4 NE, 5 NW, 6 SW, 7 SE) and magnitude of a Manhattan or,
// when allowed, octangular step.
bool oas_classify_delta(int128 dx, int128 dy, bool allow_octangular, unsigned& direction, uint64_t& magnitude,
                        ErrorHandler& error, uint64_t position, std::string_view label);
// One g-delta: the one-integer form for octangular steps, else the two-integer form.
bool write_oas_g_delta(OutputStream& stream, int128 dx, int128 dy, ErrorHandler& error);
// A point list about its first point (a relative list as made by `oas_relative_points`) as type 4
// (g-deltas). A polygon drops a repeated closing point and needs three vertices; the edge back to
// the first point stays implicit.
bool write_oas_point_list(OutputStream& stream, const std::vector<Vector2i>& points, bool is_polygon,
                          ErrorHandler& error, uint64_t max_points);

}  // namespace tessel::layout
