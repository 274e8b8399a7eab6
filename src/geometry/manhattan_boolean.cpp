// Booleans of axis-parallel operands.
//
// The arbitrary-angle engine cuts every input edge at every point where another input edge meets
// it, keeps the pieces that separate inside from outside, and forms polygons from those pieces
// (its polygon formation keeps every cut point on a ring, collinear or not). For axis-parallel
// operands the same pieces come from Boost.Polygon's 90-degree scanline, which needs no
// intersection search: its result edges, cut at every point where an input edge or vertex meets
// them, are exactly the arbitrary engine's result edges, and the same formation turns them into
// the same polygons, holes and ring starts.
//
// All of it runs on coordinate ranks (the sorted distinct x and y values of the input). On
// axis-parallel edges every decision of the scanline and of the formation (which side of an edge
// a point lies on, the order of edges at a vertex) depends only on the order of coordinates, which
// ranks keep, and the formation's slope products stay small; the arbitrary engine decides the
// same exactly within its extent. So no step does arithmetic on coordinates except the
// orientation of each input ring, and any int64 coordinates are handled exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <boost/polygon/polygon.hpp>

#include "core/key_sort.hpp"
#include "core/point_runs.hpp"
#include "geometry/boolean_engines.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/polygon_boolean.hpp"

namespace tessel {

namespace {

namespace bp = boost::polygon;

bool ring_is_manhattan(const Ring& ring) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& p = ring[i];
        const Vector2i& q = ring[(i + 1) % n];
        if (p[0] != q[0] && p[1] != q[1]) return false;
    }
    return true;
}

// Coordinates as ranks among the sorted distinct values of one axis. Boost's traits are
// specialised for int, which holds any rank (a rank per vertex at most).
using Rank = int;
using RankPoint = bp::point_data<Rank>;
using Formation = bp::polygon_arbitrary_formation<Rank>;
using HalfEdge = Formation::vertex_half_edge;
// The scanline's input and output: at x, from y upward, a change of the count right of x.
using ScanEvent = std::pair<Rank, std::pair<Rank, int>>;

// Orders items by a major and then a minor rank (the order of equal pairs is left open): two
// stable counting sorts, or one comparison sort for a few items.
template <typename T, typename Major, typename Minor>
void sort_by_ranks(std::vector<T>& items, std::size_t major_keys, Major major, std::size_t minor_keys, Minor minor) {
    if (items.size() < 256) {
        std::sort(items.begin(), items.end(), [&](const T& a, const T& b) {
            return major(a) != major(b) ? major(a) < major(b) : minor(a) < minor(b);
        });
        return;
    }
    std::vector<T> sorted(items.size());
    std::vector<std::size_t> start;
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t keys = pass == 0 ? minor_keys : major_keys;
        auto key = [&](const T& item) { return std::size_t(pass == 0 ? minor(item) : major(item)); };
        start.assign(keys + 1, 0);
        for (const T& item : items) ++start[key(item) + 1];
        for (std::size_t k = 0; k < keys; ++k) start[k + 1] += start[k];
        for (const T& item : items) sorted[start[key(item)]++] = item;
        items.swap(sorted);
    }
}

// The distinct values of one axis in increasing order, and the rank of each given value among
// them (values sorted by their offset from the least one).
void rank_axis(const std::vector<int64_t>& values, std::vector<int64_t>& distinct, std::vector<Rank>& ranks) {
    const std::size_t n = values.size();
    const int64_t least = n ? *std::min_element(values.begin(), values.end()) : 0;
    std::vector<KeyedPosition> keyed(n);
    for (std::size_t i = 0; i < n; ++i) keyed[i] = {offset_key(values[i], least), i};
    sort_keyed_positions(keyed);
    distinct.clear();
    distinct.reserve(n);
    ranks.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0 || keyed[i].first != keyed[i - 1].first) distinct.push_back(values[keyed[i].second]);
        ranks[keyed[i].second] = Rank(distinct.size() - 1);
    }
}

