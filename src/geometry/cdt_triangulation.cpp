// CDT adapter: constrained triangulation of polygons, ring-tree regions and floating-point rings.
#include "geometry/triangulation.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include <CDT.h>

#include "core/units.hpp"
#include "geometry/ring_tree.hpp"

namespace tessel {
namespace {

using CdtPoints = std::vector<CDT::V2d<double>>;
using CdtMesh = CDT::Triangulation<double>;

// The library counts vertices in 32 bits and keeps three of its own plus an invalid marker.
constexpr std::size_t max_library_points = std::numeric_limits<CDT::VertInd>::max() - 4;

// The order of the ends matters: (1, 2) gives 0x100000002 and (2, 1) gives 0x200000001, so an edge
// and its reverse have different keys.
uint64_t edge_key(CDT::VertInd a, CDT::VertInd b) { return (uint64_t(a) << 32) | uint64_t(b); }

// The boundary of a finished mesh as closed loops with the mesh on their left. False when a walk
// cannot continue; `loops` is then emptied.
bool boundary_loops(const CdtMesh& mesh, std::vector<std::vector<uint64_t>>& loops) {
    const CDT::TriangleVec& triangles = mesh.triangles;
    // Directed edges seen once are on the boundary; an edge seen in both directions is interior.
    std::unordered_map<uint64_t, CDT::TriInd> owners;
    owners.reserve(3 * triangles.size());
    for (CDT::TriInd t = 0; t < triangles.size(); ++t) {
        const auto& v = triangles[t].vertices;
        for (int i = 0; i < 3; ++i) {
            const CDT::VertInd a = v[i];
            const CDT::VertInd b = v[(i + 1) % 3];
            // Two triangles wound the same way run along their shared edge in opposite directions,
            // so finding the reverse proves the edge interior. Triangles (0,1,2) and (2,1,3): 1→2
            // is entered by the first and dropped when the second brings 2→1, which leaves 0→1,
            // 2→0, 1→3 and 3→2, each with its one triangle.
            if (auto reverse = owners.find(edge_key(b, a)); reverse != owners.end())
                owners.erase(reverse);
            else
                owners.emplace(edge_key(a, b), t);
        }
    }

    // Boundary edges grouped by start vertex, each group in triangle order.
    struct Step {
        CDT::VertInd end;
        CDT::TriInd triangle;
    };
    std::vector<std::vector<Step>> groups(mesh.vertices.size());
    std::size_t remaining = 0;
    // The triangles are walked again instead of the hash map, so the order of the steps, and with
    // it the order of the loops, does not depend on hashing.
    for (CDT::TriInd t = 0; t < triangles.size(); ++t) {
        const auto& v = triangles[t].vertices;
        for (int i = 0; i < 3; ++i) {
            auto owner = owners.find(edge_key(v[i], v[(i + 1) % 3]));
            if (owner != owners.end() && owner->second == t) {
                groups[v[i]].push_back({v[(i + 1) % 3], t});
                ++remaining;
            }
        }
    }

    // Loops found before the failure are dropped as well: the caller gets the whole boundary or
    // none of it.
    auto fail = [&loops] {
        loops.clear();
        return false;
    };
    // Groups only shrink, so one found empty stays empty and the cursor need not go back; while
    // steps remain, some group at or after it is not empty.
    std::size_t cursor = 0;
    while (remaining > 0) {
        while (groups[cursor].empty()) ++cursor;
        // The walk starts at the far end of an edge, without using that edge up, because the
        // triangle arrived through must be known if the start is a touching point. The edge is
        // taken when the walk comes round. For 0→1→3→2→0 the start is 1 and the loop is 3, 2, 0,
        // 1.
        const CDT::VertInd start = groups[cursor].front().end;
        CDT::VertInd vertex = start;
        CDT::TriInd triangle = groups[cursor].front().triangle;
        std::vector<uint64_t> loop;
        do {
            std::vector<Step>& group = groups[vertex];
            if (group.empty()) return fail();
            std::size_t taken = 0;
            if (group.size() > 1) {
                // The boundary touches itself here: leave by the edge of the region arrived in,
                // found by turning about the vertex through the triangles of the mesh.
                std::size_t turns = 0;
                // A triangle has one edge leaving a given vertex, so a step with the current
                // triangle is the one to take. If there is none, that edge is interior, and the
                // walk crosses it to the next triangle about the vertex. Taking just any step of
                // the group could jump to a region that only touches this one at the point.
                while (true) {
                    taken = 0;
                    while (taken < group.size() && group[taken].triangle != triangle) ++taken;
                    if (taken < group.size()) break;
                    const CDT::Triangle& current = triangles[triangle];
                    int corner = 0;
                    while (corner < 3 && current.vertices[corner] != vertex) ++corner;
                    // Neighbor i lies across the edge from corner i to the next corner, so this is
                    // the triangle beyond the edge leaving the vertex. The turn count ends a
                    // circling that meets no boundary step.
                    if (corner == 3 || current.neighbors[corner] == CDT::noNeighbor || ++turns > triangles.size())
                        return fail();
                    triangle = current.neighbors[corner];
                }
            }
            const Step step = group[taken];
            group.erase(group.begin() + static_cast<std::ptrdiff_t>(taken));
            --remaining;
            loop.push_back(step.end);
            vertex = step.end;
            triangle = step.triangle;
        } while (!groups[vertex].empty());
        // The walk stops only at a vertex with no steps left, so it may pass a touching point
        // several times within one loop. Stopping anywhere but at the start means the edges do not
        // close.
        if (vertex != start) return fail();
        loops.push_back(std::move(loop));
    }
    return true;
}

// Points in library coordinates with their integer originals when known (`exact` may be empty).
void run_triangulation(Triangulation& result, CdtPoints points, std::vector<CDT::Edge> edges,
                       const std::vector<Vector2i>& exact) {
    // CDT needs distinct vertices. This compacts `points`, renumbers the ends of `edges` to match,
    // and returns a mapping from each input position to the position kept.
    const CDT::DuplicatesInfo duplicates = CDT::RemoveDuplicatesAndRemapEdges(points, edges);
    if (points.size() <= 2) return;

    CdtMesh mesh;
    try {
        mesh.insertVertices(points);
        // Conforming splits an edge by adding points on it where needed, so the mesh may hold more
        // vertices than `points`; the added ones follow the input ones.
        mesh.conformToEdges(edges);
        // Nesting decides what stays: the area inside an odd number of constraint loops is kept,
        // whatever the direction of the rings. It also removes the library's own three vertices,
        // so mesh vertex i is `points[i]` again, which the lookup of originals below relies on.
        mesh.eraseOuterTrianglesAndHoles();
    } catch (const std::exception&) {
        // A failure is reported only as a result without triangles; nothing has been written to it
        // yet.
        return;
    }
    if (mesh.triangles.empty()) return;
    // The loops hold mesh vertex numbers. They stay valid because the vertices are copied below in
    // mesh order, with none skipped.
    if (!boundary_loops(mesh, result.boundaries)) return;

    // Input points keep their integer coordinates; only the points the library added are rounded.
    std::vector<Vector2i> originals;
    std::vector<bool> known;
    if (!exact.empty()) {
        originals.resize(points.size());
        known.assign(points.size(), false);
        // `exact` is in input order while the mesh uses the kept positions. Inputs A, B, A map to
        // 0, 1, 0, and the first A supplies the original. Different integers can also fall on one
        // double beyond 2^53; the first of them then stands for all.
        for (std::size_t i = 0; i < exact.size(); ++i) {
            const std::size_t kept = duplicates.mapping[i];
            if (!known[kept]) {
                originals[kept] = exact[i];
                known[kept] = true;
            }
        }
    }
    const double inverse = 1.0 / result.scale;
    result.vertices.reserve(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        // The size test covers both the points the library added and the case of no originals,
        // where `known` is empty and every vertex is rounded.
        if (i < known.size() && known[i]) {
            result.vertices.push_back(originals[i]);
            continue;
        }
        Vector2i p;
        if (round_to_int64(mesh.vertices[i].x * inverse, p[0]) != Rounding::ok ||
            round_to_int64(mesh.vertices[i].y * inverse, p[1]) != Rounding::ok) {
            // The boundaries are already filled here, so everything is cleared rather than leaving
            // loops that name absent vertices.
            result.clear();
            return;
        }
        result.vertices.push_back(p);
    }
    result.triangles.reserve(mesh.triangles.size());
    for (const CDT::Triangle& t : mesh.triangles)
        result.triangles.push_back({uint64_t(t.vertices[0]), uint64_t(t.vertices[1]), uint64_t(t.vertices[2])});
}

// Collects the rings of one region as constraint loops.
class LoopCollector {
public:
    explicit LoopCollector(double scale) : scale_(scale) {}

