// Cut points of the arbitrary-angle engine's edges: Boost.Polygon's own y bins and point tests,
// with candidate pairs and candidate points found through buckets instead of an x-overlap scan.
//
// Why the result is the library's. `validate_scan` cuts the edges into bins along y (its public
// `compute_y_cuts`, used here as it is, over the histogram of `compute_histogram_in_y`, rebuilt with
// the ends sorted on threads) and treats the bins one after another, lowest first. Within a bin,
// with the edges sorted:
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
//
// Why threads change nothing. Only the points of step 2 held from earlier bins pass anything from
// one bin to the next. A bin's own points, the ends of its edges and the crossings of step 1,
// depend on that bin alone, and so does step 3 over them: both run for runs of bins on the threads
// (`OwnPointsScan`). One pass over the bins in the library's order (`CarriedPointsScan`) then takes
// each bin's gains in and gives its edges the points they carry in from earlier bins, step 3 over
// the rest of the collected set. The union of both is every call of step 3 the library makes, and
// a point held at a bin's turn is held from the same calls as in the library, so every segment
// ends with the same set of points. The own-points scan leaves out one kind of step 1 call: a pair
// that it paired at the step before in the same run (`OwnPointsScan::paired_before`), whose crossing
// its edges hold already and which the other edges of the bin meet as a carried point.
// `sequential_segment_cuts` keeps the plain order, bin after bin with every step, as the reference.
#include "geometry/edge_splitting.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/polygon/polygon.hpp>

#include "core/radix_sort.hpp"
#include "core/release_storage.hpp"
#include "core/short_key_sort.hpp"
#include "core/worker_pool.hpp"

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

void keep_point(std::vector<Point>& held, const HalfEdge& edge, const Point& p) {
    if (p != edge.first && p != edge.second) held.push_back(p);
}

struct EdgeBox {
    Unit x0, x1, y0, y1;
};

// The library's predicates compare slopes through unsigned 64-bit products of coordinate
// differences, so they decide exactly on which side of a line a point lies while all coordinates
// (and the unit squares at them) stay within a span below 2^32. The shortcuts below rest on that
// and are taken only for such inputs.
constexpr __int128 exact_span = (__int128(1) << 32) - 2;