// An edge between two rank points of one line: `fixed` is the x (vertical) or y (horizontal)
// rank, [low, high] the span along the line.
struct Span {
    Rank fixed;
    Rank low;
    Rank high;
    // The change of the count upward (horizontal) or rightward (vertical) across the edge: for
    // result edges +1 where the inside is above or right of it, -1 where below or left.
    int count;
};

// Ranks listed under the ranks of the other axis (compressed rows): `each(item, add)` calls
// `add(key, rank)` for the entries an item of `list` contributes.
class RankLists {
public:
    template <typename List, typename Each>
    RankLists(std::size_t keys, const List& list, Each each) : start_(keys + 1, 0) {
        std::size_t total = 0;
        for (const auto& item : list) each(item, [&](Rank key, Rank) { ++start_[std::size_t(key)], ++total; });
        for (std::size_t k = 1; k < keys; ++k) start_[k] += start_[k - 1];
        start_[keys] = total;
        items_.resize(total);
        // Filled from the end of each list, which leaves `start_` at the beginnings.
        for (const auto& item : list)
            each(item, [&](Rank key, Rank rank) { items_[--start_[std::size_t(key)]] = rank; });
    }
    const Rank* begin(Rank key) const { return items_.data() + start_[std::size_t(key)]; }
    const Rank* end(Rank key) const { return items_.data() + start_[std::size_t(key) + 1]; }

private:
    std::vector<std::size_t> start_;
    std::vector<Rank> items_;
};

// Orientation of a ring as the engine decides it (its winding multiplier: +1 counter-clockwise,
// -1 otherwise, zero area counting as clockwise). Operands within the arbitrary engine's extent
// use the engine's own long-double trapezoid sum over the moved points, so that even its rounding
// is shared; wider ones the exact sum.
int ring_multiplier(const Ring& ring, EngineFrame frame, bool engine_arithmetic,
                    std::vector<bp::point_data<long long>>& points) {
    if (engine_arithmetic) {
        points.clear();
        for (const Vector2i& p : ring)
            points.emplace_back((long long)(int128(p[0]) - frame.dx), (long long)(int128(p[1]) - frame.dy));
        using Iterator = std::vector<bp::point_data<long long>>::const_iterator;
        const long double area = bp::point_sequence_area<Iterator, long double>(points.begin(), points.end());
        return area < 0 ? 1 : -1;
    }
    // Twice the signed area (counter-clockwise positive) from the horizontal edges alone.
    WideSum sum;
    const std::size_t n = ring.size();
    const int128 base = ring[0][1];
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& p = ring[i];
        const Vector2i& q = ring[(i + 1) % n];
        if (p[1] != q[1] || p[0] == q[0]) continue;
        sum.add(exact_product(int128(p[0]) - q[0], int128(p[1]) - base));
    }
    return sum.sign() > 0 ? 1 : -1;
}

// Every ring of both operands, its vertices flattened.
struct InputRings {
    struct Slice {
        std::size_t begin;
        std::size_t end;
        int multiplier;  // winding multiplier, negated for holes
        int operand;
    };
    std::vector<int64_t> x, y;
    std::vector<Slice> rings;
    std::vector<bp::point_data<long long>> moved;  // scratch for the engine's orientation sum

    void add(const Ring& ring, bool hole, int operand, EngineFrame frame, bool engine_arithmetic) {
        if (ring.size() < 2) return;  // no edge
        const int multiplier = ring_multiplier(ring, frame, engine_arithmetic, moved);
        rings.push_back({x.size(), x.size() + ring.size(), hole ? -multiplier : multiplier, operand});
        for (const Vector2i& p : ring) {
            x.push_back(p[0]);
            y.push_back(p[1]);
        }
    }
};

// A multiset of ranks in [0, size) that lists its members within an open range quickly: counts
// per rank, a bit per occupied rank and a bit per non-empty word of those.
class RankSet {
public:
    explicit RankSet(std::size_t size)
        : count_(size, 0), bits_((size + 63) / 64, 0), summary_((bits_.size() + 63) / 64, 0) {}

