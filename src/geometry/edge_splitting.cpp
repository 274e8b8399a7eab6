// Cut points of the arbitrary-angle engine's edges: Boost.Polygon's own y bins and point tests,
// with candidate pairs and candidate points found through buckets instead of an x-overlap scan.
//
// Why the result is the library's. `validate_scan` cuts the edges into bins along y (its public
// `compute_histogram_in_y` and `compute_y_cuts`, used here as they are) and treats the bins one after
// another, lowest first. Within a bin, with the edges sorted:
//  1. it calls `compute_intersection(p, e1, e2)` for every e1 before e2 in that order whose x ranges
//     overlap (e2 starts left of e1's end), unless both reach below the bin's lowest y, the two are
//     equal, or they share their first or their second end; every point found goes to both edges;
//  2. it collects the ends of the bin's edges, the points of step 1 and every point already held by
//     one of its edges at or above the bin's lowest y;
//  3. it gives every edge each collected point within its x range for which `intersects_grid` holds.
// `compute_intersection` is false when the closed boxes of the two edges do not meet, and its point
// lies in both boxes; `intersects_grid` is false for a point outside the closed box of the edge.
// So step 1 may skip pairs whose boxes do not meet and step 3 points outside the edge's box without
// changing anything. Where the library's predicates are exact (see `exact_span`), step 1 also skips
// pairs that its own first test (`intersects`) rejects for certain, and step 3 points whose unit
// square the edge's line misses, points the edge already holds and its own ends: none of these
// calls could add a point. Every call that remains is made here with the same arguments in the same
// roles; points are kept as sets, so the order of the calls does not matter, and the bins are
// treated in the library's order, so what a bin hands on to the next is the same.
#include "geometry/edge_splitting.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include <boost/polygon/polygon.hpp>

namespace tessel {

namespace {

namespace bp = boost::polygon;
using Unit = long long;  // the library's traits are specialised for long long
using Point = bp::point_data<Unit>;
using HalfEdge = std::pair<Point, Point>;
using Base = bp::scanline_base<Unit>;
using LineIntersection = bp::line_intersection<Unit>;
using BinItem = std::pair<HalfEdge, int>;  // an edge and its index, ordered as the library orders them

// Points found on each segment so far, its own ends left out (it always holds them); repeats are
// removed at the end.
using FoundPoints = std::vector<std::vector<Point>>;

void keep_point(FoundPoints& found, const BinItem& item, const Point& p) {
    if (p != item.first.first && p != item.first.second) found[std::size_t(item.second)].push_back(p);
}

struct EdgeBox {
    Unit x0, x1, y0, y1;
};

// The library's predicates compare slopes through unsigned 64-bit products of coordinate
// differences, so they decide exactly on which side of a line a point lies while all coordinates
// (and the unit squares at them) stay within a span below 2^32. The shortcuts below rest on that
// and are taken only for such inputs.
constexpr __int128 exact_span = (__int128(1) << 32) - 2;

// Twice the signed area of (a, b, p): positive when p lies left of the line from a to b.
__int128 side(const Point& a, const Point& b, const Point& p) {
    return (__int128(b.x()) - a.x()) * (__int128(p.y()) - a.y()) - (__int128(b.y()) - a.y()) * (__int128(p.x()) - a.x());
}

// False when `intersects_grid(p, edge)` is false for certain: the edge's line misses the closed
// unit square [x, x + 1] x [y, y + 1] at p (all four corners strictly on one side). The grid test
// holds only at the edge's ends, for points on the edge or in the box of an axis-parallel edge
// (all on its line) and for edges crossing a diagonal of that square.
bool may_touch_square(const Point& p, const HalfEdge& edge) {
    const __int128 dx = __int128(edge.second.x()) - edge.first.x();
    const __int128 dy = __int128(edge.second.y()) - edge.first.y();
    const __int128 c00 = side(edge.first, edge.second, p);
    const __int128 c10 = c00 - dy, c01 = c00 + dx, c11 = c00 + dx - dy;
    const bool all_left = c00 > 0 && c10 > 0 && c01 > 0 && c11 > 0;
    const bool all_right = c00 < 0 && c10 < 0 && c01 < 0 && c11 < 0;
    return !all_left && !all_right;
}

// False when the library's `intersects(e1, e2)`, with which `compute_intersection` starts, is false
// for certain: both ends of one edge strictly on the same side of the other's line.
bool may_cross(const HalfEdge& e1, const HalfEdge& e2) {
    const __int128 a = side(e2.first, e2.second, e1.first), b = side(e2.first, e2.second, e1.second);
    if ((a > 0 && b > 0) || (a < 0 && b < 0)) return false;
    const __int128 c = side(e1.first, e1.second, e2.first), d = side(e1.first, e1.second, e2.second);
    return !((c > 0 && d > 0) || (c < 0 && d < 0));
}

// Buckets of equal width along x or along y over a bin, on the axis where the edges' boxes cover
// fewer bucket slots (long horizontal strips want buckets along y, tall ones along x).
struct Buckets {
    bool along_x = false;
    Unit low = 0;
    unsigned __int128 width = 1;
    uint64_t narrow_width = 0;  // the width when every offset from `low` fits 64 bits, else 0
    std::size_t count = 1;