    // False when the points would overflow the library's indices.
    bool add(const Ring& ring) {
        // Indices of this ring are offset by the points of the rings before it. With f = 4 and k =
        // 3 the edges are 6-4, 4-5 and 5-6, the first one closing the ring.
        const std::size_t f = points_.size();
        const std::size_t k = ring.size();
        if (k == 0) return true;
        if (f + k > max_library_points) return false;
        for (const Vector2i& p : ring) {
            points_.push_back({static_cast<double>(p[0]) * scale_, static_cast<double>(p[1]) * scale_});
            exact_.push_back(p);
        }
        edges_.emplace_back(CDT::VertInd(f + k - 1), CDT::VertInd(f));
        for (std::size_t i = f; i + 1 < f + k; ++i) edges_.emplace_back(CDT::VertInd(i), CDT::VertInd(i + 1));
        return true;
    }

    // Moves the points and edges out, so a collector can be run only once.
    void run(Triangulation& result) {
        run_triangulation(result, std::move(points_), std::move(edges_), exact_);
    }

private:
    double scale_;
    CdtPoints points_;
    std::vector<CDT::Edge> edges_;
    std::vector<Vector2i> exact_;
};

// Starts a triangulation of integer rings; false (and an empty result) for an unusable grid.
bool start_integer_triangulation(Triangulation& result, int64_t grid) {
    result.clear();
    if (grid < 1) return false;
    // Coordinates are multiplied by this on the way into the library and divided by it on the way
    // out: with a grid of 1, 5000 becomes 5.0.
    result.scale = 0.001 / static_cast<double>(grid);
    return true;
}

bool equal_points(const Vector2d& a, const Vector2d& b) { return a[0] == b[0] && a[1] == b[1]; }

}  // namespace

// `scale` is left as it is: `triangulate` clears first and reads the scale afterwards.
void Triangulation::clear() {
    vertices.clear();
    triangles.clear();
    boundaries.clear();
}

Triangulation Triangulation::from_polygon(const PolygonRings& polygon, int64_t grid) {
    Triangulation result;
    if (!start_integer_triangulation(result, grid)) return result;
    LoopCollector loops(result.scale);
    if (!loops.add(polygon.vertices)) return result;
    for (const Ring& hole : polygon.holes)
        if (!loops.add(hole)) return result;
    loops.run(result);
    return result;
}

// Only the direct children are added, as the holes of this ring. Rings nested deeper belong to
// other regions, and adding them would fill parts of the holes again.
Triangulation Triangulation::from_ring_node(const RingTreeNode& node, int64_t grid) {
    Triangulation result;
    if (!start_integer_triangulation(result, grid)) return result;
    LoopCollector loops(result.scale);
    if (!loops.add(node.ring)) return result;
    for (const RingTreeNode& child : node.children)
        if (!loops.add(child.ring)) return result;
    loops.run(result);
    return result;
}

void Triangulation::triangulate(const std::vector<Vector2d>& points, const std::vector<std::array<uint32_t, 2>>& edges) {
    clear();
    // Written as a negated condition on a finite, positive scale because the output is divided by
    // it; NaN, zero and negative values leave the result empty.
    if (!(std::isfinite(scale) && scale > 0.0) || points.size() > max_library_points) return;
    CdtPoints library_points;
    library_points.reserve(points.size());
    for (const Vector2d& p : points) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
        library_points.push_back({p[0], p[1]});
    }
    std::vector<CDT::Edge> library_edges;
    library_edges.reserve(edges.size());
    for (const auto& e : edges) {
        if (e[0] >= points.size() || e[1] >= points.size()) return;
        library_edges.emplace_back(e[0], e[1]);
    }
    // No integer originals are passed, so all output vertices, input ones included, are divided by
    // `scale` and rounded.
    run_triangulation(*this, std::move(library_points), std::move(library_edges), {});
}

