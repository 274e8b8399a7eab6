// The shared operations of geometric matching: straight runs, snapping and waypoints, notes, the
// interruption poll, the bend census and the geometric measure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "geometry_fixtures.hpp"
#include "layout/path.hpp"
#include "matching/splice_records.hpp"
#include "matching/splice_support.hpp"

namespace tessel::test_splice_support {
namespace {

using namespace geometry_fixtures;

// The two offsets are the across coordinates at the run's low and high ends, and `position` lies
// between them. The length is not passed in but expected to be `end - start`, so it is never
// negative, whichever way the segment was drawn.
void expect_run(const StraightRun& run, std::size_t segment, std::size_t axis, double position, double start,
                double end, double start_offset, double end_offset) {
    EXPECT_EQ(run.segment, segment);
    EXPECT_EQ(run.axis, axis);
    EXPECT_DOUBLE_EQ(run.position, position);
    EXPECT_DOUBLE_EQ(run.start, start);
    EXPECT_DOUBLE_EQ(run.end, end);
    EXPECT_DOUBLE_EQ(run.length, end - start);
    EXPECT_DOUBLE_EQ(run.start_offset, start_offset);
    EXPECT_DOUBLE_EQ(run.end_offset, end_offset);
}

// Flattens the census to key and count pairs in stored order, so comparing against a list also
// checks the order of first appearance.
std::vector<std::pair<std::string, int32_t>> entries(const RouteBendCensus& census) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto& entry : census.entries) out.emplace_back(entry.key, entry.count);
    return out;
}

using Entries = std::vector<std::pair<std::string, int32_t>>;

TEST(StraightRuns, AxisAlignedSegmentsInOrder) {
    // Axis 0 is x and axis 1 is y. The step of only 0.5 is still a run of its own, and the two
    // collinear segments at x = 10 are not merged.
    const auto runs = straight_runs({{{0, 0}}, {{10, 0}}, {{10, 0.5}}, {{10, 20}}});
    ASSERT_EQ(runs.size(), 3u);
    expect_run(runs[0], 0, 0, 0.0, 0.0, 10.0, 0.0, 0.0);
    expect_run(runs[1], 1, 1, 10.0, 0.0, 0.5, 10.0, 10.0);
    expect_run(runs[2], 2, 1, 10.0, 0.5, 20.0, 10.0, 10.0);

    // Walking backwards and slightly askew: `start` belongs to the later point.
    const auto down = straight_runs({{{10, 20}}, {{11, 0}}});
    // From (10, 20) to (11, 0) the run is along y: it starts at y = 0 where x is 11, ends at y =
    // 20 where x is 10, and its position is the mean, 10.5.
    ASSERT_EQ(down.size(), 1u);
    expect_run(down[0], 0, 1, 10.5, 0.0, 20.0, 11.0, 10.0);

    // A third of the run across still counts; more does not; too short a step never does.
    EXPECT_EQ(straight_runs({{{0, 0}}, {{3, 1}}}).size(), 1u);
    // Here the across step is 1.5 / 3, half of the run.
    EXPECT_TRUE(straight_runs({{{0, 0}}, {{3, 1.5}}}).empty());
    EXPECT_TRUE(straight_runs({{{0, 0}}, {{5e-7, 0}}}).empty());
    EXPECT_TRUE(straight_runs({{{0, 0}}}).empty());
}

