// OASIS g-deltas and point lists for the writer: every list goes out as type 4 about its first point.
#include <string>

#include "layout_io/oas_encode.hpp"

namespace tessel::layout {

namespace {

// The negation is done unsigned because `-value` would overflow for the most negative int128. The
// cast turns -5 into 2^128 - 5, and subtracting that from zero wraps to 5.
uint128 magnitude_of(int128 value) { return value < 0 ? uint128(0) - uint128(value) : uint128(value); }

}  // namespace

// Each offset is taken from the first point, not from the previous one: (10,10), (15,10), (15,20)
// give (0,0), (5,0), (5,10). `out` must be a different vector from `points`, since it is cleared
// while `points` is still to be read. After an overflow it holds the offsets made so far, so use
// it only on true.
bool oas_relative_points(ErrorHandler& error, const std::vector<Vector2i>& points, std::vector<Vector2i>& out) {
    if (points.empty()) {
        if (!error.has_error()) error.error("OASIS point list has no origin");
        return false;
    }
    out.clear();
    out.reserve(points.size());
    const Vector2i& origin = points.front();
    for (const Vector2i& point : points) {
        Vector2i step;
        if (__builtin_sub_overflow(point[0], origin[0], &step[0]) ||
            __builtin_sub_overflow(point[1], origin[1], &step[1])) {
            if (!error.has_error()) error.error("OASIS point-list delta exceeds the supported range");
            return false;
        }
        out.push_back(step);
    }
    return true;
}

// Directions 0 to 3 are east, north, west and south; 4 to 7 are north-east, north-west, south-west
// and south-east. A zero delta comes out as direction 0 with magnitude 0. `magnitude` is set only
// on success, but `direction` may have changed before a size is refused.
bool oas_classify_delta(int128 dx, int128 dy, bool allow_octangular, unsigned& direction, uint64_t& magnitude,
                        ErrorHandler& error, uint64_t position, std::string_view label) {
    uint128 size = 0;
    if (dy == 0) {
        direction = dx < 0 ? 2 : 0;
        size = magnitude_of(dx);
    } else if (dx == 0) {
        direction = dy < 0 ? 3 : 1;
        size = magnitude_of(dy);
    } else if (!allow_octangular) {
        report_stream_error(error, position, label, "delta is not Manhattan");
        return false;
    } else if (magnitude_of(dx) == magnitude_of(dy)) {
        // A diagonal's magnitude is its extent along one axis, not its length: (-3, 3) gives
        // direction 5 and magnitude 3.
        direction = dx > 0 ? (dy > 0 ? 4 : 7) : (dy > 0 ? 5 : 6);
        size = magnitude_of(dx);
    } else {
        report_stream_error(error, position, label, "delta is not octangular");
        return false;
    }
    // Two int64 coordinates differ by at most 2^64 - 1, which still fits; only wider int128 input
    // is refused here.
    if (size > UINT64_MAX) {
        report_stream_error(error, position, label, "delta magnitude exceeds supported range");
        return false;
    }
    magnitude = static_cast<uint64_t>(size);
    return true;
}

// An octangular delta takes one integer with a clear low bit: (-3, 3) is 3 << 4 | 5 << 1 = 58.
// Other deltas take two, the first with its low bit set: (5, -2) is 5 << 2 | 1 = 21, then 2 << 1 |
// 1 = 5.
bool write_oas_g_delta(OutputStream& stream, int128 dx, int128 dy, ErrorHandler& error) {
    const uint64_t position = stream.written;
    unsigned direction = 0;
    uint64_t magnitude = 0;
    // A delta that is not octangular is ordinary here, so its refusal goes to a scratch handler;
    // in `error` it would mark a successful write as failed.
    ErrorHandler scratch;
    if (oas_classify_delta(dx, dy, true, direction, magnitude, scratch, position, "OASIS general delta"))
        return write_oas_uint_bits(stream, magnitude, 4, direction << 1, error, "OASIS general delta");
    const uint128 x = magnitude_of(dx);
    const uint128 y = magnitude_of(dy);
    // An octangular delta that is too long, such as (2^64, 0), also arrives here, and the casts
    // below would cut it to 64 bits.
    if (x > UINT64_MAX || y > UINT64_MAX) {
        report_stream_error(error, position, "OASIS general delta", "delta magnitude exceeds supported range");
        return false;
    }
    return write_oas_uint_bits(stream, static_cast<uint64_t>(x), 2, dx < 0 ? 3 : 1, error, "OASIS general delta x") &&
           write_oas_uint_bits(stream, static_cast<uint64_t>(y), 1, dy < 0 ? 1 : 0, error, "OASIS general delta y");
}

bool write_oas_point_list(OutputStream& stream, const std::vector<Vector2i>& points, bool is_polygon,
                          ErrorHandler& error, uint64_t max_points) {
    const uint64_t position = stream.written;
    if (points.empty()) {
        report_stream_error(error, position, "OASIS point list", "missing origin point");
        return false;
    }
    uint64_t n = points.size();
    // The closing edge is implied, so a square given as five points is written as four vertices.
    // Paths keep a repeated end point.
    if (is_polygon && n > 1 && points.back() == points.front()) --n;
    // Tested after the closing point is dropped, so A, B, A counts as two vertices and is refused.
    if (is_polygon && n <= 2) {
        report_stream_error(error, position, "OASIS point list", "polygon has fewer than three vertices");
        return false;
    }
    if (n > max_points) {
        report_stream_error(error, position, "OASIS point list", "point count exceeds configured bound");
        return false;
    }
    const uint8_t type = 4;
    if (!stream.write_item(&type, 1, error, "OASIS point-list type")) return false;
    // A path of one point: readers refuse a list without a step, so the point is given again as
    // one zero step, and they read back two equal points as a GDSII file holds them.
    if (n == 1)
        return write_oas_uint(stream, 1, error, "OASIS point-list count") && write_oas_g_delta(stream, 0, 0, error);
    // The count is of steps, and the origin is not in the list: four vertices give a count of 3.
    if (!write_oas_uint(stream, n - 1, error, "OASIS point-list count")) return false;
    for (uint64_t i = 1; i < n; ++i) {
        // Steps run from the previous point. They are widened first because the difference of two
        // int64 values can need 65 bits.
        const int128 dx = int128(points[i][0]) - int128(points[i - 1][0]);
        const int128 dy = int128(points[i][1]) - int128(points[i - 1][1]);
        if (!write_oas_g_delta(stream, dx, dy, error)) return false;
    }
    return true;
}

}  // namespace tessel::layout
