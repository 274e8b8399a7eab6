// Layout elements to staged geometry: exact scaling, snapping, rectangles, circles, paths, repetition cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "../../support/gds_bytes.hpp"
#include "../../support/layout_files.hpp"
#include "core/error_handler.hpp"
#include "layout_io/layout_files.hpp"
#include "viewport/scene/layout_geometry.hpp"

namespace tessel::test_layout_geometry {
namespace {

using layout::LayoutRepetition;
using layout::PointList;
using layout::Rational;

// The largest coordinate, from which the edge cases step back by small amounts so that a sum lands
// exactly on the limit or one past it.
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
const Layer layer{3, 1};

// Wires a scene builder to a geometry conversion so that a test can add elements to one cell and
// read back what was staged. The errors member comes first because members are constructed in
// declaration order and the builder's constructor takes it.
struct Conversion {
    ErrorHandler errors;
    ViewportSceneBuilder builder;
    // Non-owning: the builder holds the conversion through geometry_events, so this pointer is
    // good for as long as the builder keeps that object.
    LayoutGeometryConversion* conversion;

    // The units are set before the cell is begun, and the cell becomes index 0, which the helpers
    // below pass as the target. The check is an EXPECT because the fatal ASSERT macros return from
    // the function and cannot be used in a constructor.
    explicit Conversion(int64_t grid, Rational units = Rational{1, 1})
        : builder(nullptr, std::nullopt, GridSettings{grid, 500}, errors) {
        auto owned = std::make_unique<LayoutGeometryConversion>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr null.
        conversion = owned.get();
        builder.geometry_events = std::move(owned);
        EXPECT_TRUE(builder.set_units(units));
        builder.begin_cell("TOP");
    }
    // Adds an area to cell 0 with tag 5, which the tests look for in the staged record and in the
    // placement of a repeated element. The result is false on failure and also true for an area
    // that was skipped with a warning.
    bool polygon(const PointList& points, bool rectangle = false, const LayoutRepetition& repetition = {}) {
        return builder.add_polygon(0, rectangle, layer, points, repetition, nullptr, 5);
    }
    // Adds an unrepeated path to cell 0 with tag 6. The begin and end extensions make a difference
    // for type 4 and stay 0 elsewhere.
    bool path(const PointList& points, int64_t width, uint32_t type, int64_t begin = 0, int64_t end = 0) {
        return builder.add_path(0, layer, points, width, true, type, begin, end, LayoutRepetition{}, nullptr, 6);
    }
    // Every staged record of a cell, read back.
    std::vector<StagedGeometry> staged(uint64_t cell = 0) {
        std::vector<StagedGeometry> out;
        const auto& cells = conversion->staging.cells();
        // An index past the staged cells gives an empty list, so a test can ask about a cell in
        // which nothing was staged.
        if (cell >= cells.size()) return out;
        for (const StagingChunk& chunk : cells[cell].chunks)
            EXPECT_TRUE(conversion->staging.read_chunk(chunk, out, errors)) << errors.message;
        return out;
    }
};

TEST(LayoutGeometry, SnapToGrid) {
    struct Case {
        int64_t v, grid;
        int64_t expected;
    };
    // Ties go towards positive infinity: 150 on 100 gives 200, but -150 gives -100 and it takes
    // -151 to reach -200. Grids of 1 and 0 return the value unchanged. The last rows sit at the
    // ends of int64, where adding half a grid before dividing could overflow.
    const std::vector<Case> cases = {
        {150, 100, 200},  {149, 100, 100},   {-150, 100, -100}, {-151, 100, -200}, {300, 100, 300},
        {2, 3, 3},        {1, 3, 0},         {-1, 3, 0},        {-2, 3, 0},        {-3, 3, -3},
        {7, 1, 7},        {7, 0, 7},         {int64_max, 1, int64_max},
        {std::numeric_limits<int64_t>::min(), 2, std::numeric_limits<int64_t>::min()},
        {int64_max - 50, 100, int64_max - 7},  // 9223372036854775800, the last multiple below
    };
    for (const Case& c : cases) {
        const std::optional<int64_t> snapped = snap_to_grid(c.v, c.grid);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(snapped.has_value()) << c.v << " on " << c.grid;
        EXPECT_EQ(*snapped, c.expected) << c.v << " on " << c.grid;
    }
    // The nearest multiple above the largest int64 does not exist.
    EXPECT_FALSE(snap_to_grid(int64_max, 1000).has_value());
}

TEST(LayoutGeometry, CircleBoundsFit) {
    ErrorHandler errors;
    // The right edge is int64_max - 10 + 10, exactly the limit, so the bound is inclusive.
    EXPECT_TRUE(circle_bounds_fit(int64_max - 10, 0, 10, errors));
    // Both edges fit, since -int64_max is still one above the smallest int64.
    EXPECT_TRUE(circle_bounds_fit(0, 0, int64_max, errors));
    // A negative radius passes this check. It is add_circle that refuses it, with a message of its
    // own, as CircleElements shows.
    EXPECT_TRUE(circle_bounds_fit(0, 0, -5, errors));
    // Read before the failing call, to show that the accepted circles reported nothing.
    EXPECT_EQ(errors.level, 0);
    EXPECT_FALSE(circle_bounds_fit(int64_max - 10, 0, 11, errors));
    EXPECT_EQ(errors.message, "layout circle bounds exceed the coordinate range");
}

// Checks how an area is classified after snapping. The numbers 0 and 2 are the source types of a
// rectangle and a polygon, while implicit tells whether the outline is a plain four-corner box.
TEST(LayoutGeometry, AreasAreRecognisedAsRectanglesOrPolygons) {
    struct Case {
        std::string what;
        int64_t grid;
        PointList ring;
        int32_t source_type;
        Box2i bounds;
        bool implicit;
    };
    // Classification works on snapped points: 101 on grid 100 becomes 100, so the second ring ends
    // as the same square as the first. The 99 by 100 ring is staged as type 2 and still implicit,
    // so neither field can be derived from the other.
    const std::vector<Case> cases = {
        {"square on the grid", 100, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0, {{0, 0}, {100, 100}}, true},
        {"side 101 snaps to 100", 100, {{0, 0}, {101, 0}, {101, 101}, {0, 101}}, 0, {{0, 0}, {100, 100}}, true},
        {"odd width", 1, {{0, 0}, {99, 0}, {99, 100}, {0, 100}}, 2, {{0, 0}, {99, 100}}, true},
        {"triangle", 1, {{0, 0}, {10, 0}, {0, 10}}, 2, {{0, 0}, {10, 10}}, false},
    };
    for (const Case& c : cases) {
        Conversion run(c.grid);
        ASSERT_TRUE(run.polygon(c.ring)) << c.what << ": " << run.errors.message;
        const std::vector<StagedGeometry> staged = run.staged();
        // Fatal, because the checks below index the first record.
        ASSERT_EQ(staged.size(), 1u) << c.what;
        EXPECT_EQ(staged[0].source_type, c.source_type) << c.what;
        EXPECT_EQ(staged[0].bounds, c.bounds) << c.what;
        EXPECT_EQ(staged[0].implicit, c.implicit) << c.what;
        EXPECT_EQ(staged[0].tag, 5u);
        EXPECT_EQ(staged[0].layer, layer);
        // Staging an area also records its layer in the builder, which a skipped area does not do.
        EXPECT_TRUE(run.builder.used_layers.count(layer));
    }
}

TEST(LayoutGeometry, ScalingIsExactForRatiosThatDoNotDivide) {
    // 100/3 scene units per file unit: 1 -> 33.3 -> 33, 2 -> 66.7 -> 67, -2 -> -67 (halves away from zero
    // would show at 3/2: 1 -> 1.5 -> 2, -1 -> -2).
    struct Case {
        Rational units;
        PointList ring;
        std::vector<Vector2i> expected;
    };
    // In the first row y 3 gives exactly 100 and y 1 gives 33. In the second, y 3 gives 4.5 and
    // then 5, and -1 gives -2, away from zero, unlike grid snapping, which takes -150 on 100 up to
    // -100. In the third, 3 × (2^60 + 1) / 4 is 3 × 2^58 + 0.75, which rounds to 3 × 2^58 + 1; a
    // double would lose the added 1.
    const std::vector<Case> cases = {
        {Rational{100, 3}, {{0, 0}, {2, 0}, {1, 3}, {-2, 1}}, {{0, 0}, {67, 0}, {33, 100}, {-67, 33}}},
        {Rational{3, 2}, {{1, 0}, {-1, 0}, {0, 3}}, {{2, 0}, {-2, 0}, {0, 5}}},
        // Beyond doubles' 53 bits: 3 × (2^60 + 1) / 4 is exact only in integers.
        {Rational{3, 4},
         {{0, 0}, {(int64_t(1) << 60) + 1, 0}, {0, 4}},
         {{0, 0}, {(int64_t(3) << 58) + 1, 0}, {0, 3}}},
    };
    for (const Case& c : cases) {
        // Grid 1 leaves scaled integers as they are, so the expected points show the scaling
        // alone.
        Conversion run(1, c.units);
        ASSERT_TRUE(run.polygon(c.ring)) << run.errors.message;
        const std::vector<StagedGeometry> staged = run.staged();
        ASSERT_EQ(staged.size(), 1u);
        EXPECT_EQ(staged[0].coordinates, c.expected);
    }
    // Four times half of the largest int64 is about twice the range, so the scaled coordinate
    // cannot be stored and the area fails instead of wrapping.
    Conversion overflow(1, Rational{4, 1});
    EXPECT_FALSE(overflow.polygon({{0, 0}, {int64_max / 2, 0}, {0, 1}}));
    // rfind with position 0 tests for a prefix. The reason that follows the prefix is printed on
    // failure but not pinned here.
    EXPECT_EQ(overflow.errors.message.rfind("layout area coordinate at byte 0: ", 0), 0u) << overflow.errors.message;
}

TEST(LayoutGeometry, DegenerateAreasAreSkippedUnlessGivenAsRectangles) {
    Conversion run(100);
    // On grid 100 the point (10, 0) snaps onto (0, 0) and (0, 160) goes to (0, 200), which leaves
    // two distinct vertices. The call still returns true: a skipped area is a warning, not a
    // failure that stops the import.
    EXPECT_TRUE(run.polygon({{0, 0}, {10, 0}, {0, 160}}));
    EXPECT_EQ(run.errors.warnings,
              std::vector<std::string>{"layout polygon with fewer than three vertices was skipped"});
    EXPECT_TRUE(run.staged().empty());
    // The layer stays unrecorded, so a layer holding nothing but skipped areas does not show up as
    // used.
    EXPECT_TRUE(run.builder.used_layers.empty());

    Conversion boxed(100);
    // The same three points with the rectangle flag set are staged without a warning, although
    // they collapse in x.
    EXPECT_TRUE(boxed.polygon({{0, 0}, {10, 0}, {0, 160}}, true));
    EXPECT_TRUE(boxed.errors.warnings.empty());
    EXPECT_EQ(boxed.staged().size(), 1u);
}

// A ring is taken for a circle by fitting one to its vertices. The first ring has 64 points
// rounded to integers on a large radius, where rounding hardly matters; the second is small and
// irregular.
TEST(LayoutGeometry, RegularPolygonsBecomeCircles) {
    Conversion run(1);
    PointList ring;
    const double r = 100000.0;
    for (int i = 0; i < 64; ++i) {
        const double a = 2 * std::numbers::pi * i / 64;
        ring.push_back({std::llround(5000 + r * std::cos(a)), std::llround(-3000 + r * std::sin(a))});
    }
    ASSERT_TRUE(run.polygon(ring)) << run.errors.message;
    const std::vector<StagedGeometry> staged = run.staged();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].source_type, 1);
    // A recognised circle keeps its 64 outline points; the fit changes the source type and the
    // bounds.
    EXPECT_EQ(staged[0].coordinates.size(), 64u);
    // Circle bounds are centre ± fitted radius, within a unit or two of the ring's own box.
    EXPECT_NEAR(double(staged[0].bounds.min[0]), 5000 - r, 2.0);
    EXPECT_NEAR(double(staged[0].bounds.max[1]), -3000 + r, 2.0);
    EXPECT_GE(staged[0].edges.size(), 64u);

