// Viewport meshing checked by invariants: triangles cover exactly the polygon's region, edges trace
// its outline with the region on their left, indices stay in the geometry's own mesh vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../../geometry/kernel_test_support.hpp"
#include "../../support/points.hpp"
#include "core/error_handler.hpp"
#include "viewport/scene/viewport_triangulation.hpp"

namespace tessel::test_viewport_triangulation {
namespace {

using kernel_test::box;
using kernel_test::raw_rings;
using kernel_test::reversed;

using DoubleRing = std::vector<Vector2d>;

Vector2d d(double x, double y) { return Vector2d{{x, y}}; }

// A region as closed rings under the even-odd rule, in doubles so that it can have corners off the
// integer grid. Built by hand for each case, independently of the polygon handed to the mesher.
struct Region {
    std::vector<DoubleRing> rings;

    static Region of(const std::vector<Ring>& integer_rings) {
        Region region;
        for (const Ring& ring : integer_rings) {
            DoubleRing& out = region.rings.emplace_back();
            for (const Vector2i& p : ring) out.push_back(d(double(p[0]), double(p[1])));
        }
        return region;
    }

    static double twice_signed_area(const DoubleRing& ring) {
        double sum = 0;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vector2d& a = ring[i];
            const Vector2d& b = ring[(i + 1) % ring.size()];
            sum += a[0] * b[1] - a[1] * b[0];
        }
        return sum;
    }

    double perimeter() const {
        double sum = 0;
        for (const DoubleRing& ring : rings)
            for (std::size_t i = 0; i < ring.size(); ++i) sum += length(ring[i], ring[(i + 1) % ring.size()]);
        return sum;
    }

    static double length(const Vector2d& a, const Vector2d& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

    bool contains(const Vector2d& p) const {
        bool inside = false;
        for (const DoubleRing& ring : rings) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const Vector2d& a = ring[i];
                const Vector2d& b = ring[(i + 1) % ring.size()];
                if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]))
                    inside = !inside;
            }
        }
        return inside;
    }

    bool on_outline(const Vector2d& p) const {
        for (const DoubleRing& ring : rings) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const Vector2d& a = ring[i];
                const Vector2d& b = ring[(i + 1) % ring.size()];
                if (std::fabs(length(a, p) + length(p, b) - length(a, b)) <= 1e-9 * (1 + length(a, b))) return true;
            }
        }
        return false;
    }
};

// The area of a region whose first ring is the outer one and the others holes inside it.
double outer_less_holes(const Region& region) {
    double sum = 0;
    for (std::size_t i = 0; i < region.rings.size(); ++i) {
        const double a = std::fabs(Region::twice_signed_area(region.rings[i])) / 2;
        sum += i == 0 ? a : -a;
    }
    return sum;
}

// Three mesh tables holding one element already, as a scene's tables do after earlier geometry, so
// that the indices must come out absolute.
struct MeshTables {
    std::vector<Vector2d> vertices{d(-1, -1)};
    std::vector<ViewportTriangle> triangles{{0, 0, 0}};
    std::vector<ViewportEdge> edges{{0, 0}};
    const uint64_t first_vertex = 1;

    std::size_t vertex_count() const { return vertices.size() - 1; }
    std::size_t triangle_count() const { return triangles.size() - 1; }
    std::size_t edge_count() const { return edges.size() - 1; }
    bool empty() const { return vertex_count() == 0 && triangle_count() == 0 && edge_count() == 0; }

    bool triangulate(const PolygonRings& polygon, ErrorHandler& errors, int64_t grid = 100) {
        return triangulate_viewport_polygon(polygon, GridSettings{grid, 500}, vertices, triangles, edges, errors);
    }
    bool mesh_rings(const PolygonRings& polygon, ErrorHandler& errors) {
        return mesh_viewport_rings(polygon, vertices, triangles, edges, errors);
    }
};