// Twice the signed area of (a, b, p): positive when p lies left of the line from a to b. Only for
// points within `exact_span` of each other, as everywhere it is used: their differences then fit
// 64 bits, and each product takes one widening multiply instead of a full 128-bit one.
__int128 side(const Point& a, const Point& b, const Point& p) {
    const int64_t dx = b.x() - a.x(), dy = b.y() - a.y();
    return __int128(dx) * (p.y() - a.y()) - __int128(dy) * (p.x() - a.x());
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

enum class Contact { none, maybe, proper };

// `none` when the library's `intersects(e1, e2)`, with which `compute_intersection` starts, is
// false for certain: both ends of one edge strictly on the same side of the other's line. `proper`
// when the ends of each edge lie strictly on both sides of the other's line: the edges then share
// no end and their boxes overlap with area or cross, and the library's side tests (exact here)
// find that, so `intersects` is true for certain.
Contact contact(const HalfEdge& e1, const HalfEdge& e2) {
    const __int128 a = side(e2.first, e2.second, e1.first), b = side(e2.first, e2.second, e1.second);
    if ((a > 0 && b > 0) || (a < 0 && b < 0)) return Contact::none;
    const __int128 c = side(e1.first, e1.second, e2.first), d = side(e1.first, e1.second, e2.second);
    if ((c > 0 && d > 0) || (c < 0 && d < 0)) return Contact::none;
    return a != 0 && b != 0 && c != 0 && d != 0 ? Contact::proper : Contact::maybe;
}

bool strictly_opposite(__int128 a, __int128 b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// `Base::intersects_grid(p, edge)` where the predicates are exact, its common answers found from
// exact sides. The library holds the test true at the edge's ends, false outside the edge's closed
// box, true inside it for an axis-parallel edge and for a point on the edge; otherwise it asks
// whether the edge crosses a diagonal of the unit square at p, through `intersects` and its side
// tests: where the edge and a diagonal cross properly (the ends of each strictly on both sides of
// the other), both are true for certain. The other cases go to the library.
bool exact_grid_test(const Point& p, const HalfEdge& edge) {
    const Point& a = edge.first;
    const Point& b = edge.second;
    if (p == a || p == b) return true;
    if (p.x() < std::min(a.x(), b.x()) || p.x() > std::max(a.x(), b.x()) || p.y() < std::min(a.y(), b.y()) ||
        p.y() > std::max(a.y(), b.y()))
        return false;
    if (a.x() == b.x() || a.y() == b.y()) return true;
    const __int128 dx = __int128(b.x()) - a.x(), dy = __int128(b.y()) - a.y();
    const __int128 c00 = side(a, b, p);
    if (c00 == 0) return true;
    // Sides of the diagonals' lines, from p to p + (1, 1) and from p + (0, 1) to p + (1, 0).
    const auto diagonal = [&p](const Point& q) { return (__int128(q.y()) - p.y()) - (__int128(q.x()) - p.x()); };
    const auto anti_diagonal = [&p](const Point& q) { return (__int128(q.y()) - p.y() - 1) + (__int128(q.x()) - p.x()); };
    if (strictly_opposite(c00, c00 + dx - dy) && strictly_opposite(diagonal(a), diagonal(b))) return true;
    if (strictly_opposite(c00 + dx, c00 - dy) && strictly_opposite(anti_diagonal(a), anti_diagonal(b))) return true;
    return Base::intersects_grid(p, edge);
}

// `pack.compute_intersection(p, e1, e2)`, step for step, with its opening `intersects(e1, e2)`
// left out and its grid tests decided from exact sides where the predicates are exact and the
// edges cross properly (`intersects` then holds).
bool crossing_point(Base::compute_intersection_pack& pack, Point& p, const HalfEdge& e1, const HalfEdge& e2,
                    bool exact_and_proper) {
    if (!exact_and_proper) return pack.compute_intersection(p, e1, e2);
    if (Base::compute_intersection_pack::compute_lazy_intersection(p, e1, e2) && exact_grid_test(p, e1) &&
        exact_grid_test(p, e2))
        return true;
    return pack.compute_exact_intersection(p, e1, e2);
}

// Buckets of equal width along x or along y over a bin, on the axis where the edges' boxes cover
// fewer bucket slots (long horizontal strips want buckets along y, tall ones along x). Widths are
// powers of two, so that a shift finds a bucket: a division per end and per point took much of the
// time of filling the buckets.
struct Buckets {
    bool along_x = false;
    Unit low = 0;
    unsigned shift = 0;  // buckets are 2^shift wide; 64 when one bucket spans the whole range
    std::size_t count = 1;

    std::size_t of(Unit u) const {
        if (u <= low) return 0;
        // Below 2^64, as a difference of two 64-bit values.
        const uint64_t offset = uint64_t(u) - uint64_t(low);
        const uint64_t k = shift >= 64 ? 0 : offset >> shift;
        return k >= count ? count - 1 : std::size_t(k);
    }
    double width() const { return shift >= 64 ? 0x1p64 : double(uint64_t(1) << shift); }
    Unit low_of(const EdgeBox& box) const { return along_x ? box.x0 : box.y0; }
    Unit high_of(const EdgeBox& box) const { return along_x ? box.x1 : box.y1; }
    Unit u(const Point& p) const { return along_x ? p.x() : p.y(); }
    Unit v(const Point& p) const { return along_x ? p.y() : p.x(); }
};

// At most `count` buckets (at least 1) covering the boxes, more than half as many as that where the
// span allows.
Buckets bucket_grid(const std::vector<EdgeBox>& boxes, bool along_x, std::size_t count) {
    Buckets b;
    b.along_x = along_x;
    Unit lo = std::numeric_limits<Unit>::max(), hi = std::numeric_limits<Unit>::min();
    for (const EdgeBox& box : boxes) {
        lo = std::min(lo, b.low_of(box));
        hi = std::max(hi, b.high_of(box));
    }
    b.low = lo;
    const uint64_t span = hi < lo ? 0 : uint64_t(hi) - uint64_t(lo);
    while (b.shift < 64 && (span >> b.shift) >= count) ++b.shift;
    b.count = b.shift >= 64 ? 1 : std::size_t(span >> b.shift) + 1;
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
    std::vector<std::size_t> first;  // per edge: the first bucket its box covers
};

// Every edge in each bucket its box covers, in the bin's order.
void edges_by_bucket(const std::vector<EdgeBox>& boxes, const Buckets& buckets, BucketLists& lists) {
    lists.start.assign(buckets.count + 1, 0);
    lists.first.resize(boxes.size());
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        lists.first[k] = buckets.of(buckets.low_of(boxes[k]));
        for (std::size_t b = lists.first[k], e = buckets.of(buckets.high_of(boxes[k])); b <= e; ++b) ++lists.start[b + 1];
    }
    for (std::size_t b = 0; b < buckets.count; ++b) lists.start[b + 1] += lists.start[b];
    lists.items.resize(lists.start.back());
    lists.fill.assign(lists.start.begin(), lists.start.end() - 1);
    for (std::size_t k = 0; k < boxes.size(); ++k)
        for (std::size_t b = lists.first[k], e = buckets.of(buckets.high_of(boxes[k])); b <= e; ++b)
            lists.items[lists.fill[b]++] = uint32_t(k);
}

// The sweep lists of `bin_crossings`, kept from bin to bin: the bucket's edges starting in it
// (`active`) and those passing through from earlier buckets, each apart for the edges that stay at
// or above the bin's lowest y ([0]) and those that reach below it ([1]).
struct SweepLists {
    std::vector<uint32_t> active[2];
    std::vector<uint32_t> passing[2];
};

// Step 1 of one bin: the library's pairs whose boxes meet. In each bucket an x sweep keeps the
// earlier edges that end right of the current edge's start; a pair is taken in the bucket that
// holds the lower end of its shared y range (or x start along x), so once: the edges starting in
// the bucket meet all earlier ones, those passing through from earlier buckets only the former.
// Every crossing goes to `points` and to `found(o, i, p)` (o, i: the edges' places in `data`).
// Pairs for which `repeated(o, i)` holds are left out (the caller has their crossings from before).
// Two edges that both reach below the bin's lowest y are never paired (the library skips them), so
// the sweep keeps those apart and an edge that reaches below meets only the others: most edges of a
// bin come from the bins below, and most of its pairs would be such.
template <typename Repeated, typename Found>
void bin_crossings(const std::vector<BinItem>& data, const std::vector<EdgeBox>& boxes, const Buckets& buckets,
                   const BucketLists& lists, Unit min_y, bool exact, std::vector<Point>& points, SweepLists& sweeping,
                   Repeated&& repeated, Found&& found) {
    Base::compute_intersection_pack pack;
    auto pair = [&](uint32_t o, uint32_t i) {
        const EdgeBox& bo = boxes[o];
        const EdgeBox& bi = boxes[i];
        if (std::max(bo.y0, bi.y0) > std::min(bo.y1, bi.y1)) return;
        if (repeated(o, i)) return;
        const HalfEdge& e1 = data[o].first;
        const HalfEdge& e2 = data[i].first;
        if (e1 == e2 || e1.first == e2.first || e1.second == e2.second) return;
        const Contact c = exact ? contact(e1, e2) : Contact::maybe;
        if (c == Contact::none) return;
        Point crossing;
        if (crossing_point(pack, crossing, e1, e2, c == Contact::proper)) {
            points.push_back(crossing);
            found(o, i, crossing);
        }
    };
    // Drops the edges that end before `x0` (they meet no later edge of the bucket, which starts at
    // or right of `x0`) and pairs the rest with edge i.
    auto sweep = [&](std::vector<uint32_t>& list, uint32_t i) {
        const Unit x0 = boxes[i].x0;
        std::size_t kept = 0;
        for (const uint32_t o : list) {
            if (boxes[o].x1 <= x0) continue;
            list[kept++] = o;
            pair(o, i);
        }
        list.resize(kept);
    };
    for (std::size_t b = 0; b < buckets.count; ++b) {
        // A pair is taken in the bucket holding the greater of their first buckets, so at least one
        // of the two starts in this bucket: edges from earlier buckets are never paired here.
        for (int below = 0; below < 2; ++below) {
            sweeping.active[below].clear();
            sweeping.passing[below].clear();
        }
        for (std::size_t s = lists.start[b]; s < lists.start[b + 1]; ++s) {
            const uint32_t i = lists.items[s];
            const HalfEdge& e = data[i].first;
            const int below = e.first.y() < min_y || e.second.y() < min_y;
            const bool starts_here = lists.first[i] == b;
            for (int other = 0; other <= 1 - below; ++other) {
                sweep(sweeping.active[other], i);
                if (starts_here) sweep(sweeping.passing[other], i);
            }
            (starts_here ? sweeping.active : sweeping.passing)[below].push_back(i);
        }
    }
}

// The edge's line as v over u, for the v ranges of `grid_points_of_edge`: the slope is divided out
// once per edge rather than once per bucket.
struct LineAlongU {
    double u0 = 0, v0 = 0, slope = 0, margin = 0;
    bool along_v = true;  // the edge runs along v: its v range is its whole box's

    LineAlongU() = default;
    LineAlongU(const HalfEdge& edge, const Buckets& buckets) {
        const double ua = double(buckets.u(edge.first)), ub = double(buckets.u(edge.second));
        const double va = double(buckets.v(edge.first)), vb = double(buckets.v(edge.second));
        along_v = buckets.u(edge.first) == buckets.u(edge.second);
        if (along_v) return;
        u0 = ua;
        v0 = va;
        slope = (vb - va) / (ub - ua);
        // Far more than the rounding of a few double operations on coordinates of this size.
        margin = 4 + 1e-9 * (std::fabs(ua) + std::fabs(ub) + std::fabs(va) + std::fabs(vb));
    }

    // The range of v over which the edge passes within 2 units of u in [u_lo, u_hi], widened by the
    // margin and clipped to [v_lo, v_hi], the edge's own v range. Where the predicates are exact,
    // the grid test holds only for points whose unit square the edge crosses, so only points in
    // this range can pass it.
    std::pair<Unit, Unit> v_range(double u_lo, double u_hi, double u_min, double u_max, Unit v_lo, Unit v_hi) const {
        if (along_v) return {v_lo, v_hi};
        const double a = v0 + (std::max(u_lo - 2, u_min) - u0) * slope;
        const double b = v0 + (std::min(u_hi + 2, u_max) - u0) * slope;
        const double lo = std::min(a, b) - margin, hi = std::max(a, b) + margin;
        return {lo <= double(v_lo) ? v_lo : Unit(lo), hi >= double(v_hi) ? v_hi : Unit(hi)};
    }
};

// Points sorted by bucket, then by v within each bucket.
struct PointIndex {
    std::vector<std::size_t> start;
    std::vector<Point> points;
};

// `points` ascending (x first, then y): with buckets along y, dealing them out in that order leaves
// each bucket ordered by x already.
void index_points(const std::vector<Point>& points, const Buckets& buckets, std::vector<std::size_t>& fill,
                  PointIndex& index) {
    index.start.assign(buckets.count + 1, 0);
    for (const Point& p : points) ++index.start[buckets.of(buckets.u(p)) + 1];
    for (std::size_t b = 0; b < buckets.count; ++b) index.start[b + 1] += index.start[b];
    index.points.resize(points.size());
    fill.assign(index.start.begin(), index.start.end() - 1);
    for (const Point& p : points) index.points[fill[buckets.of(buckets.u(p))]++] = p;
    if (!buckets.along_x) return;
    auto by_v = [](const Point& a, const Point& b) { return a.y() < b.y(); };
    for (std::size_t b = 0; b < buckets.count; ++b)
        std::sort(index.points.begin() + std::ptrdiff_t(index.start[b]),
                  index.points.begin() + std::ptrdiff_t(index.start[b + 1]), by_v);
}

// Up to this many points held, an edge looks through them before the square test; an edge holding
// more (a long edge crossed many times) tests the square first, so that it does not look through
// them for every point near its box.
constexpr std::size_t few_held = 32;

// Step 3 for one edge: every indexed point in the edge's box that the library's grid test puts on
// the edge goes to `held`, the points the edge holds so far (its ends left out).
void grid_points_of_edge(const HalfEdge& edge, const EdgeBox& box, const Buckets& buckets, const PointIndex& index,
                         bool exact, std::vector<Point>& held) {
    const Unit u0 = buckets.low_of(box), u1 = buckets.high_of(box);
    const Unit v0 = buckets.along_x ? box.y0 : box.x0, v1 = buckets.along_x ? box.y1 : box.x1;
    const std::size_t b_first = buckets.of(u0), b_last = buckets.of(u1);
    // Narrowed to where the edge passes only where the grid test is known to need that (exact
    // predicates); an edge within two buckets is short enough for its own v range.
    const bool narrowed = exact && b_last - b_first >= 2;
    const LineAlongU line = narrowed ? LineAlongU(edge, buckets) : LineAlongU();
    const double width = buckets.width();
    for (std::size_t b = b_first; b <= b_last; ++b) {
        const auto first = index.points.begin() + std::ptrdiff_t(index.start[b]);
        const auto last = index.points.begin() + std::ptrdiff_t(index.start[b + 1]);
        if (first == last) continue;
        const double u_lo = double(buckets.low) + double(b) * width;
        const auto [lo, hi] = narrowed ? line.v_range(u_lo, u_lo + width - 1, double(u0), double(u1), v0, v1)
                                       : std::pair<Unit, Unit>(v0, v1);
        auto it = std::lower_bound(first, last, lo, [&buckets](const Point& p, Unit v) { return buckets.v(p) < v; });
        for (; it != last && buckets.v(*it) <= hi; ++it) {
            const Unit u = buckets.u(*it);
            // The edge's own ends are always held.
            if (u < u0 || u > u1 || *it == edge.first || *it == edge.second) continue;
            // Most points that reach here are the edge's own crossings, held already: while the edge
            // holds few points, looking through them costs less than the square test.
            const bool few = held.size() <= few_held;
            if (few && std::find(held.begin(), held.end(), *it) != held.end()) continue;
            if (exact && !may_touch_square(*it, edge)) continue;
            if (!few && std::find(held.begin(), held.end(), *it) != held.end()) continue;
            if (Base::intersects_grid(*it, edge)) held.push_back(*it);
        }
    }
}

// A step of the library's scan: a bin and the lowest y its pairs must reach (the least Unit for
// the first step).
struct ScanStep {
    std::size_t bin;
    Unit min_y;
};

// The library's bins over the segments and the order in which it treats them.
struct BinLayout {
    std::vector<BinItem> items;  // the segments as the library holds them, each with its index
    std::vector<std::pair<std::size_t, std::size_t>> span;  // per segment: its first bin, one past its last
    std::vector<std::size_t> start;  // bin b holds members[start[b] .. start[b + 1] - 1], ascending
    std::vector<uint32_t> members;
    // Segment k's place among the members of its bins, bin after bin: rank[rank_start[k] + b - its
    // first bin] for bin b.
    std::vector<std::size_t> rank_start;
    std::vector<uint32_t> rank;
    std::vector<ScanStep> steps;
    bool exact = false;  // every coordinate within `exact_span`
    Point origin;        // the least x and the least y of the segments

    std::size_t count(std::size_t bin) const { return start[bin + 1] - start[bin]; }
    const uint32_t* members_of(std::size_t bin) const { return members.data() + start[bin]; }
    bool holds(std::size_t segment, std::size_t bin) const {
        return span[segment].first <= bin && bin < span[segment].second;
    }
};

// Segments per range where each segment costs about the same: enough to outweigh a thread's start.
constexpr std::size_t segments_per_range = 4096;

struct Extent {
    Unit lo_x = std::numeric_limits<Unit>::max(), lo_y = std::numeric_limits<Unit>::max();
    Unit hi_x = std::numeric_limits<Unit>::min(), hi_y = std::numeric_limits<Unit>::min();
    void add(Unit x, Unit y) {
        lo_x = std::min(lo_x, x);
        hi_x = std::max(hi_x, x);
        lo_y = std::min(lo_y, y);
        hi_y = std::max(hi_y, y);
    }
};

// The library's histogram of the edges' ends along y (`compute_histogram_in_y`), the ends sorted
// by y on the threads: for every distinct y, ascending, the sum of +1 for every lower end and -1 for
// every upper end at or below it (a horizontal edge's first end counts -1, its second +1), and the
// number of ends counted -1 at or below it, in the library's unsigned arithmetic. Neither sum
// depends on the order of the ends of equal y, so the histogram is the library's.
using Histogram = std::vector<std::pair<Unit, std::pair<std::size_t, std::size_t>>>;

struct YEnd {
    Unit y;
    int count;
};

Histogram y_histogram(const std::vector<BinItem>& items) {
    UninitialisedVector<YEnd> ends(2 * items.size());
    parallel_ranges(items.size(), segments_per_range, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const HalfEdge& e = items[k].first;
            const int count = e.first.y() < e.second.y() ? 1 : -1;
            ends[2 * k] = {e.first.y(), count};
            ends[2 * k + 1] = {e.second.y(), -count};
        }
    });
    stable_radix_sort(ends, [](const YEnd& end) { return signed_order_key(end.y); });
    Histogram histogram;
    std::size_t open = 0, closed = 0;
    for (std::size_t i = 0; i < ends.size();) {
        const Unit y = ends[i].y;
        for (; i < ends.size() && ends[i].y == y; ++i) {
            if (ends[i].count < 0) ++closed;
            open += std::size_t(ends[i].count);
        }
        histogram.push_back({y, {open, closed}});
    }
    return histogram;
}