bool constrained_triangles(const std::vector<Vector2d>& points, const std::vector<std::array<uint32_t, 2>>& edges,
                           std::vector<ConstrainedTriangle>& triangles) {
    triangles.clear();
    if (points.size() > max_library_points) return false;
    CdtPoints library_points;
    library_points.reserve(points.size());
    for (const Vector2d& p : points) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
        library_points.push_back({p[0], p[1]});
    }
    std::vector<CDT::Edge> library_edges;
    library_edges.reserve(edges.size());
    for (const auto& e : edges) {
        // Unlike `Triangulation::triangulate`, an edge from a point to itself is refused here.
        if (e[0] >= points.size() || e[1] >= points.size() || e[0] == e[1]) return false;
        library_edges.emplace_back(e[0], e[1]);
    }
    CdtMesh mesh;
    try {
        // Duplicates are not merged first, and the edges are inserted without conforming splits,
        // so the corner numbers handed back can refer to the caller's `points`.
        mesh.insertVertices(library_points);
        mesh.insertEdges(library_edges);
        mesh.eraseOuterTrianglesAndHoles();
    } catch (const std::exception&) {
        return false;
    }
    triangles.reserve(mesh.triangles.size());
    // The library's marker for a missing neighbor is translated into this module's own; other
    // numbers index `triangles`, which keeps the mesh order.
    auto neighbor = [](CDT::TriInd n) { return n == CDT::noNeighbor ? no_neighbor : uint32_t(n); };
    for (const CDT::Triangle& t : mesh.triangles)
        triangles.push_back({{uint32_t(t.vertices[0]), uint32_t(t.vertices[1]), uint32_t(t.vertices[2])},
                             {neighbor(t.neighbors[0]), neighbor(t.neighbors[1]), neighbor(t.neighbors[2])}});
    return true;
}

