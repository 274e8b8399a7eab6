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
// All of it runs on coordinate ranks (the sorted distinct x and y values of the input), so no
// step does arithmetic on coordinates: the only arithmetic is the orientation of each input ring.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <boost/polygon/polygon.hpp>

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

struct Axis {
    std::vector<int64_t> values;  // sorted, distinct

    Rank rank(int64_t value) const {
        return Rank(std::lower_bound(values.begin(), values.end(), value) - values.begin());
    }
};

// An input edge in layout coordinates, stored from its lesser end point (x first, then y) with
// the engine's count: the change of its operand's winding count when crossing it upward
// (horizontal) or rightward (vertical).
struct InputEdge {
    Vector2i from;
    Vector2i to;
    int count;
    int operand;
};

// An edge between two rank points of one line: `fixed` is the x (vertical) or y (horizontal)
// rank, [low, high] the span along the line.
struct Span {
    Rank fixed;
    Rank low;
    Rank high;
    int count;  // +1: inside above (horizontal) or right (vertical); -1: below or left
};

// Orientation of a ring as the engine decides it (its winding multiplier: +1 counter-clockwise,
// -1 otherwise, zero area counting as clockwise). Operands within the arbitrary engine's extent
// use the engine's own long-double trapezoid sum, so that even its rounding is shared; wider ones
// the exact sum.
int ring_multiplier(const Ring& ring, EngineFrame frame, bool engine_arithmetic) {
    if (engine_arithmetic) {
        std::vector<bp::point_data<long long>> points;
        points.reserve(ring.size());
        for (const Vector2i& p : ring)
            points.emplace_back((long long)(int128(p[0]) - frame.dx), (long long)(int128(p[1]) - frame.dy));
        const long double area = bp::point_sequence_area<std::vector<bp::point_data<long long>>::const_iterator,
                                                         long double>(points.begin(), points.end());
        return area < 0 ? 1 : -1;
    }
    // Twice the signed area (counter-clockwise positive) from the horizontal edges alone; the
    // orientation does not depend on the frame.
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

void add_ring_edges(const Ring& ring, bool hole, int operand, EngineFrame frame, bool engine_arithmetic,
                    std::vector<InputEdge>& edges) {
    const std::size_t n = ring.size();
    if (n < 2) return;
    int multiplier = ring_multiplier(ring, frame, engine_arithmetic);
    if (hole) multiplier = -multiplier;
    for (std::size_t i = 0; i < n; ++i) {
        Vector2i p = ring[i];
        Vector2i q = ring[(i + 1) % n];
        if (p == q) continue;
        int count = p[0] == q[0] ? -multiplier : multiplier;
        if (q[0] < p[0] || (q[0] == p[0] && q[1] < p[1])) {
            std::swap(p, q);
            count = -count;
        }
        edges.push_back({p, q, count, operand});
    }
}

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
        const std::size_t words = bits_.size();
        std::size_t w = std::size_t(r) >> 6;
        if (w >= words) return std::numeric_limits<Rank>::max();
        uint64_t word = bits_[w] & (~uint64_t(0) << (r & 63));
        if (word) return Rank((w << 6) + std::size_t(__builtin_ctzll(word)));
        // Following words, through the summary.
        std::size_t s = (w + 1) >> 6;
        const std::size_t bit = (w + 1) & 63;
        if (s >= summary_.size()) return std::numeric_limits<Rank>::max();
        uint64_t mark = summary_[s] & (~uint64_t(0) << bit);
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

// The 90-degree scanline over the vertical input edges: the result's vertical edges, maximal
// along each x, in (x, low) order.
template <typename Predicate>
std::vector<Span> vertical_result(const std::vector<std::pair<Rank, std::pair<Rank, int>>> (&events)[2]) {
    using Count = bp::boolean_op::BinaryCount<Predicate>;
    std::vector<std::pair<Rank, std::pair<Rank, int>>> output;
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
std::vector<Span> horizontal_result(const std::vector<Span>& vertical) {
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
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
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

// Cuts every result edge at each point where an input edge crosses it or an input vertex lies on
// it, and hands the pieces to the polygon formation as its half edges. `cross` holds the input
// edges perpendicular to the result edges (as spans along their own line), `along` the end
// points of the parallel ones, both in the result edges' frame (`fixed` across, spans along).
template <typename HalfEdge>
void cut_edges(const std::vector<Span>& result, std::vector<std::pair<Rank, Rank>> cross_starts,
               std::vector<std::pair<Rank, Rank>> cross_ends, std::vector<std::pair<Rank, Rank>> along,
               std::size_t ranks, bool vertical, std::vector<HalfEdge>& half_edges) {
    // cross_*: (position along the result edges' fixed axis, rank across); along: (fixed, rank).
    std::sort(cross_starts.begin(), cross_starts.end());
    std::sort(cross_ends.begin(), cross_ends.end());
    std::sort(along.begin(), along.end());
    along.erase(std::unique(along.begin(), along.end()), along.end());
    RankSet active(ranks);
    std::size_t s = 0, e = 0, a = 0;
    std::vector<Rank> cuts;
    auto point = [vertical](Rank fixed, Rank position) {
        return vertical ? bp::point_data<Rank>(fixed, position) : bp::point_data<Rank>(position, fixed);
    };
    std::size_t i = 0;
    while (i < result.size()) {
        const Rank fixed = result[i].fixed;
        // Crossing edges active on [start, end] (closed: an end point on the line is a cut too).
        while (s < cross_starts.size() && cross_starts[s].first <= fixed) active.add(cross_starts[s++].second);
        while (e < cross_ends.size() && cross_ends[e].first < fixed) active.remove(cross_ends[e++].second);
        while (a < along.size() && along[a].first < fixed) ++a;
        const std::size_t along_begin = a;
        while (a < along.size() && along[a].first == fixed) active.add(along[a++].second);
        for (; i < result.size() && result[i].fixed == fixed; ++i) {
            const Span& span = result[i];
            cuts.clear();
            cuts.push_back(span.low);
            active.visit_between(span.low, span.high, [&](Rank r) { cuts.push_back(r); });
            cuts.push_back(span.high);
            for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
                const bp::point_data<Rank> p = point(fixed, cuts[k]), q = point(fixed, cuts[k + 1]);
                half_edges.push_back(HalfEdge(p, q, span.count));
                half_edges.push_back(HalfEdge(q, p, -span.count));
            }
        }
        for (std::size_t k = along_begin; k < a; ++k) active.remove(along[k].second);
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

EngineResult manhattan_boolean(const RingsRefs& a, const RingsRefs& b, int32_t operation, EngineFrame frame) {
    if (operation < boolean_union || operation > boolean_symmetric_difference) return {};

    // The engine's own orientation arithmetic where the operands are within its extent.
    int128 lo_x = std::numeric_limits<int128>::max(), lo_y = lo_x;
    int128 hi_x = std::numeric_limits<int128>::min(), hi_y = hi_x;
    for (const RingsRefs* operand : {&a, &b})
        for (const PolygonRings* polygon : *operand) {
            if (!polygon) continue;
            auto take = [&](const Ring& ring) {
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

    std::vector<InputEdge> edges;
    for (int operand = 0; operand < 2; ++operand)
        for (const PolygonRings* polygon : operand == 0 ? a : b) {
            if (!polygon) continue;
            add_ring_edges(polygon->vertices, false, operand, frame, engine_arithmetic, edges);
            for (const Ring& hole : polygon->holes) add_ring_edges(hole, true, operand, frame, engine_arithmetic, edges);
        }
    if (edges.empty()) return {};

    Axis axes[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<int64_t>& values = axes[k].values;
        values.reserve(2 * edges.size());
        for (const InputEdge& edge : edges) {
            values.push_back(edge.from[k]);
            values.push_back(edge.to[k]);
        }
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    }

    // Vertical edges for the scanline; for the cuts, horizontal input edges as spans in x at
    // their y, vertical ones as spans in y at their x, and every end point.
    std::vector<std::pair<Rank, std::pair<Rank, int>>> events[2];
    std::vector<std::pair<Rank, Rank>> h_starts, h_ends, v_starts, v_ends, v_points, h_points;
    for (const InputEdge& edge : edges) {
        const Rank x0 = axes[0].rank(edge.from[0]), y0 = axes[1].rank(edge.from[1]);
        const Rank x1 = axes[0].rank(edge.to[0]), y1 = axes[1].rank(edge.to[1]);
        if (x0 == x1) {
            events[edge.operand].push_back({x0, {y0, edge.count}});
            events[edge.operand].push_back({x0, {y1, -edge.count}});
            v_starts.push_back({y0, x0});
            v_ends.push_back({y1, x0});
            v_points.push_back({x0, y0});
            v_points.push_back({x0, y1});
        } else {
            h_starts.push_back({x0, y0});
            h_ends.push_back({x1, y0});
            h_points.push_back({y0, x0});
            h_points.push_back({y0, x1});
        }
    }
    for (auto& list : events) std::sort(list.begin(), list.end());

    std::vector<Span> vertical;
    switch (operation) {
        case boolean_union: vertical = vertical_result<bp::boolean_op::BinaryOr>(events); break;
        case boolean_intersection: vertical = vertical_result<bp::boolean_op::BinaryAnd>(events); break;
        case boolean_difference: vertical = vertical_result<bp::boolean_op::BinaryNot>(events); break;
        default: vertical = vertical_result<bp::boolean_op::BinaryXor>(events); break;
    }
    std::vector<Span> horizontal = horizontal_result(vertical);

    using Formation = bp::polygon_arbitrary_formation<Rank>;
    using HalfEdge = typename Formation::vertex_half_edge;
    std::vector<HalfEdge> half_edges;
    half_edges.reserve(2 * (vertical.size() + horizontal.size()));
    cut_edges(vertical, std::move(h_starts), std::move(h_ends), std::move(v_points), axes[1].values.size(), true,
              half_edges);
    cut_edges(horizontal, std::move(v_starts), std::move(v_ends), std::move(h_points), axes[0].values.size(), false,
              half_edges);
    bp::polygon_sort(half_edges.begin(), half_edges.end());
    std::vector<bp::polygon_with_holes_data<Rank>> formed;
    Formation formation(false);
    formation.scan(formed, half_edges.begin(), half_edges.end());

    // Back to layout coordinates; the formation closes each ring by repeating its first point,
    // and the stored ring starts at the second.
    auto layout_ring = [&](const bp::polygon_data<Rank>& ring) {
        Ring result;
        result.reserve(ring.size() > 0 ? ring.size() - 1 : 0);
        bool first = true;
        for (const RankPoint& p : ring) {
            if (first) {
                first = false;
                continue;
            }
            result.push_back({{axes[0].values[std::size_t(p.x())], axes[1].values[std::size_t(p.y())]}});
        }
        return result;
    };
    EngineResult out;
    out.polygons.reserve(formed.size());
    out.closing.reserve(formed.size());
    for (const bp::polygon_with_holes_data<Rank>& polygon : formed) {
        ClosingVertex closing{std::numeric_limits<int128>::min(), std::numeric_limits<int128>::min()};
        for (const RankPoint& p : polygon.self_)
            closing = std::max(closing, ClosingVertex{axes[0].values[std::size_t(p.x())],
                                                      axes[1].values[std::size_t(p.y())]});
        out.closing.push_back(closing);
        std::vector<Ring> holes;
        holes.reserve(polygon.size_holes());
        for (auto it = polygon.begin_holes(); it != polygon.end_holes(); ++it) holes.push_back(layout_ring(*it));
        out.polygons.push_back(snapped_rings(layout_ring(polygon.self_), std::move(holes)));
    }
    return out;
}

}  // namespace tessel
