// The bus ride of a fan of built routes: every route re-laid on target with four bends, and every
// refusal or failure leaving the whole group as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "matching/ride_bus_matching.hpp"
#include "matching/splice_support.hpp"
#include "ride_bus_fixtures.hpp"

namespace tessel::test_ride_bus_matching {
namespace {

using ride_bus_fixtures::Fan;

struct RideRun {
    bool ok = false;
    double target = -1.0;
    std::vector<SpliceEntry> entries;
    SpliceState state;
    ErrorHandler errors;
};

void ride(Fan& fan, RideRun& run, SpliceContext context) {
    run.entries = fan.entries();
    run.ok = match_ride_bus(run.entries, run.state, context, run.target, run.errors);
}

void ride(Fan& fan, RideRun& run) { ride(fan, run, fan.context()); }

TEST(RideBusMatching, EveryRouteRidesToTheCommonTarget) {
    struct Case {
        std::vector<double> sources, goals;
        int up, down;
    };
    for (const Case& c : {Case{{0, 10, 20}, {30, 40, 50}, 3, 0}, Case{{0, 10, 20}, {-30, 40, 50}, 2, 1}}) {
        SCOPED_TRACE(c.up);
        Fan fan(c.sources, c.goals);
        RideRun run;
        ride(fan, run);
        ASSERT_TRUE(run.ok) << run.errors.message;
        EXPECT_FALSE(run.errors.has_error());
        char note[64];
        std::snprintf(note, sizeof note, "ride_bus T=%.2f up=%d down=%d", run.target, c.up, c.down);
        ASSERT_EQ(run.state.notes, std::vector<std::string>{note});
        for (std::size_t k = 0; k < fan.routes.size(); ++k) {
            SCOPED_TRACE(k);
            const Component& route = *fan.routes[k];
            ASSERT_EQ(route.references.size(), 1u);
            EXPECT_EQ(route.references[0]->component, run.entries[k].stub);
            EXPECT_NEAR(ride_bus_fixtures::manhattan(route), run.target, 0.001);
            const RouteBendCensus census = route_bend_census(route);
            ASSERT_EQ(census.entries.size(), 1u);
            EXPECT_EQ(census.entries[0].key, "bend90_r2");
            EXPECT_EQ(census.entries[0].count, 4);
        }
        // The ride is longer than every route was.
        EXPECT_GT(run.target, 200.0 + 50.0);
    }
}

TEST(RideBusMatching, RefusalsBeforeAnyChangeLeaveEverythingAlone) {
    // One route without "P1".
    {
        Fan fan({0, 10, 20}, {30, 40, 50});
        fan.routes[2]->ports.erase("P1");
        RideRun run;
        ride(fan, run);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.target, -1.0);
        EXPECT_TRUE(fan.untouched());
        EXPECT_EQ(fan.stubs_made, 0u);
    }
    // Two routes are no fan; crossing routes are no ordered fan.
    for (const auto& [sources, goals] : std::vector<std::pair<std::vector<double>, std::vector<double>>>{
             {{0, 10}, {30, 40}}, {{0, 10, 20}, {50, 40, 30}}}) {
        Fan fan(sources, goals);
        RideRun run;
        ride(fan, run);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.target, -1.0);
        EXPECT_TRUE(fan.untouched());
    }
    // Too short along the axis for the staggered risers: the plan refuses.
    {
        Fan fan({0, 10, 20, 30, 40}, {30, 40, 50, 60, 70}, 120.0);
        RideRun run;
        SpliceContext context = fan.context();
        context.spacing = 30.0;
        ride(fan, run, context);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.target, -1.0);
        EXPECT_TRUE(fan.untouched());
        EXPECT_EQ(fan.stubs_made, 0u);
        EXPECT_TRUE(run.state.notes.empty());
    }
}

TEST(RideBusMatching, AFailureAfterTheFirstChangePutsTheWholeGroupBack) {
    enum class Fault { none, null_stub, frozen, decoy, interrupted, obstacle };
    for (const Fault fault :
         {Fault::none, Fault::null_stub, Fault::frozen, Fault::decoy, Fault::interrupted, Fault::obstacle}) {
        SCOPED_TRACE(int(fault));
        Fan fan({0, 10, 20, 30, 40}, {30, 40, 50, 60, 70}, 300.0);
        fan.parametric[2] = fan.parametric[4] = true;
        SpliceContext context = fan.context();
        switch (fault) {
            case Fault::none: break;
            case Fault::null_stub: fan.null_stub_at = 1; break;
            case Fault::frozen: fan.frozen = fan.routes[2]; break;
            case Fault::decoy: fan.decoy = true; break;
            case Fault::interrupted: fan.stop = true; break;
            case Fault::obstacle:
                // A block over the whole bus region above the fan.
                context.obstacle_polygons.push_back(*geometry_fixtures::outline(
                    geometry_fixtures::at(-10, 75), geometry_fixtures::at(310, 500)));
                break;
        }
        RideRun run;
        ride(fan, run, context);
        if (fault == Fault::none) {
            // The same group without the fault rides, parametric routes regenerated in place.
            EXPECT_TRUE(run.ok);
            EXPECT_TRUE(fan.restored.empty());
            EXPECT_FALSE(run.entries[2].stub);
            EXPECT_NEAR(ride_bus_fixtures::manhattan(*fan.routes[2]), run.target, 0.001);
            continue;
        }
        EXPECT_FALSE(run.ok);
        EXPECT_GT(run.target, 0.0);  // the plan succeeded before the failure
        EXPECT_TRUE(fan.untouched());
        for (const SpliceEntry& entry : run.entries) EXPECT_FALSE(entry.stub);
        // Every parametric route is restored, reshaped or not.
        EXPECT_EQ(fan.restored, (std::vector<std::size_t>{2, 4}));
        EXPECT_TRUE(run.state.notes.empty());
        EXPECT_EQ(run.errors.has_error(), fault == Fault::interrupted);
        if (fault == Fault::interrupted) {
            EXPECT_EQ(run.errors.message, "Path-length matching was interrupted by its caller.");
        }
    }
}

}  // namespace
}  // namespace tessel::test_ride_bus_matching
