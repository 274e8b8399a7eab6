// Reading the OASIS value layer: variable-length integers, byte strings, reals, deltas and point
// lists. Every operation reports once into the collector and returns false on failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "core/vector.hpp"
#include "layout_io/oas_limits.hpp"

namespace tessel {
class ByteReader;
}

namespace tessel::layout {
struct Rational;


// One unsigned integer whose first byte carries `k` (0 to 4) info bits below its payload.
bool read_oas_uint_bits(ByteReader& stream, unsigned k, uint64_t& info, uint64_t& value, ErrorHandler& error,
                        std::string_view label);
bool read_oas_uint(ByteReader& stream, uint64_t& value, ErrorHandler& error, std::string_view label);
bool read_oas_sint(ByteReader& stream, int64_t& value, ErrorHandler& error, std::string_view label);
// A length (label + " length") and then that many bytes; a length above `max_length` is refused
// before anything is allocated, and the bytes are fetched in bounded chunks.
bool read_oas_bytes(ByteReader& stream, std::string& bytes, uint64_t max_length, ErrorHandler& error,
                    std::string_view label);
// A real of type 0 to 7 as an exact rational.
bool read_oas_real(ByteReader& stream, Rational& value, ErrorHandler& error);
// The exact value of IEEE bits (float: 8 and 23, double: 11 and 52); `position` is where the bits began.
bool oas_ieee_to_rational(uint64_t bits, int exponent_bits, int fraction_bits, Rational& value, ErrorHandler& error,
                          uint64_t position);

// A step while decoding. Single deltas have magnitudes below 2^64; the running sums of point-list
// type 5 stay below 2^88, so 128 bits hold every value exactly.
struct OasDelta {
    __int128 dx = 0;
    __int128 dy = 0;
};

bool read_oas_one_delta(ByteReader& stream, int64_t& value, ErrorHandler& error);
bool read_oas_two_delta(ByteReader& stream, OasDelta& delta, ErrorHandler& error);
bool read_oas_three_delta(ByteReader& stream, OasDelta& delta, ErrorHandler& error);
bool read_oas_g_delta(ByteReader& stream, OasDelta& delta, ErrorHandler& error);
// Direction codes 0 east, 1 north, 2 west, 3 south, 4 north-east, 5 north-west, 6 south-west, 7 south-east.
bool oas_direction_delta(uint64_t direction, uint64_t magnitude, OasDelta& delta, ErrorHandler& error,
                         uint64_t position, std::string_view label);
// out = point + delta, which must fit int64 ("coordinate overflow" under "OASIS point list").
bool oas_add_delta(const Vector2i& point, const OasDelta& delta, Vector2i& out, ErrorHandler& error,
                   uint64_t position);
// A point list of type 0 to 5 starting at the origin; polygons of types 0 and 1 get their implied
// closing vertex. At most `max_points` points, counted with the origin and the implied vertex.
bool read_oas_point_list(ByteReader& stream, int64_t origin_x, int64_t origin_y, bool is_polygon,
                         std::vector<Vector2i>& points, ErrorHandler& error, uint64_t max_points);

}  // namespace tessel::layout
