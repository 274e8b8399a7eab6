// The layout builder's polygon, box and circle events and the structures made from geometry keys.
#include <algorithm>
#include <limits>
#include <random>

#include "core/global_config.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout_builder_fixture.hpp"

namespace tessel::layout::test_layout_builder_area {
namespace {

using builder_fixture::BuilderRun;
using builder_fixture::GridGuard;
using builder_fixture::lattice;
using builder_fixture::structure_count;

// The end of the coordinate range; the tests start from it, or a few units below, to land just
// inside or just outside what int64_t can hold.
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
const Layer layer{1, 0};

TEST(LayoutBuilderArea, GridSnapping) {
    struct Case {
        int64_t grid, value, snapped;
    };
    // Halfway values go up on both sides of zero: on grid 100, 150 becomes 200 but -150 becomes
    // -100, and one unit lower -151 becomes -200. A rule mirrored at zero would turn a span from
    // -150 to 150 into one of 400; this one keeps it at 300.
    for (const Case& c : {Case{100, 149, 100}, Case{100, 150, 200}, Case{100, -150, -100}, Case{100, -151, -200},
                          Case{5, 3, 5}, Case{5, -3, 0}}) {
        int64_t out = 0;
        ASSERT_TRUE(snap_coordinate(c.value, c.grid, out));
        EXPECT_EQ(out, c.snapped) << c.value << " on grid " << c.grid;
    }
    int64_t out = 0;
    // int64_max ends in 807, so the nearest multiple of 100 is 7 lower. Adding half the grid to
    // the value first would overflow, so the snap has to reach this result another way.
    EXPECT_TRUE(snap_coordinate(int64_max, 100, out));
    EXPECT_EQ(out, int64_max - 7);
    // The 64-bit range holds just three multiples of this grid: -6e18, 0 and 6e18. The value 9e18
    // lies halfway between 6e18 and 12e18, the tie goes up, and 12e18 does not fit, hence the
    // refusal.
    const int64_t coarse = 6000000000000000000;
    EXPECT_FALSE(snap_coordinate(9000000000000000000, coarse, out));
    EXPECT_FALSE(snap_coordinate(5, 0, out));

    // Through the event: 150 snaps to 200, so the box is 200 wide.
    BuilderRun run;
    run.builder.begin_cell("A");
    ASSERT_TRUE(run.builder.add_polygon(0, true, layer, {{0, 0}, {150, 0}, {150, 100}, {0, 100}}, {}, nullptr, 0));
    const auto* rectangle = dynamic_cast<const Rectangle*>(run.component(0).structures.at(layer)[0].get());
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->size(), (Vector2i{200, 100}));
    // The corners are snapped, not the centre: half the height of 100 is 50, which is no multiple
    // of the grid of 100.
    EXPECT_EQ(rectangle->center(), (Vector2i{100, 50}));