    // A small polygon whose vertices lie near some circle that, written back, would not give them
    // again stays a polygon (grid units of 1e-5 µm, grid 1 nm).
    Conversion sliver(100);
    // These coordinates are multiples of 100 already, so snapping does not move them and the
    // outcome rests on the circle test alone.
    ASSERT_TRUE(sliver.polygon({{46200, 49900}, {46200, 50000}, {46500, 50100}, {47000, 50000}, {46600, 49900}}))
        << sliver.errors.message;
    const std::vector<StagedGeometry> kept = sliver.staged();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].source_type, 2);
    EXPECT_EQ(kept[0].coordinates.size(), 5u);
}

TEST(LayoutGeometry, CircleElements) {
    // Units of 2 scale centre and radius alike: centre (10, 20) becomes (20, 40) and radius 500
    // becomes 1000, from which the expected bounds are built.
    Conversion run(1, Rational{2, 1});
    ASSERT_TRUE(run.builder.add_circle(0, layer, 10, 20, 500, LayoutRepetition{}, nullptr, 8)) << run.errors.message;
    const std::vector<StagedGeometry> staged = run.staged();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].source_type, 1);
    EXPECT_EQ(staged[0].bounds, (Box2i{{20 - 1000, 40 - 1000}, {20 + 1000, 40 + 1000}}));
    // The circle is triangulated when it is staged, not left as a bare centre and radius.
    EXPECT_GT(staged[0].triangles.size(), 0u);

    Conversion negative(1);
    EXPECT_FALSE(negative.builder.add_circle(0, layer, 0, 0, -1, LayoutRepetition{}, nullptr, 0));
    EXPECT_EQ(negative.errors.message, "OASIS circle radius exceeds the supported range");
    Conversion outside(1);
    // The right edge would be int64_max + 1, one more than the largest circle CircleBoundsFit
    // accepts at this centre.
    EXPECT_FALSE(outside.builder.add_circle(0, layer, int64_max - 10, 0, 11, LayoutRepetition{}, nullptr, 0));
    EXPECT_EQ(outside.errors.message, "layout circle bounds exceed the coordinate range");
}

