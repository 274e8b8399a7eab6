// A layout load snaps to the grid it was given, whatever the configuration holds meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../support/gds_bytes.hpp"
#include "../support/layout_files.hpp"
#include "layout_builder_fixture.hpp"
#include "layout_io/gds_reader.hpp"
#include "recording_sink.hpp"

namespace tessel::layout::test_load_grid_settings {
namespace {

using builder_fixture::GridGuard;

const Layer layer{1, 0};
// The grid given to the load and the one configured: half of 1000 is representable on the first
// only, and no coordinate below 7000 lies on both.
const GridSettings given{1000, 500};
constexpr int64_t configured = 700;

// Orders points by x, then y, so that two outlines can be compared as sets of vertices whatever
// vertex or direction each one starts with.
bool lexicographic(const Vector2i& a, const Vector2i& b) { return std::pair(a[0], a[1]) < std::pair(b[0], b[1]); }

// Members are constructed in declaration order, so `layers`, `cell_names` and `errors` must stay
// above `builder`, whose constructor receives them.
struct GivenGridRun {
    LayerFilter layers;
    std::vector<std::string> cell_names;
    ErrorHandler errors;
    CompactTesselBuilder builder;

    // A unit of 1/1 leaves the test coordinates unscaled, so snapping alone can change them. The
    // cell opened here is the one the tests address as index 0.
    explicit GivenGridRun(bool compact) : builder(nullptr, layers, cell_names, compact, "", given, errors) {
        Rational unit;
        EXPECT_TRUE(make_rational(1, 1, unit, errors, "units"));
        builder.set_units(unit);
        builder.begin_cell("A");
    }
};

TEST(LoadGridSettings, PolygonsSnapToTheGivenGrid) {
    const PointList outline{{0, 0}, {2600, 300}, {2100, 2600}, {-400, 1900}};
    for (const bool compact : {false, true}) {
        // The guard comes before the run so that the builder is already constructed under the
        // conflicting configuration, not just used under it.
        GridGuard grid(configured);
        GivenGridRun run(compact);
        ASSERT_TRUE(run.builder.add_polygon(0, false, layer, outline, {}, nullptr, 0)) << run.errors.message;
        const ComponentMap components = run.builder.collect_components();
        ASSERT_FALSE(run.errors.has_error()) << run.errors.message;
        const auto* polygon = dynamic_cast<const Polygon*>(components.at("A")->structures.at(layer).at(0).get());
        ASSERT_NE(polygon, nullptr) << compact;
        std::vector<Vector2i> expected;
        for (const Vector2i& p : outline) {
            Vector2i q;
            // The expectation uses `given.grid` explicitly. Nonzero multiples of 1000 and of 700
            // do not meet below 7000, so a vertex such as (2600, 300) snapped to the configured
            // grid could not match.
            for (int axis = 0; axis < 2; ++axis) ASSERT_TRUE(snap_coordinate(p[axis], given.grid, q[axis]));
            expected.push_back(q);
        }
        std::vector<Vector2i> vertices = polygon->vertices;
        std::sort(vertices.begin(), vertices.end(), lexicographic);
        std::sort(expected.begin(), expected.end(), lexicographic);
        EXPECT_EQ(vertices, expected) << compact;
    }
}

TEST(LoadGridSettings, PathsStartOnTheGivenHalfGrid) {
    GridGuard grid(configured);
    GivenGridRun run(false);
    // The configured grid would refuse 500 (not a multiple of 350) and snap the start to 350.
    ASSERT_TRUE(run.builder.add_path(0, layer, {{500, 0}, {3500, 0}}, 1000, true, 0, 0, 0, {}, nullptr, 0))
        << run.errors.message;
    // The path is read from the open cell without collecting components. A structure of another
    // type makes the reference cast throw, which fails the test.
    const auto& path = dynamic_cast<const Path&>(*run.builder.cells.at(0).component->structures.at(layer).at(0));
    ASSERT_EQ(path.path_sections.size(), 1u);
    const auto& section = dynamic_cast<const SegmentPathSection&>(*path.path_sections[0]);
    // The start is what tells the grids apart: 500 is a multiple of 500 but not of 350, while 3500
    // is a multiple of both. Neither point lies on the full grid of 1000.
    EXPECT_EQ(section.vertices(), (std::vector<Vector2i>{{500, 0}, {3500, 0}}));
    EXPECT_EQ(path.end_position, (Vector2i{3500, 0}));
}

TEST(LoadGridSettings, DatabaseUnitIsCheckedAgainstTheGivenGrid) {
    // One database unit of 1 nm is 100 length units.
    struct Case {
        int64_t given_grid;
        int64_t configured_grid;
        bool warns;
    };
    // 100 is a multiple of 100 and of 50 but not of 700. In each row the configured grid would
    // give the opposite answer, so reading it by mistake fails all three.
    for (const Case& c : {Case{100, 700, false}, Case{50, 700, false}, Case{700, 100, true}}) {
        GridGuard grid(c.configured_grid);
        tessel::test_support::GdsBytes bytes;
        // The library has no cells, so no geometry can add a warning of its own to the count.
        bytes.library().end_library();
        tessel::test_support::BytesInput input(bytes.bytes, 5);
        ErrorHandler error;
        tessel::test_support::RecordingSink sink(&error);
        PropertiesPtr properties;
        ASSERT_TRUE(read_gds_library(input, "chip.gds", properties, sink, c.given_grid, error)) << error.message;
        EXPECT_EQ(sink.warnings.size(), c.warns ? 1u : 0u) << c.given_grid;
    }
}

}  // namespace
}  // namespace tessel::layout::test_load_grid_settings