TEST(SplicePoints, SnapsToTheGridWithTiesToEven) {
    // A grid of 50000 database units is 0.5 um, so every tie is exact.
    const auto snapped = snap_points({{{0.25, 0.75}}, {{1.25, -0.25}}, {{0.3, -0.8}}}, 50000);
    // In grid steps the first two points are (0.5, 1.5) and (2.5, -0.5), which go to the even (0,
    // 2) and (2, 0). Rounding ties away from zero would give 0.5 for the first x instead of 0. The
    // last point, (0.6, -1.6), has no tie and goes to the nearest step.
    const std::vector<Vector2d> want{{{0.0, 1.0}}, {{1.0, 0.0}}, {{0.5, -1.0}}};
    ASSERT_EQ(snapped.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(snapped[i], want[i]) << i;
    // The default grid of 100 database units is 1 nm.
    const auto fine = snap_points({{{1.23456, -7.0004}}}, 100);
    EXPECT_NEAR(fine[0][0], 1.235, 1e-12);
    EXPECT_NEAR(fine[0][1], -7.0, 1e-12);
    // A grid of 0 turns snapping off: the points come back unchanged.
    const std::vector<Vector2d> kept{{{0.1234567, 2.0}}};
    EXPECT_EQ(snap_points(kept, 0), kept);
}

TEST(SplicePoints, WaypointsAreSnappedMidpointsOfLongEnoughSegments) {
    // Segments of 10, 5 and 15: with d = 10 the exact length counts.
    const std::vector<Vector2d> polyline{{{0, 0}}, {{10, 0}}, {{10, 5}}, {{-5, 5}}};
    // The segment of length 5 is dropped without leaving a gap, so the index of a waypoint is not
    // the index of its segment.
    const auto points = segment_waypoints(polyline, 10.0, 100);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0][0], 5.0, 1e-12);
    EXPECT_NEAR(points[0][1], 0.0, 1e-12);
    EXPECT_NEAR(points[1][0], 2.5, 1e-12);
    EXPECT_NEAR(points[1][1], 5.0, 1e-12);
    // Just above the longest segment, 15, nothing qualifies.
    EXPECT_EQ(segment_waypoints(polyline, 15.0001, 100).size(), 0u);
    // Midpoints land on the grid: (0.75, 0.25) on a 0.5 um grid, ties to even, is (1, 0).
    const auto odd = segment_waypoints({{{0, 0}}, {{1.5, 0.5}}}, 0.0, 50000);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0], (Vector2d{{1.0, 0.0}}));
}

TEST(SplicePoints, UserPointsAndNotes) {
    // One database unit is 1e-5 um, so 150000 becomes 1.5 and negative values keep their sign.
    const auto user = to_user_points({Vector2i{{150000, -25}}});
    ASSERT_EQ(user.size(), 1u);
    EXPECT_DOUBLE_EQ(user[0][0], 1.5);
    EXPECT_DOUBLE_EQ(user[0][1], -0.00025);
    EXPECT_TRUE(to_user_points({}).empty());

    // An empty note in the middle keeps its place between two separators instead of being skipped.
    const struct {
        std::vector<std::string> notes;
        std::string joined;
    } cases[] = {{{}, ""}, {{"r0: no cell"}, "r0: no cell"}, {{"a", "b"}, "a; b"}, {{"a", "", "c"}, "a; ; c"}};
    for (const auto& c : cases) EXPECT_EQ(join_notes(c.notes), c.joined);
}