// The y values that key the library's bins: the lowest y of all, then the cuts in the order the
// scan treats them.
struct ScanKeys {
    Unit lowest = 0;
    std::vector<Unit> cuts;
};

ScanKeys library_scan_keys(const std::vector<BinItem>& items) {
    const Histogram histogram = y_histogram(items);
    ScanKeys keys;
    keys.lowest = histogram.front().first;
    LineIntersection::compute_y_cuts(keys.cuts, histogram.begin(), histogram.end(), items.size());
    return keys;
}

std::vector<BinItem> bin_items(std::span<const GridSegment> segments) {
    std::vector<BinItem> items(segments.size());
    parallel_ranges(segments.size(), segments_per_range, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const GridSegment& s = segments[k];
            items[k] = {{Point(Unit(s.first.x), Unit(s.first.y)), Point(Unit(s.second.x), Unit(s.second.y))}, int(k)};
        }
    });
    return items;
}

BinLayout bin_layout(std::span<const GridSegment> segments) {
    BinLayout layout;
    const std::size_t n = segments.size();
    layout.items = bin_items(segments);
    std::vector<Extent> extents((n - 1) / segments_per_range + 1);
    parallel_ranges(n, segments_per_range, [&](std::size_t first, std::size_t last) {
        Extent& extent = extents[first / segments_per_range];
        for (std::size_t k = first; k < last; ++k) {
            extent.add(segments[k].first.x, segments[k].first.y);
            extent.add(segments[k].second.x, segments[k].second.y);
        }
    });
    Extent all;
    for (const Extent& e : extents) {
        all.add(e.lo_x, e.lo_y);
        all.add(e.hi_x, e.hi_y);
    }
    layout.exact = __int128(all.hi_x) - all.lo_x < exact_span && __int128(all.hi_y) - all.lo_y < exact_span;
    layout.origin = Point(all.lo_x, all.lo_y);

    // The library's bins: keyed by the lowest y and the cuts; an edge joins the bin below its lowest
    // y and every bin up to its highest y.
    const ScanKeys scan_keys = library_scan_keys(layout.items);
    std::vector<Unit> keys = scan_keys.cuts;
    keys.push_back(scan_keys.lowest);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    auto bin_of = [&keys](Unit key) { return std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin()); };
    layout.steps.push_back({bin_of(scan_keys.lowest), std::numeric_limits<Unit>::min()});
    for (const Unit cut : scan_keys.cuts) layout.steps.push_back({bin_of(cut), cut});

    layout.span.resize(n);
    parallel_ranges(n, segments_per_range, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const HalfEdge& e = layout.items[k].first;
            const Unit lo = std::min(e.first.y(), e.second.y()), hi = std::max(e.first.y(), e.second.y());
            std::size_t b = std::size_t(std::lower_bound(keys.begin(), keys.end(), lo) - keys.begin());
            if (b > 0) --b;
            layout.span[k] = {b, std::size_t(std::upper_bound(keys.begin(), keys.end(), hi) - keys.begin())};
        }
    });
    layout.start.assign(keys.size() + 1, 0);
    for (const auto& [first, end] : layout.span)
        for (std::size_t b = first; b < end; ++b) ++layout.start[b + 1];
    for (std::size_t b = 0; b < keys.size(); ++b) layout.start[b + 1] += layout.start[b];
    layout.members.resize(layout.start.back());
    layout.rank.resize(layout.start.back());
    layout.rank_start.resize(n + 1);
    std::vector<std::size_t> fill(layout.start.begin(), layout.start.end() - 1);
    std::size_t r = 0;
    for (std::size_t k = 0; k < n; ++k) {
        layout.rank_start[k] = r;
        for (std::size_t b = layout.span[k].first; b < layout.span[k].second; ++b) {
            layout.rank[r++] = uint32_t(fill[b] - layout.start[b]);
            layout.members[fill[b]++] = uint32_t(k);
        }
    }
    layout.rank_start[n] = r;
    return layout;
}