TEST(LayoutGeometry, PathOutlinesByEndType) {
    // Width 20000 on grid 100: the sides lie on the grid, where the path type's own snapping keeps
    // them, and the round caps are wide enough against the tolerance to be sampled.
    struct Case {
        std::string what;
        uint32_t type;
        int64_t begin, end;
        Box2i bounds;
        bool implicit;
    };
    // Type 2 extends both ends by half the width, 10000, and type 4 by its own values, here 100
    // and 200. Type 7 gives the same outline as type 0 and, as checked below, no warning.
    const std::vector<Case> cases = {
        {"flush", 0, 0, 0, {{0, -10000}, {100000, 10000}}, true},
        {"half-width extension", 2, 0, 0, {{-10000, -10000}, {110000, 10000}}, false},
        {"explicit extensions", 4, 100, 200, {{-100, -10000}, {100200, 10000}}, false},
        {"unknown type is flush", 7, 0, 0, {{0, -10000}, {100000, 10000}}, true},
    };
    for (const Case& c : cases) {
        Conversion run(100);
        ASSERT_TRUE(run.path({{0, 0}, {100000, 0}}, 20000, c.type, c.begin, c.end))
            << c.what << ": " << run.errors.message;
        EXPECT_TRUE(run.errors.warnings.empty()) << c.what;
        const std::vector<StagedGeometry> staged = run.staged();
        ASSERT_EQ(staged.size(), 1u) << c.what;
        EXPECT_EQ(staged[0].source_type, 3) << c.what;
        EXPECT_EQ(staged[0].bounds, c.bounds) << c.what;
        EXPECT_EQ(staged[0].tag, 6u);
        // Only a flush path is a plain four-corner rectangle; extended caps keep their side points.
        EXPECT_EQ(staged[0].implicit, c.implicit) << c.what;
    }

    Conversion round(100);
    ASSERT_TRUE(round.path({{0, 0}, {100000, 0}}, 20000, 1)) << round.errors.message;
    const std::vector<StagedGeometry> staged = round.staged();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_FALSE(staged[0].implicit);
    // A flat-ended outline needs four corners and an extended one somewhat more, so a count above
    // 8 shows that the caps were sampled.
    EXPECT_GT(staged[0].coordinates.size(), 8u);  // two sampled half circles
    EXPECT_NEAR(double(staged[0].bounds.min[0]), -10000.0, 200.0);
    EXPECT_NEAR(double(staged[0].bounds.max[0]), 110000.0, 200.0);
    // The sides are exact because 10000 lies on the grid, whereas the cap ends above are allowed
    // 200 for sampling and snapping.
    EXPECT_EQ(staged[0].bounds.max[1], 10000);
    // The half circles bulge outwards: every outline point lies within the stadium.
    for (const Vector2i& p : staged[0].coordinates) {
        // dx is the overshoot past the nearer end of the centre line, or 0 between the ends, so
        // hypot gives the distance to that line. Snapping to grid 100 can move a point by 50 in x
        // and y, about 71 in total, which the slack of 150 covers.
        const double dx = p[0] < 0 ? double(p[0]) : p[0] > 100000 ? double(p[0] - 100000) : 0.0;
        EXPECT_LE(std::hypot(dx, double(p[1])), 10000.0 + 150.0);
    }
}

