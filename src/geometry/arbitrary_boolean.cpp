// Boost.Polygon's arbitrary-angle engine over one cluster of operands, run step by step from our
// rings: the edge list the set operators would build, the edges cut at their crossings
// (`segment_cuts`), the boundary edges of the result (`boundary_edges`) and the polygons formed
// from them (`form_rings`, which gives what the library's formation gives; the library's stays for
// the boundaries it leaves alone and as the tests' reference).
//
// `a op b` over two `polygon_set_data` copies every polygon into the sets, copies both sets into
// the view, records the edges with their operand and runs `arbitrary_boolean_op::execute`, whose
// crossing search tests every pair of edges that overlap in x. The same steps are taken here on
// the same data in the same order. The library's boolean scanline gives one boundary edge per
// distinct piece, and formation sorts them before anything else, so our own sweep, which gives the
// same edges, leaves every result as the library's; the library's scanline stays here as the
// reference the tests hold the sweep to.
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include <boost/polygon/polygon.hpp>

#include "geometry/boolean_engines.hpp"
#include "core/parallel_sort.hpp"
#include "core/release_storage.hpp"
#include "core/uninitialised_vector.hpp"
#include "core/worker_pool.hpp"
#include "geometry/arbitrary_boolean_steps.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/boundary_sweep.hpp"
#include "geometry/edge_splitting.hpp"
#include "geometry/ring_formation.hpp"

namespace tessel {

namespace {

namespace bp = boost::polygon;
using Coordinate = long long;  // the library's traits are specialised for long long
using EnginePoint = bp::point_data<Coordinate>;
using EngineRing = bp::polygon_data<Coordinate>;
using EnginePolygon = bp::polygon_with_holes_data<Coordinate>;
using HalfEdge = std::pair<EnginePoint, EnginePoint>;
using Base = bp::scanline_base<Coordinate>;
using PropertyEdge = std::pair<HalfEdge, std::pair<int, int>>;  // edge, (operand, count)
using CountedEdge = std::pair<HalfEdge, int>;                   // edge, count
using VertexHalfEdge = bp::polygon_arbitrary_formation<Coordinate>::vertex_half_edge;

// The edges of one ring as a polygon set records them: each edge between consecutive distinct
// vertices (the closing one included) from its lesser end, counting +1 for a counter-clockwise ring
// and -1 for a clockwise one (the orientation from the library's own area sum), negated for holes,
// for vertical edges and for edges turned around.
void add_ring_edges(const Ring& ring, EngineFrame frame, bool hole, int operand, std::vector<EnginePoint>& points,
                    UninitialisedVector<PropertyEdge>& edges) {
    if (ring.size() < 2) return;
    points.clear();
    for (const Vector2i& p : ring) points.emplace_back(Coordinate(p[0] - frame.dx), Coordinate(p[1] - frame.dy));
    const long double area = bp::point_sequence_area<std::vector<EnginePoint>::const_iterator, long double>(
        points.cbegin(), points.cend());
    int winding = area < 0 ? 1 : -1;
    if (hole) winding = -winding;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const EnginePoint& p0 = points[k];
        const EnginePoint& p1 = points[k + 1 == points.size() ? 0 : k + 1];
        if (p0 == p1) continue;
        int count = p0.x() == p1.x() ? -winding : winding;
        HalfEdge edge(p0, p1);
        if (p1 < p0) {
            std::swap(edge.first, edge.second);
            count = -count;
        }
        edges.push_back({edge, {operand, count}});
    }
}

// The edges of both operands: the first operand's polygons (outer ring, then holes) with operand
// 0, then the second's with operand 1.
UninitialisedVector<PropertyEdge> operand_edges(const RingsRefs& a, const RingsRefs& b, EngineFrame frame) {
    UninitialisedVector<PropertyEdge> edges;
    std::size_t vertices = 0;
    for (const RingsRefs* operand : {&a, &b})
        for (const PolygonRings* polygon : *operand) {
            if (!polygon) continue;
            vertices += polygon->vertices.size();
            for (const Ring& hole : polygon->holes) vertices += hole.size();
        }
    edges.reserve(vertices);
    std::vector<EnginePoint> points;
    for (int operand = 0; operand < 2; ++operand)
        for (const PolygonRings* polygon : operand == 0 ? a : b) {
            if (!polygon) continue;
            add_ring_edges(polygon->vertices, frame, false, operand, points, edges);
            for (const Ring& hole : polygon->holes) add_ring_edges(hole, frame, true, operand, points, edges);
        }
    return edges;
}

// Edges per range of the work done edge by edge on the threads: enough to outweigh a thread's
// start, with many ranges per thread.
constexpr std::size_t edges_per_range = 4096;

// The edges cut at every cut point, piece by piece in the order of the edges. Pieces of an edge
// falling to the right run from left to right with points of equal x from top to bottom; a piece
// keeps its edge's count, negated when it runs from its greater end or turns vertical on a
// non-vertical edge, and is then stored from its lesser end. Edge k's pieces are the ones after
// those of the edges before it, so ranges of edges fill their pieces on the threads (the buffer is
// not zeroed first: every piece is written).
UninitialisedVector<OperandPiece> cut_edges(const UninitialisedVector<PropertyEdge>& edges) {
    UninitialisedVector<GridSegment> segments(edges.size());
    parallel_ranges(edges.size(), edges_per_range, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const HalfEdge& e = edges[k].first;
            segments[k] = {{e.first.x(), e.first.y()}, {e.second.x(), e.second.y()}};
        }
    });
    const SegmentCuts cuts = segment_cuts(segments);
    release_storage(segments);
    // Every edge has both its ends among its cut points: one piece fewer than points.
    UninitialisedVector<OperandPiece> pieces(cuts.points.size() - edges.size());
    parallel_ranges(edges.size(), edges_per_range, [&](std::size_t first, std::size_t last) {
        std::vector<EnginePoint> order;
        const Base::less_point less;
        for (std::size_t k = first; k < last; ++k) {
            const HalfEdge& e = edges[k].first;
            order.clear();
            for (std::size_t i = cuts.begin[k]; i < cuts.begin[k + 1]; ++i)
                order.emplace_back(Coordinate(cuts.points[i].x), Coordinate(cuts.points[i].y));
            const EnginePoint right(e.first.x() + 1, e.first.y());
            if (!Base::is_vertical(e) && Base::less_slope(e.first.x(), e.first.y(), e.second, right)) {
                for (auto run = order.begin(); run != order.end();) {
                    auto run_end = run;
                    while (run_end != order.end() && run_end->x() == run->x()) ++run_end;
                    std::reverse(run, run_end);
                    run = run_end;
                }
            }
            const bool edge_forward = less(e.first, e.second);
            OperandPiece* out = pieces.data() + (cuts.begin[k] - k);
            for (std::size_t i = 1; i < order.size(); ++i) {
                HalfEdge piece(order[i - 1], order[i]);
                int count = edges[k].second.second;
                if (less(piece.first, piece.second) != edge_forward) count = -count;
                if (!Base::is_vertical(e) && Base::is_vertical(piece)) count = -count;
                if (less(piece.second, piece.first)) std::swap(piece.first, piece.second);
                *out++ = {{{piece.first.x(), piece.first.y()}, {piece.second.x(), piece.second.y()}},
                          edges[k].second.first,
                          count};
            }
        }
    });
    return pieces;
}

