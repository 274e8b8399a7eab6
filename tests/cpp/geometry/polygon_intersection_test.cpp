// The polygon intersection test: touching, crossing, containment and holes, independent of argument
// order, ring orientation and closing points; exact near the ends of the coordinate range.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry/polygon_intersection.hpp"
#include "kernel_test_support.hpp"

namespace tessel::test_polygon_intersection {
namespace {

using namespace kernel_test;

// The hole is the inner box wound opposite to the outer ring, leaving a solid band 20 units wide.
// Points from 20 to 80 on both axes are empty, so a box at 30..70 lies within the outer ring
// without meeting any material.
PolygonRings frame() { return raw_rings(box(0, 0, 100, 100), {reversed(box(20, 20, 80, 80))}); }

// The four spellings of one polygon: as given, rings reversed, rings closed, both.
std::vector<PolygonRings> spellings(const PolygonRings& polygon) {
    // Takes the ring by value, so closing it leaves the caller's ring untouched. An empty ring
    // stays empty, because front() needs at least one element; the cases without vertices depend
    // on this.
    auto close = [](Ring ring) {
        if (!ring.empty()) ring.push_back(ring.front());
        return ring;
    };
    std::vector<PolygonRings> result;
    // Reversal flips the outer ring and the holes together, so their windings stay opposite if
    // they were so at first. Closing comes after reversal so that the repeated point equals the
    // first vertex of the ring as finally ordered.
    for (const bool reverse : {false, true}) {
        for (const bool closed : {false, true}) {
            Ring outer = reverse ? reversed(polygon.vertices) : polygon.vertices;
            std::vector<Ring> holes;
            for (const Ring& hole : polygon.holes) {
                Ring h = reverse ? reversed(hole) : hole;
                holes.push_back(closed ? close(h) : h);
            }
            result.push_back(raw_rings(closed ? close(outer) : outer, holes));
        }
    }
    return result;
}

// The expected values treat polygons as closed sets: contact at a single point counts as
// intersecting, a gap of one unit does not, and a polygon without vertices meets nothing.
TEST(PolygonIntersection, Cases) {
    struct Case {
        const char* name;
        PolygonRings first;
        PolygonRings second;
        bool expected;
    };
    const PolygonRings square = raw_rings(box(0, 0, 10, 10));
    const std::vector<Case> cases = {
        {"shared corner", square, raw_rings(box(10, 10, 20, 20)), true},
        {"shared part of an edge", square, raw_rings(box(10, 5, 20, 30)), true},
        {"vertex on an edge", square, raw_rings({{{10, 5}}, {{20, 0}}, {{20, 10}}}), true},
        {"crossing", raw_rings(box(0, 4, 30, 6)), raw_rings(box(14, -10, 16, 20)), true},
        {"one unit apart", square, raw_rings(box(11, 0, 20, 10)), false},
        {"diagonal neighbours apart", square, raw_rings(box(11, 11, 20, 20)), false},
        {"contained without touching", raw_rings(box(0, 0, 100, 100)), raw_rings(box(30, 30, 70, 70)), true},
        {"identical", square, square, true},
        {"inside a hole, apart", frame(), raw_rings(box(30, 30, 70, 70)), false},
        {"inside a hole, sharing an edge with it", frame(), raw_rings(box(20, 30, 70, 70)), true},
        {"inside a hole, touching it at a vertex", frame(), raw_rings({{{20, 50}}, {{50, 40}}, {{50, 60}}}), true},
        {"covering the hole", frame(), raw_rings(box(10, 10, 90, 90)), true},
        {"around the whole frame", frame(), raw_rings(box(-10, -10, 110, 110)), true},
        {"no vertices", PolygonRings(), square, false},
        {"neither has vertices", PolygonRings(), PolygonRings(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four spellings on each side, tested in both argument orders, give 32 calls per case, all
        // of which must agree with the one expected value.
        for (const PolygonRings& a : spellings(c.first)) {
            for (const PolygonRings& b : spellings(c.second)) {
                EXPECT_EQ(polygons_intersect(a, b), c.expected);
                EXPECT_EQ(polygons_intersect(b, a), c.expected);
            }
        }
    }
}

// One unit decides between touching and apart, at coordinates where doubles have no units left.
TEST(PolygonIntersection, ExactAtLargeCoordinates) {
    // Just below 2^62 neighbouring doubles are 512 apart, so base + 10 and base + 11 convert to
    // the same double. Only integer arithmetic can tell the touching box from the separate one.
    const int64_t base = (int64_t(1) << 62) - 1000;
    const PolygonRings a = raw_rings(box(base, base, base + 10, base + 10));
    EXPECT_TRUE(polygons_intersect(a, raw_rings(box(base + 10, base + 10, base + 20, base + 20))));
    EXPECT_FALSE(polygons_intersect(a, raw_rings(box(base + 11, base + 10, base + 20, base + 20))));
    // A triangle whose nearest vertex is one unit right of the corner.
    EXPECT_FALSE(polygons_intersect(a, raw_rings({{{base + 11, base}}, {{base + 20, base - 9}}, {{base + 20, base}}})));
    // Mirrors the check at the negative end: b ends at x = low, so a box starting there shares
    // part of an edge with it, and one starting at low + 1 does not.
    const int64_t low = -base;
    const PolygonRings b = raw_rings(box(low - 10, low - 10, low, low));
    EXPECT_TRUE(polygons_intersect(b, raw_rings(box(low, low - 5, low + 10, low + 10))));
    EXPECT_FALSE(polygons_intersect(b, raw_rings(box(low + 1, low - 5, low + 10, low + 10))));
}

// Pairs spanning more than the exact range are still answered, without overflow.
TEST(PolygonIntersection, PairsSpanningTheWholeRange) {
    // The value 3 * 2^61 fits in int64_t, but the span from -edge to edge is 3 * 2^62, beyond the
    // 2^63 - 1 maximum. A plain 64-bit difference of such coordinates would overflow.
    const int64_t edge = (int64_t(1) << 62) + (int64_t(1) << 61);
    const PolygonRings low_corner = raw_rings(box(-edge, -edge, -edge + 1000, -edge + 1000));
    const PolygonRings high_corner = raw_rings(box(edge - 1000, edge - 1000, edge, edge));
    // Covers both corner squares and also shares two sides with each, so containment and boundary
    // contact both call for a true answer.
    const PolygonRings everything = raw_rings(box(-edge, -edge, edge, edge));
    EXPECT_FALSE(polygons_intersect(low_corner, high_corner));
    EXPECT_TRUE(polygons_intersect(low_corner, everything));
    EXPECT_TRUE(polygons_intersect(everything, high_corner));
}

}  // namespace
}  // namespace tessel::test_polygon_intersection