double twice_triangle_area(const MeshTables& mesh, const ViewportTriangle& t) {
    const Vector2d& a = mesh.vertices[t[0]];
    const Vector2d& b = mesh.vertices[t[1]];
    const Vector2d& c = mesh.vertices[t[2]];
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Triangles: indices in the appended vertices, counter-clockwise, each inside the region, their
// areas summing to the region's.
void expect_covers(const MeshTables& mesh, const Region& region, double expected_area) {
    ASSERT_GT(mesh.triangle_count(), 0u);
    double sum = 0;
    for (std::size_t i = 1; i < mesh.triangles.size(); ++i) {
        const ViewportTriangle& t = mesh.triangles[i];
        for (const uint64_t v : t) {
            ASSERT_GE(v, mesh.first_vertex);
            ASSERT_LT(v, mesh.vertices.size());
        }
        const double doubled = twice_triangle_area(mesh, t);
        EXPECT_GT(doubled, 0);
        sum += doubled / 2;
        const Vector2d centroid = d((mesh.vertices[t[0]][0] + mesh.vertices[t[1]][0] + mesh.vertices[t[2]][0]) / 3,
                                    (mesh.vertices[t[0]][1] + mesh.vertices[t[1]][1] + mesh.vertices[t[2]][1]) / 3);
        EXPECT_TRUE(region.contains(centroid)) << centroid[0] << ", " << centroid[1];
    }
    EXPECT_NEAR(sum, expected_area, 1e-9 * expected_area);
}

// Edges of the polygon triangulator: closed loops, each edge the side of exactly one triangle that
// runs the same way (region on the left). Edges on the region's outline add up to its perimeter;
// any other edge is a cut between two pieces of a repaired polygon, met once from each side.
void expect_outline(const MeshTables& mesh, const Region& region) {
    std::map<std::pair<uint64_t, uint64_t>, int> triangle_sides;
    for (std::size_t i = 1; i < mesh.triangles.size(); ++i) {
        const ViewportTriangle& t = mesh.triangles[i];
        for (int k = 0; k < 3; ++k) ++triangle_sides[{t[k], t[(k + 1) % 3]}];
    }
    using Segment = std::pair<std::pair<double, double>, std::pair<double, double>>;
    std::map<Segment, int> cuts;
    std::map<uint64_t, int> balance;
    double outline_length = 0;
    for (std::size_t i = 1; i < mesh.edges.size(); ++i) {
        const ViewportEdge& e = mesh.edges[i];
        ASSERT_GE(e[0], mesh.first_vertex);
        ASSERT_GE(e[1], mesh.first_vertex);
        ASSERT_LT(e[0], mesh.vertices.size());
        ASSERT_LT(e[1], mesh.vertices.size());
        EXPECT_EQ(triangle_sides[std::make_pair(e[0], e[1])], 1);
        EXPECT_EQ(triangle_sides[std::make_pair(e[1], e[0])], 0);
        ++balance[e[0]];
        --balance[e[1]];
        const Vector2d& a = mesh.vertices[e[0]];
        const Vector2d& b = mesh.vertices[e[1]];
        const Vector2d middle = d((a[0] + b[0]) / 2, (a[1] + b[1]) / 2);
        if (region.on_outline(middle)) {
            outline_length += Region::length(a, b);
        } else {
            EXPECT_TRUE(region.contains(middle)) << middle[0] << ", " << middle[1];
            ++cuts[{{a[0], a[1]}, {b[0], b[1]}}];
        }
    }
    for (const auto& [vertex, count] : balance) EXPECT_EQ(count, 0) << "vertex " << vertex;
    for (const auto& [segment, count] : cuts) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(cuts.count({segment.second, segment.first}), 1u);
    }
    EXPECT_NEAR(outline_length, region.perimeter(), 1e-9 * region.perimeter());
}

