// Exactness and worked values of the electrical predicates: pad containment, path cleaning, turn
// tests, footprints, search bounds, and outline and join-point tests on conductors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/exact_arithmetic.hpp"
#include "electrical/electrical_predicates.hpp"
#include "geometry/point_in_polygon.hpp"
#include "layout/polygon.hpp"

namespace tessel::test_electrical_predicates {
namespace {

constexpr int64_t lo = std::numeric_limits<int64_t>::min();
constexpr int64_t hi = std::numeric_limits<int64_t>::max();

using Points = std::vector<Vector2i>;

Polygon box_polygon(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon(PolygonRings{Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}}, 1);
}

// Pads are found with the shared point test: boundary inside, either orientation, exact at the
// ends of the int64 range.
TEST(ElectricalPredicates, PointInPolygon) {
    const Ring square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Ring clockwise(square.rbegin(), square.rend());
    struct Case {
        Vector2i point;
        bool inside;
    };
    for (const Case& c : std::vector<Case>{{{5, 5}, true},
                                           {{10, 5}, true},
                                           {{0, 5}, true},
                                           {{5, 0}, true},
                                           {{5, 10}, true},
                                           {{10, 10}, true},
                                           {{15, 0}, false},
                                           {{11, 5}, false}}) {
        EXPECT_EQ(point_in_polygon(c.point, square), c.inside) << c.point[0] << "," << c.point[1];
        EXPECT_EQ(point_in_polygon(c.point, clockwise), c.inside) << c.point[0] << "," << c.point[1];
    }
    EXPECT_FALSE(point_in_polygon({0, 0}, Ring{}));
    // The hypotenuse x + y = -1 of a triangle spanning the whole range.
    const Ring huge = {{lo, lo}, {hi, lo}, {lo, hi}};
    EXPECT_TRUE(point_in_polygon({0, -1}, huge));
    EXPECT_TRUE(point_in_polygon({-1, -1}, huge));
    EXPECT_FALSE(point_in_polygon({0, 0}, huge));
    EXPECT_FALSE(point_in_polygon({hi, hi}, huge));
}

TEST(ElectricalPredicates, NormalizePathPoints) {
    struct Case {
        Points in;
        Points out;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {5, 0}, {10, 0}, {10, 5}}, {{0, 0}, {10, 0}, {10, 5}}},
        {{{0, 0}, {0, 0}, {3, 4}}, {{0, 0}, {3, 4}}},
        {{{0, 0}, {10, 0}, {0, 0}}, {{0, 0}}},  // out and back loses the turning point
        {{{7, 7}, {7, 7}}, {{7, 7}}},
        {{}, {}},
        {{{1, 2}}, {{1, 2}}},
        // The second removal only shows up once the first has joined its neighbours.
        {{{0, 0}, {10, 0}, {10, 0}, {20, 0}, {20, 10}, {20, 10}}, {{0, 0}, {20, 0}, {20, 10}}},
        {{{0, 0}, {4, 4}, {8, 8}, {8, 0}}, {{0, 0}, {8, 8}, {8, 0}}},
        // Exactly collinear across the whole int64 range.
        {{{lo, 0}, {0, 0}, {hi, 0}}, {{lo, 0}, {hi, 0}}},
        {{{lo, lo}, {0, 0}, {hi, hi}}, {{lo, lo}, {hi, hi}}},
        // Off by one unit over 2^64: a floating-point cross product would call it collinear.
        {{{lo, lo}, {0, 0}, {hi, hi - 1}}, {{lo, lo}, {0, 0}, {hi, hi - 1}}},
    };
    for (const Case& c : cases) {
        Points points = c.in;
        normalize_path_points(points);
        EXPECT_EQ(points, c.out) << "from " << c.in.size() << " points";
    }
}