    void add(Rank r) {
        if (count_[std::size_t(r)]++ == 0) {
            bits_[std::size_t(r) >> 6] |= uint64_t(1) << (r & 63);
            summary_[std::size_t(r) >> 12] |= uint64_t(1) << ((r >> 6) & 63);
        }
    }
    void remove(Rank r) {
        if (--count_[std::size_t(r)] == 0) {
            uint64_t& word = bits_[std::size_t(r) >> 6];
            word &= ~(uint64_t(1) << (r & 63));
            if (word == 0) summary_[std::size_t(r) >> 12] &= ~(uint64_t(1) << ((r >> 6) & 63));
        }
    }
    // Members m with low < m < high, in increasing order.
    template <typename Visit>
    void visit_between(Rank low, Rank high, Visit&& visit) const {
        for (Rank r = next(low + 1); r < high; r = next(r + 1)) visit(r);
    }

private:
    // The least member >= r, or a rank past every member.
    Rank next(Rank r) const {
        std::size_t w = std::size_t(r) >> 6;
        if (w >= bits_.size()) return std::numeric_limits<Rank>::max();
        const uint64_t word = bits_[w] & (~uint64_t(0) << (r & 63));
        if (word) return Rank((w << 6) + std::size_t(__builtin_ctzll(word)));
        // The following words, found through the summary.
        std::size_t s = (w + 1) >> 6;
        if (s >= summary_.size()) return std::numeric_limits<Rank>::max();
        uint64_t mark = summary_[s] & (~uint64_t(0) << ((w + 1) & 63));
        while (!mark) {
            if (++s >= summary_.size()) return std::numeric_limits<Rank>::max();
            mark = summary_[s];
        }
        w = (s << 6) + std::size_t(__builtin_ctzll(mark));
        return Rank((w << 6) + std::size_t(__builtin_ctzll(bits_[w])));
    }

    std::vector<int> count_;
    std::vector<uint64_t> bits_;
    std::vector<uint64_t> summary_;
};

// The 90-degree scanline over the vertical input edges (events sorted by x, then y): the
// result's vertical edges, maximal along each x, in (x, low) order.
template <typename Predicate>
std::vector<Span> vertical_result(const std::vector<ScanEvent> (&events)[2]) {
    using Count = bp::boolean_op::BinaryCount<Predicate>;
    std::vector<ScanEvent> output;
    bp::boolean_op::applyBooleanBinaryOp<Count, Rank>(output, events[0].begin(), events[0].end(), events[1].begin(),
                                                      events[1].end(), Count());
    // Entries come in pairs: the start of an edge with its sign, then its end.
    std::vector<Span> spans;
    spans.reserve(output.size() / 2);
    for (std::size_t i = 0; i + 1 < output.size(); i += 2)
        spans.push_back({output[i].first, output[i].second.first, output[i + 1].second.first, output[i].second.second});
    return spans;
}

// The result's horizontal edges from its vertical ones. Along a line y, a vertical edge that
// crosses the line changes the inside just below and just above it alike, so only the vertical
// edges that end or start on the line start or stop a horizontal edge there; their sides tell
// which side of the horizontal edge is inside.
std::vector<Span> horizontal_result(const std::vector<Span>& vertical, std::size_t x_ranks, std::size_t y_ranks) {
    struct End {
        Rank y;
        Rank x;
        bool upward;  // the vertical edge leaves the line upward (else it arrives from below)
        bool inside;  // the side right of it is inside
    };
    std::vector<End> ends;
    ends.reserve(2 * vertical.size());
    for (const Span& s : vertical) {
        ends.push_back({s.low, s.fixed, true, s.count > 0});
        ends.push_back({s.high, s.fixed, false, s.count > 0});
    }
    sort_by_ranks(
        ends, y_ranks, [](const End& e) { return e.y; }, x_ranks, [](const End& e) { return e.x; });
    std::vector<Span> spans;
    spans.reserve(vertical.size());
    std::size_t i = 0;
    while (i < ends.size()) {
        const Rank y = ends[i].y;
        bool edge = false;
        while (i < ends.size() && ends[i].y == y) {
            const Rank x = ends[i].x;
            if (edge) spans.back().high = x;
            // At most one edge arrives and one leaves at a point.
            const End* up = nullptr;
            const End* down = nullptr;
            for (; i < ends.size() && ends[i].y == y && ends[i].x == x; ++i) (ends[i].upward ? up : down) = &ends[i];
            bool inside_above;
            if (up && down) {
                edge = up->inside != down->inside;
                inside_above = up->inside;
            } else {
                edge = !edge;
                inside_above = up ? up->inside : !down->inside;
            }
            if (edge) spans.push_back({y, x, x, inside_above ? 1 : -1});
        }
    }
    return spans;
}