struct CoverCase {
    std::string what;
    PolygonRings polygon;
    Region region;
    double area;  // of the region, worked out by hand from the figure
    int64_t grid = 100;
};

// The region of `box(0, 0, 20, 20)` less the triangle (10, 5), (25, 5), (10, 35) reaching out of
// it, moved by (x, y): an L and a small triangle cut off at the corner, whose slanted side leaves
// the box at (17.5, 20), half a unit off the grid.
CoverCase slanted_hole_case(std::string what, int64_t x, int64_t y) {
    const double dx = double(x), dy = double(y);
    auto at = [&](double px, double py) { return d(px + dx, py + dy); };
    Region region{{{at(0, 0), at(20, 0), at(20, 5), at(10, 5), at(10, 20), at(0, 20)},
                   {at(20, 15), at(20, 20), at(17.5, 20)}}};
    // The box less the triangle's part inside it: a 10 x 15 rectangle without the corner piece.
    const double corner = 5 * 2.5 / 2;
    return {std::move(what),
            raw_rings(box(x, y, x + 20, y + 20), {{v(x + 10, y + 5), v(x + 25, y + 5), v(x + 10, y + 35)}}),
            std::move(region), 20 * 20 - (10 * 15 - corner)};
}

std::vector<CoverCase> cover_cases() {
    return {
        {"clockwise square", raw_rings(reversed(box(0, 0, 10, 10))), Region::of({box(0, 0, 10, 10)}), 100},
        {"repeated and closing vertices",
         raw_rings({v(0, 0), v(10, 0), v(10, 0), v(10, 10), v(0, 10), v(0, 10), v(0, 0)}),
         Region::of({box(0, 0, 10, 10)}), 100},
        {"collinear vertices along the sides",
         raw_rings({v(0, 0), v(5, 0), v(10, 0), v(10, 4), v(10, 10), v(3, 10), v(0, 10)}),
         Region::of({box(0, 0, 10, 10)}), 100},
        {"concave L", raw_rings({v(0, 0), v(20, 0), v(20, 5), v(5, 5), v(5, 20), v(0, 20)}),
         Region::of({{v(0, 0), v(20, 0), v(20, 5), v(5, 5), v(5, 20), v(0, 20)}}), 20 * 5 + 5 * 15},
        {"holes in either orientation", raw_rings(box(0, 0, 30, 30), {box(10, 10, 20, 20), reversed(box(2, 2, 5, 5))}),
         Region::of({box(0, 0, 30, 30), box(10, 10, 20, 20), box(2, 2, 5, 5)}), 900 - 100 - 9},
        {"figure of eight touching at one vertex",
         raw_rings({v(0, 0), v(10, 0), v(10, 10), v(20, 10), v(20, 20), v(10, 20), v(10, 10), v(0, 10)}),
         Region::of({box(0, 0, 10, 10), box(10, 10, 20, 20)}), 200},
        {"hole touching the outer ring at a corner", raw_rings(box(0, 0, 30, 30), {{v(0, 0), v(20, 10), v(10, 20)}}),
         Region::of({box(0, 0, 30, 30), {v(0, 0), v(20, 10), v(10, 20)}}), 900 - 150},
        {"holes touching each other", raw_rings(box(0, 0, 30, 30), {box(5, 5, 15, 15), box(15, 15, 25, 25)}),
         Region::of({box(0, 0, 30, 30), box(5, 5, 15, 15), box(15, 15, 25, 25)}), 900 - 200},
        {"outer ring crossing itself on a whole unit", raw_rings({v(0, 0), v(10, 10), v(10, 0), v(0, 10)}),
         Region::of({{v(0, 0), v(5, 5), v(0, 10)}, {v(5, 5), v(10, 10), v(10, 0)}}), 2 * 25},
        // The constrained triangulation refuses the rest; they take the repair.
        {"overlapping holes", raw_rings(box(0, 0, 40, 40), {box(5, 5, 20, 20), box(15, 15, 30, 30)}),
         Region::of({box(0, 0, 40, 40),
                     {v(5, 5), v(20, 5), v(20, 15), v(30, 15), v(30, 30), v(15, 30), v(15, 20), v(5, 20)}}),
         1600 - (225 + 225 - 25)},
        {"hole reaching out of the outer ring", raw_rings(box(0, 0, 20, 20), {box(10, 5, 30, 15)}),
         Region::of({{v(0, 0), v(20, 0), v(20, 5), v(10, 5), v(10, 15), v(20, 15), v(20, 20), v(0, 20)}}), 400 - 100},
        {"ring traversed twice",
         raw_rings({v(0, 0), v(10, 0), v(10, 10), v(0, 10), v(0, 0), v(10, 0), v(10, 10), v(0, 10)}),
         Region::of({box(0, 0, 10, 10)}), 100},
        slanted_hole_case("slanted hole crossing off the grid", 0, 0),
        slanted_hole_case("slanted hole far from the origin", -4000000, 7000000),
        // On grid 1 nothing is magnified, and a hole one unit wide cannot be cut open: the piece
        // keeps it, and the repair meshes it inside its loop.
        {"unit hole kept by the repair", raw_rings(box(0, 0, 10, 10), {box(2, 2, 3, 3), box(5, 4, 15, 6)}),
         Region::of({{v(0, 0), v(10, 0), v(10, 4), v(5, 4), v(5, 6), v(10, 6), v(10, 10), v(0, 10)}, box(2, 2, 3, 3)}),
         100 - 10 - 1, 1},
    };
}