// The bin's items in the library's order and their boxes.
void sorted_bin(const BinLayout& layout, std::size_t bin, std::vector<BinItem>& data, std::vector<EdgeBox>& boxes) {
    const uint32_t* members = layout.members_of(bin);
    data.clear();
    for (std::size_t k = 0; k < layout.count(bin); ++k) data.push_back(layout.items[members[k]]);
    std::sort(data.begin(), data.end());
    boxes.resize(data.size());
    for (std::size_t k = 0; k < data.size(); ++k) {
        const HalfEdge& e = data[k].first;
        boxes[k] = {e.first.x(), e.second.x(), std::min(e.first.y(), e.second.y()), std::max(e.first.y(), e.second.y())};
    }
}

// Sorts a bin's collected points (x first, then y) and removes repeats. Where the segments lie
// within `exact_span`, so do the crossings (each lies in the boxes of its edges): every point is
// then sorted as one 64-bit key holding its offsets from the least x and y side by side, in the
// same order and much faster than comparing pairs.
void sort_points(std::vector<Point>& points, const BinLayout& layout, std::vector<uint64_t>& keys,
                 std::vector<uint64_t>& scratch) {
    if (!layout.exact) {
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        return;
    }
    const Unit x0 = layout.origin.x(), y0 = layout.origin.y();
    keys.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        keys[i] = uint64_t(points[i].x() - x0) << 32 | uint64_t(points[i].y() - y0);
    sort_short_keys(keys, scratch);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    points.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) points[i] = Point(x0 + Unit(keys[i] >> 32), y0 + Unit(keys[i] & 0xffffffffu));
}

constexpr std::size_t no_bin = std::numeric_limits<std::size_t>::max();

