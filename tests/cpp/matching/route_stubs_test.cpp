// Stubs in place of insert cells: the ports the factory is given, the references of the route
// before and after, and the reverts of one entry, listed entries and a whole run.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "geometry_fixtures.hpp"
#include "layout/reference.hpp"
#include "matching/route_sections.hpp"
#include "matching/route_stubs.hpp"
#include "matching/splice_records.hpp"

namespace tessel::test_route_stubs {
namespace {

using namespace geometry_fixtures;

// A route whose middle section is a 30 um straight, placed by `middle` from port "A" to port "B".
struct StubbedRoute {
    // The entries built from this share the pointer, so a build or revert on an entry changes this
    // route's list even where the `StubbedRoute` itself is const.
    std::shared_ptr<Component> route;
    std::shared_ptr<Reference> middle;
    // A copy of the reference list taken before any build. It holds the same pointers, so
    // comparing it with the route's list checks both identity and order.
    std::vector<std::shared_ptr<Reference>> original;
};

// Left to right, or (reversed) right to left: a reversed middle straight runs from (40, 0) to (10, 0).
StubbedRoute three_straights(bool reversed) {
    StubbedRoute r;
    r.route = route(at(0, 0), at(50, 0), "three");
    // Both variants fill the gap from x = 10 to x = 40. Turned by 180 degrees at (40, 0), the
    // straight of 30 has its "A" at x = 40 and its "B" at x = 10.
    r.middle = reversed ? place(straight(30), at(40, 0), 180.0) : place(straight(30), at(10, 0));
    // The middle section sits second here, so a revert that appends it last is visible as a change
    // of order.
    r.route->references = {place(straight(10), at(0, 0)), r.middle, place(straight(10), at(40, 0))};
    r.original = r.route->references;
    return r;
}

// Fills by hand just the entry fields these tests rely on, with the cell's ports taken from the
// placed middle section, in route coordinates.
SpliceEntry entry_for(const StubbedRoute& r, std::size_t route_index = 0) {
    SpliceEntry entry;
    entry.route_index = route_index;
    entry.route = r.route;
    entry.radius = 7.5;
    entry.cell.found = true;
    entry.cell.port_a = placed_section_port(*r.middle, "A");
    entry.cell.port_b = placed_section_port(*r.middle, "B");
    entry.cell.reference = r.middle;
    return entry;
}

// What the factory was asked, and the stub it made: a component with the two ports.
struct FactoryLog {
    // Parallel with `radii`: each factory call adds one element to all three, so index i describes
    // call i.
    std::vector<Port> first, second;
    std::vector<double> radii;
};

// The returned function holds its own shared pointer to the log, so several factories, failing or
// not, can write to one log.
StubFactory logging_factory(const std::shared_ptr<FactoryLog>& log, bool fails = false) {
    return [log, fails](const Port& a, const Port& b, double radius) -> std::shared_ptr<Component> {
        log->first.push_back(a);
        log->second.push_back(b);
        log->radii.push_back(radius);
        // The call is logged before this return, so the log size tells a factory that failed from
        // one that was never called.
        if (fails) return nullptr;
        auto stub = std::make_shared<Component>("stub", nullptr);
        stub->ports["A"] = std::make_shared<Port>(a);
        stub->ports["B"] = std::make_shared<Port>(b);
        return stub;
    };
}

TEST(RouteStubs, PortsFaceOutOfTheGapWhicheverWayTheSectionRuns) {
    struct Case {
        bool reversed;
        double first_direction, second_direction;
        Vector2i first_center, second_center;
    };
    // The first port follows the section's "A", not the left end. Unreversed, "A" at x = 10 faces
    // 180, away from the gap; reversed, "A" at x = 40 faces 0, again away from it.
    for (const Case& c : {Case{false, 180.0, 0.0, at(10, 0), at(40, 0)},
                          Case{true, 0.0, 180.0, at(40, 0), at(10, 0)}}) {
        SCOPED_TRACE(c.reversed);
        const StubbedRoute r = three_straights(c.reversed);
        SpliceEntry entry = entry_for(r);
        auto log = std::make_shared<FactoryLog>();
        ASSERT_TRUE(build_stub(entry, logging_factory(log), 100));
        // Stops the test before the indexing below if the factory was not called exactly once.
        ASSERT_EQ(log->first.size(), 1u);
        for (const Port* port : {&log->first[0], &log->second[0]}) {
            EXPECT_EQ(port->spec, strip_spec());
            EXPECT_TRUE(port->extended);
            EXPECT_FALSE(port->inverted);
            EXPECT_EQ(port->bend_radius, 0);
        }
        EXPECT_DOUBLE_EQ(log->first[0].input_direction, c.first_direction);
        EXPECT_DOUBLE_EQ(log->second[0].input_direction, c.second_direction);
        EXPECT_EQ(log->first[0].center, c.first_center);
        EXPECT_EQ(log->second[0].center, c.second_center);
        // The entry's radius reaches the factory as its own argument, while the ports'
        // `bend_radius` stays 0.
        EXPECT_DOUBLE_EQ(log->radii[0], 7.5);
    }
}

TEST(RouteStubs, PortCentresAreSnappedToTheGivenGrid) {
    const StubbedRoute r = three_straights(false);
    // Both ends off the grid on one line, so the section still runs along x.
    SpliceEntry entry = entry_for(r);
    // With a grid of 100, x = 1000130 and y = 30 both lie off the grid; the other end is off in y
    // alone.
    entry.cell.port_a->center = Vector2i{{1000130, 30}};
    entry.cell.port_b->center = Vector2i{{4000000, 30}};
    auto log = std::make_shared<FactoryLog>();
    ASSERT_TRUE(build_stub(entry, logging_factory(log), 100));
    // 180 is the direction the first port faces on this section. The check after it shows that
    // snapping really moved the centre.
    EXPECT_EQ(log->first[0].center, snapped_port_center(Vector2i{{1000130, 30}}, 180.0, 100));
    EXPECT_NE(log->first[0].center, (Vector2i{{1000130, 30}}));
    SpliceEntry fine = entry_for(r);
    fine.cell.port_a->center = Vector2i{{1000130, 30}};
    fine.cell.port_b->center = Vector2i{{4000000, 30}};
    // On a grid of 1 every integer centre is already a grid point, so it arrives unchanged. The
    // log is shared with the build above, hence index 1.
    ASSERT_TRUE(build_stub(fine, logging_factory(log), 1));
    EXPECT_EQ(log->first[1].center, (Vector2i{{1000130, 30}}));
}

TEST(RouteStubs, BuildReplacesTheSectionAndRevertPutsItLast) {
    const StubbedRoute r = three_straights(false);
    SpliceEntry entry = entry_for(r);
    auto log = std::make_shared<FactoryLog>();
    ASSERT_TRUE(build_stub(entry, logging_factory(log), 100));

    ASSERT_NE(entry.stub, nullptr);
    EXPECT_EQ(entry.replaced_reference, r.middle);
    EXPECT_EQ(entry.cell.reference, r.middle);
    ASSERT_EQ(r.route->references.size(), 3u);
    // The removed section leaves no hole: the outer straights close up in order and the stub goes
    // to the end.
    EXPECT_EQ(r.route->references[0], r.original[0]);
    EXPECT_EQ(r.route->references[1], r.original[2]);
    const Reference& placed = *r.route->references[2];
    EXPECT_EQ(placed.component, entry.stub);
    // The factory got its ports in route coordinates, so the stub must be placed without any shift
    // or turn; another origin would move its ends off the gap.
    EXPECT_EQ(placed.origin, (Vector2i{{0, 0}}));
    EXPECT_DOUBLE_EQ(placed.rotation, 0.0);
    EXPECT_DOUBLE_EQ(placed.scaling, 1.0);
    EXPECT_FALSE(placed.x_reflection);
    EXPECT_EQ(placed.repetition, Repetition{});

    const std::vector<std::shared_ptr<Reference>> reverted{r.original[0], r.original[2], r.original[1]};
    revert_stub(entry);
    EXPECT_EQ(entry.stub, nullptr);
    // The replaced reference stays recorded after the revert, so a null `stub`, not this field,
    // shows that nothing is left to undo.
    EXPECT_EQ(entry.replaced_reference, r.middle);
    EXPECT_EQ(r.route->references, reverted);
    // A repeated revert must not append the middle section a second time.
    revert_stub(entry);
    EXPECT_EQ(r.route->references, reverted);
}

TEST(RouteStubs, RevertTakesOutEveryPlacementOfTheStub) {
    const StubbedRoute r = three_straights(false);
    SpliceEntry entry = entry_for(r);
    auto log = std::make_shared<FactoryLog>();
    ASSERT_TRUE(build_stub(entry, logging_factory(log), 100));
    // A second placement of the same stub component. Reverting removes both, yet puts the middle
    // section back only once.
    r.route->references.push_back(std::make_shared<Reference>(entry.stub));
    revert_stub(entry);
    EXPECT_EQ(r.route->references, (std::vector<std::shared_ptr<Reference>>{r.original[0], r.original[2], r.middle}));
}

TEST(RouteStubs, FailedFactoryOrIncompleteCellChangesNothing) {
    const StubbedRoute r = three_straights(false);
    auto log = std::make_shared<FactoryLog>();
    SpliceEntry entry = entry_for(r);
    EXPECT_FALSE(build_stub(entry, logging_factory(log, true), 100));
    EXPECT_EQ(log->first.size(), 1u);

    SpliceEntry no_port = entry_for(r);
    no_port.cell.port_b.reset();
    EXPECT_FALSE(build_stub(no_port, logging_factory(log), 100));
    SpliceEntry no_reference = entry_for(r);
    no_reference.cell.reference.reset();
    EXPECT_FALSE(build_stub(no_reference, logging_factory(log), 100));
    // Still the one call from the failing factory: an incomplete cell is rejected before the
    // factory is asked.
    EXPECT_EQ(log->first.size(), 1u);

    for (const SpliceEntry* e : {&entry, &no_port, &no_reference}) {
        EXPECT_EQ(e->stub, nullptr);
        EXPECT_EQ(e->replaced_reference, nullptr);
    }
    EXPECT_EQ(r.route->references, r.original);
}

TEST(RouteStubs, ListedRevertsTouchOnlyTheListedEntriesAndEmptyTheList) {
    const StubbedRoute first = three_straights(false), second = three_straights(true);
    std::vector<SpliceEntry> entries{entry_for(first, 0), entry_for(second, 1)};
    auto log = std::make_shared<FactoryLog>();
    ASSERT_TRUE(build_stub(entries[0], logging_factory(log), 100));
    ASSERT_TRUE(build_stub(entries[1], logging_factory(log), 100));

    std::vector<std::size_t> listed;
    revert_listed_stubs(listed, entries);
    EXPECT_NE(entries[0].stub, nullptr);
    EXPECT_NE(entries[1].stub, nullptr);

    // 1 is the second entry, and 7 lies past the end of the two entries; it is passed over and
    // still leaves the list.
    listed = {1, 7};
    revert_listed_stubs(listed, entries);
    EXPECT_TRUE(listed.empty());
    EXPECT_NE(entries[0].stub, nullptr);
    EXPECT_EQ(entries[1].stub, nullptr);
    EXPECT_EQ(second.route->references.back(), second.middle);
}

TEST(RouteStubs, RevertAllRestoresRebuiltRoutesAndSkipsCleanOnes) {
    const StubbedRoute stubbed = three_straights(false), rebuilt = three_straights(false), clean = three_straights(true);
    // The route indices 0, 3 and 5 differ from the positions 0, 1 and 2, so a restore call given a
    // position would show up.
    std::vector<SpliceEntry> entries{entry_for(stubbed, 0), entry_for(rebuilt, 3), entry_for(clean, 5)};
    auto log = std::make_shared<FactoryLog>();
    ASSERT_TRUE(build_stub(entries[0], logging_factory(log), 100));
    // Set by hand without building a stub, so the flag alone must lead to the restore call.
    entries[1].rebuilt = true;

    SpliceContext context;
    std::vector<std::size_t> restored;
    context.restore = [&restored](std::size_t index) {
        restored.push_back(index);
        return true;
    };
    revert_all_entries(entries, context);
    // Only the rebuilt entry goes through `restore`, and by its route index 3, not its position 1.
    // The stubbed one is reverted in place.
    EXPECT_EQ(restored, std::vector<std::size_t>{3});
    EXPECT_EQ(entries[0].stub, nullptr);
    EXPECT_FALSE(entries[1].rebuilt);
    // The order is unchanged too; a needless revert would have moved the middle section to the
    // end.
    EXPECT_EQ(clean.route->references, clean.original);
    EXPECT_EQ(stubbed.route->references.back(), stubbed.middle);

    // Everything is back: a second run has nothing to do.
    revert_all_entries(entries, context);
    // The first run cleared `rebuilt`, so `restore` is not called again and the list keeps its
    // single 3.
    EXPECT_EQ(restored, std::vector<std::size_t>{3});
}

}  // namespace
}  // namespace tessel::test_route_stubs