TEST(LayoutGeometry, PathGridAndRangeChecks) {
    const std::string width_message = "layout path width or extension is not representable on the configured Path grid";
    const std::string vertex_message = "layout path coordinate is not representable on the configured Path grid";
    struct Case {
        std::string what;
        int64_t grid;
        PointList points;
        int64_t width;
        uint32_t type;
        int64_t begin;
        std::string message;  // empty: accepted
    };
    // The width must be a multiple of the grid, while vertices and extensions need a multiple of
    // half of it: on grid 100 a vertex at 50 passes, but 25 and an extension of 30 do not. For
    // grids 2 and 3 the half grid in whole units is 1, so vertices pass freely and the width
    // decides. In the last row, dividing and multiplying by 100 keeps the huge vertex on the grid,
    // so that the range check is what refuses it.
    const std::vector<Case> cases = {
        {"width off the grid", 100, {{0, 0}, {1000, 0}}, 150, 0, 0, width_message},
        {"vertex off the half grid", 100, {{25, 0}, {1000, 0}}, 100, 0, 0, vertex_message},
        {"vertex on the half grid", 100, {{50, 0}, {1000, 0}}, 100, 0, 0, ""},
        {"extension off the half grid", 100, {{0, 0}, {1000, 0}}, 100, 4, 30, width_message},
        {"grid 3 takes any vertex", 3, {{1, 1}, {1000, 2}}, 3, 0, 0, ""},
        {"grid 2: width must be even", 2, {{1, 1}, {1000, 2}}, 3, 0, 0, width_message},
        {"type 4 with width 0", 100, {{0, 0}, {1000, 0}}, 0, 4, 100, ""},
        {"no vertices", 100, {}, 100, 0, 0, "layout path has no coordinates"},
        {"width reaching past int64", 100, {{int64_max / 100 * 100 - 100, 0}, {0, 0}}, 200, 0, 0,
         "layout path geometry exceeds the coordinate range"},
    };
    for (const Case& c : cases) {
        Conversion run(c.grid);
        const bool ok = run.path(c.points, c.width, c.type, c.begin, 0);
        // An empty message marks an accepted path; otherwise the call must fail with exactly the
        // text given.
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << c.what << ": " << run.errors.message;
        } else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(run.errors.message, c.message) << c.what;
        }
    }
}