    // The coarse grid must be in force before the event below. The x of 9e18 is the one coordinate
    // that cannot be snapped; the other vertices already lie on the grid.
    GridGuard coarse_grid(coarse);
    BuilderRun far;
    far.builder.begin_cell("A");
    EXPECT_FALSE(far.builder.add_polygon(0, false, layer, {{9000000000000000000, 0}, {0, coarse}, {coarse, coarse}},
                                         {}, nullptr, 0));
    EXPECT_EQ(far.errors.message, "layout area snapping exceeds the coordinate range");
}

TEST(LayoutBuilderArea, RepeatedVertices) {
    using Points = std::vector<Vector2i>;
    // Runs of equal neighbours shrink to one vertex, and a last vertex equal to the first goes
    // too, since the outline closes by itself. Two equal points leave one, not none, and an
    // outline that goes out and back leaves two, so a caller must still test for fewer than three
    // vertices.
    const std::vector<std::pair<Points, Points>> cases = {
        {{{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 0}}, {{0, 0}, {1, 0}, {1, 1}}},
        {{{5, 5}, {5, 5}}, {{5, 5}}},
        {{{5, 5}}, {{5, 5}}},
        {{{1, 0}, {2, 0}, {1, 0}}, {{1, 0}, {2, 0}}},
    };
    for (const auto& [points, reduced] : cases) {
        Points work = points;
        remove_repeated_vertices(work);
        EXPECT_EQ(work, reduced);
    }
}

TEST(LayoutBuilderArea, CanonicalOutline) {
    using Points = std::vector<Vector2i>;
    struct Case {
        Points points;
        Points relative;
        Vector2i origin;
    };
    // The least vertex becomes the origin and the rest are stored relative to it, so the second
    // case, the first moved by 100, gives the same list. In the third the least vertex is {5, 2}:
    // forward the next offset is {4, 7}, backward it is {0, 3}, so the backward run is taken.
    const std::vector<Case> cases = {
        {{{10, 0}, {0, 0}, {0, 10}}, {{0, 0}, {0, 10}, {10, 0}}, {0, 0}},
        {{{100, 110}, {110, 100}, {100, 100}}, {{0, 0}, {0, 10}, {10, 0}}, {100, 100}},
        // The minimum is the smallest x, then the smallest y; the backward run wins when smaller.
        {{{5, 5}, {5, 2}, {9, 9}, {7, 1}}, {{0, 0}, {0, 3}, {2, -1}, {4, 7}}, {5, 2}},
    };
    for (const Case& c : cases) {
        Points relative;
        Vector2i origin;
        ASSERT_TRUE(canonical_outline(c.points, relative, origin));
        EXPECT_EQ(relative, c.relative);
        EXPECT_EQ(origin, c.origin);
    }
    Points relative;
    Vector2i origin;
    // The offset from the least vertex to the far one would be twice int64_max, so the outline has
    // no relative form and the call has to report failure.
    EXPECT_FALSE(canonical_outline({{-int64_max, 0}, {int64_max, 0}, {0, 1}}, relative, origin));
}

TEST(LayoutBuilderArea, CanonicalOutlineIgnoresStartAndDirection) {
    // Every rotation of an outline of distinct vertices, run either way, gives one outline.
    using Points = std::vector<Vector2i>;
    // A fixed seed gives the same outlines on each run, so the round printed on a failure can be
    // found again.
    std::mt19937 random(77);
    for (int round = 0; round < 200; ++round) {
        Points outline;
        // Between 3 and 9 vertices, drawn from 81 lattice points, so the search for distinct ones
        // below cannot run out of candidates.
        const std::size_t n = 3 + random() % 7;
        while (outline.size() < n) {
            const Vector2i p{int64_t(random() % 9), int64_t(random() % 9)};
            // Vertices must differ: with the least one present twice there would be two possible
            // starting points, and the comparison below relies on a single start.
            if (std::find(outline.begin(), outline.end(), p) == outline.end()) outline.push_back(p);
        }
        Points expected;
        Vector2i expected_origin;
        ASSERT_TRUE(canonical_outline(outline, expected, expected_origin));
        // Random outlines may cross themselves or have three vertices in line; even then no vertex
        // may be dropped.
        ASSERT_EQ(expected.size(), n);
        for (const bool reversed : {false, true}) {
            Points turned = outline;
            if (reversed) std::reverse(turned.begin(), turned.end());
            for (std::size_t shift = 0; shift < n; ++shift) {
                // Turning by one step before each check covers the n starting points in n passes,
                // the last of which is back at the outline as it was before the loop.
                std::rotate(turned.begin(), turned.begin() + 1, turned.end());
                Points relative;
                Vector2i origin;
                ASSERT_TRUE(canonical_outline(turned, relative, origin));
                EXPECT_EQ(relative, expected) << round << " " << shift << " " << reversed;
                EXPECT_EQ(origin, expected_origin);
            }
        }
    }
}

TEST(LayoutBuilderArea, ZeroGridIsRefused) {
    // A zero grid also makes snap_coordinate return false, so the builder has to tell this case
    // from a range failure: the message checked below is not the one for snapping out of range.
    GridGuard grid(0);
    BuilderRun run;
    run.builder.begin_cell("A");
    EXPECT_FALSE(run.builder.add_polygon(0, false, layer, {{0, 0}, {100, 0}, {0, 100}}, {}, nullptr, 0));
    EXPECT_EQ(run.errors.message, "layout snapping grid is not positive");
}

TEST(LayoutBuilderArea, StructureFromKey) {
    GridGuard grid(1);
    GeometryKey box{false, false, layer, {{0, 0}, {10, 0}, {10, 4}, {0, 4}}, nullptr};
    ErrorHandler errors;
    std::shared_ptr<Structure> made;
    // The key's shape is relative, and the two numbers after it are the translation: the box
    // centre {5, 2} moved by {5, 5} is {10, 7}.
    ASSERT_TRUE(CompactTesselBuilder::structure_from_key(box, 5, 5, false, grid_settings().grid, errors, made));
    const auto* rectangle = dynamic_cast<const Rectangle*>(made.get());
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->center(), (Vector2i{10, 7}));
    EXPECT_EQ(rectangle->size(), (Vector2i{10, 4}));