// Rings per range of the restoring on the threads.
constexpr std::size_t rings_per_range = 1024;

// The engine's order of the pieces: by their first point, then along the scanline just after it.
struct PieceOrder {
    Base::evalAtXforYPack* pack;
    bool operator()(const PropertyEdge& l, const PropertyEdge& r) const {
        const Base::less_point less;
        if (less(l.first.first, r.first.first)) return true;
        if (less(r.first.first, l.first.first)) return false;
        Coordinate x = l.first.first.x();
        int just_before = 0;
        Base::less_half_edge along(&x, &just_before, pack);
        return along(l.first, r.first);
    }
};

// The boolean's output edges, each stored from its lesser end with its count negated when turned.
struct BooleanEdges {
    std::vector<CountedEdge> edges;
    void insert_clean(CountedEdge edge) {
        if (edge.first.second < edge.first.first) {
            std::swap(edge.first.first, edge.first.second);
            edge.second = -edge.second;
        }
        edges.push_back(edge);
    }
};

// Called by the scanline for every piece whose operands differ on its two sides (`left`, `right`:
// the operands covering each side, ascending): keeps it as a boundary of the result, counting +1
// when the result lies on its left (-1 for a piece running from its greater end or vertical).
template <int32_t Operation>
struct BooleanBoundary {
    void operator()(BooleanEdges& out, const HalfEdge& edge, const std::vector<int>& left,
                    const std::vector<int>& right) const {
        int count = 1;
        if (edge.second < edge.first) count = -count;
        if (Base::is_vertical(edge)) count = -count;
        auto keep = [&](int sign) { out.insert_clean({edge, sign * count}); };
        if constexpr (Operation == boolean_union) {
            if (!left.empty() && right.empty()) keep(1);
            else if (!right.empty() && left.empty()) keep(-1);
        } else if constexpr (Operation == boolean_intersection) {
            if (left.size() == 2 && right.size() != 2) keep(1);
            else if (right.size() == 2 && left.size() != 2) keep(-1);
        } else if constexpr (Operation == boolean_symmetric_difference) {
            if (left.size() == 1 && right.size() != 1) keep(1);
            else if (right.size() == 1 && left.size() != 1) keep(-1);
        } else {
            if (left.size() == 1 && left.front() == 0) keep(1);
            if (right.size() == 1 && right.front() == 0) keep(-1);
        }
    }
};

