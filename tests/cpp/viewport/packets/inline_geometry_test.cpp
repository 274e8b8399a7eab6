// Inline geometry: world vertices relative to the origin, runs, and the shared entry and byte budgets.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "query_test_scene.hpp"
#include "viewport/packets/inline_geometry.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/sidecar/scene_validation.hpp"

namespace tessel::test_inline_geometry {
namespace {

using namespace query_test;

// Runs append_inline_geometry on small in-memory scenes and checks both what it writes and what it
// refuses. A started query state takes in one geometry per call: vertices go to the triangle and
// edge lists as float pairs, a run records how many entries belong together, and two counters
// track the spending. Scene and state live together in one fixture, so a test can alter records or
// tables after the state has started and the next append sees the change. Tests that need
// untouched counters build a fresh fixture, because budget use and failure carry over from one
// append to the next.
struct Fixture {
    // Cell 0 has two rectangles on layer 0 and one on layer 1.
    std::shared_ptr<ViewportScene> scene = make_scene(
        {{1, 0}, {2, 0}}, {Cell{{{0, box_um(0, 0, 1, 2)}, {0, box_um(1, 0, 2, 1)}, {1, box_um(0, 0, 3, 3)}}}});
    ResolvedVisibility visibility;
    ViewportQueryState state;