    // A box of odd width has no centre on the grid: it stays a polygon.
    GeometryKey odd{false, false, layer, {{0, 0}, {3, 0}, {3, 4}, {0, 4}}, nullptr};
    // The call replaces the object held by made, so the rectangle pointer from above must not be
    // used after this point.
    ASSERT_TRUE(CompactTesselBuilder::structure_from_key(odd, 0, 0, false, grid_settings().grid, errors, made));
    const auto* polygon = dynamic_cast<const Polygon*>(made.get());
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->vertices.size(), 4u);

    // The widest triangle passes the span and area checks.
    GeometryKey triangle{false, false, layer, {{0, 0}, {int64_max, 0}, {0, int64_max}}, nullptr};
    // Both spans are exactly int64_max, the largest allowed, and twice the area is just under
    // 2^126, which still fits 128 bits.
    EXPECT_TRUE(CompactTesselBuilder::structure_from_key(triangle, 0, 0, false, grid_settings().grid, errors, made));
    // The three calls share one error handler, so this covers the box and the odd box as well.
    EXPECT_FALSE(errors.has_error());
}

TEST(LayoutBuilderArea, StructureFromKeyRangeErrors) {
    GridGuard grid(1);
    // Corners at 2^62 + 1 on both sides of zero are valid coordinates, but the distance between
    // them is 2^63 + 2, more than int64_max = 2^63 - 1. That fails the span check without a
    // translation.
    const int64_t half = int64_t(1) << 62;
    struct Case {
        GeometryKey key;
        int64_t dx;
        const char* message;
    };
    // In the last two cases the shape itself is small. A translation of int64_max - 5 leaves room
    // for 5 more units, fewer than the 10 found in their keys.
    const std::vector<Case> cases = {
        {{false, false, layer, {{-half - 1, 0}, {half + 1, 0}, {half + 1, 2}, {-half - 1, 2}}, nullptr}, 0,
         "layout rectangle span exceeds the coordinate range"},
        {{false, false, layer, {{-half - 1, 0}, {half + 1, 0}, {0, 3}}, nullptr}, 0,
         "layout polygon span exceeds the coordinate range"},
        {{false, false, layer, {{0, 0}, {10, 0}, {0, 10}}, nullptr}, int64_max - 5,
         "layout area translation exceeds the coordinate range"},
        {{false, true, layer, {{10, 0}}, nullptr}, int64_max - 5, "layout circle bounds exceed the coordinate range"},
    };
    // An outline winding six times about its first vertex at a span of 2^63 - 2: every shoelace
    // term is about 2^124, and their sum passes 2^128 - 1.
    GeometryKey winding{false, false, layer, {{0, 0}}, nullptr};
    // One less than 2^62 keeps the span at 2^63 - 2, which passes the span check; otherwise that
    // check would answer first and the area check would not be reached.
    const int64_t h = half - 1;
    // Six turns give 24 vertices around the first one, so 23 triangles from it have an area. Their
    // terms all have the same sign and add up to about 23 * 2^124, above the 16 * 2^124 that make
    // 2^128.
    for (int turn = 0; turn < 6; ++turn) {
        for (const Vector2i& p : {Vector2i{h, 0}, Vector2i{0, h}, Vector2i{-h, 0}, Vector2i{0, -h}})
            winding.shape.push_back(p);
    }
    std::vector<Case> all = cases;
    all.push_back({winding, 0, "layout polygon exceeds the supported area range"});
    for (const Case& c : all) {
        // A fresh handler for each key, so that a message left by the case before cannot satisfy
        // the comparison.
        ErrorHandler errors;
        std::shared_ptr<Structure> made;
        EXPECT_FALSE(CompactTesselBuilder::structure_from_key(c.key, c.dx, 0, false, grid_settings().grid, errors, made));
        EXPECT_EQ(errors.message, c.message);
    }
}