// Cuts the result edges of one direction (ordered by their `fixed` rank) at each point where an
// input edge crosses or touches them or an input vertex lies on them, and appends the pieces as
// the formation's half edges: `crossing` holds the perpendicular input edges, `parallel` the
// others (both as spans in their own direction).
void cut_edges(const std::vector<Span>& result, bool vertical, std::size_t fixed_ranks, std::size_t ranks,
               const std::vector<Span>& crossing, const std::vector<Span>& parallel,
               std::vector<HalfEdge>& half_edges) {
    // A crossing edge is active over its closed span; the end points of the parallel ones only
    // on their own line.
    const RankLists starts(fixed_ranks, crossing, [](const Span& s, auto add) { add(s.low, s.fixed); });
    const RankLists ends(fixed_ranks, crossing, [](const Span& s, auto add) { add(s.high, s.fixed); });
    const RankLists points(fixed_ranks, parallel, [](const Span& s, auto add) {
        add(s.fixed, s.low);
        add(s.fixed, s.high);
    });
    RankSet active(ranks);
    std::vector<Rank> cuts;
    auto point = [vertical](Rank fixed, Rank along) {
        return vertical ? RankPoint(fixed, along) : RankPoint(along, fixed);
    };
    std::size_t i = 0;
    for (Rank fixed = 0; std::size_t(fixed) < fixed_ranks; ++fixed) {
        for (const Rank* r = starts.begin(fixed); r != starts.end(fixed); ++r) active.add(*r);
        if (i < result.size() && result[i].fixed == fixed) {
            for (const Rank* r = points.begin(fixed); r != points.end(fixed); ++r) active.add(*r);
            for (; i < result.size() && result[i].fixed == fixed; ++i) {
                const Span& span = result[i];
                cuts.clear();
                cuts.push_back(span.low);
                active.visit_between(span.low, span.high, [&](Rank r) { cuts.push_back(r); });
                cuts.push_back(span.high);
                for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
                    const RankPoint p = point(fixed, cuts[k]), q = point(fixed, cuts[k + 1]);
                    half_edges.push_back(HalfEdge(p, q, span.count));
                    half_edges.push_back(HalfEdge(q, p, -span.count));
                }
            }
            for (const Rank* r = points.begin(fixed); r != points.end(fixed); ++r) active.remove(*r);
        }
        for (const Rank* r = ends.begin(fixed); r != ends.end(fixed); ++r) active.remove(*r);
    }
}

}  // namespace

bool is_manhattan(const RingsRefs& polygons) {
    for (const PolygonRings* polygon : polygons) {
        if (!polygon) continue;
        if (!ring_is_manhattan(polygon->vertices)) return false;
        for (const Ring& hole : polygon->holes)
            if (!ring_is_manhattan(hole)) return false;
    }
    return true;
}

