// Side walls between two loops: every triangle reaches both loops, the triangles tile the strip
// between them exactly (their projected areas add up to it), bays closed by chords are re-fanned,
// mirroring flips the orientation, and loops that cross give nothing.
#include "geometry/sidewall_triangulation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "kernel_test_support.hpp"
#include "mesh_test_support.hpp"

namespace tessel::test_sidewall_triangulation {
namespace {

using namespace mesh_test;
using kernel_test::box;
using kernel_test::twice_area;

// The lower ring at height 0 and the upper ring at height 1000 as one vertex list, with the two
// loops of indices.
struct Walls {
    std::vector<Vector3i> vertices;
    std::vector<uint64_t> lower;
    std::vector<uint64_t> upper;
};

Walls walls(const Ring& lower, const Ring& upper) {
    Walls w;
    for (const Vector2i& p : lower) {
        w.lower.push_back(w.vertices.size());
        w.vertices.push_back(p3(p[0], p[1], 0));
    }
    for (const Vector2i& p : upper) {
        w.upper.push_back(w.vertices.size());
        w.vertices.push_back(p3(p[0], p[1], 1000));
    }
    return w;
}

// Every triangle has corners on both loops and is oriented as `sign` says (counter-clockwise seen
// from above for +1); their projected areas add up to the strip between the rings.
void expect_strip(const Walls& w, const std::vector<TriangleIndices>& triangles, int sign, const Ring& lower,
                  const Ring& upper) {
    const std::set<uint64_t> lower_set(w.lower.begin(), w.lower.end());
    int128 total = 0;
    for (const TriangleIndices& t : triangles) {
        int on_lower = 0;
        for (uint64_t corner : t) on_lower += lower_set.count(corner) ? 1 : 0;
        EXPECT_TRUE(on_lower == 1 || on_lower == 2) << t[0] << " " << t[1] << " " << t[2];
        const int128 area = twice_projected_area(w.vertices[t[0]], w.vertices[t[1]], w.vertices[t[2]]);
        EXPECT_EQ(area > 0 ? 1 : -1, sign) << t[0] << " " << t[1] << " " << t[2];
        total += area;
    }
    const int128 lower_area = twice_area(lower);
    const int128 upper_area = twice_area(upper);
    const int128 strip = lower_area > upper_area ? lower_area - upper_area : upper_area - lower_area;
    EXPECT_EQ(text(total), text(sign * strip));
}

TEST(SidewallTriangulation, ConcentricSquares) {
    const Ring inner = box(-100000, -100000, 100000, 100000);
    const Ring outer = box(-150000, -150000, 150000, 150000);
    for (bool mirror : {false, true}) {
        // The lower loop inside (the solid grows upward) or outside (it shrinks).
        for (bool grows : {true, false}) {
            const Walls w = grows ? walls(inner, outer) : walls(outer, inner);
            const auto triangles = wall_triangulation(w.lower, w.upper, w.vertices, mirror, global_config.grid);
            EXPECT_EQ(triangles.size(), 8u);
            expect_strip(w, triangles, mirror ? -1 : 1, grows ? inner : outer, grows ? outer : inner);
        }
    }
}

TEST(SidewallTriangulation, BayClosedByAChordIsRefanned) {
    // An L whose notch (x, y in [2, 4] µm) the triangulation closes with the chord from (4, 2) to
    // (2, 4); the square around it reaches the notch only through its corner (5, 5). The L is the
    // lower loop of a solid growing upward (mirrored, as the meshing calls it) or the upper loop of
    // one shrinking upward (not mirrored): the bay is re-fanned along either loop.
    const Ring l_shape{{{0, 0}},           {{400000, 0}},      {{400000, 200000}},
                       {{200000, 200000}}, {{200000, 400000}}, {{0, 400000}}};
    const Ring square = box(-100000, -100000, 500000, 500000);
    for (bool l_below : {true, false}) {
        const Walls w = l_below ? walls(l_shape, square) : walls(square, l_shape);
        const bool mirror = l_below;
        const auto triangles = wall_triangulation(w.lower, w.upper, w.vertices, mirror, global_config.grid);
        EXPECT_EQ(triangles.size(), l_shape.size() + square.size()) << l_below;
        expect_strip(w, triangles, mirror ? -1 : 1, l_below ? l_shape : square, l_below ? square : l_shape);
        // The notch corner (2, 2) is reached from the square's corner (5, 5).
        const uint64_t notch = l_below ? w.lower[3] : w.upper[3];
        const uint64_t corner = l_below ? w.upper[2] : w.lower[2];
        bool fanned = false;
        for (const TriangleIndices& t : triangles) {
            const std::set<uint64_t> corners(t.begin(), t.end());
            fanned = fanned || (corners.count(notch) && corners.count(corner));
        }
        EXPECT_TRUE(fanned) << l_below;
    }
}

TEST(SidewallTriangulation, UnusableLoopsGiveNothing) {
    struct Case {
        const char* name;
        Walls w;
    };
    Walls out_of_range = walls(box(0, 0, 100000, 100000), box(-100000, -100000, 200000, 200000));
    out_of_range.upper[1] = 99;
    Walls too_short = walls(box(0, 0, 100000, 100000), box(-100000, -100000, 200000, 200000));
    too_short.lower.resize(2);
    const Case cases[] = {
        {"loops crossing in projection", walls(box(0, 0, 400000, 400000), box(200000, 200000, 600000, 600000))},
        {"a shared point", walls(box(0, 0, 100000, 100000), box(0, 0, 200000, 200000))},
        {"an index beyond the vertices", out_of_range},
        {"a loop of two points", too_short},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(wall_triangulation(c.w.lower, c.w.upper, c.w.vertices, false, global_config.grid).empty())
            << c.name;
}

}  // namespace
}  // namespace tessel::test_sidewall_triangulation