TEST(LayoutBuilderArea, StructureFromKeyProperties) {
    auto properties = builder_fixture::properties_with("p", 1);
    GeometryKey key{false, true, layer, {{100, 0}}, properties};
    ErrorHandler errors;
    std::shared_ptr<Structure> shared;
    std::shared_ptr<Structure> copied;
    // The fourth argument decides ownership: with false the structure holds the key's own
    // properties object, with true it gets a copy that can be changed without touching the others.
    ASSERT_TRUE(CompactTesselBuilder::structure_from_key(key, 0, 0, false, grid_settings().grid, errors, shared));
    ASSERT_TRUE(CompactTesselBuilder::structure_from_key(key, 0, 0, true, grid_settings().grid, errors, copied));
    EXPECT_EQ(shared->properties, properties);
    ASSERT_NE(copied->properties, nullptr);
    // This compares pointers, the next line compares contents; both are needed to prove a real
    // copy.
    EXPECT_NE(copied->properties, properties);
    EXPECT_EQ(*copied->properties, *properties);
    // A key without properties must stay without them when a copy is asked for, rather than fail
    // or gain an empty object.
    GeometryKey bare{false, true, layer, {{100, 0}}, nullptr};
    ASSERT_TRUE(CompactTesselBuilder::structure_from_key(bare, 0, 0, true, grid_settings().grid, errors, copied));
    EXPECT_EQ(copied->properties, nullptr);
}

TEST(LayoutBuilderArea, PolygonsAndBoxes) {
    // The second argument scales file units, here by 100, so the 4 by 2 box is expected as 400 by
    // 200.
    BuilderRun run(false, 100);
    run.builder.begin_cell("A");
    auto properties = builder_fixture::properties_with("p", 1);
    // A closed outline with a doubled vertex is the reduced polygon; four axis-aligned corners make a
    // rectangle also without the box flag.
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, {{0, 0}, {4, 0}, {4, 0}, {4, 2}, {0, 2}, {0, 0}}, {},
                                        properties, 0));
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, {{0, 0}, {4, 0}, {0, 2}}, {}, nullptr, 0));
    const auto& structures = run.component(0).structures.at(layer);
    ASSERT_EQ(structures.size(), 2u);
    const auto* rectangle = dynamic_cast<const Rectangle*>(structures[0].get());
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->size(), (Vector2i{400, 200}));
    // Equality of the pointers: the builder keeps the object it was given and does not copy it at
    // this stage.
    EXPECT_EQ(rectangle->properties, properties);
    const auto* triangle = dynamic_cast<const Polygon*>(structures[1].get());
    ASSERT_NE(triangle, nullptr);
    EXPECT_EQ(triangle->vertices.size(), 3u);
    EXPECT_TRUE(run.builder.warnings.empty());
}

