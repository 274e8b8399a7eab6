// Where a wire along a track lands on the conductors it may join: the nearest overlap along the
// track, its middle on the track's line, and no contact for diagonals or misses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "electrical/electrical_tracks.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_conductor_contact {
namespace {

using test_support::axis_track;
using test_support::box;
using test_support::box_polygon;

TEST(ElectricalConductorContact, PicksTheOverlapNearestToTheReference) {
    // Conductors over x 100..200 and 400..460 (y 140..160) and one above the wire (y 200..300).
    const std::vector<Polygon> conductors = {box_polygon(box(100, 140, 200, 160)), box_polygon(box(400, 140, 460, 160)),
                                             box_polygon(box(0, 200, 500, 300))};
    const ElectricalTrack horizontal = axis_track(0, 0, 150, 0, 500, 5);
    struct Case {
        const char* name;
        Vector2i reference;
        Vector2i contact;
    };
    const std::vector<Case> cases = {
        {"reference inside the first piece", {{150, 0}}, {{150, 150}}},
        {"nearer to the second piece", {{320, 0}}, {{430, 150}}},
        {"equal distances: the first piece", {{300, 0}}, {{150, 150}}},
    };
    for (const Case& c : cases) {
        Vector2i contact{{-1, -1}};
        EXPECT_TRUE(horizontal.conductor_contact(conductors, c.reference, 1, contact)) << c.name;
        EXPECT_EQ(contact, c.contact) << c.name;
    }

    // A vertical track: the middle is taken along y, truncated toward zero.
    const ElectricalTrack vertical = axis_track(0, 1, -150, -500, 0, 5);
    const std::vector<Polygon> below = {box_polygon(box(-160, -301, -140, -100))};
    Vector2i contact{{0, 0}};
    EXPECT_TRUE(vertical.conductor_contact(below, {{0, 0}}, 1, contact));
    EXPECT_EQ(contact, (Vector2i{{-150, -200}}));
}

TEST(ElectricalConductorContact, NoContactLeavesThePointAlone) {
    const std::vector<Polygon> conductors = {box_polygon(box(100, 155, 200, 170))};
    ElectricalTrack diagonal;
    diagonal.orientation = 2;
    diagonal.x_min = 0, diagonal.y_min = 0, diagonal.x_max = 300, diagonal.y_max = 300;
    const ElectricalTrack touching = axis_track(0, 0, 150, 0, 500, 5);  // wire 145..155 meets y = 155 only
    const ElectricalTrack overlapping = axis_track(0, 0, 151, 0, 500, 5);
    for (const ElectricalTrack* track : {static_cast<const ElectricalTrack*>(&diagonal), &touching}) {
        Vector2i contact{{7, 7}};
        EXPECT_FALSE(track->conductor_contact(conductors, {{150, 150}}, 1, contact));
        EXPECT_EQ(contact, (Vector2i{{7, 7}}));
    }
    Vector2i contact{{7, 7}};
    EXPECT_TRUE(overlapping.conductor_contact(conductors, {{150, 150}}, 1, contact));
    EXPECT_EQ(contact, (Vector2i{{150, 151}}));
}

}  // namespace
}  // namespace tessel::test_conductor_contact