    std::size_t of(Unit u) const {
        if (u <= low) return 0;
        const unsigned __int128 offset = (unsigned __int128)(__int128(u) - low);
        const unsigned __int128 k = narrow_width ? uint64_t(offset) / narrow_width : offset / width;
        return k >= count ? count - 1 : std::size_t(k);
    }
    Unit low_of(const EdgeBox& box) const { return along_x ? box.x0 : box.y0; }
    Unit high_of(const EdgeBox& box) const { return along_x ? box.x1 : box.y1; }
    Unit u(const Point& p) const { return along_x ? p.x() : p.y(); }
    Unit v(const Point& p) const { return along_x ? p.y() : p.x(); }
};

Buckets bucket_grid(const std::vector<EdgeBox>& boxes, bool along_x, std::size_t count) {
    Buckets b;
    b.along_x = along_x;
    b.count = count;
    Unit lo = std::numeric_limits<Unit>::max(), hi = std::numeric_limits<Unit>::min();
    for (const EdgeBox& box : boxes) {
        lo = std::min(lo, b.low_of(box));
        hi = std::max(hi, b.high_of(box));
    }
    b.low = lo;
    const unsigned __int128 span = (unsigned __int128)(__int128(hi) - lo);
    b.width = span / b.count + 1;
    if (span < (unsigned __int128)(1) << 63) b.narrow_width = uint64_t(b.width);
    return b;
}

// Bucket slots the boxes cover.
std::size_t bucket_slots(const std::vector<EdgeBox>& boxes, const Buckets& b) {
    std::size_t slots = 0;
    for (const EdgeBox& box : boxes) slots += b.of(b.high_of(box)) - b.of(b.low_of(box)) + 1;
    return slots;
}

// About two edges per bucket; when long edges would fill more than `max_slots_per_edge` slots
// each on average (many long edges across the bin both ways), fewer buckets keep the lists linear
// in the bin's size.
Buckets choose_buckets(const std::vector<EdgeBox>& boxes) {
    constexpr std::size_t max_slots_per_edge = 16;
    const std::size_t budget = max_slots_per_edge * boxes.size();
    Buckets best;
    std::size_t best_slots = std::numeric_limits<std::size_t>::max();
    for (bool along_x : {false, true}) {
        const Buckets b = bucket_grid(boxes, along_x, std::max<std::size_t>(1, boxes.size() / 2));
        const std::size_t slots = bucket_slots(boxes, b);
        if (slots < best_slots) {
            best_slots = slots;
            best = b;
        }
    }
    if (best_slots > budget) {
        const std::size_t fewer = std::max<std::size_t>(1, std::size_t(double(best.count) * double(budget) / double(best_slots)));
        best = bucket_grid(boxes, best.along_x, fewer);
    }
    return best;
}

// Compressed lists of item indices per bucket, kept from bin to bin to save allocations.
struct BucketLists {
    std::vector<std::size_t> start;
    std::vector<std::size_t> fill;
    std::vector<uint32_t> items;
};

// Every edge in each bucket its box covers, in the bin's order.
void edges_by_bucket(const std::vector<EdgeBox>& boxes, const Buckets& buckets, BucketLists& lists) {
    lists.start.assign(buckets.count + 1, 0);
    for (const EdgeBox& box : boxes)
        for (std::size_t b = buckets.of(buckets.low_of(box)), e = buckets.of(buckets.high_of(box)); b <= e; ++b)
            ++lists.start[b + 1];
    for (std::size_t b = 0; b < buckets.count; ++b) lists.start[b + 1] += lists.start[b];
    lists.items.resize(lists.start.back());
    lists.fill.assign(lists.start.begin(), lists.start.end() - 1);
    for (std::size_t k = 0; k < boxes.size(); ++k)
        for (std::size_t b = buckets.of(buckets.low_of(boxes[k])), e = buckets.of(buckets.high_of(boxes[k])); b <= e;
             ++b)
            lists.items[lists.fill[b]++] = uint32_t(k);
}

// Step 1 of one bin: the library's pairs whose boxes meet. In each bucket an x sweep keeps the
// earlier edges that end right of the current edge's start; a pair is taken in the bucket that
// holds the lower end of its shared y range (or x start along x), so once.
void bin_crossings(const std::vector<BinItem>& data, const std::vector<EdgeBox>& boxes, const Buckets& buckets,
                   const BucketLists& lists, Unit min_y, bool exact, FoundPoints& found, std::vector<Point>& points,
                   std::vector<uint32_t>& active) {
    Base::compute_intersection_pack pack;
    auto above = [min_y](const HalfEdge& e) { return e.first.y() >= min_y && e.second.y() >= min_y; };
    for (std::size_t b = 0; b < buckets.count; ++b) {
        active.clear();
        for (std::size_t s = lists.start[b]; s < lists.start[b + 1]; ++s) {
            const uint32_t i = lists.items[s];
            const EdgeBox& bi = boxes[i];
            std::size_t kept = 0;
            for (const uint32_t o : active) {
                const EdgeBox& bo = boxes[o];
                if (bo.x1 <= bi.x0) continue;  // ends before this edge starts: done for this bucket
                active[kept++] = o;
                if (std::max(bo.y0, bi.y0) > std::min(bo.y1, bi.y1)) continue;
                if (buckets.of(std::max(buckets.low_of(bo), buckets.low_of(bi))) != b) continue;
                const HalfEdge& e1 = data[o].first;
                const HalfEdge& e2 = data[i].first;
                if (!above(e1) && !above(e2)) continue;
                if (e1 == e2 || e1.first == e2.first || e1.second == e2.second) continue;
                if (exact && !may_cross(e1, e2)) continue;
                Point crossing;
                if (pack.compute_intersection(crossing, e1, e2)) {
                    points.push_back(crossing);
                    keep_point(found, data[o], crossing);
                    keep_point(found, data[i], crossing);
                }
            }
            active.resize(kept);
            active.push_back(i);
        }
    }
}

// The range of v over which an edge passes within 2 units of the bucket (u in [u_lo, u_hi]),
// widened for the rounding of long double; the whole v range of the edge when it runs along v.
// Where the predicates are exact, the grid test holds only for points whose unit square the edge
// crosses, so only points in this range can pass it.
std::pair<Unit, Unit> v_range_in_bucket(const HalfEdge& edge, const Buckets& buckets, __int128 u_lo, __int128 u_hi,
                                        Unit v0, Unit v1) {
    const long double ua = buckets.u(edge.first), ub = buckets.u(edge.second);
    const long double va = buckets.v(edge.first), vb = buckets.v(edge.second);
    if (ua == ub) return {v0, v1};
    auto v_at = [&](long double u) { return va + (u - ua) * (vb - va) / (ub - ua); };
    const long double lo_u = std::max<long double>((long double)u_lo - 2, std::min(ua, ub));
    const long double hi_u = std::min<long double>((long double)u_hi + 2, std::max(ua, ub));
    const long double a = v_at(lo_u), b = v_at(hi_u);
    const long double margin = 4 + 1e-12L * (std::fabs(a) + std::fabs(b) + std::fabs(va) + std::fabs(vb));
    const long double lo = std::min(a, b) - margin, hi = std::max(a, b) + margin;
    return {lo <= (long double)v0 ? v0 : Unit(lo), hi >= (long double)v1 ? v1 : Unit(hi)};
}

// Points sorted by bucket, then by v within each bucket.
struct PointIndex {
    std::vector<std::size_t> start;
    std::vector<Point> points;
};

void index_points(const std::vector<Point>& points, const Buckets& buckets, std::vector<std::size_t>& fill,
                  PointIndex& index) {
    index.start.assign(buckets.count + 1, 0);
    for (const Point& p : points) ++index.start[buckets.of(buckets.u(p)) + 1];
    for (std::size_t b = 0; b < buckets.count; ++b) index.start[b + 1] += index.start[b];
    index.points.resize(points.size());
    fill.assign(index.start.begin(), index.start.end() - 1);
    for (const Point& p : points) index.points[fill[buckets.of(buckets.u(p))]++] = p;
    auto by_v = [&buckets](const Point& a, const Point& b) { return buckets.v(a) < buckets.v(b); };
    for (std::size_t b = 0; b < buckets.count; ++b)
        std::sort(index.points.begin() + std::ptrdiff_t(index.start[b]),
                  index.points.begin() + std::ptrdiff_t(index.start[b + 1]), by_v);
}

// Step 3 for one edge: every indexed point in the edge's box that the library's grid test puts on
// the edge.
void grid_points_of_edge(const BinItem& item, const EdgeBox& box, const Buckets& buckets, const PointIndex& index,
                         bool exact, FoundPoints& found) {
    const HalfEdge& edge = item.first;
    const Unit u0 = buckets.low_of(box), u1 = buckets.high_of(box);
    const Unit v0 = buckets.along_x ? box.y0 : box.x0, v1 = buckets.along_x ? box.y1 : box.x1;
    const std::size_t b_first = buckets.of(u0), b_last = buckets.of(u1);
    for (std::size_t b = b_first; b <= b_last; ++b) {
        const auto first = index.points.begin() + std::ptrdiff_t(index.start[b]);
        const auto last = index.points.begin() + std::ptrdiff_t(index.start[b + 1]);
        if (first == last) continue;
        // Narrowed to where the edge passes only where the grid test is known to need that
        // (exact predicates); an edge within two buckets is short enough for its own v range.
        const __int128 u_lo = __int128(buckets.low) + __int128(b * buckets.width);
        const auto [lo, hi] = !exact || b_last - b_first < 2
                                  ? std::pair<Unit, Unit>(v0, v1)
                                  : v_range_in_bucket(edge, buckets, u_lo, u_lo + __int128(buckets.width) - 1, v0, v1);
        auto it = std::lower_bound(first, last, lo, [&buckets](const Point& p, Unit v) { return buckets.v(p) < v; });
        for (; it != last && buckets.v(*it) <= hi; ++it) {
            const Unit u = buckets.u(*it);
            // The edge's own ends are always held.
            if (u < u0 || u > u1 || *it == edge.first || *it == edge.second) continue;
            if (exact && !may_touch_square(*it, edge)) continue;
            const std::vector<Point>& held = found[std::size_t(item.second)];
            if (std::find(held.begin(), held.end(), *it) != held.end()) continue;
            if (Base::intersects_grid(*it, edge)) keep_point(found, item, *it);
        }
    }
}

// The library's scan over its bins, one after another, with buffers kept from bin to bin.
//
// Bins are treated in ascending order and every edge belongs to a run of consecutive bins, so an
// edge that was in the bin treated just before has met all of that bin's points there already
// (with the same grid test, which depends on nothing else); in step 3 it meets only the points new
// to this bin.
class BinScan {
public:
    // `exact`: every coordinate within a span the library's predicates decide exactly. `bins` gives
    // the first bin and one past the last bin of every segment.
    BinScan(const std::vector<std::pair<std::size_t, std::size_t>>& bins, bool exact)
        : exact_(exact), bins_(bins), found_(bins.size()) {}