TEST(ViewportPolygonTriangulation, TrianglesAndEdgesCoverExactlyThePolygon) {
    for (const CoverCase& c : cover_cases()) {
        SCOPED_TRACE(c.what);
        MeshTables mesh;
        ErrorHandler errors;
        ASSERT_TRUE(mesh.triangulate(c.polygon, errors, c.grid));
        EXPECT_EQ(errors.level, ErrorHandler::none);
        expect_covers(mesh, c.region, c.area);
        expect_outline(mesh, c.region);
    }
}

TEST(ViewportPolygonTriangulation, SquareGivesItsCornersTwoTrianglesAndFourEdgesInRingOrder) {
    MeshTables mesh;
    ErrorHandler errors;
    ASSERT_TRUE(mesh.triangulate(raw_rings(box(0, 0, 10, 10)), errors));
    const std::vector<Vector2d> corners = {d(0, 0), d(10, 0), d(10, 10), d(0, 10)};
    EXPECT_EQ(std::vector<Vector2d>(mesh.vertices.begin() + 1, mesh.vertices.end()), corners);
    EXPECT_EQ(mesh.triangle_count(), 2u);
    // Closed in ring order, starting anywhere on the ring.
    ASSERT_EQ(mesh.edge_count(), 4u);
    for (std::size_t i = 1; i <= 4; ++i) {
        const ViewportEdge& e = mesh.edges[i];
        EXPECT_EQ(e[1] - 1, e[0] % 4) << i;
        EXPECT_EQ(mesh.edges[i % 4 + 1][0], e[1]);
    }
}

TEST(ViewportPolygonTriangulation, OuterRingEdgesComeBeforeTheHoleEdges) {
    MeshTables mesh;
    ErrorHandler errors;
    ASSERT_TRUE(mesh.triangulate(raw_rings(box(0, 0, 30, 30), {reversed(box(10, 10, 20, 20))}), errors));
    ASSERT_EQ(mesh.edge_count(), 8u);
    auto on_outer = [&](uint64_t vertex) {
        const Vector2d& p = mesh.vertices[vertex];
        return p[0] == 0 || p[0] == 30 || p[1] == 0 || p[1] == 30;
    };
    for (std::size_t i = 1; i <= 8; ++i) {
        const ViewportEdge& e = mesh.edges[i];
        EXPECT_EQ(on_outer(e[0]), i <= 4) << i;
        EXPECT_EQ(on_outer(e[1]), i <= 4) << i;
    }
}