bool lone_rectangle(const PolygonRings& polygon, const GridRounder& round, EngineResult& out) {
    const Ring& ring = polygon.vertices;
    if (ring.size() != 4 || !polygon.holes.empty()) return false;
    // Consecutive corners alternate between sharing x and sharing y, and opposite ones differ in both.
    const bool x_first = ring[0][0] == ring[1][0];
    for (std::size_t i = 0; i < 4; ++i) {
        const Vector2i& p = ring[i];
        const Vector2i& q = ring[(i + 1) % 4];
        const bool vertical = (i % 2 == 0) == x_first;
        if (vertical ? (p[0] != q[0] || p[1] == q[1]) : (p[1] != q[1] || p[0] == q[0])) return false;
    }
    const int64_t x0 = std::min(ring[0][0], ring[2][0]), x1 = std::max(ring[0][0], ring[2][0]);
    const int64_t y0 = std::min(ring[0][1], ring[2][1]), y1 = std::max(ring[0][1], ring[2][1]);
    // The formation closes an outer ring at its greatest corner, coming down its left side; then
    // the ring is snapped as `snap_ring` snaps it.
    const int64_t left = round(x0), right = round(x1), bottom = round(y0), top = round(y1);
    Ring snapped{{{left, top}}, {{left, bottom}}, {{right, bottom}}, {{right, top}}};
    remove_repeated_points(snapped);
    out.polygons.push_back(PolygonRings{std::move(snapped), {}});
    out.closing.push_back({x1, y1});
    return true;
}