TEST(LayoutBuilderArea, DegenerateOutlinesAreSkippedWithOneWarning) {
    BuilderRun run;
    run.builder.begin_cell("A");
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, {{0, 0}, {100, 0}}, {}, nullptr, 0));
    // Four points are given, but removing the doubled vertex and the closing one leaves two, so
    // this counts as degenerate too.
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, {{0, 0}, {100, 0}, {100, 0}, {0, 0}}, {}, nullptr, 0));
    // A lattice of a two-point outline costs only its corner copies.
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, {{0, 0}, {100, 0}},
                                        lattice(1000, 1000, {100, 0}, {0, 100}), nullptr, 0));
    // The largest count the bound allows for two points, then one more.
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, {{0, 0}, {100, 0}},
                                        lattice(uint32_t(1) << 23, 1, {1, 0}, {0, 1}), nullptr, 0));
    // Skipping is not an error: the calls above succeed and simply add no structure.
    EXPECT_EQ(structure_count(run.component(0), layer), 0u);
    // One warning for the cell and layer, counting every copy of the lattices.
    const uint64_t skipped = 2 + 1000 * 1000 + (uint64_t(1) << 23);
    EXPECT_EQ(run.builder.warnings,
              std::vector<std::string>{std::to_string(skipped) +
                                       " layout polygons with fewer than three vertices were skipped in cell 'A' on "
                                       "layer (1, 0)"});
    // Two points times 2^23 copies is 2^24, the bound itself; one more copy gives 2^24 + 2. The
    // bound applies even to outlines that would be skipped.
    EXPECT_FALSE(run.builder.add_polygon(0, false, layer, {{0, 0}, {100, 0}},
                                         lattice((uint32_t(1) << 23) + 1, 1, {1, 0}, {0, 1}), nullptr, 0));
    EXPECT_EQ(run.errors.message, "layout expanded point count exceeds the configured bound");
}

TEST(LayoutBuilderArea, RepetitionErrors) {
    const PointList square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    struct Case {
        PointList points;
        LayoutRepetition repetition;
        const char* message;
    };
    // The bound is on points, so the first lattice asks for 4 * 4096 * 4097 = 67,125,248 of them.
    // An outline without points gets the same message even for one copy. In the last two cases the
    // offset itself fits, and adding the square's x of 100 is what overflows.
    const std::vector<Case> cases = {
        {square, lattice(4096, 4097, {100, 0}, {0, 100}), "layout expanded point count exceeds the configured bound"},
        {{}, lattice(1, 1, {0, 0}, {0, 0}), "layout expanded point count exceeds the configured bound"},
        {square, builder_fixture::explicit_offsets({}), "layout repetition has no origin"},
        {square, builder_fixture::explicit_offsets({{int64_max, 0}}),
         "layout translated x coordinate exceeds the supported coordinate range"},
        {square, lattice(2, 1, {int64_max, 0}, {0, 0}),
         "layout translated x coordinate exceeds the supported coordinate range"},
    };
    for (const Case& c : cases) {
        BuilderRun run;
        run.builder.begin_cell("A");
        EXPECT_FALSE(run.builder.add_polygon(0, false, layer, c.points, c.repetition, nullptr, 0));
        EXPECT_EQ(run.errors.message, c.message);
    }
}