    // The window's lower corner (-10, -20) becomes the origin that the expected vertices are
    // measured from. It is off zero and differs per axis, so a missing subtraction or swapped axes
    // would change the numbers.
    Fixture() {
        ViewportQueryRequest request;
        request.window = box_d(-10, -20, 10, 20);
        start_query_state(state, *scene, visibility, nullptr, request);
    }
    ViewportGeometryRecord geometry(uint64_t index) const { return scene->geometry_record(index); }
};

// An entry is one vertex named by a triangle or an edge: 2 triangles and 4 edges give 2 * 3 + 4 *
// 2 = 14. Bytes start at 40 even for an empty geometry, and these 14 entries add 280. In the last
// case three times the triangle count does not fit in 64 bits, so both costs must stick at
// UINT64_MAX; a wrapped product could look cheap and pass the budget.
TEST(ViewportInlineGeometry, CostsOfAGeometry) {
    struct Case {
        uint64_t triangles, edges, entries, bytes;
    };
    const Case cases[] = {
        {0, 0, 0, 40},
        {2, 4, 14, 320},
        {UINT64_MAX / 2, 0, UINT64_MAX, UINT64_MAX},
    };
    for (const Case& c : cases) {
        ViewportGeometryRecord geometry;
        geometry.triangle_range.count = c.triangles;
        geometry.edge_range.count = c.edges;
        // The cost comes from the two range counts alone; no scene is involved, so even absurd
        // counts can be priced before a vertex is read.
        const InlineCost cost = inline_geometry_cost(geometry);
        EXPECT_EQ(cost.entries, c.entries) << c.triangles;
        EXPECT_EQ(cost.bytes, c.bytes) << c.triangles;
    }
}

TEST(ViewportInlineGeometry, VerticesAreMappedToTheWorldRelativeToTheOrigin) {
    Fixture f;
    // The fields are a, b, c, d, tx, ty, so x' = -y + 5 and y' = x + 6. Mesh corner (1, 2) lands
    // on (3, 7) and, less the origin, is written as (13, 27).
    const Affine2 turn{0, -1, 1, 0, 5, 6};  // a quarter turn, then (5, 6)
    // These are the rectangle's bounds after the turn. The run must hand the box back exactly as
    // passed in.
    const Box2d occurrence = box_d(3, 6, 5, 7);
    ASSERT_TRUE(append_inline_geometry(f.state, 0, f.geometry(0), turn, occurrence));
    // Mesh (0,0) (1,0) (1,2) (0,2) µm → world (5,6) (5,7) (3,7) (3,6) → minus origin (-10, -20).
    const std::vector<float> triangles = {15, 26, 15, 27, 13, 27, 15, 26, 13, 27, 13, 26};
    // Each edge writes both its ends, so a corner shared by two edges appears twice: 4 edges make
    // 8 entries, or 16 floats.
    const std::vector<float> edges = {15, 26, 15, 27, 15, 27, 13, 27, 13, 27, 13, 26, 13, 26, 15, 26};
    EXPECT_EQ(f.state.triangle_vertices, triangles);
    EXPECT_EQ(f.state.edge_vertices, edges);
    ASSERT_EQ(f.state.inline_runs.size(), 1u);
    const ViewportInlineRun& run = f.state.inline_runs[0];
    EXPECT_EQ(run.layer, 0u);
    EXPECT_EQ(run.cell, 0u);
    EXPECT_EQ(run.box, occurrence);
    EXPECT_EQ(run.triangle_entries, 6u);
    EXPECT_EQ(run.edge_entries, 8u);
    EXPECT_EQ(f.state.inline_entry_count, 14u);
    EXPECT_EQ(f.state.inline_byte_count, 320u);
}

TEST(ViewportInlineGeometry, EveryNamedVertexIsSentWhereverItsTriangleOrEdgeNamesIt) {
    // A fan of 20 mesh vertices, more than are kept mapped per geometry: the triangles name the
    // first vertex again and again, the edges go round, and each entry is the vertex it names.
    Fixture f;
    ViewportBulkTables& bulk = f.scene->bulk_tables();
    // A copy of the record, so its ranges can be redirected without changing the scene's own
    // geometry 0.
    ViewportGeometryRecord fan = f.geometry(0);
    // Triangles and edges name vertices by their index in the whole table, so the fan's indices
    // all start from this offset.
    const uint64_t first = bulk.mesh_vertices.size();
    constexpr uint64_t count = 20;
    for (uint64_t k = 0; k < count; ++k)
        bulk.mesh_vertices.push_back(Vector2d{{double(k * 37 % 11) * um, double(k * k % 13) * um / 3}});
    fan.mesh_vertex_range = {first, count};
    // The start of the range is the table size before the push below. Taking it afterwards would
    // point past the new triangles.
    fan.triangle_range = {bulk.triangles.size(), count - 2};
    // k runs from 1 to 18, giving the 18 triangles of a 20-vertex fan, each beginning with the
    // same vertex.
    for (uint64_t k = 1; k + 1 < count; ++k) bulk.triangles.push_back({first, first + k, first + k + 1});
    fan.edge_range = {bulk.edges.size(), count};
    // Each edge names the later vertex first, and the modulo closes the ring: k = 19 gives {first,
    // first + 19}. Ends written in sorted order would fail the comparison.
    for (uint64_t k = 0; k < count; ++k) bulk.edges.push_back({first + (k + 1) % count, first + k});
    const Affine2 t{0.5, -1, 1, 2, 5, 6};
    ASSERT_TRUE(append_inline_geometry(f.state, 0, fan, t, box_d(0, 0, 1, 1)));

    // Recomputes each vertex straight from the table, with no reuse of earlier results. The steps
    // are scaling to µm, the transform, subtracting the origin, all in double, and narrowing to
    // float last. The comparison is exact, so narrowing before the subtraction could change the
    // final bits.
    const auto expected = [&](const std::vector<uint64_t>& named) {
        std::vector<float> out;
        for (const uint64_t index : named) {
            const Vector2d v = bulk.mesh_vertices[index];
            const double x = v[0] / 100000.0, y = v[1] / 100000.0;
            out.push_back(float((t.a * x + t.b * y + t.tx) - -10.0));
            out.push_back(float((t.c * x + t.d * y + t.ty) - -20.0));
        }
        return out;
    };
    std::vector<uint64_t> triangle_names, edge_names;
    for (uint64_t k = 0; k < fan.triangle_range.count; ++k)
        for (const uint64_t v : bulk.triangles[fan.triangle_range.first + k]) triangle_names.push_back(v);
    for (uint64_t k = 0; k < fan.edge_range.count; ++k)
        for (const uint64_t v : bulk.edges[fan.edge_range.first + k]) edge_names.push_back(v);
    EXPECT_EQ(f.state.triangle_vertices, expected(triangle_names));
    EXPECT_EQ(f.state.edge_vertices, expected(edge_names));
}

TEST(ViewportInlineGeometry, RunsFollowLayerCellAndOccurrenceBox) {
    Fixture f;
    const Affine2 identity;
    const Affine2 shifted{1, 0, 0, 1, 100, 0};
    const Box2d box = box_d(0, 0, 2, 2);
    // Same layer and cell, equal boxes: one run even though the transforms differ.
    ASSERT_TRUE(append_inline_geometry(f.state, 0, f.geometry(0), identity, box));
    // Geometry 1 is the second rectangle on layer 0, so it extends the open run to 6 + 6 = 12
    // triangle entries although its transform moves it by 100 µm.
    ASSERT_TRUE(append_inline_geometry(f.state, 1, f.geometry(1), shifted, box));
    ASSERT_EQ(f.state.inline_runs.size(), 1u);
    EXPECT_EQ(f.state.inline_runs[0].triangle_entries, 12u);
    // Same layer of another occurrence (another box): a new run.
    ASSERT_TRUE(append_inline_geometry(f.state, 0, f.geometry(0), identity, box_d(0, 0, 2, 3)));
    // Another layer: a new run.
    ASSERT_TRUE(append_inline_geometry(f.state, 2, f.geometry(2), identity, box_d(0, 0, 2, 3)));
    // A NaN box equals nothing, itself included.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // This box differs from the previous one and opens a run. The next call passes the same NaN
    // box and must open another, giving 1 + 1 + 1 + 2 = 5 runs for six appends.
    ASSERT_TRUE(append_inline_geometry(f.state, 2, f.geometry(2), identity, box_d(nan, 0, 2, 3)));
    ASSERT_TRUE(append_inline_geometry(f.state, 2, f.geometry(2), identity, box_d(nan, 0, 2, 3)));
    ASSERT_EQ(f.state.inline_runs.size(), 5u);
    uint64_t triangles = 0, edges = 0;
    for (const ViewportInlineRun& run : f.state.inline_runs) {
        triangles += run.triangle_entries;
        edges += run.edge_entries;
    }
    // Every entry is an x and a y, so the runs together must account for each float in the lists,
    // with none left between runs.
    EXPECT_EQ(2 * triangles, f.state.triangle_vertices.size());
    EXPECT_EQ(2 * edges, f.state.edge_vertices.size());
    EXPECT_EQ(f.state.inline_entry_count, 6 * 14u);
    EXPECT_EQ(f.state.inline_byte_count, 6 * 320u);
}

// The run itself is charged 40 bytes, so a long series of empty geometries still uses up the byte
// budget.
TEST(ViewportInlineGeometry, AGeometryWithoutElementsStillOpensARun) {
    Fixture f;
    ViewportGeometryRecord empty = f.geometry(0);
    empty.triangle_range.count = 0;
    empty.edge_range.count = 0;
    ASSERT_TRUE(append_inline_geometry(f.state, 0, empty, Affine2{}, box_d(0, 0, 1, 1)));
    ASSERT_EQ(f.state.inline_runs.size(), 1u);
    EXPECT_EQ(f.state.inline_runs[0].triangle_entries, 0u);
    EXPECT_EQ(f.state.inline_entry_count, 0u);
    EXPECT_EQ(f.state.inline_byte_count, 40u);
}

// The limits are 1,000,000 entries and 33,554,432 bytes, shared by all appends to a state. The
// rectangle costs 14 entries and 320 bytes, so a remainder of exactly that fits and one less does
// not. With 2,000,000 entries already used, an unsigned "limit minus used" would wrap to a huge
// remainder, yet the append must refuse.
TEST(ViewportInlineGeometry, BudgetsAdmitExactlyWhatIsLeft) {
    struct Case {
        const char* what;
        uint64_t entries_used, bytes_used;
        bool fits;
    };
    const Case cases[] = {
        {"exactly the remaining entries", 1000000 - 14, 0, true},
        {"one entry short", 1000000 - 13, 0, false},
        {"exactly the remaining bytes", 0, 33554432 - 320, true},
        {"one byte short", 0, 33554432 - 319, false},
        {"counts past the budget", 2000000, 0, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.state.inline_entry_count = c.entries_used;
        f.state.inline_byte_count = c.bytes_used;
        EXPECT_EQ(append_inline_geometry(f.state, 0, f.geometry(0), Affine2{}, box_d(0, 0, 1, 1)), c.fits) << c.what;
        // The flag is set by a refusal, not by reaching the limit: an append that uses the last
        // entry leaves it clear.
        EXPECT_EQ(f.state.inline_full, !c.fits) << c.what;
        if (c.fits) {
            EXPECT_EQ(f.state.inline_entry_count, c.entries_used + 14) << c.what;
            EXPECT_EQ(f.state.inline_byte_count, c.bytes_used + 320) << c.what;
        } else {
            // Refused before anything changed.
            EXPECT_TRUE(f.state.inline_runs.empty()) << c.what;
            EXPECT_TRUE(f.state.triangle_vertices.empty()) << c.what;
            EXPECT_EQ(f.state.inline_entry_count, c.entries_used) << c.what;
        }
    }
}

TEST(ViewportInlineGeometry, HostileRangesCannotGrowTheLists) {
    Fixture f;
    ViewportGeometryRecord huge = f.geometry(0);
    // 2^62 triangles are far over the budget, so the append refuses on cost before it reads or
    // reserves anything.
    huge.triangle_range.count = uint64_t(1) << 62;
    EXPECT_FALSE(append_inline_geometry(f.state, 0, huge, Affine2{}, box_d(0, 0, 1, 1)));
    EXPECT_TRUE(f.state.inline_full);
    EXPECT_TRUE(f.state.triangle_vertices.empty());

    Fixture g;
    ViewportGeometryRecord wrapping = g.geometry(0);
    // The count stays at 2, so the cost is small and the budget cannot catch this one. First plus
    // count wraps round to 1, which a plain end-of-range comparison would accept.
    wrapping.triangle_range.first = UINT64_MAX;
    EXPECT_FALSE(append_inline_geometry(g.state, 0, wrapping, Affine2{}, box_d(0, 0, 1, 1)));
    ViewportGeometryRecord foreign = g.geometry(0);
    // The scene has one cell, so cell 7 names no record. The refusal leaves no run behind.
    foreign.cell = 7;
    EXPECT_FALSE(append_inline_geometry(g.state, 0, foreign, Affine2{}, box_d(0, 0, 1, 1)));
    EXPECT_TRUE(g.state.inline_runs.empty());
    EXPECT_EQ(g.state.inline_entry_count, 0u);
}

TEST(ViewportInlineGeometry, AFailedSceneReadStopsWithoutCounting) {
    Fixture f;
    // With a check record the scene's accessors mark it failed, as a damaged sidecar would.
    f.scene->validation = std::make_shared<ViewportSceneValidation>();
    // Vertex 999 does not exist, so the failure appears while the edges are being read, after the
    // cost was accepted and the run opened.
    f.scene->bulk_tables().edges[1] = {0, 999};
    EXPECT_FALSE(append_inline_geometry(f.state, 0, f.geometry(0), Affine2{}, box_d(0, 0, 1, 1)));
    EXPECT_FALSE(f.scene->sidecar_valid());
    // Tells the two refusals apart: a full budget sets this flag, while a failed read shows in the
    // scene's sidecar_valid.
    EXPECT_FALSE(f.state.inline_full);
    EXPECT_EQ(f.state.inline_entry_count, 0u);
    EXPECT_EQ(f.state.inline_byte_count, 0u);
    // The run stays, but with zero entries, so nothing written before the failure is counted in
    // it.
    ASSERT_EQ(f.state.inline_runs.size(), 1u);
    EXPECT_EQ(f.state.inline_runs[0].triangle_entries, 0u);
    EXPECT_EQ(f.state.inline_runs[0].edge_entries, 0u);
    // Every later append refuses at once.
    const size_t written = f.state.triangle_vertices.size();
    // Geometry 2 is undamaged; it is refused because the scene is already marked as failed.
    EXPECT_FALSE(append_inline_geometry(f.state, 2, f.geometry(2), Affine2{}, box_d(0, 0, 1, 1)));
    EXPECT_EQ(f.state.triangle_vertices.size(), written);
}

}  // namespace
}  // namespace tessel::test_inline_geometry