// Nothing to draw is no failure: the call succeeds and appends nothing.
TEST(ViewportPolygonTriangulation, PolygonsEnclosingNoAreaGiveNoMeshAndNoError) {
    const std::vector<std::pair<std::string, PolygonRings>> cases = {
        {"empty", raw_rings({})},
        {"one point", raw_rings({v(3, 4)})},
        {"two points", raw_rings({v(0, 0), v(10, 0)})},
        {"one point repeated", raw_rings({v(3, 4), v(3, 4), v(3, 4)})},
        {"collinear", raw_rings({v(0, 0), v(10, 0), v(20, 0)})},
        {"collinear and back", raw_rings({v(0, 0), v(20, 20), v(10, 10)})},
        {"hole equal to the outer ring", raw_rings(box(0, 0, 10, 10), {reversed(box(0, 0, 10, 10))})},
    };
    for (const auto& [what, polygon] : cases) {
        SCOPED_TRACE(what);
        MeshTables mesh;
        ErrorHandler errors;
        EXPECT_TRUE(mesh.triangulate(polygon, errors));
        EXPECT_EQ(errors.level, ErrorHandler::none);
        EXPECT_TRUE(mesh.empty());
    }
}

// Only the repair magnifies: a polygon it must repair cannot be taken 2^60 units from its centre
// on grid 100, while a simple one that far out triangulates directly.
TEST(ViewportPolygonTriangulation, RepairRefusesCoordinatesItCannotMagnify) {
    const int64_t far = int64_t(1) << 60;
    // A hole reaching out of its polygon: the triangulation refuses it, so it needs the repair.
    const PolygonRings crossing = raw_rings(box(-far, -far, far, far), {box(0, -far / 2, 2 * far, far / 2)});
    {
        MeshTables mesh;
        ErrorHandler errors;
        EXPECT_FALSE(mesh.triangulate(crossing, errors));
        EXPECT_EQ(errors.level, ErrorHandler::error_level);
        EXPECT_EQ(errors.message, "Unable to triangulate viewport polygon.");
    }
    {
        MeshTables mesh;
        ErrorHandler errors;
        errors.error("earlier");
        EXPECT_FALSE(mesh.triangulate(crossing, errors));
        EXPECT_EQ(errors.message, "earlier");
    }
    {
        MeshTables mesh;
        ErrorHandler errors;
        EXPECT_TRUE(mesh.triangulate(raw_rings(box(-far, -far, far, far)), errors));
        EXPECT_EQ(mesh.triangle_count(), 2u);
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

// A circle sampled at `count` vertices, rounded to whole units.
Ring sampled_circle(int count, int64_t cx, int64_t cy, int64_t radius) {
    Ring ring;
    for (int k = 0; k < count; ++k) {
        const double angle = 2 * M_PI * k / count;
        ring.push_back(v(cx + std::llround(radius * std::cos(angle)), cy + std::llround(radius * std::sin(angle))));
    }
    return ring;
}

// The ring mesher: ring vertices and closed edge loops first, then triangles whose three corners
// are vertices of their own.
void expect_ring_mesh(const MeshTables& mesh, const PolygonRings& polygon) {
    std::vector<const Ring*> rings{&polygon.vertices};
    for (const Ring& hole : polygon.holes) rings.push_back(&hole);
    uint64_t next = mesh.first_vertex;
    std::size_t edge = 1;
    for (const Ring* ring : rings) {
        const uint64_t start = next;
        for (std::size_t k = 0; k < ring->size(); ++k, ++next, ++edge) {
            ASSERT_LT(edge, mesh.edges.size());
            EXPECT_EQ(mesh.vertices[next], d(double((*ring)[k][0]), double((*ring)[k][1])));
            EXPECT_EQ(mesh.edges[edge], (ViewportEdge{next, k + 1 == ring->size() ? start : next + 1}));
        }
    }
    EXPECT_EQ(edge, mesh.edges.size());
    for (std::size_t i = 1; i < mesh.triangles.size(); ++i, next += 3)
        EXPECT_EQ(mesh.triangles[i], (ViewportTriangle{next, next + 1, next + 2}));
    EXPECT_EQ(next, mesh.vertices.size());
}

TEST(ViewportRingMesher, CirclesAndRingsCoverTheirArea) {
    const Ring circle = sampled_circle(64, 1000, -500, 800);
    const Ring inner = reversed(sampled_circle(48, 1000, -500, 300));
    const std::vector<std::pair<std::string, PolygonRings>> cases = {
        {"circle", raw_rings(circle)},
        {"ring", raw_rings(circle, {inner})},
        {"triangle", raw_rings({v(0, 0), v(10, 0), v(0, 10)})},
    };
    for (const auto& [what, polygon] : cases) {
        SCOPED_TRACE(what);
        MeshTables mesh;
        ErrorHandler errors;
        ASSERT_TRUE(mesh.mesh_rings(polygon, errors));
        EXPECT_EQ(errors.level, ErrorHandler::none);
        std::vector<Ring> rings{polygon.vertices};
        rings.insert(rings.end(), polygon.holes.begin(), polygon.holes.end());
        const Region region = Region::of(rings);
        expect_covers(mesh, region, outer_less_holes(region));
        expect_ring_mesh(mesh, polygon);
    }
}

// A curve too small for the grid keeps its vertices and edges and leaves the collector as it was.
TEST(ViewportRingMesher, TinyCurvesGiveOutlineOnlyWithoutError) {
    const std::vector<std::pair<std::string, PolygonRings>> cases = {
        {"empty", raw_rings({})},
        {"one point", raw_rings({v(7, 7)})},
        {"two points", raw_rings({v(0, 0), v(0, 10)})},
    };
    for (const auto& [what, polygon] : cases) {
        SCOPED_TRACE(what);
        MeshTables mesh;
        ErrorHandler errors;
        errors.warning("kept");
        ASSERT_TRUE(mesh.mesh_rings(polygon, errors));
        EXPECT_EQ(errors.level, ErrorHandler::warning_level);
        EXPECT_EQ(errors.warnings, std::vector<std::string>{"kept"});
        EXPECT_EQ(mesh.triangle_count(), 0u);
        EXPECT_EQ(mesh.vertex_count(), polygon.vertices.size());
        expect_ring_mesh(mesh, polygon);
    }
}

TEST(ViewportRingMesher, TriangulationFailureReportsItsMessage) {
    const std::vector<std::tuple<std::string, PolygonRings, std::string>> cases = {
        {"hole outside", raw_rings(box(0, 0, 10, 10), {box(20, 20, 25, 25)}),
         "Hole rings must be disjoint and contained by the exterior ring."},
        {"collinear outer ring", raw_rings({v(0, 0), v(10, 0), v(20, 0)}), "Triangulation rings must have nonzero area."},
        {"hole of two points", raw_rings(box(0, 0, 10, 10), {{v(2, 2), v(3, 3)}}),
         "Each triangulation ring must contain at least 3 vertices."},
    };
    for (const auto& [what, polygon, message] : cases) {
        SCOPED_TRACE(what);
        MeshTables mesh;
        ErrorHandler errors;
        EXPECT_FALSE(mesh.mesh_rings(polygon, errors));
        EXPECT_EQ(errors.message, message);
        ErrorHandler earlier;
        earlier.error("earlier");
        EXPECT_FALSE(mesh.mesh_rings(polygon, earlier));
        EXPECT_EQ(earlier.message, "earlier");
    }
}

}  // namespace
}  // namespace tessel::test_viewport_triangulation