// What a scan of bins one after another keeps from bin to bin: the bin's items and boxes, the
// points it collects and those among them new since the bin treated last, the sweep and bucket
// lists, the sort keys and the two indexes of those points. Each step is in the order of the
// library's scan: `take_bin`, the ends (and anything else) to `points`, `find_crossings`,
// `index_collected`, the grid test of each edge against `index(met_before)`, `end_bin`.
struct BinWorkspace {
    void take_bin(const BinLayout& layout, std::size_t bin) {
        sorted_bin(layout, bin, data, boxes);
        points.clear();
    }

    // Step 1 of the bin: its crossings go to `points` and to `found` (see `bin_crossings`).
    template <typename Repeated, typename Found>
    Buckets find_crossings(Unit min_y, bool exact, Repeated&& repeated, Found&& found) {
        const Buckets buckets = choose_buckets(boxes);
        edges_by_bucket(boxes, buckets, lists);
        bin_crossings(data, boxes, buckets, lists, min_y, exact, points, sweeping, repeated, found);
        return buckets;
    }

    // Sorts the collected points and indexes them all and those new since the bin treated last.
    void index_collected(const BinLayout& layout, const Buckets& buckets) {
        sort_points(points, layout, keys, key_scratch);
        fresh.clear();
        std::set_difference(points.begin(), points.end(), previous_points.begin(), previous_points.end(),
                            std::back_inserter(fresh));
        index_points(points, buckets, lists.fill, all_index);
        index_points(fresh, buckets, lists.fill, fresh_index);
    }

    // The points an edge meets: those new to the bin when it met the others in the bin before.
    const PointIndex& index(bool met_before) const { return met_before ? fresh_index : all_index; }

    // Keeps the bin's points as those of the bin treated last.
    void end_bin() { previous_points.swap(points); }

    std::vector<Point> previous_points;  // the points of the bin treated last
    std::vector<BinItem> data;           // the bin's items in the library's order
    std::vector<EdgeBox> boxes;          // theirs
    std::vector<Point> points;           // collected: the ends, crossings and whatever the scan adds
    std::vector<Point> fresh;            // those of `points` not among `previous_points`
    SweepLists sweeping;
    BucketLists lists;
    std::vector<uint64_t> keys, key_scratch;  // for `sort_points`
    PointIndex all_index, fresh_index;        // `points` and `fresh` by bucket
};

// The library's scan over its bins, one after another, with buffers kept from bin to bin.
//
// Bins are treated in ascending order and every edge belongs to a run of consecutive bins, so an
// edge that was in the bin treated just before has met all of that bin's points there already
// (with the same grid test, which depends on nothing else); in step 3 it meets only the points new
// to this bin.
class BinScan {
public:
    explicit BinScan(const BinLayout& layout) : layout_(layout), found_(layout.items.size()) {}

    void scan(const ScanStep& step) {
        if (layout_.count(step.bin) == 0) {
            previous_bin_ = no_bin;
            return;
        }
        BinWorkspace& w = work_;
        w.take_bin(layout_, step.bin);
        for (std::size_t k = 0; k < w.data.size(); ++k) {
            const HalfEdge& e = w.data[k].first;
            w.points.push_back(e.first);
            w.points.push_back(e.second);
            for (const Point& p : found_[std::size_t(w.data[k].second)])
                if (p.y() >= step.min_y) w.points.push_back(p);
        }
        const Buckets buckets = w.find_crossings(step.min_y, layout_.exact, [](uint32_t, uint32_t) { return false; },
                                                 [this](uint32_t o, uint32_t i, const Point& p) {
                                                     keep_point(held(o), work_.data[o].first, p);
                                                     keep_point(held(i), work_.data[i].first, p);
                                                 });
        w.index_collected(layout_, buckets);
        for (std::size_t k = 0; k < w.data.size(); ++k) {
            const bool met_before = previous_bin_ != no_bin && layout_.holds(std::size_t(w.data[k].second), previous_bin_);
            grid_points_of_edge(w.data[k].first, w.boxes[k], buckets, w.index(met_before), layout_.exact, held(k));
        }
        w.end_bin();
        previous_bin_ = step.bin;
    }

    // The points found on each segment besides its ends, possibly repeated.
    FoundPoints& found() { return found_; }

private:
    std::vector<Point>& held(std::size_t k) { return found_[std::size_t(work_.data[k].second)]; }

    const BinLayout& layout_;
    FoundPoints found_;
    std::size_t previous_bin_ = no_bin;
    BinWorkspace work_;
};

// A point that a bin gives one of its segments.
struct Gain {
    uint32_t segment;
    Point point;
};

// What the own-points scan of a run of consecutive steps gives, step after step: every gain, each
// step's ordered by segment, and the gains that later steps may carry in. Runs sit on cache lines of
// their own: neighbouring runs are filled on different threads.
struct alignas(64) RunGains {
    std::vector<Gain> all;
    std::vector<Gain> carried;
};

// Steps 1 and 3 of the library's scan over the points each bin brings itself, the ends of its
// edges and their crossings, for a run of consecutive steps. None of this depends on what earlier
// bins found, so runs go to different threads. As in `BinScan`, an edge of the bin treated just
// before in the same run meets only the points new to this bin.
//
// One scan serves many runs one after another (see `ScanSeats`): its buffers are allocated and first
// touched once per thread instead of once per run.
class OwnPointsScan {
public:
    explicit OwnPointsScan(const BinLayout& layout) : layout_(layout) {}

    // Forgets the bin treated last and what the previous run gave.
    void start_run() {
        previous_bin_ = no_bin;
        gains_.all.clear();
        gains_.carried.clear();
    }

    // Appends what the step gives its segments to `gains().all`, and those at or above `floor` (the
    // lowest y of every later step) to `gains().carried`. `member_end[i]` receives where the gains
    // of the bin's i-th member end in `gains().all`.
    void scan(const ScanStep& step, Unit floor, std::size_t* member_end) {
        if (layout_.count(step.bin) == 0) {
            previous_bin_ = no_bin;
            return;
        }
        RunGains& out = gains_;
        BinWorkspace& w = work_;
        w.take_bin(layout_, step.bin);
        const std::size_t count = w.data.size();
        if (held_.size() < count) held_.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            held_[k].clear();
            w.points.push_back(w.data[k].first.first);
            w.points.push_back(w.data[k].first.second);
        }
        // Where each edge stood at the step before: not in its bin, in it reaching below its lowest
        // y, or in it staying at or above.
        before_.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            const bool met_before = previous_bin_ != no_bin && layout_.holds(std::size_t(w.data[k].second), previous_bin_);
            before_[k] = !met_before ? not_before : w.boxes[k].y0 < previous_min_y_ ? below_before : above_before;
        }
        const Buckets buckets = w.find_crossings(step.min_y, layout_.exact,
                                                 [this](uint32_t o, uint32_t i) { return paired_before(o, i); },
                                                 [this](uint32_t o, uint32_t i, const Point& p) {
                                                     keep_point(held_[o], work_.data[o].first, p);
                                                     keep_point(held_[i], work_.data[i].first, p);
                                                 });
        w.index_collected(layout_, buckets);
        by_segment_.clear();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t segment = std::size_t(w.data[k].second);
            grid_points_of_edge(w.data[k].first, w.boxes[k], buckets, w.index(before_[k] != not_before), layout_.exact,
                                held_[k]);
            by_segment_.push_back({uint32_t(segment), uint32_t(k)});
        }
        // The bin's members are held in ascending order of segment, as here.
        std::sort(by_segment_.begin(), by_segment_.end());
        for (std::size_t i = 0; i < count; ++i) {
            const auto [segment, k] = by_segment_[i];
            for (const Point& p : held_[k]) {
                out.all.push_back({segment, p});
                if (p.y() >= floor) out.carried.push_back({segment, p});
            }
            member_end[i] = out.all.size();
        }
        w.end_bin();
        previous_bin_ = step.bin;
        previous_min_y_ = step.min_y;
    }

    // What the run gave so far.
    const RunGains& gains() const { return gains_; }