EngineResult manhattan_boolean(const RingsRefs& a, const RingsRefs& b, int32_t operation, EngineFrame frame,
                               int64_t grid) {
    if (operation < boolean_union || operation > boolean_symmetric_difference) return {};

    // Within the arbitrary engine's extent, ring orientations come from the engine's arithmetic.
    int128 lo_x = std::numeric_limits<int128>::max(), lo_y = lo_x;
    int128 hi_x = std::numeric_limits<int128>::min(), hi_y = hi_x;
    std::size_t vertex_count = 0;
    for (const RingsRefs* operand : {&a, &b})
        for (const PolygonRings* polygon : *operand) {
            if (!polygon) continue;
            auto take = [&](const Ring& ring) {
                vertex_count += ring.size();
                for (const Vector2i& p : ring) {
                    lo_x = std::min<int128>(lo_x, p[0]);
                    hi_x = std::max<int128>(hi_x, p[0]);
                    lo_y = std::min<int128>(lo_y, p[1]);
                    hi_y = std::max<int128>(hi_y, p[1]);
                }
            };
            take(polygon->vertices);
            for (const Ring& hole : polygon->holes) take(hole);
        }
    if (lo_x > hi_x) return {};
    const bool engine_arithmetic = hi_x - lo_x <= boolean_max_extent && hi_y - lo_y <= boolean_max_extent;

    InputRings input;
    input.x.reserve(vertex_count);
    input.y.reserve(vertex_count);
    for (int operand = 0; operand < 2; ++operand)
        for (const PolygonRings* polygon : operand == 0 ? a : b) {
            if (!polygon) continue;
            input.add(polygon->vertices, false, operand, frame, engine_arithmetic);
            for (const Ring& hole : polygon->holes) input.add(hole, true, operand, frame, engine_arithmetic);
        }
    // Ranks are ints (Boost's traits); no input comes near that many vertices.
    if (input.x.size() > std::size_t(std::numeric_limits<Rank>::max()))
        return arbitrary_boolean(a, b, operation, frame, grid);
    std::vector<int64_t> values[2];
    std::vector<Rank> rx, ry;
    rank_axis(input.x, values[0], rx);
    rank_axis(input.y, values[1], ry);
    const std::size_t x_ranks = values[0].size(), y_ranks = values[1].size();

    // Each edge from its lesser end (x, then y) with the engine's count, the change of its
    // operand's count upward across a horizontal edge or rightward across a vertical one. The
    // vertical ones feed the scanline; all of them cut the result's edges.
    std::vector<ScanEvent> events[2];
    for (std::vector<ScanEvent>& list : events) list.reserve(vertex_count);
    std::vector<Span> h_edges, v_edges;
    h_edges.reserve(input.x.size() / 2 + 1);
    v_edges.reserve(input.x.size() / 2 + 1);
    for (const InputRings::Slice& ring : input.rings) {
        for (std::size_t i = ring.begin; i < ring.end; ++i) {
            const std::size_t j = i + 1 == ring.end ? ring.begin : i + 1;
            Rank x0 = rx[i], y0 = ry[i], x1 = rx[j], y1 = ry[j];
            if (x0 == x1 && y0 == y1) continue;
            int count = x0 == x1 ? -ring.multiplier : ring.multiplier;
            if (x1 < x0 || (x1 == x0 && y1 < y0)) {
                std::swap(x0, x1);
                std::swap(y0, y1);
                count = -count;
            }
            if (x0 == x1) {
                events[ring.operand].push_back({x0, {y0, count}});
                events[ring.operand].push_back({x0, {y1, -count}});
                v_edges.push_back({x0, y0, y1, count});
            } else {
                h_edges.push_back({y0, x0, x1, count});
            }
        }
    }
    if (events[0].empty() && events[1].empty()) return {};
    for (std::vector<ScanEvent>& list : events)
        sort_by_ranks(
            list, x_ranks, [](const ScanEvent& e) { return e.first; }, y_ranks,
            [](const ScanEvent& e) { return e.second.first; });

    std::vector<Span> vertical;
    switch (operation) {
        case boolean_union: vertical = vertical_result<bp::boolean_op::BinaryOr>(events); break;
        case boolean_intersection: vertical = vertical_result<bp::boolean_op::BinaryAnd>(events); break;
        case boolean_difference: vertical = vertical_result<bp::boolean_op::BinaryNot>(events); break;
        default: vertical = vertical_result<bp::boolean_op::BinaryXor>(events); break;
    }
    const std::vector<Span> horizontal = horizontal_result(vertical, x_ranks, y_ranks);

    std::vector<HalfEdge> half_edges;
    half_edges.reserve(2 * (vertical.size() + horizontal.size()));
    cut_edges(vertical, true, x_ranks, y_ranks, h_edges, v_edges, half_edges);
    cut_edges(horizontal, false, y_ranks, x_ranks, v_edges, h_edges, half_edges);
    // The formation takes its half edges ordered by vertex; at a vertex it orders them itself.
    sort_by_ranks(
        half_edges, x_ranks, [](const HalfEdge& e) { return e.pt.x(); }, y_ranks,
        [](const HalfEdge& e) { return e.pt.y(); });
    std::vector<bp::polygon_with_holes_data<Rank>> formed;
    Formation formation(false);
    formation.scan(formed, half_edges.begin(), half_edges.end());

    // Back to layout coordinates, snapped as `snap_ring` snaps them (one rounder for every ring);
    // the formation closes each ring by repeating its first point, and the stored ring starts at
    // the second.
    auto layout_point = [&](const RankPoint& p) {
        return Vector2i{{values[0][std::size_t(p.x())], values[1][std::size_t(p.y())]}};
    };
    const GridRounder round(grid);
    auto layout_ring = [&](const bp::polygon_data<Rank>& ring) {
        Ring result;
        result.reserve(ring.size() > 0 ? ring.size() - 1 : 0);
        for (auto it = ring.begin(); it != ring.end(); ++it)
            if (it != ring.begin()) {
                const Vector2i p = layout_point(*it);
                result.push_back({{round(p[0]), round(p[1])}});
            }
        remove_repeated_points(result);
        return result;
    };
    EngineResult out;
    out.polygons.reserve(formed.size());
    out.closing.reserve(formed.size());
    for (const bp::polygon_with_holes_data<Rank>& polygon : formed) {
        RankPoint top = *polygon.self_.begin();
        for (const RankPoint& p : polygon.self_)
            if (p.x() > top.x() || (p.x() == top.x() && p.y() > top.y())) top = p;
        const Vector2i closing = layout_point(top);
        out.closing.push_back({closing[0], closing[1]});
        std::vector<Ring> holes;
        holes.reserve(polygon.size_holes());
        for (auto it = polygon.begin_holes(); it != polygon.end_holes(); ++it) holes.push_back(layout_ring(*it));
        out.polygons.push_back(PolygonRings{layout_ring(polygon.self_), std::move(holes)});
    }
    return out;
}

}  // namespace tessel