// A repeated element goes once into a synthetic cell of its own, and the repetition moves to a
// placement of that cell.
TEST(LayoutGeometry, RepeatedElementsGoIntoPlacedRepetitionCells) {
    Conversion run(1);
    LayoutRepetition lattice;
    lattice.kind = LayoutRepetition::lattice;
    lattice.columns = 3;
    lattice.rows = 1;
    lattice.column_step = {50, 0};
    const PointList square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ASSERT_TRUE(run.polygon(square, false, lattice)) << run.errors.message;
    ASSERT_TRUE(run.builder.add_circle(0, layer, 0, 0, 20, lattice, nullptr, 9)) << run.errors.message;
    // One label with two positions makes one cell but two placements, unlike the geometry calls
    // above.
    ASSERT_TRUE(run.builder.add_label(0, layer, {{1, 2}, {3, 4}}, "L", 0, 0.0, 1.0, false, lattice, nullptr, 10));

    // TOP plus a cell for the area, the circle and the label. The numbers in their names come from
    // one running counter, so the label gets 2 and not 0.
    ASSERT_EQ(run.builder.cells.size(), 4u);
    EXPECT_EQ(run.builder.cells[1].name, "_VELTRIX_VIEWPORT_0");
    EXPECT_EQ(run.builder.cells[2].name, "_VELTRIX_VIEWPORT_1");
    EXPECT_EQ(run.builder.cells[3].name, "_VELTRIX_VIEWPORT_LABEL_2");
    EXPECT_TRUE(run.builder.cells[1].synthetic);
    // Each repeated element is staged once, in its own cell, in list 1.
    EXPECT_TRUE(run.staged(0).empty());
    ASSERT_EQ(run.staged(1).size(), 1u);
    ASSERT_EQ(run.staged(2).size(), 1u);
    EXPECT_EQ(run.conversion->staging.cells()[1].chunks[0].list, 1u);
    // List 0 has no files, since nothing was added here without a repetition.
    EXPECT_TRUE(run.conversion->staging.files(0).empty());
    // One placement per geometry cell and one per label position, all in the element's cell.
    const auto& placements = run.builder.cells[0].placements;
    // One for the area, one for the circle and two for the label positions.
    ASSERT_EQ(placements.size(), 4u);
    EXPECT_EQ(placements[0].child_cell, 1u);
    EXPECT_EQ(placements[0].placement.parent_cell, 0u);
    EXPECT_EQ(placements[0].placement.columns, 3u);
    // The geometry keeps its own coordinates inside the new cell, so the placement adds no offset;
    // shifting both would move the element twice.
    EXPECT_EQ(placements[0].placement.origin, (Vector2i{0, 0}));
    EXPECT_EQ(placements[0].placement.tag, 5u);
    EXPECT_EQ(placements[1].child_cell, 2u);
    EXPECT_EQ(placements[1].placement.tag, 9u);
}