    // Bin `bin` of items[members[0 .. count - 1]], `min_y` its lowest y (the least Unit for the
    // first bin).
    void scan(const std::vector<BinItem>& items, const uint32_t* members, std::size_t count, std::size_t bin,
              Unit min_y) {
        if (count == 0) {
            previous_bin_ = no_bin;
            return;
        }
        data_.clear();
        for (std::size_t k = 0; k < count; ++k) data_.push_back(items[members[k]]);
        std::sort(data_.begin(), data_.end());
        boxes_.resize(data_.size());
        points_.clear();
        for (std::size_t k = 0; k < data_.size(); ++k) {
            const HalfEdge& e = data_[k].first;
            boxes_[k] = {e.first.x(), e.second.x(), std::min(e.first.y(), e.second.y()),
                         std::max(e.first.y(), e.second.y())};
            points_.push_back(e.first);
            points_.push_back(e.second);
            for (const Point& p : found_[std::size_t(data_[k].second)])
                if (p.y() >= min_y) points_.push_back(p);
        }
        const Buckets buckets = choose_buckets(boxes_);
        edges_by_bucket(boxes_, buckets, lists_);
        bin_crossings(data_, boxes_, buckets, lists_, min_y, exact_, found_, points_, active_);
        std::sort(points_.begin(), points_.end());
        points_.erase(std::unique(points_.begin(), points_.end()), points_.end());

        fresh_.clear();
        std::set_difference(points_.begin(), points_.end(), previous_points_.begin(), previous_points_.end(),
                            std::back_inserter(fresh_));
        index_points(points_, buckets, lists_.fill, all_index_);
        index_points(fresh_, buckets, lists_.fill, fresh_index_);
        for (std::size_t k = 0; k < data_.size(); ++k) {
            const auto [first_bin, end_bin] = bins_[std::size_t(data_[k].second)];
            const bool met_before = previous_bin_ != no_bin && first_bin <= previous_bin_ && previous_bin_ < end_bin;
            grid_points_of_edge(data_[k], boxes_[k], buckets, met_before ? fresh_index_ : all_index_, exact_, found_);
        }
        previous_points_.swap(points_);
        previous_bin_ = bin;
    }