void triangulate_rings(const std::vector<Vector2d>& vertices, const std::vector<uint64_t>& ring_ends,
                       std::vector<Vector2d>& output, ErrorHandler& errors) {
    output.clear();
    const std::size_t n = vertices.size();
    // `ring_ends` holds running end positions, the exterior first and the holes after it: a square
    // with one triangular hole has ends 4 and 7.
    if (ring_ends.empty() || ring_ends.back() != n) return errors.error("Ring ends must terminate at the vertex count.");

    double largest = 0.0;
    for (const Vector2d& v : vertices) {
        if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return errors.error("Triangulation vertices must be finite.");
        largest = std::max({largest, std::fabs(v[0]), std::fabs(v[1])});
    }
    // Only extreme magnitudes are rescaled, to within [-1, 1], so that coordinate products neither
    // overflow nor vanish: 1e200 squared does not fit a double. Ordinary input is divided by 1 and
    // stays exact, and all-zero input avoids a division by zero.
    const double s = (largest > 1e100 || (largest > 0.0 && largest < 1e-100)) ? largest : 1.0;
    CdtPoints scaled;
    scaled.reserve(n);
    for (const Vector2d& v : vertices) scaled.push_back({v[0] / s, v[1] / s});

    std::vector<std::pair<uint64_t, uint64_t>> ring_edges;
    ring_edges.reserve(n);
    long double area = 0.0L;
    for (std::size_t r = 0; r < ring_ends.size(); ++r) {
        const uint64_t start = r == 0 ? 0 : ring_ends[r - 1];
        const uint64_t end = ring_ends[r];
        // Testing start against end first keeps the unsigned difference from wrapping, and the
        // bound on `end` must hold before the loop below reads the vertices.
        if (start >= end || end - start < 3 || end > n)
            return errors.error("Each triangulation ring must contain at least 3 vertices.");
        long double sum = 0.0L;
        for (uint64_t i = start; i < end; ++i) {
            const uint64_t j = i + 1 == end ? start : i + 1;
            if (equal_points(vertices[i], vertices[j]))
                return errors.error("Triangulation rings cannot contain consecutive duplicate vertices.");
            // Shoelace sum, twice the ring's signed area: 2 for a unit square. Its absolute value
            // is used below, so rings may run either way.
            sum += static_cast<long double>(scaled[i].x) * scaled[j].y - static_cast<long double>(scaled[i].y) * scaled[j].x;
            ring_edges.emplace_back(std::min(i, j), std::max(i, j));
        }
        if (sum == 0.0L) return errors.error("Triangulation rings must have nonzero area.");
        area += (r == 0 ? 0.5L : -0.5L) * std::fabs(sum);
    }
    if (area <= 0.0L) return errors.error("Hole area must be smaller than the exterior area.");

    try {
        // Thrown rather than reported directly, so that it gets the same message prefix as the
        // library's own failures below.
        if (n > max_library_points) throw std::length_error("too many vertices for the triangulation library");
        std::vector<CDT::Edge> edges;
        edges.reserve(ring_edges.size());
        for (const auto& [a, b] : ring_edges) edges.emplace_back(CDT::VertInd(a), CDT::VertInd(b));
        // The mapping is not needed, since the output holds coordinates and not vertex numbers.
        // Rings that share a point are merged there.
        CDT::RemoveDuplicatesAndRemapEdges(scaled, edges);
        if (scaled.size() <= 2) return errors.error("Triangulation requires at least 3 distinct vertices.");

        CdtMesh mesh;
        mesh.insertVertices(scaled);
        mesh.insertEdges(edges);
        mesh.eraseOuterTrianglesAndHoles();

        long double covered = 0.0L;
        for (const CDT::Triangle& t : mesh.triangles) {
            const CDT::V2d<double>& p0 = mesh.vertices[t.vertices[0]];
            const CDT::V2d<double>& p1 = mesh.vertices[t.vertices[1]];
            const CDT::V2d<double>& p2 = mesh.vertices[t.vertices[2]];
            const long double cross = static_cast<long double>(p1.x - p0.x) * (p2.y - p0.y) -
                                      static_cast<long double>(p1.y - p0.y) * (p2.x - p0.x);
            covered += std::fabs(cross) * 0.5L;
        }
        // The mesh must cover the exterior minus the holes. A 2x2 hole outside a 10x10 exterior
        // gives an expected area of 96, but the mesh keeps the stray ring as filled and covers
        // 104, so the input is refused. The tolerance is relative, to allow for rounding at any
        // size.
        if (mesh.triangles.empty() || std::fabs(covered - area) > std::max(covered, area) * 1e-10L)
            return errors.error("Hole rings must be disjoint and contained by the exterior ring.");

        output.reserve(3 * mesh.triangles.size());
        // Each triangle gives three consecutive points, brought back to the caller's magnitude.
        for (const CDT::Triangle& t : mesh.triangles)
            for (const CDT::VertInd corner : t.vertices)
                output.push_back({{mesh.vertices[corner].x * s, mesh.vertices[corner].y * s}});
    } catch (const std::exception& e) {
        // The failure may come while the output is being filled, so a partial list is dropped.
        output.clear();
        errors.error(std::string("Unable to triangulate polygon: ") + e.what());
    } catch (...) {
        output.clear();
        errors.error("Unable to triangulate polygon.");
    }
}

}  // namespace tessel
