// The geometric matching driver: which routes it settles, refuses, U-shifts and reverts, the notes
// it writes for them, the clean-up passes, and the two bend contracts that bypass the free path.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "matching/geometric_matching.hpp"
#include "ride_bus_fixtures.hpp"

namespace tessel::test_geometric_matching {
namespace {

using geometry_fixtures::at;
using ride_bus_fixtures::Fan;
using ride_bus_fixtures::lay;
using ride_bus_fixtures::manhattan;

// Routes laid through Manhattan corners with bends of radius 5, regenerated through waypoints
// when parametric; `restore` lays what `restored_corners` holds for the route.
struct Group {
    // These vectors run in parallel, one slot per route in the order of `add`, and the index given
    // to `restore` selects the same slot in `routes` and `restored_corners`.
    std::vector<std::shared_ptr<Component>> routes;
    std::vector<std::vector<Vector2d>> restored_corners;
    // Indices passed to `restore`, in call order, so a test can check both which routes were put
    // back and when.
    std::vector<std::size_t> restored;
    int reshapes = 0;

    // The end ports take the first and last corner, and the name "r" plus the index is what the
    // notes print, as in "r0: unmatched". `restored_corners` starts out equal to the laid corners,
    // so `restore` is a true undo unless a test overwrites it.
    void add(const std::vector<Vector2d>& corners) {
        auto route = geometry_fixtures::route(at(corners.front()[0], corners.front()[1]),
                                              at(corners.back()[0], corners.back()[1]),
                                              "r" + std::to_string(routes.size()));
        lay(*route, corners, 5.0);
        routes.push_back(route);
        restored_corners.push_back(corners);
    }

