// Boost.Geometry adapter: the bulk-loaded R*-tree behind the box index.
#include "geometry/box_index.hpp"

#include <iterator>
#include <utility>

// Boost.Math, pulled in by Boost.Geometry, includes a header that Boost itself marks deprecated.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace tessel {
namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Envelope = bg::model::box<Point>;
using Entry = std::pair<Envelope, uint64_t>;

Envelope to_envelope(const Box2i& box) {
    return Envelope(Point(static_cast<double>(box.min[0]), static_cast<double>(box.min[1])),
                    Point(static_cast<double>(box.max[0]), static_cast<double>(box.max[1])));
}

std::vector<Entry> entries_of(const std::vector<Box2i>& boxes) {
    std::vector<Entry> entries;
    entries.reserve(boxes.size());
    for (uint64_t i = 0; i < boxes.size(); ++i) entries.emplace_back(to_envelope(boxes[i]), i);
    return entries;
}

}  // namespace

struct BoxIndex::Tree {
    // Built once by bulk loading (packing), then only queried.
    bgi::rtree<Entry, bgi::rstar<16, 4, 4, 32>> rtree;
    explicit Tree(const std::vector<Entry>& entries) : rtree(entries.begin(), entries.end()) {}
};

BoxIndex::BoxIndex(const std::vector<Box2i>& boxes) : tree_(std::make_unique<Tree>(entries_of(boxes))) {}

BoxIndex::~BoxIndex() = default;

std::vector<uint64_t> BoxIndex::query(const Box2i& box) const {
    std::vector<Entry> found;
    // `intersects` on boxes is closed: boxes sharing only an edge or a corner are returned.
    tree_->rtree.query(bgi::intersects(to_envelope(box)), std::back_inserter(found));
    std::vector<uint64_t> positions;
    positions.reserve(found.size());
    for (const Entry& entry : found) positions.push_back(entry.second);
    return positions;
}

}  // namespace tessel