TEST(LayoutGeometry, AGdsiiStreamStagesItsBoundariesAndPaths) {
    // GDSII records by type.
    constexpr uint8_t boundary = 0x08, path = 0x09, layer_record = 0x0D, datatype = 0x0E, width = 0x0F,
                      endel = 0x11, pathtype = 0x21;
    test_support::GdsBytes b;
    b.library();  // 1 nm: 100 scene units per database unit
    b.structure("TOP");
    b.empty(boundary).int16(layer_record, {1}).int16(datatype, {0});
    // The ring repeats its first point to close, as GDSII boundaries do. That point must be
    // dropped for the area to count as a four-corner rectangle.
    b.xy({{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}).empty(endel);
    // Width 2 becomes 200 scene units, and path type 2 extends each end by half of that, 100.
    b.empty(path).int16(layer_record, {2}).int16(datatype, {0}).int16(pathtype, {2}).int32(width, {2});
    b.xy({{0, 20}, {10, 20}}).empty(endel);
    b.end_structure().end_library();

    test_support::TempDirectory dir;
    const std::string file = dir.file("top.gds");
    test_support::write_file(file, b.bytes);
    ErrorHandler errors;
    ViewportSceneBuilder builder(nullptr, std::nullopt, GridSettings{}, errors);
    auto owned = std::make_unique<LayoutGeometryConversion>();
    LayoutGeometryConversion& conversion = *owned;
    // The conversion is attached before the file is read, because geometry is staged while the
    // reader calls the builder.
    builder.geometry_events = std::move(owned);
    layout::PropertiesPtr library;
    ASSERT_TRUE(layout::read_layout_file(file, builder, library, GridSettings{}, errors)) << errors.message;

    ASSERT_EQ(conversion.staging.cells().size(), 1u);
    const StagedCellSummary& top = conversion.staging.cells()[0];
    EXPECT_EQ(top.geometry_count, 2u);
    EXPECT_EQ(top.layers, (std::vector<Layer>{{1, 0}, {2, 0}}));
    EXPECT_EQ(builder.used_layers, (std::set<Layer>{{1, 0}, {2, 0}}));
    // The union of the rectangle, 0 to 1000 by 0 to 500, and the path, -100 to 1100 by 1900 to
    // 2100.
    EXPECT_EQ(top.bounds, (Box2i{{-100, 0}, {1100, 2100}}));
    std::vector<StagedGeometry> staged;
    // One chunk holds both geometries although their layers differ, and its records come in file
    // order, which the indices below rely on.
    ASSERT_EQ(top.chunks.size(), 1u);
    ASSERT_TRUE(conversion.staging.read_chunk(top.chunks[0], staged, errors)) << errors.message;
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(staged[0].source_type, 0);
    EXPECT_TRUE(staged[0].implicit);
    EXPECT_EQ(staged[0].bounds, (Box2i{{0, 0}, {1000, 500}}));
    EXPECT_EQ(staged[1].source_type, 3);
    EXPECT_EQ(staged[1].bounds, (Box2i{{-100, 1900}, {1100, 2100}}));
}

TEST(LayoutGeometry, ErrorsAreFirstWins) {
    Conversion run(100);
    EXPECT_FALSE(run.path({}, 100, 0));
    // The off-grid width would give a different message by itself, yet the handler keeps the first
    // one, so the original cause of a failed import is what gets reported.
    EXPECT_FALSE(run.path({{0, 0}, {1000, 0}}, 150, 0));
    EXPECT_EQ(run.errors.message, "layout path has no coordinates");
}

}  // namespace
}  // namespace tessel::test_layout_geometry
