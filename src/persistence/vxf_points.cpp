// Delta-coded point lists of vxf records.
#include "persistence/vxf_points.hpp"

#include "core/error_handler.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {
// Two's-complement difference and sum, without signed overflow.
int64_t wrapping_difference(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) - uint64_t(b)); }
// The addition wraps modulo 2^64 just as the subtraction did, which is what undoes a wrapped
// difference on reading.
int64_t wrapping_sum(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) + uint64_t(b)); }
}  // namespace

// The points (5, 3) and (7, 2) go out as the count 2 and the differences 5, 3, 2, -1. A difference
// from -63 to 63 takes one byte.
void write_vxf_points(std::ostream& out, const std::vector<Vector2i>& points) {
    write_varint(out, points.size());
    Vector2i previous{};
    for (const Vector2i& point : points) {
        write_signed_varint(out, wrapping_difference(point[0], previous[0]));
        write_signed_varint(out, wrapping_difference(point[1], previous[1]));
        previous = point;
    }
}

bool read_vxf_points(VxfStream& stream, std::vector<Vector2i>& points, ErrorHandler& errors) {
    points.clear();
    uint64_t count = 0;
    // The count is checked before the reserve below, so a damaged one cannot ask for memory out of
    // proportion to the input.
    if (!stream.read_count(count, 2, errors)) return false;
    ByteReader& in = stream.input();
    points.reserve(count);
    Vector2i previous{};
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t dx = read_signed_varint(in);
        const int64_t dy = read_signed_varint(in);
        // A failed read yields 0, which would look like a repeated coordinate; the test keeps it
        // out of the list.
        if (!stream.check_input(errors)) return false;
        previous = Vector2i{{wrapping_sum(previous[0], dx), wrapping_sum(previous[1], dy)}};
        points.push_back(previous);
    }
    return true;
}

}  // namespace tessel