private:
    // Whether the library pairs the edges at places o and i of this bin at the step treated just
    // before in this run too: both edges stood in its bin, not both below its lowest y. Such a pair
    // was computed at the first step of that chain, and its crossing is not computed or given again:
    // both edges hold it from there, and every edge of this bin that the library would bring it to
    // meets it all the same. An edge that stood in the bin before met it by that bin's turn, with
    // the same grid test (here it meets only the points new to this bin); an edge new to this bin
    // meets it as a carried point: it is held by an edge of this bin at or above the bin's lowest y
    // (it lies in the box of the edge that does not reach below). On crossing gratings about one
    // crossing in six comes again so.
    bool paired_before(uint32_t o, uint32_t i) const {
        return before_[o] != not_before && before_[i] != not_before && ((before_[o] | before_[i]) & above_before) != 0;
    }

    // `before_` values; `above_before` is the only one with that bit.
    static constexpr uint8_t not_before = 0, below_before = 1, above_before = 2;

    const BinLayout& layout_;
    RunGains gains_;
    std::size_t previous_bin_ = no_bin;
    Unit previous_min_y_ = 0;  // the lowest y of the step treated last
    std::vector<uint8_t> before_;  // by place in the bin's items: where each edge stood at that step
    std::vector<std::vector<Point>> held_;  // by place in the bin's items
    std::vector<std::pair<uint32_t, uint32_t>> by_segment_;  // (segment, place in the bin's items)
    BinWorkspace work_;  // its previous points: the own points of the bin treated last in this run
};

// Steps 2 and 3 for the points a bin's edges carry in from earlier bins (held at or above its
// lowest y), bin after bin: what one bin gives an edge may have to meet the edges of a later bin.
// Only points at or above the lowest y of some later step are kept for that; the others can never
// be carried again.
//
// When the steps treat the bins in ascending order of bin and of lowest y, as the library's do, an
// edge that was in the bin treated just before has met every carried point already: such a point
// was held by an edge of this bin, which was in the bin before too (its bins are consecutive), at
// or above that bin's lowest y, so it was among that bin's collected points. Only edges new to
// this bin meet the carried points then; otherwise every edge does.
//
// The grid test of the edges that meet the carried points of one step (`CarriedPointsTest`) is apart
// from the carrying itself, which `carried_gains` does another way when the steps ascend.
class CarriedPointsTest {
public:
    CarriedPointsTest(const BinLayout& layout, bool ascending) : layout_(layout), ascending_(ascending) {}

    // Gives the edges of `step` that meet `carried` (those new to it after the bin `previous` when
    // the steps ascend) each carried point the grid test puts on them. `held(segment)` is the list
    // of the points the segment holds, to which they are appended; `given(segment, held, before)`
    // follows each edge's test, its new points from `before` on. `carried` is sorted here.
    template <typename Held, typename Given>
    void test(const ScanStep& step, std::size_t previous, std::vector<Point>& carried, Held&& held, Given&& given) {
        const std::size_t count = layout_.count(step.bin);
        const uint32_t* members = layout_.members_of(step.bin);
        fresh_edges_.clear();
        boxes_.clear();
        for (std::size_t k = 0; k < count; ++k) {
            if (ascending_ && previous != no_bin && layout_.holds(members[k], previous)) continue;
            const HalfEdge& e = layout_.items[members[k]].first;
            fresh_edges_.push_back(members[k]);
            boxes_.push_back({e.first.x(), e.second.x(), std::min(e.first.y(), e.second.y()),
                              std::max(e.first.y(), e.second.y())});
        }
        if (fresh_edges_.empty()) return;
        std::sort(carried.begin(), carried.end());
        carried.erase(std::unique(carried.begin(), carried.end()), carried.end());
        // A few points, the common case, are found faster in one list than through buckets.
        const Buckets buckets = carried.size() <= few_points ? bucket_grid(boxes_, true, 1) : choose_buckets(boxes_);
        index_points(carried, buckets, fill_, index_);
        for (std::size_t k = 0; k < fresh_edges_.size(); ++k) {
            const uint32_t segment = fresh_edges_[k];
            std::vector<Point>& kept = held(segment);
            const std::size_t before = kept.size();
            grid_points_of_edge(layout_.items[segment].first, boxes_[k], buckets, index_, layout_.exact, kept);
            given(segment, kept, before);
        }
    }

private:
    static constexpr std::size_t few_points = 64;

    const BinLayout& layout_;
    const bool ascending_;
    std::vector<uint32_t> fresh_edges_;  // the edges that meet the carried points
    std::vector<EdgeBox> boxes_;         // theirs
    std::vector<std::size_t> fill_;
    PointIndex index_;
};

class CarriedPointsScan {
public:
    CarriedPointsScan(const BinLayout& layout, bool ascending) : layout_(layout), test_(layout, ascending), kept_(layout.items.size()) {}

    // `gains`: the step's own gains at or above `floor`, the lowest y of every later step.
    void scan(const ScanStep& step, Unit floor, const Gain* gains, std::size_t gain_count) {
        const std::size_t count = layout_.count(step.bin);
        const uint32_t* members = layout_.members_of(step.bin);
        carried_.clear();
        for (std::size_t k = 0; k < count; ++k) {
            // Points carried in stay until this step's grid test is done: an edge that holds a point
            // needs no test for it.
            std::vector<Point>& kept = kept_[members[k]];
            std::size_t still = 0;
            for (const Point& p : kept) {
                if (p.y() >= step.min_y) carried_.push_back(p);
                if (p.y() >= step.min_y || p.y() >= floor) kept[still++] = p;
            }
            kept.resize(still);
        }
        for (std::size_t g = 0; g < gain_count; ++g) kept_[gains[g].segment].push_back(gains[g].point);
        const std::size_t previous = previous_bin_;
        previous_bin_ = count == 0 ? no_bin : step.bin;
        if (carried_.empty()) return;
        test_.test(
            step, previous, carried_, [this](uint32_t segment) -> std::vector<Point>& { return kept_[segment]; },
            [this, floor](uint32_t segment, std::vector<Point>& kept, std::size_t before) {
                std::size_t still = before;
                for (std::size_t i = before; i < kept.size(); ++i) {
                    added_.push_back({segment, kept[i]});
                    if (kept[i].y() >= floor) kept[still++] = kept[i];
                }
                kept.resize(still);
            });
    }