    // The points found on segment k besides its ends, possibly repeated.
    const std::vector<Point>& found(std::size_t k) const { return found_[k]; }

private:
    static constexpr std::size_t no_bin = std::numeric_limits<std::size_t>::max();
    bool exact_;
    const std::vector<std::pair<std::size_t, std::size_t>>& bins_;
    FoundPoints found_;
    std::size_t previous_bin_ = no_bin;
    std::vector<Point> previous_points_;  // the points of the bin treated last
    std::vector<BinItem> data_;
    std::vector<EdgeBox> boxes_;
    std::vector<Point> points_;
    std::vector<Point> fresh_;
    std::vector<uint32_t> active_;
    BucketLists lists_;
    PointIndex all_index_;
    PointIndex fresh_index_;
};

}  // namespace

SegmentCuts segment_cuts(const std::vector<GridSegment>& segments) {
    SegmentCuts cuts;
    cuts.begin.reserve(segments.size() + 1);
    cuts.begin.push_back(0);
    if (segments.empty()) return cuts;
    const std::size_t n = segments.size();
    std::vector<BinItem> items(n);
    for (std::size_t k = 0; k < n; ++k) {
        const GridSegment& s = segments[k];
        items[k] = {{Point(Unit(s.first.x), Unit(s.first.y)), Point(Unit(s.second.x), Unit(s.second.y))}, int(k)};
    }

    // The library's bins: keyed by the lowest y and the cuts; an edge joins the bin below its lowest
    // y and every bin up to its highest y.
    std::vector<std::pair<Unit, std::pair<std::size_t, std::size_t>>> histogram;
    LineIntersection::compute_histogram_in_y(items.begin(), items.end(), n, histogram);
    std::vector<Unit> y_cuts;
    LineIntersection::compute_y_cuts(y_cuts, histogram.begin(), histogram.end(), n);
    std::vector<Unit> keys = y_cuts;
    keys.push_back(histogram.front().first);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::size_t> bin_start(keys.size() + 1, 0);
    std::vector<std::pair<std::size_t, std::size_t>> bin_span(n);
    for (std::size_t k = 0; k < n; ++k) {
        const HalfEdge& e = items[k].first;
        const Unit lo = std::min(e.first.y(), e.second.y()), hi = std::max(e.first.y(), e.second.y());
        std::size_t b = std::size_t(std::lower_bound(keys.begin(), keys.end(), lo) - keys.begin());
        if (b > 0) --b;
        const std::size_t end = std::size_t(std::upper_bound(keys.begin(), keys.end(), hi) - keys.begin());
        bin_span[k] = {b, end};
        for (; b < end; ++b) ++bin_start[b + 1];
    }
    for (std::size_t b = 0; b < keys.size(); ++b) bin_start[b + 1] += bin_start[b];
    std::vector<uint32_t> members(bin_start.back());
    {
        std::vector<std::size_t> fill(bin_start.begin(), bin_start.end() - 1);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t b = bin_span[k].first; b < bin_span[k].second; ++b) members[fill[b]++] = uint32_t(k);
    }
    Unit lo_x = std::numeric_limits<Unit>::max(), lo_y = lo_x, hi_x = std::numeric_limits<Unit>::min(), hi_y = hi_x;
    for (const GridSegment& s : segments)
        for (const GridPoint& p : {s.first, s.second}) {
            lo_x = std::min<Unit>(lo_x, p.x);
            hi_x = std::max<Unit>(hi_x, p.x);
            lo_y = std::min<Unit>(lo_y, p.y);
            hi_y = std::max<Unit>(hi_y, p.y);
        }
    BinScan scan(bin_span, __int128(hi_x) - lo_x < exact_span && __int128(hi_y) - lo_y < exact_span);
    auto scan_bin = [&](Unit key, Unit min_y) {
        const std::size_t b = std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
        scan.scan(items, members.data() + bin_start[b], bin_start[b + 1] - bin_start[b], b, min_y);
    };
    scan_bin(histogram.front().first, std::numeric_limits<Unit>::min());
    for (const Unit cut : y_cuts) scan_bin(cut, cut);

    std::vector<GridPoint> own;
    for (std::size_t k = 0; k < n; ++k) {
        own.clear();
        own.push_back(segments[k].first);
        own.push_back(segments[k].second);
        for (const Point& p : scan.found(k)) own.push_back({p.x(), p.y()});
        std::sort(own.begin(), own.end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
        cuts.points.insert(cuts.points.end(), own.begin(), own.end());
        cuts.begin.push_back(cuts.points.size());
    }
    return cuts;
}

}  // namespace tessel
