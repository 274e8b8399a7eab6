// Building the grid router from its settings and sections: stored fields, stamps and port names,
// the proximity radii, the failures that stop construction, and obstacles entering the grid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../support/address_space_limit.hpp"
#include "../support/time_limit.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "routing/optical_router.hpp"
#include "router_fixture.hpp"
#include "routing_fixtures.hpp"

namespace tessel::test_optical_router_construction {
namespace {

using test_support::plus_crossing;
using test_support::right_angle_bend;
using test_support::section;

// Every constructor argument, with values that show each one is stored.
struct Settings : test_support::RouterSettings {
    // The tests below start from these values and change only what they examine. The nonzero
    // radius and weight matter to the failure tests: a finished construction leaves a grid radius
    // of 2, while one that stopped early leaves 0.
    Settings() {
        proximity_radius = 2;
        step_cost = 1.5;
        proximity_weight = 0.5;
        crossing_proximity_weight = 0.25;
        max_iterations = 5000;
        s_bends = true;
    }
};

TEST(RouterConstruction, StoresSettingsStampsAndPortNames) {
    Settings s;
    s.bend45 = test_support::diagonal_bend();
    s.crossing = plus_crossing();
    s.collision_layers = {Layer{1, 0}};
    s.collision_offset = 50;
    s.search_margin = 700;
    int calls = 0;
    // The provider only counts its calls and returns no component. The count captured by reference
    // shows whether the stored function is this one.
    s.provider = [&calls](int64_t) {
        ++calls;
        return std::shared_ptr<Component>();
    };
    ErrorHandler errors;
    OpticalRouter r = s.make(errors);
    ASSERT_EQ(errors.level, 0) << errors.message;

    EXPECT_EQ(r.grid_size, 100);
    EXPECT_EQ(r.max_iterations, 5000);
    EXPECT_EQ(r.search_margin, 700);
    EXPECT_TRUE(r.diagonal);
    EXPECT_EQ(r.history_weight, 0.0);
    EXPECT_EQ(r.step_cost, 1.5);
    EXPECT_EQ(r.proximity_weight, 0.5);
    EXPECT_EQ(r.crossing_proximity_weight, 0.25);
    EXPECT_EQ(r.proximity_radius, 2);
    EXPECT_EQ(r.collision_layers, (std::vector<Layer>{Layer{1, 0}}));
    EXPECT_EQ(r.collision_offset, 50);
    EXPECT_TRUE(r.s_bends);
    ASSERT_TRUE(r.s_bend_provider);
    r.s_bend_provider(10);
    // A count of 1 after the single call above also shows that construction did not ask the
    // provider for an S bend.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.geometry_settings.tolerance, 500);

    // Entries 0 and 1 name the ports of the 90-degree bend, 2 and 3 those of the 45-degree bend
    // and 6 to 9 those of the crossing. Entries 4 and 5 stay blank even with all three sections
    // given. The crossing's names are not in alphabetical order, so code must not assume they are.
    EXPECT_EQ(r.port_names, (std::array<std::string, 10>{"P0", "P1", "P0", "P1", "", "", "c", "a", "d", "b"}));
    EXPECT_EQ(r.bend90_stamp.reference.component, s.bend);
    EXPECT_EQ(r.bend45_stamp.reference.component, s.bend45);
    EXPECT_EQ(r.crossing_stamp.reference.component, s.crossing);
    // Ports on cell centres need no walk, so the stamps cost exactly what was asked.
    EXPECT_EQ(r.bend90_stamp.cost, 4.0);
    EXPECT_EQ(r.crossing_stamp.cost, 6.0);
    EXPECT_FALSE(r.bend45_stamp.cells.empty());
    EXPECT_EQ(r.bend_extent, 500);
    // A reach is the longer side of the stamp in cells times the grid size of 100, so it is a
    // layout length.
    EXPECT_EQ(r.bend_reach(), std::max(r.bend90_stamp.size[0], r.bend90_stamp.size[1]) * 100);
    EXPECT_EQ(r.crossing_reach(), std::max(r.crossing_stamp.size[0], r.crossing_stamp.size[1]) * 100);
    // The traversal leaves at cell (6, 0), so the stamp spans at least cells 0 to 6: 7 * 100 =
    // 700.
    EXPECT_GE(r.crossing_reach(), 700);
    EXPECT_EQ(r.crossing_traversals[0].exit, (Cell{{6, 0}}));
    EXPECT_EQ(r.grid.proximity_radius(), 2);
    // The crossing radius is no setting of its own: with a nonzero weight it is the longer side of
    // the crossing stamp, in cells.
    EXPECT_EQ(r.grid.crossing_proximity_radius(), std::max(r.crossing_stamp.size[0], r.crossing_stamp.size[1]));
    EXPECT_TRUE(r.s_bend_stamps.empty());
    EXPECT_TRUE(r.failed_s_bend_offsets.empty());
    EXPECT_EQ(r.grid.tile_count(), 0u);
}

// The extent is measured after the bend is turned into its standard placement, so it must not
// depend on how the component was drawn. With unequal arms the longer one counts: 300 and 700 give
// 700.
TEST(RouterConstruction, BendExtentOfAPlacedBend) {
    struct Case {
        std::shared_ptr<Component> bend;
        int64_t extent;
    };
    // Turned and mirrored drawings of one bend are placed alike: ports (-500, 0) and (0, 500).
    const Case cases[] = {
        {right_angle_bend(500), 500},
        {section({{"in", {{1000, 1500}}, 90}, {"out", {{1500, 2000}}, 180}}), 500},
        {section({{"in", {{0, 0}}, 0}, {"out", {{500, -500}}, 90}}), 500},
        // Unequal arms: placed at (-300, 0) and (0, 700).
        {section({{"in", {{0, 0}}, 0}, {"out", {{300, 700}}, 270}}), 700},
    };
    for (const Case& c : cases) {
        Settings s;
        s.bend = c.bend;
        ErrorHandler errors;
        const OpticalRouter r = s.make(errors);
        // Level 1 is a warning and level 2 an error. Only an error stops construction, so a
        // warning about the section does not fail this test.
        ASSERT_LT(errors.level, 2) << errors.message;
        EXPECT_EQ(r.bend_extent, c.extent);
    }
}

TEST(RouterConstruction, WithoutOptionalSections) {
    Settings s;
    // The weight is nonzero on purpose. Without a crossing the stamp is 0 by 0 cells, so the
    // crossing radius checked at the end is 0 because of the size, not because of the weight.
    s.crossing_proximity_weight = 3.0;
    ErrorHandler errors;
    const OpticalRouter r = s.make(errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    EXPECT_FALSE(r.diagonal);
    EXPECT_EQ(r.bend45_stamp.reference.component, nullptr);
    EXPECT_TRUE(r.bend45_stamp.cells.empty());
    EXPECT_EQ(r.bend45_stamp.cost, 0.0);
    // A missing section leaves its port names blank, so a blank name here means that there is no
    // such section.
    EXPECT_EQ(r.port_names[2], "");
    EXPECT_EQ(r.port_names[3], "");
    EXPECT_EQ(r.port_names[6], "");
    EXPECT_EQ(r.crossing_stamp.size, (Cell{{0, 0}}));
    EXPECT_EQ(r.crossing_reach(), 0);
    EXPECT_EQ(r.grid.crossing_proximity_radius(), 0);
}

TEST(RouterConstruction, ProximityRadiiAndClearance) {
    struct Case {
        double weight;
        int32_t radius;
        int32_t expected;
    };
    // A weight of exactly 0 switches the spreading off whatever the radius, and a negative radius
    // acts as 0. A negative weight still counts as switched on, so -0.5 keeps the radius of 4.
    for (const Case& c : {Case{0.0, 3, 0}, Case{1.0, -2, 0}, Case{1.0, 3, 3}, Case{-0.5, 4, 4}}) {
        Settings s;
        s.proximity_weight = c.weight;
        s.proximity_radius = c.radius;
        ErrorHandler errors;
        const OpticalRouter r = s.make(errors);
        ASSERT_LT(errors.level, 2) << errors.message;
        EXPECT_EQ(r.grid.proximity_radius(), c.expected) << c.weight << " " << c.radius;
        // The router keeps the radius as it was passed, even -2. The value in effect has to be
        // read from the grid.
        EXPECT_EQ(r.proximity_radius, c.radius);
    }
    Settings s;
    s.crossing = plus_crossing();
    // Here the crossing exists and the weight is 0, the reverse of the test without optional
    // sections. Either one alone is enough to give a radius of 0.
    s.crossing_proximity_weight = 0.0;
    s.collision_offset = -5;
    ErrorHandler errors;
    const OpticalRouter r = s.make(errors);
    ASSERT_LT(errors.level, 2) << errors.message;
    EXPECT_EQ(r.grid.crossing_proximity_radius(), 0);
    EXPECT_EQ(r.collision_offset, 0);
    // The negative offset was raised to 0, so no clearance is added and the front is the single
    // cell ahead.
    EXPECT_EQ(r.front_patterns[0].cells, (std::vector<Cell>{{{1, 0}}}));
}

TEST(RouterConstruction, FailuresStopAtTheFirstError) {
    // A missing bend still leaves the step patterns built, and its message stays the first.
    Settings missing;
    missing.bend = nullptr;
    // At a grid size of 100 this is a clearance of one cell, which makes each front 2 * 1 + 1 = 3
    // cells wide. The size check below can thus tell a built pattern from an empty one.
    missing.collision_offset = 100;
    ErrorHandler errors;
    const OpticalRouter r = missing.make(errors);
    EXPECT_EQ(errors.level, 2);
    EXPECT_EQ(errors.message, "90° bend must be provided.");
    // The handler keeps its first message, so the cause of a failure is not hidden by errors that
    // follow from it.
    errors.error("later");
    EXPECT_EQ(errors.message, "90° bend must be provided.");
    EXPECT_EQ(r.front_patterns[0].cells.size(), 3u);
    // Index 7 steps to (1, -1), which fits headings counted in steps of 45 degrees from +x: 7 * 45
    // = 315.
    EXPECT_EQ(r.step_patterns[7].exit, (Cell{{1, -1}}));
    EXPECT_EQ(r.grid.proximity_radius(), 0);

    struct Case {
        const char* what;
        Settings settings;
        const char* message;
    };
    // Each case takes the default settings, which build without an error, and spoils one thing, so
    // the message can only come from that change.
    std::vector<Case> cases(5);
    cases[0] = {"bend with one port", {}, "90° bend is expected to have 2 waveguide ports."};
    cases[0].settings.bend = section({{"P0", {{0, 0}}, 0}});
    cases[1] = {"straight as the bend", {}, "Ports in 90° bend must have orthogonal directions."};
    // The input directions 0 and 180 are opposite, not orthogonal.
    cases[1].settings.bend = section({{"A", {{0, 0}}, 0}, {"B", {{500, 0}}, 180}});
    cases[2] = {"right angle as the 45-degree bend", {},
                "Ports in 45° bend must have relative input directions of 135°."};
    cases[2].settings.bend45 = right_angle_bend();
    cases[3] = {"crossing with three ports", {}, "Crossing is expected to have 4 waveguide ports."};
    // Both ports on the x axis are there, but the port facing b is left out.
    cases[3].settings.crossing = section({{"a", {{300, 0}}, 180}, {"b", {{0, 300}}, 270}, {"c", {{-300, 0}}, 0}});
    cases[4] = {"cell size", {}, "Argument 'grid_size' must be positive."};
    cases[4].settings.grid_size = 0;
    for (Case& c : cases) {
        // A fresh handler for each case is needed: since the first message stays, a shared one
        // would report case 0 for all the others.
        ErrorHandler e;
        const OpticalRouter failed = c.settings.make(e);
        EXPECT_EQ(e.level, 2) << c.what;
        EXPECT_EQ(e.message, c.message) << c.what;
        // Construction ended before the proximity radii were set.
        EXPECT_EQ(failed.grid.proximity_radius(), 0) << c.what;
    }
}

TEST(RouterConstruction, SectionsWithoutCollisionPolygonsOnlyWarn) {
    Settings s;
    s.crossing = plus_crossing();
    // No section has polygons on this layer, so neither the bend nor the crossing has a shape to
    // test for collisions.
    s.collision_layers = {Layer{9, 0}};
    ErrorHandler errors;
    const OpticalRouter r = s.make(errors);
    EXPECT_EQ(errors.level, 1);
    // There is one warning for each section, bend before crossing, in the order in which they are
    // built.
    EXPECT_EQ(errors.warnings,
              (std::vector<std::string>{"90° bend contains no polygons in the provided 'collision_layers'. Collisions "
                                        "cannot be calculated for this route section.",
                                        "Crossing contains no polygons in the provided 'collision_layers'. Collisions "
                                        "cannot be calculated for this route section."}));
    // Construction went on to the end.
    EXPECT_EQ(r.crossing_traversals[1].exit, (Cell{{0, 6}}));
    // The radii are set after the sections, so the 2 here shows that the warnings did not cut
    // construction short.
    EXPECT_EQ(r.grid.proximity_radius(), 2);
}

TEST(RouterConstruction, ClearanceWiderThanAnyRasterIsRefused) {
    // Were the band built, 2 × 10^9 front cells per orientation would be allocated; the child
    // runs with capped memory and time.
    const auto huge = [] {
        test_support::limit_address_space();
        test_support::limit_time(30);
        Settings s;
        // 10^11 / 100 gives a clearance of 10^9 cells, and a front is twice that plus one cell
        // wide.
        s.collision_offset = int64_t(100) * 1000 * 1000 * 1000;
        ErrorHandler errors;
        const OpticalRouter r = s.make(errors);
        // The message alone would not prove that the check came in time. The empty front pattern
        // shows that the band was refused before it was filled.
        const bool refused = errors.level == 2 &&
                             errors.message ==
                                 "Argument 'collision_offset' spans more grid cells than a route section raster may "
                                 "cover; use a larger 'grid_size'." &&
                             r.front_patterns[0].cells.empty();
        std::exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(huge(), ::testing::ExitedWithCode(0), "");
    // The widest band still allowed is built.
    Settings s;
    // Without a bend, construction ends right after the patterns. The complaint about the bend
    // therefore shows that the offset passed its own check, and no section has to be rasterised
    // with so wide a clearance.
    s.bend = nullptr;
    s.collision_offset = int64_t(max_clearance_cells) * 100;
    ErrorHandler errors;
    const OpticalRouter r = s.make(errors);
    EXPECT_EQ(errors.message, "90° bend must be provided.");
    EXPECT_EQ(r.front_patterns[0].cells.size(), std::size_t(2 * max_clearance_cells + 1));
}

// An axis-parallel rectangle from its lower left and upper right corners, in layout units rather
// than cells; the sides need not be equal.
Polygon square(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon(Ring{{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}});
}

// Tiles exist only where something is counted, so a missing tile means a count of 0 and must be
// tested for before it is read.
uint16_t obstacles(const OpticalRouter& r, const Cell& c) {
    const OccupancyTile* tile = r.grid.find_tile(tile_key(c));
    return tile ? tile->obstacle_count[local_index(c)] : 0;
}

TEST(RouterObstacles, CountsPerCoveredCell) {
    ErrorHandler errors;
    OpticalRouter r = Settings{}.make(errors);
    ASSERT_EQ(errors.level, 0) << errors.message;

    // A polygon without area covers no cell.
    r.add_obstacle(Polygon(Ring{{{0, 0}}, {{500, 0}}, {{1000, 0}}}), errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(r.grid.tile_count(), 0u);

    // Cell (2, 2) is the one cell that both squares below cover, so it tests the route and the
    // double count together.
    r.grid.occupy(Cell{{2, 2}}, OccupancySlot::general, 7);
    // Cells are centred on multiples of 100. Cell 0 runs from -50 to 50 and cell 2 from 150 to
    // 250, so the edges at -40 and 240 fall in those two cells.
    r.add_obstacle(square(-40, -40, 240, 240), errors);  // cells 0..2 on each axis
    r.add_obstacle(square(160, 160, 440, 440), errors);  // cells 2..4
    ASSERT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(obstacles(r, Cell{{0, 0}}), 1);
    EXPECT_EQ(obstacles(r, Cell{{2, 2}}), 2);
    EXPECT_EQ(obstacles(r, Cell{{4, 4}}), 1);
    EXPECT_EQ(obstacles(r, Cell{{3, 3}}), 1);
    // The cell lies inside the box around both squares but in neither of them, so obstacles must
    // follow each polygon's own shape.
    EXPECT_EQ(obstacles(r, Cell{{0, 4}}), 0);
    EXPECT_EQ(obstacles(r, Cell{{5, 5}}), 0);
    EXPECT_EQ(obstacles(r, Cell{{-1, 0}}), 0);
    // Route material under an obstacle stays where it was.
    EXPECT_EQ(r.grid.owner_count(Cell{{2, 2}}, OccupancySlot::general, 7), 1u);
    EXPECT_TRUE(r.grid.cell_state(Cell{{2, 2}}).obstacle);
}

TEST(RouterObstacles, OutOfRangeAndOversizedPolygonsAreRefused) {
    ErrorHandler setup;
    OpticalRouter r = Settings{}.make(setup);
    ASSERT_EQ(setup.level, 0) << setup.message;

    // Cell 10^9 lies beyond the packed-key range, though the raster itself would be small.
    ErrorHandler far;
    // The square is only 100 wide, so the limit on raster size cannot be what refuses it; 10^11 /
    // 100 = 10^9 is the cell that is out of range.
    r.add_obstacle(square(100'000'000'000, 0, 100'000'000'100, 100), far);
    EXPECT_EQ(far.message, "Layout coordinates lie beyond the routing grid range.");
    EXPECT_EQ(r.grid.tile_count(), 0u);

    // 10^5 × 10^5 cells: the bitmap alone would take more than a GiB, so the child is capped.
    const auto oversized = [&r] {
        test_support::limit_address_space();
        test_support::limit_time(30);
        ErrorHandler errors;
        // Each side spans 10^7 / 100 = 10^5 cells, so the raster would need 10^10, far above the
        // limit of 16777216.
        r.add_obstacle(square(0, 0, 10'000'000, 10'000'000), errors);
        const bool refused =
            errors.message == "Polygon raster would cover more than 16777216 grid cells; use a larger 'grid_size'." &&
            r.grid.tile_count() == 0;
        std::exit(refused ? 0 : 1);
    };
    // The child works on its own copy of r, so nothing it does can affect the tile count checked
    // at the end of this test.
    EXPECT_EXIT(oversized(), ::testing::ExitedWithCode(0), "");

    // An earlier error keeps the grid as it is.
    ErrorHandler earlier;
    earlier.error("first");
    // This square is small and in range, so only the error already in the handler can keep it out
    // of the grid. A caller can thus pass one handler through several calls and check it once at
    // the end.
    r.add_obstacle(square(0, 0, 100, 100), earlier);
    EXPECT_EQ(earlier.message, "first");
    EXPECT_EQ(r.grid.tile_count(), 0u);
}

}  // namespace
}  // namespace tessel::test_optical_router_construction