    // What this scan gave, in no particular order.
    std::vector<Gain>& added() { return added_; }

private:
    const BinLayout& layout_;
    CarriedPointsTest test_;
    std::vector<std::vector<Point>> kept_;  // per segment: points later steps may carry in
    std::vector<Gain> added_;
    std::size_t previous_bin_ = no_bin;
    std::vector<Point> carried_;
};

// Memberships of segments in bins per run of the own-points scan: enough to outweigh handing a run
// to a thread, small enough for many runs per thread to even out uneven bins. Smaller inputs are
// cut into about `runs_wanted` runs, down to `min_memberships_per_run`, so that they still spread
// over the threads. The runs depend on the input alone.
constexpr std::size_t memberships_per_run = 4096;
constexpr std::size_t min_memberships_per_run = 256;
constexpr std::size_t runs_wanted = 64;

// Own-points scans lent to the runs, at most one per thread at a time.
class ScanSeats {
public:
    explicit ScanSeats(const BinLayout& layout) : layout_(layout) {}

    std::unique_ptr<OwnPointsScan> take() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<OwnPointsScan> scan = std::move(free_.back());
                free_.pop_back();
                return scan;
            }
        }
        return std::make_unique<OwnPointsScan>(layout_);
    }

    void give_back(std::unique_ptr<OwnPointsScan> scan) {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(scan));
    }

private:
    const BinLayout& layout_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<OwnPointsScan>> free_;
};

// Cut points per segment, flattened: `points_of(k, out)` appends those of segment k besides its
// ends, in any order and possibly repeated, about `found` of them over all segments. Ranges of
// segments are collected on the threads, each into one buffer allocated at its share of `found`
// and grown where that falls short: sizing it exactly would walk every segment's points twice.
template <typename PointsOf>
SegmentCuts flattened_cuts(std::span<const GridSegment> segments, std::size_t found, PointsOf&& points_of) {
    const std::size_t n = segments.size();
    SegmentCuts cuts;
    cuts.begin.assign(n + 1, 0);
    std::vector<UninitialisedVector<GridPoint>> ranges((n - 1) / segments_per_range + 1);
    parallel_ranges(n, segments_per_range, [&](std::size_t first, std::size_t last) {
        UninitialisedVector<GridPoint>& out = ranges[first / segments_per_range];
        out.resize(2 * (last - first) + std::size_t(double(found) * double(last - first) / double(n)));
        std::size_t end = 0;
        std::vector<Point> own;
        for (std::size_t k = first; k < last; ++k) {
            own.clear();
            points_of(k, own);
            if (end + 2 + own.size() > out.size()) out.resize(std::max(2 * out.size(), end + 2 + own.size()));
            const std::size_t start = end;
            out[end++] = segments[k].first;
            out[end++] = segments[k].second;
            for (const Point& p : own) out[end++] = {p.x(), p.y()};
            std::sort(out.begin() + std::ptrdiff_t(start), out.begin() + std::ptrdiff_t(end));
            end = std::size_t(std::unique(out.begin() + std::ptrdiff_t(start), out.begin() + std::ptrdiff_t(end)) - out.begin());
            cuts.begin[k + 1] = end - start;
        }
        out.resize(end);
    });
    for (std::size_t k = 0; k < n; ++k) cuts.begin[k + 1] += cuts.begin[k];
    cuts.points.resize(cuts.begin.back());
    parallel_for(ranges.size(), [&](std::size_t r) {
        std::copy(ranges[r].begin(), ranges[r].end(), cuts.points.begin() + std::ptrdiff_t(cuts.begin[r * segments_per_range]));
        release_storage(ranges[r]);
    });
    return cuts;
}

SegmentCuts no_cuts() {
    SegmentCuts cuts;
    cuts.begin.push_back(0);
    return cuts;
}

bool by_segment(const Gain& a, const Gain& b) { return a.segment < b.segment; }

// What the points carried from bin to bin give (`CarriedPointsScan::added`, in the same order);
// `own_carried(s)` is step s's own gains at or above its floor, ordered by segment.
//
// When the steps ascend, the points held are kept in one list of (segment, point) instead of one
// list per segment, and only while they can still be carried: a segment's bins are consecutive, so
// once a step does not hold it, no later step does; and a point below a step's floor is never
// carried again. The edges tested at a step are new to it and hold just that step's own gains. So
// every step carries the same points and tests the same edges with the same points held as
// `CarriedPointsScan`, without visiting every member of every bin.
template <typename OwnCarried>
std::vector<Gain> carried_gains(const BinLayout& layout, const std::vector<Unit>& floor, bool ascending,
                                OwnCarried&& own_carried) {
    const std::vector<ScanStep>& steps = layout.steps;
    if (!ascending) {
        CarriedPointsScan scan(layout, ascending);
        for (std::size_t s = 0; s < steps.size(); ++s) {
            const std::span<const Gain> own = own_carried(s);
            scan.scan(steps[s], floor[s], own.data(), own.size());
        }
        return std::move(scan.added());
    }
    CarriedPointsTest test(layout, ascending);
    std::vector<Gain> live, still, added;
    std::vector<Point> carried, held;
    std::size_t previous = no_bin;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const ScanStep& step = steps[s];
        const std::span<const Gain> own = own_carried(s);
        carried.clear();
        still.clear();
        for (const Gain& g : live) {
            if (!layout.holds(g.segment, step.bin)) continue;
            if (g.point.y() >= step.min_y) carried.push_back(g.point);
            if (g.point.y() >= floor[s]) still.push_back(g);
        }
        still.insert(still.end(), own.begin(), own.end());
        const std::size_t tested = previous;
        previous = layout.count(step.bin) == 0 ? no_bin : step.bin;
        if (!carried.empty())
            test.test(
                step, tested, carried,
                [&](uint32_t segment) -> std::vector<Point>& {
                    held.clear();
                    const auto [lo, hi] = std::equal_range(own.begin(), own.end(), Gain{segment, Point()}, by_segment);
                    for (auto g = lo; g != hi; ++g) held.push_back(g->point);
                    return held;
                },
                [&](uint32_t segment, std::vector<Point>& kept, std::size_t before) {
                    for (std::size_t i = before; i < kept.size(); ++i) {
                        added.push_back({segment, kept[i]});
                        if (kept[i].y() >= floor[s]) still.push_back({segment, kept[i]});
                    }
                });
        live.swap(still);
    }
    return added;
}