TEST(SpliceInterruption, StopsOnlyWhenAskedAndKeepsTheFirstError) {
    const std::string text = "Path-length matching was interrupted by its caller.";
    SpliceContext context;
    ErrorHandler errors;
    // Without a callback there is nothing to poll, and matching goes on.
    EXPECT_FALSE(matching_interrupted(context, errors));
    int polls = 0;
    bool stop = false;
    context.interrupted = [&] {
        ++polls;
        return stop;
    };
    EXPECT_FALSE(matching_interrupted(context, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    stop = true;
    // A warning does not hold the error back: the interruption raises the level and replaces the
    // message.
    errors.warning("Earlier warning.");
    EXPECT_TRUE(matching_interrupted(context, errors));
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    EXPECT_EQ(errors.message, text);
    // With an error already recorded the poll still reports the stop, but the message of the first
    // failure survives.
    ErrorHandler earlier;
    earlier.error("First failure.");
    EXPECT_TRUE(matching_interrupted(context, earlier));
    EXPECT_EQ(earlier.message, "First failure.");
    // One poll for each of the three calls made since the callback was set.
    EXPECT_EQ(polls, 3);
}

TEST(BendCensus, CountsBendsAndSBendsByKindInOrderOfAppearance) {
    EXPECT_EQ(entries(route_bend_census(*l_route())), (Entries{{"bend90_r5", 1}}));

    // The straight and the reference without a component add nothing. The two plain bends of
    // radius 5 share one entry although their rotations differ, and it stands before radius 12.5
    // because it was seen first.
    auto r = route(at(0, 0), at(0, 0));
    r->references.push_back(place(s_bend(40, 2.5), at(0, 0)));
    r->references.push_back(place(straight(10), at(0, 0)));
    r->references.push_back(place(bend90(5), at(0, 0), 90.0));
    r->references.push_back(place(bend90(12.5), at(0, 0)));
    r->references.push_back(place(bend90(5), at(0, 0), 180.0));
    r->references.push_back(std::make_shared<Reference>(nullptr));
    // A bend that also carries a terminal is not counted, so the radius 5 entry stays at 2 rather
    // than 3.
    auto tee = bend90(5);
    tee->terminals["T"] = nullptr;
    r->references.push_back(place(tee, at(0, 0)));
    // The census reads references, not a chain: placement order and joints do not matter.
    EXPECT_EQ(entries(route_bend_census(*r)), (Entries{{"s_bend_dy2.5", 1}, {"bend90_r5", 2}, {"bend90_r12.5", 1}}));
}

TEST(BendCensus, NestedParametricRoutesContributeTheirCensus) {
    auto inner = l_route();
    // The function name is what makes the census look inside the nested route. Both placements
    // share this component, so each later change to it affects both.
    inner->parametric_data = std::make_shared<NamedParametricData>("route_function");
    auto outer = route(at(0, 0), at(50, 90));
    outer->references.push_back(place(bend90(3), at(-3, -3)));
    outer->references.push_back(place(inner, at(0, 0)));
    outer->references.push_back(place(inner, at(25, 45)));
    EXPECT_EQ(entries(route_bend_census(*outer)), (Entries{{"bend90_r3", 1}, {"bend90_r5", 2}}));
    // Without a function name the nested route is one section from P0 to P1: an S-bend of its
    // smaller extent.
    inner->parametric_data = std::make_shared<NamedParametricData>("");
    EXPECT_EQ(entries(route_bend_census(*outer)), (Entries{{"bend90_r3", 1}, {"s_bend_dy25", 2}}));
    // A nested component with other than two ports gives nothing.
    inner->parametric_data = std::make_shared<NamedParametricData>("route_function");
    // The third port drops both placements entirely, leaving only the outer route's own bend.
    inner->ports["P2"] = exact_port(at(1, 1), 0.0);
    EXPECT_EQ(entries(route_bend_census(*outer)), (Entries{{"bend90_r3", 1}}));
}

TEST(BendCensus, ANestedRouteThatPlacesItselfEndsTheCensus) {
    auto loop = route(at(0, 0), at(30, 5));
    loop->parametric_data = std::make_shared<NamedParametricData>("route_function");
    // The inner self-placement is skipped, yet the bend after it still counts. Both placements in
    // `outer` contribute, giving 2, so a component may be visited again once its earlier visit is
    // over.
    loop->references.push_back(place(loop, at(0, 0)));
    loop->references.push_back(place(bend90(2), at(0, 0)));
    auto outer = route(at(0, 0), at(0, 0));
    outer->references.push_back(place(loop, at(0, 0)));
    outer->references.push_back(place(loop, at(0, 0)));
    EXPECT_EQ(entries(route_bend_census(*outer)), (Entries{{"bend90_r2", 2}}));
    loop->references.clear();  // frees the cycle
}

TEST(BendCensus, AddMergesEqualKeys) {
    RouteBendCensus census;
    census.add("bend90_r5", 2);
    census.add("s_bend_dy1", 1);
    census.add("bend90_r5", 3);
    EXPECT_EQ(entries(census), (Entries{{"bend90_r5", 5}, {"s_bend_dy1", 1}}));
    // Adding to the existing 5 would overflow the 32-bit count, so the sum stops at the maximum.
    census.add("bend90_r5", INT32_MAX);
    EXPECT_EQ(census.entries[0].count, INT32_MAX);
}

TEST(GeometricMeasure, PathLengthOfTheRoute) {
    auto r = std::make_shared<Component>("paths", nullptr);
    auto path = std::make_shared<Path>(at(0, 0), 50000, 0);
    ErrorHandler errors;
    path->segment({at(30, 0), at(30, 40)}, false, false, -1, 0, 300, nullptr, nullptr, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    r->structures[Layer{1, 0}].push_back(path);
    const auto measure = geometric_route_measure(100);
    // The two legs, 30 and 40, add up around the corner.
    EXPECT_NEAR(measure(r), 70.0, 1e-9);
    // A null route and one without any path both measure 0 instead of failing.
    EXPECT_DOUBLE_EQ(measure(nullptr), 0.0);
    EXPECT_DOUBLE_EQ(measure(std::make_shared<Component>("empty", nullptr)), 0.0);
}

}  // namespace
}  // namespace tessel::test_splice_support