// The cleaning pass written the slow way, removal by removal.
Points normalized_by_erasing(Points points) {
    bool removed = true;
    while (removed && points.size() > 2) {
        removed = false;
        std::size_t i = 1;
        while (i + 1 < points.size()) {
            const Vector2i a = points[i - 1], b = points[i], c = points[i + 1];
            const int128 cross = int128(b[0] - a[0]) * (c[1] - b[1]) - int128(b[1] - a[1]) * (c[0] - b[0]);
            if (b == a || b == c || cross == 0) {
                points.erase(points.begin() + std::ptrdiff_t(i));
                removed = true;
            } else {
                ++i;
            }
        }
    }
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

TEST(ElectricalPredicates, NormalizePathPointsMatchesRemovalByRemoval) {
    std::mt19937_64 random(11);
    for (int round = 0; round < 3000; ++round) {
        Points points(random() % 9);
        for (Vector2i& p : points) p = {int64_t(random() % 3), int64_t(random() % 3)};
        Points fast = points;
        normalize_path_points(fast);
        EXPECT_EQ(fast, normalized_by_erasing(points)) << "round " << round;
    }
}

TEST(ElectricalPredicates, AllowedTurns) {
    struct Case {
        Vector2i d1, d2;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {{1, 0}, {0, 1}, true},     // right angle
        {{1, 0}, {1, 1}, true},     // 45 degrees
        {{1, 0}, {1, 0}, true},     // straight on
        {{1, 0}, {-1, 1}, false},   // 135 degrees
        {{1, 0}, {-1, 0}, false},   // reversal
        {{0, 0}, {-1, 0}, true},    // no direction yet
        {{lo, lo}, {lo, lo}, true},  // dot 2^127: one past the signed 128-bit range
        {{hi, lo}, {hi, hi}, false}, // dot -(2^63 - 1) from products near 2^126
        {{hi, hi}, {hi, lo + 1}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_allowed_turn(c.d1, c.d2), c.allowed) << c.d1[0] << "," << c.d1[1] << " -> " << c.d2[0] << ","
                                                         << c.d2[1];
    // Directions from points: the differences themselves need 65 bits.
    EXPECT_FALSE(is_allowed_turn(Vector2i{lo, 0}, Vector2i{hi, 0}, Vector2i{lo, 1}));
    EXPECT_TRUE(is_allowed_turn(Vector2i{lo, 0}, Vector2i{hi, 0}, Vector2i{hi, hi}));
    EXPECT_TRUE(is_allowed_turn(Vector2i{lo, lo}, Vector2i{hi, hi}, Vector2i{hi, hi}));
}

TEST(ElectricalPredicates, DiagonalStepIsTheExactCeiling) {
    // m = ceil(h / sqrt 2) is the least m with 2 m^2 >= h^2.
    const auto check = [](int64_t h) {
        const int64_t m = diagonal_step(h);
        const uint128 hh = uint128(h) * uint128(h);
        EXPECT_GE(uint128(2) * uint128(m) * uint128(m), hh) << h;
        EXPECT_LT(uint128(2) * uint128(m - 1) * uint128(m - 1), hh) << h;
    };
    for (int64_t h = 1; h < 5000; ++h) check(h);
    for (int64_t h : {int64_t(1) << 40, (int64_t(1) << 53) + 1, int64_t(3037000499), hi}) check(h);
    EXPECT_EQ(diagonal_step(0), 0);
    EXPECT_EQ(diagonal_step(100), 71);
    EXPECT_EQ(diagonal_step(141), 100);
    EXPECT_EQ(diagonal_step(142), 101);
    EXPECT_EQ(diagonal_step(-100), -70);  // ceil of a negative quotient
    // Agrees with the double formula wherever doubles resolve the quotient.
    for (int64_t h = 1; h < 200000; h += 7)
        EXPECT_EQ(diagonal_step(h), int64_t(std::ceil(double(h) / 1.4142135623730951))) << h;
}

TEST(ElectricalPredicates, SegmentFootprint) {
    const Ring flat = {{-3, -3}, {13, -3}, {13, 3}, {-3, 3}};
    EXPECT_EQ(segment_footprint({0, 0}, {10, 0}, 3), flat);
    EXPECT_EQ(segment_footprint({10, 0}, {0, 0}, 3), flat);
    EXPECT_EQ(segment_footprint({5, 5}, {5, -5}, 2), (Ring{{3, -7}, {7, -7}, {7, 7}, {3, 7}}));

    // 45 degrees, m = ceil(100 / sqrt 2) = 71: lengthened and widened by 71 per coordinate.
    const Ring diagonal = segment_footprint({0, 0}, {10, 10}, 100);
    EXPECT_EQ(diagonal, (Ring{{0, -142}, {152, 10}, {10, 152}, {-142, 0}}));
    const Ring antidiagonal = segment_footprint({0, 0}, {10, -10}, 100);
    EXPECT_EQ(antidiagonal, (Ring{{-142, 0}, {10, -152}, {152, -10}, {0, 142}}));
    for (const Ring* quad : {&diagonal, &antidiagonal}) {
        EXPECT_GT(exact_polygon_area(*quad).sign(), 0);  // counter-clockwise
        EXPECT_EQ(exact_polygon_area(*quad), exact_polygon_area(diagonal));
    }
    // Points half a width across the segment's ends and middle lie inside.
    for (const Vector2i& p : Points{{-70, 70}, {70, -70}, {5 - 70, 5 + 70}, {10 + 70, 10 - 70}, {-50, -50}, {60, 60}})
        EXPECT_TRUE(point_in_polygon(p, diagonal)) << p[0] << "," << p[1];

    // Beyond the int64 range the corners saturate instead of wrapping.
    const Ring edge = segment_footprint({hi - 5, 0}, {hi, 0}, 10);
    EXPECT_EQ(edge[1], (Vector2i{hi, -10}));
    EXPECT_EQ(edge[0], (Vector2i{hi - 15, -10}));
    const Ring corner = segment_footprint({lo, lo}, {lo + 10, lo + 10}, 10);
    EXPECT_EQ(corner[0][1], lo);
    EXPECT_EQ(corner[3][0], lo);
}

TEST(ElectricalPredicates, DistanceLowerBound) {
    const Box2i box{{0, 0}, {10, 10}};
    EXPECT_EQ(distance_lower_bound(box, {20, 30}, {}, false), 30);
    EXPECT_EQ(distance_lower_bound(box, {20, 30}, {}, true), 20 + 4);
    EXPECT_EQ(distance_lower_bound(box, {5, 50}, {}, true), 40);  // overlaps along x
    EXPECT_EQ(distance_lower_bound(box, {5, 5}, {}, true), 0);
    // With target boxes the point is ignored and the nearest box counts.
    const std::vector<Box2i> targets = {{{100, 100}, {200, 200}}, {{-40, 0}, {-20, 5}}, {{0, 11}, {3, 12}}};
    EXPECT_EQ(distance_lower_bound(box, {5, 5}, targets, false), 1);
    EXPECT_EQ(distance_lower_bound(box, {5, 5}, std::span(targets).first(2), false), 20);
    EXPECT_EQ(distance_lower_bound(box, {5, 5}, std::span(targets).first(1), true), 90 + 37);

    // The octilinear part is floor(k sqrt 2) exactly: never above the true distance.
    for (int64_t k : {int64_t(1), int64_t(7), int64_t(1) << 31, int64_t(3037000499), int64_t(1) << 61, hi / 2}) {
        const int128 r = distance_lower_bound(Box2i{{0, 0}, {0, 0}}, {k, k}, {}, true);
        EXPECT_LE(uint128(r) * uint128(r), uint128(2) * uint128(k) * uint128(k)) << k;
        EXPECT_GT(uint128(r + 1) * uint128(r + 1), uint128(2) * uint128(k) * uint128(k)) << k;
    }
    // The same as max + floor(min * 0.41421356237309515) wherever doubles resolve it.
    for (int64_t k = 0; k < 100000; k += 3)
        EXPECT_EQ(distance_lower_bound(Box2i{{0, 0}, {0, 0}}, {k + 5, k}, {}, true),
                  k + 5 + int64_t(std::floor(double(k) * 0.41421356237309515)))
            << k;
    // Gaps of 2^64 - 1 saturate.
    const Box2i far{{lo, lo}, {lo, lo}};
    EXPECT_EQ(distance_lower_bound(far, {hi, hi}, {}, false), hi);
    EXPECT_EQ(distance_lower_bound(far, {hi, hi}, {}, true), hi);
    EXPECT_EQ(distance_lower_bound(far, {lo, hi}, {}, true), hi);
    EXPECT_EQ(distance_lower_bound(far, {lo + 3, lo}, {}, false), 3);
}

TEST(ElectricalPredicates, OutlineMeetsPolygons) {
    const std::vector<Polygon> metal = {box_polygon(0, 0, 100, 100), box_polygon(500, 500, 600, 600)};
    const Ring apart = {{149, 0}, {300, 0}, {300, 50}, {149, 50}};
    EXPECT_FALSE(outline_meets_polygons(apart, metal, 1));
    EXPECT_TRUE(outline_meets_polygons(apart, metal, 100));  // snapped onto the first box's edge
    EXPECT_TRUE(outline_meets_polygons(Ring{{100, 100}, {200, 100}, {200, 200}, {100, 200}}, metal, 1));  // corner
    EXPECT_TRUE(outline_meets_polygons(Ring{{510, 510}, {520, 510}, {520, 520}, {510, 520}}, metal, 1));  // inside
    EXPECT_FALSE(outline_meets_polygons(apart, {}, 1));
    // A footprint quad of a diagonal wire that passes the box's corner without touching it.
    EXPECT_FALSE(outline_meets_polygons(segment_footprint({120, 80}, {180, 20}, 10), metal, 1));
    EXPECT_TRUE(outline_meets_polygons(segment_footprint({120, 80}, {180, 20}, 40), metal, 1));
}

TEST(ElectricalPredicates, ConductorJoinPoint) {
    const Box2i wire{{0, -5}, {1000, 5}};
    const std::vector<Polygon> conductors = {box_polygon(100, -50, 200, 50), box_polygon(600, -50, 800, 50)};
    struct Case {
        Vector2i reference;
        Vector2i joint;
    };
    for (const Case& c : std::vector<Case>{{{700, 0}, {700, 0}},
                                           {{0, 0}, {150, 0}},
                                           {{400, 30}, {150, 0}},  // equal gaps: the first piece
                                           {{401, 0}, {700, 0}},
                                           {{5000, 0}, {700, 0}}}) {
        Vector2i joint{-1, -1};
        EXPECT_TRUE(conductor_join_point(wire, 0, 0, conductors, c.reference, 1, joint));
        EXPECT_EQ(joint, c.joint) << c.reference[0];
    }

    // Along y on a vertical wire, across at the offset; the middle truncates toward zero.
    const Box2i column{{-2, -10}, {2, 10}};
    Vector2i joint{};
    const std::vector<Polygon> pad = {box_polygon(-10, -3, 10, 0)};
    EXPECT_TRUE(conductor_join_point(column, 1, 0, pad, {0, 9}, 1, joint));
    EXPECT_EQ(joint, (Vector2i{0, -1}));

    // Contact along a line, boxes that only touch, or nothing: no joint, the output untouched.
    const Vector2i untouched{42, 42};
    for (const std::vector<Polygon>& none : {std::vector<Polygon>{box_polygon(0, 5, 100, 50)},
                                             std::vector<Polygon>{box_polygon(1000, -5, 1100, 5)},
                                             std::vector<Polygon>{}}) {
        joint = untouched;
        EXPECT_FALSE(conductor_join_point(wire, 0, 0, none, {0, 0}, 1, joint));
        EXPECT_EQ(joint, untouched);
    }
}

}  // namespace
}  // namespace tessel::test_electrical_predicates