SegmentCuts cuts_in_runs(std::span<const GridSegment> segments, std::size_t run_memberships) {
    if (segments.empty()) return no_cuts();
    const BinLayout layout = bin_layout(segments);
    const std::vector<ScanStep>& steps = layout.steps;
    const std::size_t step_count = steps.size();

    // Below the lowest y of every later step, a point is never carried again.
    std::vector<Unit> floor(step_count);
    Unit lowest_later = std::numeric_limits<Unit>::max();
    for (std::size_t s = step_count; s-- > 0;) {
        floor[s] = lowest_later;
        lowest_later = std::min(lowest_later, steps[s].min_y);
    }

    // Step s's member i keeps the end of its gains at member_end[step_slot[s] + i].
    std::vector<std::size_t> step_slot(step_count + 1, 0);
    for (std::size_t s = 0; s < step_count; ++s) step_slot[s + 1] = step_slot[s] + layout.count(steps[s].bin);
    if (run_memberships == 0)
        run_memberships = std::clamp(step_slot.back() / runs_wanted, min_memberships_per_run, memberships_per_run);

    // Runs of consecutive steps of about the same work; what each step gives is kept by step.
    std::vector<std::size_t> run_start{0};
    std::size_t memberships = 0;
    for (std::size_t s = 0; s < step_count; ++s) {
        memberships += layout.count(steps[s].bin) + 1;
        if (memberships >= run_memberships) {
            run_start.push_back(s + 1);
            memberships = 0;
        }
    }
    if (run_start.back() != step_count) run_start.push_back(step_count);
    const std::size_t runs = run_start.size() - 1;
    std::vector<RunGains> gains(runs);
    std::vector<std::size_t> run_of(step_count), all_end(step_count), carried_end(step_count);
    UninitialisedVector<std::size_t> member_end(step_slot.back());
    ScanSeats seats(layout);
    parallel_for(runs, [&](std::size_t r) {
        std::unique_ptr<OwnPointsScan> scan = seats.take();
        scan->start_run();
        for (std::size_t s = run_start[r]; s < run_start[r + 1]; ++s) {
            scan->scan(steps[s], floor[s], member_end.data() + step_slot[s]);
            run_of[s] = r;
            all_end[s] = scan->gains().all.size();
            carried_end[s] = scan->gains().carried.size();
        }
        // Copied out at their size, so that the scan's buffers serve the next run.
        gains[r].all.assign(scan->gains().all.begin(), scan->gains().all.end());
        gains[r].carried.assign(scan->gains().carried.begin(), scan->gains().carried.end());
        seats.give_back(std::move(scan));
    });
    auto step_begin = [&](std::size_t s, const std::vector<std::size_t>& end) {
        return s == run_start[run_of[s]] ? 0 : end[s - 1];
    };

    bool ascending = true;
    for (std::size_t s = 1; s < step_count; ++s)
        ascending = ascending && steps[s - 1].bin < steps[s].bin && steps[s - 1].min_y < steps[s].min_y;
    std::vector<Gain> added = carried_gains(layout, floor, ascending, [&](std::size_t s) {
        const std::size_t begin = step_begin(s, carried_end);
        return std::span<const Gain>(gains[run_of[s]].carried.data() + begin, carried_end[s] - begin);
    });
    for (RunGains& g : gains) release_storage(g.carried);
    std::stable_sort(added.begin(), added.end(), by_segment);

    // The steps that treat each bin.
    std::vector<std::size_t> bin_step_start(layout.start.size(), 0);
    for (const ScanStep& step : steps) ++bin_step_start[step.bin + 1];
    for (std::size_t b = 0; b + 1 < bin_step_start.size(); ++b) bin_step_start[b + 1] += bin_step_start[b];
    std::vector<std::size_t> bin_steps(step_count);
    {
        std::vector<std::size_t> fill(bin_step_start.begin(), bin_step_start.end() - 1);
        for (std::size_t s = 0; s < step_count; ++s) bin_steps[fill[steps[s].bin]++] = s;
    }
    // Calls `take(first, last)` for every list of gains of segment k.
    auto gains_of = [&](std::size_t k, auto&& take) {
        const uint32_t key = uint32_t(k);
        const auto [first_bin, end_bin] = layout.span[k];
        for (std::size_t b = first_bin; b < end_bin; ++b) {
            const std::size_t rank = layout.rank[layout.rank_start[k] + (b - first_bin)];
            for (std::size_t i = bin_step_start[b]; i < bin_step_start[b + 1]; ++i) {
                const std::size_t s = bin_steps[i];
                const std::size_t slot = step_slot[s] + rank;
                const Gain* all = gains[run_of[s]].all.data();
                take(all + (rank == 0 ? step_begin(s, all_end) : member_end[slot - 1]), all + member_end[slot]);
            }
        }
        const auto [lo, hi] = std::equal_range(added.data(), added.data() + added.size(), Gain{key, Point()}, by_segment);
        take(lo, hi);
    };
    std::size_t found = added.size();
    for (const RunGains& g : gains) found += g.all.size();
    return flattened_cuts(segments, found, [&](std::size_t k, std::vector<Point>& out) {
        gains_of(k, [&out](const Gain* first, const Gain* last) {
            for (const Gain* g = first; g != last; ++g) out.push_back(g->point);
        });
    });
}

}  // namespace

SegmentCuts segment_cuts(std::span<const GridSegment> segments) { return cuts_in_runs(segments, 0); }

SegmentCuts segment_cuts(std::span<const GridSegment> segments, std::size_t run_memberships) {
    return cuts_in_runs(segments, std::max<std::size_t>(run_memberships, 1));
}

bool grid_square_test(const GridPoint& p, const GridSegment& edge) {
    const Point q(Unit(p.x), Unit(p.y));
    const HalfEdge e(Point(Unit(edge.first.x), Unit(edge.first.y)), Point(Unit(edge.second.x), Unit(edge.second.y)));
    Extent extent;
    extent.add(edge.first.x, edge.first.y);
    extent.add(edge.second.x, edge.second.y);
    extent.add(p.x, p.y);
    const bool exact = __int128(extent.hi_x) + 1 - extent.lo_x < exact_span && __int128(extent.hi_y) + 1 - extent.lo_y < exact_span;
    return exact ? exact_grid_test(q, e) : Base::intersects_grid(q, e);
}

std::vector<int64_t> scan_bin_keys(std::span<const GridSegment> segments) {
    if (segments.empty()) return {};
    const ScanKeys keys = library_scan_keys(bin_items(segments));
    std::vector<int64_t> out{keys.lowest};
    out.insert(out.end(), keys.cuts.begin(), keys.cuts.end());
    return out;
}

SegmentCuts sequential_segment_cuts(std::span<const GridSegment> segments) {
    if (segments.empty()) return no_cuts();
    const BinLayout layout = bin_layout(segments);
    BinScan scan(layout);
    for (const ScanStep& step : layout.steps) scan.scan(step);
    FoundPoints& found = scan.found();
    std::size_t count = 0;
    for (const std::vector<Point>& points : found) count += points.size();
    return flattened_cuts(segments, count, [&found](std::size_t k, std::vector<Point>& out) { out.swap(found[k]); });
}

}  // namespace tessel
