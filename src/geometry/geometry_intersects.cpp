// Boost.Geometry adapter: the intersection test of two polygons with holes.
#include "geometry/polygon_intersection.hpp"

#include <algorithm>
#include <cstdint>

// Boost.Math, pulled in by Boost.Geometry, includes a header that Boost itself marks deprecated.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/intersects.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include "core/exact_arithmetic.hpp"

namespace tessel {
namespace {

namespace bg = boost::geometry;

// Boost.Geometry subtracts coordinates in their own type before widening the differences, so the
// integer model is only used while every difference fits: both polygons are moved so that the
// centre of their common box is the origin, which keeps all coordinates within ±2^61.
constexpr int128 exact_span_limit = int128(1) << 62;

struct Frame {
    int128 center_x = 0;
    int128 center_y = 0;
    bool exact = true;
};

template <typename Coordinate>
using GeometryPolygon = bg::model::polygon<bg::model::point<Coordinate, 2, bg::cs::cartesian>>;

template <typename Coordinate>
Coordinate shifted(int64_t value, int128 center) {
    return static_cast<Coordinate>(int128(value) - center);
}

template <typename Coordinate, typename Ring>
void copy_ring(const tessel::Ring& source, const Frame& frame, Ring& target) {
    using Point = typename Ring::value_type;
    target.reserve(source.size() + 1);
    for (const Vector2i& p : source)
        target.push_back(Point(shifted<Coordinate>(p[0], frame.center_x), shifted<Coordinate>(p[1], frame.center_y)));
    if (source.size() > 2 && source.back() != source.front()) target.push_back(target.front());
}

// Closed rings, the outer one clockwise and the holes counter-clockwise, as the library wants them.
template <typename Coordinate>
GeometryPolygon<Coordinate> to_geometry_polygon(const PolygonRings& polygon, const Frame& frame) {
    GeometryPolygon<Coordinate> result;
    copy_ring<Coordinate>(polygon.vertices, frame, result.outer());
    result.inners().resize(polygon.holes.size());
    for (std::size_t i = 0; i < polygon.holes.size(); ++i)
        copy_ring<Coordinate>(polygon.holes[i], frame, result.inners()[i]);
    bg::correct(result);
    return result;
}

void widen(const PolygonRings& polygon, Vector2i& lo, Vector2i& hi) {
    auto add = [&](const tessel::Ring& ring) {
        for (const Vector2i& p : ring) {
            lo = {{std::min(lo[0], p[0]), std::min(lo[1], p[1])}};
            hi = {{std::max(hi[0], p[0]), std::max(hi[1], p[1])}};
        }
    };
    add(polygon.vertices);
    for (const tessel::Ring& hole : polygon.holes) add(hole);
}

template <typename Coordinate>
bool intersect_in(const PolygonRings& first, const PolygonRings& second, const Frame& frame) {
    return bg::intersects(to_geometry_polygon<Coordinate>(first, frame), to_geometry_polygon<Coordinate>(second, frame));
}

}  // namespace

bool polygons_intersect(const PolygonRings& first, const PolygonRings& second) {
    if (first.vertices.empty() || second.vertices.empty()) return false;
    Vector2i lo = first.vertices.front();
    Vector2i hi = lo;
    widen(first, lo, hi);
    widen(second, lo, hi);
    const int128 span_x = int128(hi[0]) - lo[0];
    const int128 span_y = int128(hi[1]) - lo[1];
    Frame frame;
    frame.center_x = int128(lo[0]) + span_x / 2;
    frame.center_y = int128(lo[1]) + span_y / 2;
    frame.exact = span_x < exact_span_limit && span_y < exact_span_limit;
    return frame.exact ? intersect_in<int64_t>(first, second, frame) : intersect_in<double>(first, second, frame);
}

}  // namespace tessel