    // The callbacks capture this Group, so it must stay in place and outlive the context. The
    // number of targets is not matched to the number of routes here, which lets a test hand over
    // an invalid context on purpose.
    SpliceContext context(const std::vector<double>& targets, bool parametric) {
        SpliceContext c;
        c.routes = routes;
        c.targets = targets;
        c.radius.assign(routes.size(), 5.0);
        c.parametric.assign(routes.size(), parametric ? 1 : 0);
        c.measure = [](const std::shared_ptr<Component>& route) { return manhattan(*route); };
        c.reshape = [this](const std::shared_ptr<Component>& route, const std::vector<Vector2d>& waypoints) {
            // Counted before the route is laid, so any poll made after a regeneration sees a
            // nonzero count. The interruption test depends on this.
            ++reshapes;
            lay(*route, ride_bus_fixtures::corners_through(*route, waypoints), 5.0);
            return true;
        };
        c.restore = [this](std::size_t index) {
            restored.push_back(index);
            lay(*routes[index], restored_corners[index], 5.0);
            return true;
        };
        return c;
    }
};

// A U too short everywhere for an insert cell (every straight below 19 um) but with segments long
// enough (20 um) to be waypoints of its U-shift: 100 um long.
std::vector<Vector2d> short_u(double y) {
    // Five legs of 20 um make the 100 um. The measure runs from corner to corner, so the bends of
    // radius 5 take nothing off it.
    return {{{0, y}}, {{20, y}}, {{20, y + 20}}, {{40, y + 20}}, {{40, y}}, {{60, y}}};
}

// `length` is derived from `start` and `end`, so the overlap cases cannot hold a length that
// contradicts their stretch.
SpliceEntry celled(int32_t axis, double position, double start, double end, double radius) {
    SpliceEntry e;
    e.radius = radius;
    e.cell.found = true;
    e.cell.axis = axis;
    e.cell.position = position;
    e.cell.start = start;
    e.cell.end = end;
    e.cell.length = end - start;
    return e;
}

TEST(GeometricMatching, ClustersShareAnAxisAStretchAndANeighbourhood) {
    using Clusters = std::vector<std::vector<std::size_t>>;
    struct Case {
        const char* name;
        std::vector<SpliceEntry> entries;
        Clusters clusters;
    };
    // The first four cases bracket the distance limit: it lies between 60.5 and 61 for radius 10,
    // and between 75.5 and 76 once either entry has radius 25, whichever of the two comes first.
    // The overlap must exceed half the shorter stretch: 80 to 100 is 20 of 40 and fails, 79 to 100
    // is 21 of 40 and passes. An entry without a cell appears in no cluster, not even one of its
    // own.
    const std::vector<Case> cases{
        {"60.5 apart, radius 10", {celled(0, 0, 0, 100, 10), celled(0, 60.5, 0, 100, 10)}, {{0, 1}}},
        {"61 apart, radius 10", {celled(0, 0, 0, 100, 10), celled(0, 61, 0, 100, 10)}, {{0}, {1}}},
        {"75.5 apart, radius 25", {celled(0, 0, 0, 100, 25), celled(0, 75.5, 0, 100, 10)}, {{0, 1}}},
        {"76 apart, radius 25", {celled(0, 0, 0, 100, 10), celled(0, 76, 0, 100, 25)}, {{0}, {1}}},
        {"overlap of exactly half the shorter", {celled(0, 0, 0, 100, 10), celled(0, 5, 80, 120, 10)}, {{0}, {1}}},
        {"overlap beyond half the shorter", {celled(0, 0, 0, 100, 10), celled(0, 5, 79, 119, 10)}, {{0, 1}}},
        {"other axis", {celled(0, 0, 0, 100, 10), celled(1, 5, 0, 100, 10)}, {{0}, {1}}},
        // Offered in position order: 2 then 0 then 1; 1 is near 0 only, which is enough.
        {"by position, near one member",
         {celled(0, 50, 0, 100, 10), celled(0, 110, 0, 100, 10), celled(0, -10, 0, 100, 10)},
         {{2, 0, 1}}},
        {"no cell, no cluster", {celled(0, 0, 0, 100, 10), SpliceEntry{}}, {{0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares nested vectors, so the order of clusters and of members within them counts too,
        // which is how the "by position" case shows its sorting.
        EXPECT_EQ(cluster_entries(c.entries), c.clusters);
    }
}

TEST(GeometricMatching, SettlesRefusesAndReportsRoutesThatNeedNoStrategy) {
    struct Case {
        const char* name;
        std::vector<double> targets;
        uint8_t bends;
        double tolerance;
        bool handled;
        std::string notes;
        std::vector<double> outcome_targets;
    };
    // One straight of 10 um: its measure is 10.
    const std::vector<Case> cases{
        {"on target", {10.0}, 0, 0.001, true, "ok", {10.0}},
        {"deficit equal to the tolerance", {10.5}, 0, 0.5, true, "ok", {10.5}},
        {"excess equal to the tolerance", {9.5}, 0, 0.5, true, "ok", {9.5}},
        {"1 um too long", {9.0}, 0, 0.001, false, "r0: target below current length; REVERTED (group incomplete)",
         {9.0}},
        // equal_added raises every target by 2.35 * 10 + 3 = 26.5 with the radius 10 given.
        {"equal_added", {-16.5}, 1, 0.001, true, "ok", {10.0}},
        {"too short, no cell, not parametric", {20.0}, 0, 0.001, false, "r0: unmatched; REVERTED (group incomplete)",
         {20.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Group group;
        group.add({{{0, 0}}, {{10, 0}}});
        SpliceContext context = group.context(c.targets, false);
        // Replaces the 5.0 that the group filled in, which makes the equal_added raise 26.5 and
        // turns the target -16.5 into 10. The route is one straight without bends, so its geometry
        // does not depend on this radius.
        context.radius = {10.0};
        context.tolerance = c.tolerance;
        context.bends = c.bends;
        ErrorHandler errors;
        const MatchOutcome outcome = match_geometry(context, errors);
        EXPECT_FALSE(errors.has_error()) << errors.message;
        EXPECT_EQ(outcome.handled, c.handled);
        EXPECT_EQ(outcome.notes, c.notes);
        ASSERT_EQ(outcome.targets.size(), 1u);
        EXPECT_DOUBLE_EQ(outcome.targets[0], c.outcome_targets[0]);
        // Holds for the refused cases as well: a route that was never rebuilt is not marked as
        // changed, and its length stays at 10.
        EXPECT_EQ(outcome.changed, std::vector<uint8_t>{0});
        EXPECT_DOUBLE_EQ(manhattan(*group.routes[0]), 10.0);
    }

    // No routes at all: nothing to do, and done.
    SpliceContext empty;
    // Two targets for no routes would break the rule of one target per route, and no measure is
    // set either. The exit for an empty group therefore has to come before those checks, and it
    // hands the targets back unaltered.
    empty.targets = {1.0, 2.0};
    ErrorHandler errors;
    const MatchOutcome outcome = match_geometry(empty, errors);
    EXPECT_TRUE(outcome.handled);
    EXPECT_EQ(outcome.notes, "ok");
    EXPECT_EQ(outcome.targets, (std::vector<double>{1.0, 2.0}));
    EXPECT_TRUE(outcome.changed.empty());
}

TEST(GeometricMatching, ARouteWithoutRecoverablePolylineIsNoted) {
    Group group;
    group.add({{{0, 0}}, {{10, 0}}});
    // The target equals the length the route was laid with, so the refusal can only come from the
    // missing end port.
    group.routes[0]->ports.erase("P1");
    SpliceContext context = group.context({10.0}, false);
    ErrorHandler errors;
    const MatchOutcome outcome = match_geometry(context, errors);
    EXPECT_FALSE(outcome.handled);
    EXPECT_EQ(outcome.notes, "r0: polyline recovery failed; REVERTED (group incomplete)");
}

TEST(GeometricMatching, ContextsOutsideTheContractAreErrors) {
    Group group;
    group.add({{{0, 0}}, {{10, 0}}});
    // One route with no targets. Misuse of this kind goes to the error handler and leaves the
    // notes empty, unlike a route that merely cannot be matched.
    SpliceContext context = group.context({}, false);
    ErrorHandler errors;
    MatchOutcome outcome = match_geometry(context, errors);
    EXPECT_EQ(errors.message, "Path-length matching needs one target per route.");
    EXPECT_FALSE(outcome.handled);
    EXPECT_TRUE(outcome.notes.empty());

    context = group.context({10.0}, false);
    context.measure = nullptr;
    // A fresh handler keeps the first message from being mistaken for the second.
    errors = ErrorHandler{};
    outcome = match_geometry(context, errors);
    EXPECT_EQ(errors.message, "Path-length matching needs a measure of the routes.");
}

TEST(GeometricMatching, ParametricRoutesWithoutCellAreUShiftedAndRevertedWhenTheyCollide) {
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        Group group;
        group.add(short_u(0));
        group.add({{{0, 100}}, {{10, 100}}});  // already on target
        // Route 0 lacks 10 um. A U gains twice what its base moves, so the base goes from y = 20
        // to y = 25, the middle of the obstacle that spans 24 to 26. Route 1 needs nothing and
        // must stay unmarked in both runs.
        SpliceContext context = group.context({110.0, 10.0}, true);
        // Where the base lands: the boxes the U-shift avoids do not hold it, the polygons do.
        if (blocked) context.obstacle_polygons.push_back(*geometry_fixtures::outline(at(19, 24), at(41, 26)));
        ErrorHandler errors;
        const MatchOutcome outcome = match_geometry(context, errors);
        EXPECT_FALSE(errors.has_error()) << errors.message;
        // Only a lower bound, since the number of regenerations spent on one U-shift is not part
        // of what is tested.
        EXPECT_GE(group.reshapes, 1);
        if (!blocked) {
            EXPECT_TRUE(outcome.handled);
            EXPECT_EQ(outcome.notes, "r0: u-shift");
            EXPECT_EQ(outcome.changed, (std::vector<uint8_t>{1, 0}));
            EXPECT_NEAR(manhattan(*group.routes[0]), 110.0, 0.001);
            EXPECT_TRUE(group.restored.empty());
        } else {
            EXPECT_FALSE(outcome.handled);
            // Notes accumulate: the strategy that worked stays listed ahead of its reversal, and
            // the group verdict comes last. The `changed` flag, in contrast, is taken back to 0.
            EXPECT_EQ(outcome.notes, "r0: u-shift; r0: REVERTED (collision); REVERTED (group incomplete)");
            EXPECT_EQ(outcome.changed, (std::vector<uint8_t>{0, 0}));
            EXPECT_DOUBLE_EQ(manhattan(*group.routes[0]), 100.0);
            EXPECT_EQ(group.restored, std::vector<std::size_t>{0});
        }
    }
}

TEST(GeometricMatching, ThreeCleanupPassesThenEveryRemainingRouteIsReverted) {
    // Four straight routes 20 um apart, each short of its target and unmatched. Route 0 starts on
    // an obstacle; restoring route k lays it over route k + 1, so every pass finds a new offender.
    Group group;
    for (int k = 0; k < 4; ++k) group.add({{{0, 20.0 * k}}, {{10, 20.0 * k}}});
    // Here `restore` is deliberately no undo. Route 0 goes to y = 20 where route 1 lies, route 1
    // then to y = 40 and route 2 to y = 60, so each repair causes the next collision.
    for (int k = 0; k < 4; ++k) group.restored_corners[k] = {{{0, 20.0 * (k + 1)}}, {{10, 20.0 * (k + 1)}}};
    // Every route is 10 um long with a target of 20. They are parametric, yet a lone straight is
    // left unmatched without a single regeneration, so all later movement comes from `restore`.
    SpliceContext context = group.context({20, 20, 20, 20}, true);
    context.obstacle_polygons.push_back(*geometry_fixtures::outline(at(-1, -1), at(11, 1)));
    ErrorHandler errors;
    const MatchOutcome outcome = match_geometry(context, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    EXPECT_FALSE(outcome.handled);
    EXPECT_EQ(outcome.notes,
              "r0: unmatched; r1: unmatched; r2: unmatched; r3: unmatched; r0: REVERTED (collision); "
              "r1: REVERTED (collision); r2: REVERTED (collision); r3: REVERTED (global cleanup); "
              "REVERTED (group incomplete)");
    // The first three come from one collision pass each. Route 3 is restored last, by the global
    // clean-up, although the passes had not yet named it.
    EXPECT_EQ(group.restored, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(group.reshapes, 0);
}

TEST(GeometricMatching, AnInterruptionUndoesEveryRebuild) {
    Group group;
    group.add(short_u(0));
    group.add(short_u(100));
    SpliceContext context = group.context({110.0, 110.0}, true);
    // Stops at the first poll after the first route was regenerated.
    context.interrupted = [&group] { return group.reshapes > 0; };
    ErrorHandler errors;
    const MatchOutcome outcome = match_geometry(context, errors);
    EXPECT_EQ(errors.message, "Path-length matching was interrupted by its caller.");
    // An interruption returns an empty outcome, without even the targets that a refusal keeps, so
    // callers must look at the error before reading per-route entries.
    EXPECT_FALSE(outcome.handled);
    EXPECT_TRUE(outcome.notes.empty());
    EXPECT_TRUE(outcome.targets.empty());
    EXPECT_TRUE(outcome.changed.empty());
    // Only the route that was already regenerated needs restoring; the second was never touched.
    EXPECT_EQ(group.restored, std::vector<std::size_t>{0});
    EXPECT_DOUBLE_EQ(manhattan(*group.routes[0]), 100.0);
    EXPECT_DOUBLE_EQ(manhattan(*group.routes[1]), 100.0);
}

TEST(GeometricMatching, EqualBendsRideTheBus) {
    Fan fan({0, 10, 20}, {30, 40, 50});
    SpliceContext context = fan.context();
    context.bends = 2;
    ErrorHandler errors;
    const MatchOutcome outcome = match_geometry(context, errors);
    ASSERT_TRUE(outcome.handled) << outcome.notes << errors.message;
    ASSERT_EQ(outcome.targets.size(), 3u);
    char note[64];
    // The common length is chosen by the ride, so the expected note is built from the returned
    // target instead of a fixed number.
    std::snprintf(note, sizeof note, "ride_bus T=%.2f up=3 down=0", outcome.targets[0]);
    EXPECT_EQ(outcome.notes, note);
    for (std::size_t k = 0; k < 3; ++k) {
        // Exact equality is intended: all routes receive the same target value, while the laid
        // lengths are held to it only within 0.001 um.
        EXPECT_EQ(outcome.targets[k], outcome.targets[0]);
        EXPECT_NEAR(manhattan(*fan.routes[k]), outcome.targets[0], 0.001);
    }
    EXPECT_EQ(outcome.changed, (std::vector<uint8_t>{1, 1, 1}));

    // Two routes are no fan: the bend census takes over, without the bus ride's notes.
    Fan pair({0, 10}, {30, 40});
    context = pair.context();
    context.bends = 2;
    errors = ErrorHandler{};
    const MatchOutcome census = match_geometry(context, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    // `rfind` with position 0 tests for a prefix, leaving the length after "T=" open.
    EXPECT_EQ(census.notes.rfind("bend_count K=2 T=", 0), 0u) << census.notes;
    EXPECT_EQ(pair.stubs_made, 0u);

    // A bus ride that fails with an error ends the call there, the census not tried.
    Fan stopped({0, 10, 20}, {30, 40, 50});
    stopped.stop = true;
    context = stopped.context();
    context.bends = 2;
    errors = ErrorHandler{};
    const MatchOutcome refused = match_geometry(context, errors);
    EXPECT_EQ(errors.message, "Path-length matching was interrupted by its caller.");
    EXPECT_FALSE(refused.handled);
    // Empty notes show that the census did not run after the failure, as it would have left its
    // "bend_count" note.
    EXPECT_TRUE(refused.notes.empty());
    EXPECT_TRUE(refused.changed.empty());
    EXPECT_TRUE(stopped.untouched());
}

}  // namespace
}  // namespace tessel::test_geometric_matching