TEST(LayoutBuilderArea, RepeatedPolygonsAndTheLayerFilter) {
    BuilderRun run(false, 1, 1, LayerFilter{layer});
    run.builder.begin_cell("A");
    const PointList square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    ASSERT_TRUE(run.builder.add_polygon(0, true, layer, square, lattice(3, 2, {200, 0}, {0, 300}), nullptr, 0));
    // An event on a layer outside the filter succeeds and leaves no trace: no structure, no error,
    // no warning, and not even an empty entry for the layer.
    ASSERT_TRUE(run.builder.add_polygon(0, true, {2, 0}, square, {}, nullptr, 0));
    const auto& structures = run.component(0).structures.at(layer);
    ASSERT_EQ(structures.size(), 6u);
    // Columns outer, rows inner.
    const std::vector<Vector2i> centers{{50, 50}, {50, 350}, {250, 50}, {250, 350}, {450, 50}, {450, 350}};
    for (std::size_t k = 0; k < centers.size(); ++k)
        EXPECT_EQ(dynamic_cast<const Rectangle&>(*structures[k]).center(), centers[k]);
    EXPECT_EQ(run.component(0).structures.count({2, 0}), 0u);
    EXPECT_FALSE(run.errors.has_error());
    EXPECT_TRUE(run.builder.warnings.empty());
}

TEST(LayoutBuilderArea, PolygonRecognisedAsCircle) {
    // On grid 1 snapping leaves the vertices where they are; a coarser grid would move them off
    // the circle the builder has to recognise.
    GridGuard grid(1);
    BuilderRun run;
    run.builder.begin_cell("A");
    PointList outline = ellipse_points(1000000, 1000000, 0, false, global_config.tolerance);
    // Moved away from zero, so that the centre has to be worked out from the vertices.
    for (Vector2i& p : outline) p = Vector2i{p[0] + 5000000, p[1]};
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, outline, {}, nullptr, 0));
    const auto* circle = dynamic_cast<const Circle*>(run.component(0).structures.at(layer).at(0).get());
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->center(), (Vector2i{5000000, 0}));
    EXPECT_EQ(circle->radius(), (Vector2i{1000000, 1000000}));
    // The recognised circle remembers how many vertices it was read with, unlike one from a circle
    // event, where the value is 0.
    EXPECT_EQ(circle->min_evals(), outline.size());
}

// A small polygon whose vertices all lie within the tolerance of some circle, but which that circle
// written back would not give again, keeps its vertices, flat and compacted (grid units of 1e-5 µm).
TEST(LayoutBuilderArea, SliverStaysAPolygon) {
    // The coordinates are multiples of 100, so snapping on a grid of 100 does not alter them.
    const PointList sliver{{46200, 49900}, {46200, 50000}, {46500, 50100}, {47000, 50000}, {46600, 49900}};
    BuilderRun run;
    run.builder.begin_cell("A");
    ASSERT_TRUE(run.builder.add_polygon(0, false, layer, sliver, {}, nullptr, 0));
    const auto& structures = run.component(0).structures.at(layer);
    ASSERT_EQ(structures.size(), 1u);
    const auto* polygon = dynamic_cast<const Polygon*>(structures[0].get());
    ASSERT_NE(polygon, nullptr);
    // The stored outline may start at another vertex or run the other way, so the order is left
    // open.
    EXPECT_TRUE(std::is_permutation(polygon->vertices.begin(), polygon->vertices.end(), sliver.begin()));

    // Compacted: a polygon group whose key holds the vertices relative to the least one.
    BuilderRun compacted(true);
    compacted.builder.begin_cell("A");
    ASSERT_TRUE(compacted.builder.add_polygon(0, false, layer, sliver, {}, nullptr, 0));
    ASSERT_EQ(compacted.builder.groups.size(), 1u);
    const GeometryKey& key = std::get<GeometryKey>(compacted.builder.groups[0].key);
    EXPECT_FALSE(key.circle);
    EXPECT_EQ(key.shape.size(), sliver.size());
    // Two vertices share the least x of 46200; the smaller y of 49900 decides which is the origin.
    EXPECT_EQ(compacted.builder.groups[0].origins, (std::vector<Vector2i>{{46200, 49900}}));
}