template <int32_t Operation>
std::vector<CountedEdge> library_boundary(const std::vector<PropertyEdge>& pieces) {
    BooleanEdges out;
    bp::scanline<Coordinate, int, std::vector<int>> scan;
    scan.scan(out, BooleanBoundary<Operation>{}, pieces.begin(), pieces.end());
    return std::move(out.edges);
}

// Results lie in the operands' box; a crossing rounded past its edge at the very end of the int64
// range is kept inside it.
int64_t restored(Coordinate value, int64_t offset) {
    const int128 sum = int128(value) + offset;
    return int64_t(std::clamp<int128>(sum, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

// The engine closes every ring by repeating its first point; the stored ring starts at the
// engine's second point and ends with the closing one.
Ring from_engine_ring(const EngineRing& ring, EngineFrame frame) {
    Ring result;
    const std::size_t n = ring.size();
    result.reserve(n > 0 ? n - 1 : 0);
    bool first = true;
    for (const EnginePoint& p : ring) {
        if (first) {
            first = false;
            continue;
        }
        result.push_back({{restored(p.x(), frame.dx), restored(p.y(), frame.dy)}});
    }
    return result;
}

ClosingVertex closing_vertex(const EngineRing& ring, EngineFrame frame) {
    ClosingVertex best{std::numeric_limits<int128>::min(), std::numeric_limits<int128>::min()};
    for (const EnginePoint& p : ring) best = std::max(best, ClosingVertex{int128(p.x()) + frame.dx, int128(p.y()) + frame.dy});
    return best;
}

// Our own formation's polygons restored to the operands' frame and snapped, as `snapped_rings`
// gives them. A union can leave one polygon holding most rings, so the rings, outer and holes
// alike, are restored in ranges on the threads.
EngineResult restored_polygons(std::vector<FormedPolygon> formed, EngineFrame frame, int64_t grid) {
    EngineResult out;
    out.polygons.resize(formed.size());
    out.closing.resize(formed.size());
    std::vector<std::pair<uint32_t, uint32_t>> rings;  // (polygon, 0 for the outer ring or hole + 1)
    for (std::size_t k = 0; k < formed.size(); ++k) {
        const GridPoint top = formed[k].outer.back();
        out.closing[k] = {int128(top.x) + frame.dx, int128(top.y) + frame.dy};
        out.polygons[k].holes.resize(formed[k].holes.size());
        for (std::size_t h = 0; h <= formed[k].holes.size(); ++h) rings.push_back({uint32_t(k), uint32_t(h)});
    }
    parallel_ranges(rings.size(), rings_per_range, [&](std::size_t first, std::size_t last) {
        for (std::size_t r = first; r < last; ++r) {
            const auto [polygon, which] = rings[r];
            std::vector<GridPoint>& points = which == 0 ? formed[polygon].outer : formed[polygon].holes[which - 1];
            Ring& ring = which == 0 ? out.polygons[polygon].vertices : out.polygons[polygon].holes[which - 1];
            ring.reserve(points.size());
            for (const GridPoint& p : points) ring.push_back({{restored(p.x, frame.dx), restored(p.y, frame.dy)}});
            snap_ring(ring, grid);
            release_storage(points);
        }
    });
    return out;
}

// Polygons with holes from the boundary, as the set's `get` forms them: the edges are sorted
// first, so their order does not matter.
EngineResult library_formation(std::vector<BoundaryEdge> boundary, EngineFrame frame, int64_t grid) {
    std::vector<VertexHalfEdge> ends;
    ends.reserve(2 * boundary.size());
    for (const BoundaryEdge& e : boundary) {
        const EnginePoint p0(e.segment.first.x, e.segment.first.y), p1(e.segment.second.x, e.segment.second.y);
        ends.emplace_back(p0, p1, e.count);
        ends.emplace_back(p1, p0, -e.count);
    }
    release_storage(boundary);
    // No two ends compare equal (one per distinct piece and direction), so the order is the
    // library's own `polygon_sort` order on any number of threads.
    parallel_sort(ends, std::less<VertexHalfEdge>());
    std::vector<EnginePolygon> engine_polygons;
    bp::polygon_arbitrary_formation<Coordinate> formation(false);
    formation.scan(engine_polygons, ends.begin(), ends.end());

    // Rings come out with the outer ring counter-clockwise and holes clockwise, as normalisation
    // expects (a regression test holds the library to it).
    EngineResult out;
    out.polygons.reserve(engine_polygons.size());
    out.closing.reserve(engine_polygons.size());
    for (const EnginePolygon& engine_polygon : engine_polygons) {
        out.closing.push_back(closing_vertex(engine_polygon.self_, frame));
        Ring outer = from_engine_ring(engine_polygon.self_, frame);
        std::vector<Ring> holes;
        holes.reserve(engine_polygon.size_holes());
        for (auto it = engine_polygon.begin_holes(); it != engine_polygon.end_holes(); ++it)
            holes.push_back(from_engine_ring(*it, frame));
        out.polygons.push_back(snapped_rings(std::move(outer), std::move(holes), grid));
    }
    return out;
}

// Polygons with holes from the boundary: our own formation, or the library's for a boundary it
// leaves alone.
EngineResult form_polygons(std::vector<BoundaryEdge> boundary, EngineFrame frame, int64_t grid) {
    std::optional<std::vector<FormedPolygon>> formed = form_rings(boundary);
    if (!formed) return library_formation(std::move(boundary), frame, grid);
    return restored_polygons(std::move(*formed), frame, grid);
}

bool known_operation(int32_t operation) {
    return operation >= boolean_union && operation <= boolean_symmetric_difference;
}

UninitialisedVector<OperandPiece> engine_pieces(const RingsRefs& a, const RingsRefs& b, EngineFrame frame) {
    const UninitialisedVector<PropertyEdge> edges = operand_edges(a, b, frame);
    if (edges.empty()) return {};
    return cut_edges(edges);
}

}  // namespace

std::vector<OperandPiece> arbitrary_boolean_pieces(const RingsRefs& a, const RingsRefs& b, EngineFrame frame) {
    const UninitialisedVector<OperandPiece> pieces = engine_pieces(a, b, frame);
    return {pieces.begin(), pieces.end()};
}

std::vector<BoundaryEdge> library_boundary_edges(const std::vector<OperandPiece>& cut, int32_t operation) {
    std::vector<PropertyEdge> pieces;
    pieces.reserve(cut.size());
    for (const OperandPiece& p : cut) {
        const GridSegment& s = p.segment;
        pieces.push_back({{EnginePoint(s.first.x, s.first.y), EnginePoint(s.second.x, s.second.y)}, {p.operand, p.count}});
    }
    Base::evalAtXforYPack pack;
    bp::polygon_sort(pieces.begin(), pieces.end(), PieceOrder{&pack});
    std::vector<CountedEdge> edges;
    switch (operation) {
        case boolean_union: edges = library_boundary<boolean_union>(pieces); break;
        case boolean_intersection: edges = library_boundary<boolean_intersection>(pieces); break;
        case boolean_difference: edges = library_boundary<boolean_difference>(pieces); break;
        default: edges = library_boundary<boolean_symmetric_difference>(pieces); break;
    }
    std::vector<BoundaryEdge> boundary;
    boundary.reserve(edges.size());
    for (const CountedEdge& e : edges)
        boundary.push_back({{{e.first.first.x(), e.first.first.y()}, {e.first.second.x(), e.first.second.y()}}, e.second});
    return boundary;
}

EngineResult arbitrary_boolean_with_library_scanline(const RingsRefs& a, const RingsRefs& b, int32_t operation,
                                                     EngineFrame frame, int64_t grid) {
    if (!known_operation(operation)) return {};
    const std::vector<OperandPiece> pieces = arbitrary_boolean_pieces(a, b, frame);
    if (pieces.empty()) return {};
    return form_polygons(library_boundary_edges(pieces, operation), frame, grid);
}

EngineResult arbitrary_boolean(const RingsRefs& a, const RingsRefs& b, int32_t operation, EngineFrame frame,
                               int64_t grid) {
    if (!known_operation(operation)) return {};
    const UninitialisedVector<OperandPiece> pieces = engine_pieces(a, b, frame);
    if (pieces.empty()) return {};
    return form_polygons(boundary_edges(pieces, operation), frame, grid);
}

EngineResult arbitrary_boolean_with_library_formation(const RingsRefs& a, const RingsRefs& b, int32_t operation,
                                                      EngineFrame frame, int64_t grid) {
    if (!known_operation(operation)) return {};
    const UninitialisedVector<OperandPiece> pieces = engine_pieces(a, b, frame);
    if (pieces.empty()) return {};
    return library_formation(boundary_edges(pieces, operation), frame, grid);
}

}  // namespace tessel