TEST(LayoutBuilderArea, Circles) {
    BuilderRun run(false, 100);
    run.builder.begin_cell("A");
    auto properties = builder_fixture::properties_with("p", 1);
    ASSERT_TRUE(run.builder.add_circle(0, layer, 1, 2, 3, {}, properties, 0));
    // A radius of zero is accepted. The offsets are added to the centre and scaled with it, so the
    // copies lie at 500 and 700.
    ASSERT_TRUE(run.builder.add_circle(0, layer, 0, 0, 0, builder_fixture::explicit_offsets({{5, 0}, {7, 0}}), nullptr,
                                       0));
    const auto& structures = run.component(0).structures.at(layer);
    ASSERT_EQ(structures.size(), 3u);
    const auto& first = dynamic_cast<const Circle&>(*structures[0]);
    EXPECT_EQ(first.center(), (Vector2i{100, 200}));
    EXPECT_EQ(first.radius(), (Vector2i{300, 300}));
    EXPECT_EQ(first.inner_radius(), (Vector2i{0, 0}));
    EXPECT_EQ(first.min_evals(), 0u);
    EXPECT_EQ(first.properties, properties);
    EXPECT_EQ(dynamic_cast<const Circle&>(*structures[2]).center(), (Vector2i{700, 0}));
    EXPECT_EQ(dynamic_cast<const Circle&>(*structures[2]).radius(), (Vector2i{0, 0}));
}

TEST(LayoutBuilderArea, CircleErrors) {
    struct Case {
        int64_t x, radius;
        LayoutRepetition repetition;
        bool filtered;
        const char* message;
    };
    // In the third case centre plus radius is int64_max + 1, one unit too far. In the fourth the
    // first copy fits and the second does not. The count of 4097 * 4096 is 16,781,312, or 2^24 +
    // 4096.
    const std::vector<Case> cases = {
        {0, std::numeric_limits<int64_t>::min(), {}, false, "OASIS circle radius exceeds the supported range"},
        {0, -1, {}, false, "OASIS circle radius exceeds the supported range"},
        {int64_max - 4, 5, {}, false, "layout circle bounds exceed the coordinate range"},
        {int64_max, 0, lattice(2, 1, {1, 0}, {0, 0}), false,
         "layout repeated x coordinate exceeds the supported coordinate range"},
        {0, 1, lattice(4097, 4096, {1, 0}, {0, 1}), false, "layout repetition count exceeds the configured bound"},
        // The repetition on a filtered layer is still checked.
        {0, 1, lattice(5000, 5000, {1, 0}, {0, 1}), true, "layout repetition count exceeds the configured bound"},
        {0, 1, builder_fixture::explicit_offsets({}), true, "layout repetition has no origin"},
    };
    for (const Case& c : cases) {
        // The filter {9, 9} leaves out the layer used here, so these events would draw nothing
        // even if they succeeded.
        BuilderRun run(false, 1, 1, c.filtered ? LayerFilter{{9, 9}} : LayerFilter{});
        run.builder.begin_cell("A");
        EXPECT_FALSE(run.builder.add_circle(0, layer, c.x, 0, c.radius, c.repetition, nullptr, 0));
        EXPECT_EQ(run.errors.message, c.message);
    }
    BuilderRun filtered(false, 1, 1, LayerFilter{{9, 9}});
    filtered.builder.begin_cell("A");
    EXPECT_TRUE(filtered.builder.add_circle(0, layer, 0, 0, 1, {}, nullptr, 0));
    EXPECT_TRUE(filtered.component(0).structures.empty());
}

TEST(LayoutBuilderArea, EventsOutsideACellAreRefused) {
    BuilderRun run;
    // No cell was begun, so index 3 refers to nothing and must be refused before a component is
    // looked up.
    EXPECT_FALSE(run.builder.add_polygon(3, false, layer, {{0, 0}, {100, 0}, {0, 100}}, {}, nullptr, 0));
    EXPECT_EQ(run.errors.message, "layout element outside a cell");
}

}  // namespace
}  // namespace tessel::layout::test_layout_builder_area
