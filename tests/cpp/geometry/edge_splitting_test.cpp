// The engine's edge cuts found by box search equal those of Boost.Polygon's own crossing scan, and
// the cuts found on threads equal those of the sequential bin scan on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/polygon/polygon.hpp>

#include "../support/grid_point_printing.hpp"
#include "../support/threads_guard.hpp"
#include "boolean_test_support.hpp"
#include "geometry/edge_splitting.hpp"
#include "geometry/polygon_boolean.hpp"

namespace tessel::test_edge_splitting {

namespace {

using test_support::KernelThreadsGuard;

namespace bp = boost::polygon;
using Unit = long long;
using Point = bp::point_data<Unit>;
using HalfEdge = std::pair<Point, Point>;

// The cut points of each segment after the library's scan: the ends of its pieces.
std::vector<std::vector<GridPoint>> library_cuts(const std::vector<GridSegment>& segments) {
    std::vector<std::pair<HalfEdge, int>> input, pieces;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const GridSegment& s = segments[k];
        input.push_back({{Point(s.first.x, s.first.y), Point(s.second.x, s.second.y)}, int(k)});
    }
    bp::line_intersection<Unit>::validate_scan(pieces, input.begin(), input.end());
    std::vector<std::set<GridPoint>> sets(segments.size());
    for (const auto& [piece, id] : pieces) {
        sets[std::size_t(id)].insert({piece.first.x(), piece.first.y()});
        sets[std::size_t(id)].insert({piece.second.x(), piece.second.y()});
    }
    std::vector<std::vector<GridPoint>> cuts;
    for (const auto& set : sets) cuts.emplace_back(set.begin(), set.end());
    return cuts;
}

std::string describe(const GridSegment& s) {
    return "(" + std::to_string(s.first.x) + "," + std::to_string(s.first.y) + ")-(" + std::to_string(s.second.x) +
           "," + std::to_string(s.second.y) + ")";
}

// Both searches, the threaded one on the default number of threads, against the library's scan.
void expect_same_cuts(const std::vector<GridSegment>& segments, const std::string& label) {
    const auto expected = library_cuts(segments);
    for (const bool threaded : {true, false}) {
        const SegmentCuts ours = threaded ? segment_cuts(segments) : sequential_segment_cuts(segments);
        const std::string which = label + (threaded ? ", threaded" : ", sequential");
        ASSERT_EQ(ours.begin.size(), segments.size() + 1) << which;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            const std::vector<GridPoint> got(ours.points.begin() + std::ptrdiff_t(ours.begin[k]),
                                             ours.points.begin() + std::ptrdiff_t(ours.begin[k + 1]));
            ASSERT_EQ(got, expected[k]) << which << ": segment " << k << " " << describe(segments[k]);
        }
    }
}

// Cuts equal segment by segment; the first difference is reported.
void expect_equal_cuts(const SegmentCuts& got, const SegmentCuts& expected, const std::vector<GridSegment>& segments,
                       const std::string& label) {
    ASSERT_EQ(got.begin.size(), segments.size() + 1) << label;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const auto part = [k](const SegmentCuts& cuts) {
            return std::vector<GridPoint>(cuts.points.begin() + std::ptrdiff_t(cuts.begin[k]),
                                          cuts.points.begin() + std::ptrdiff_t(cuts.begin[k + 1]));
        };
        ASSERT_EQ(part(got), part(expected)) << label << ": segment " << k << " " << describe(segments[k]);
    }
    ASSERT_EQ(got.points.size(), expected.points.size()) << label;
}

GridSegment ordered(GridPoint a, GridPoint b) { return a < b ? GridSegment{a, b} : GridSegment{b, a}; }

// Segments between random points of a square of side `span` (duplicates and repeated ends are
// kept: a small span makes shared ends, collinear overlaps, T junctions and crossings rounded
// onto other segments frequent), some of them long.
std::vector<GridSegment> random_segments(uint64_t seed, int count, int64_t span, int64_t offset, int long_share) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int64_t> coordinate(0, span), step(-span / 8 - 1, span / 8 + 1);
    std::vector<GridSegment> segments;
    while (int(segments.size()) < count) {
        GridPoint a{coordinate(rng) + offset, coordinate(rng) + offset};
        GridPoint b = int(rng() % 100) < long_share ? GridPoint{coordinate(rng) + offset, coordinate(rng) + offset}
                                                      : GridPoint{a.x + step(rng), a.y + step(rng)};
        switch (rng() % 6) {
            case 0: b.y = a.y; break;  // horizontal
            case 1: b.x = a.x; break;  // vertical
            default: break;
        }
        if (a == b) continue;
        segments.push_back(ordered(a, b));
        if (rng() % 10 == 0) segments.push_back(segments.back());  // an exact copy
    }
    return segments;
}

TEST(EdgeSplitting, RandomSegmentSoupsMatchTheLibrary) {
    struct Case {
        const char* name;
        int count;
        int64_t span;
        int64_t offset;
        int long_share;
    };
    const Case cases[] = {
        {"dense small grid", 300, 40, 0, 10},
        {"coarse grid, many long", 300, 400, 0, 60},
        {"fine grid, short", 400, 100000, 0, 5},
        {"near the top of the range", 200, 1000, (int64_t(1) << 31) - 1001, 20},
        {"near the bottom of the range", 200, 1000, -(int64_t(1) << 31), 20},
        {"spanning the range", 150, (int64_t(1) << 32) - 2, -(int64_t(1) << 31) + 1, 50},
        // Past the span in which the library's predicates are exact: only box tests may skip work.
        {"wider than the exact span", 150, int64_t(1) << 36, -(int64_t(1) << 35), 50},
    };
    for (const Case& c : cases)
        for (uint64_t seed = 1; seed <= 6; ++seed)
            expect_same_cuts(random_segments(seed, c.count, c.span, c.offset, c.long_share),
                             std::string(c.name) + " seed " + std::to_string(seed));
}

// Strips long in x crossing tilted ones: every long segment overlaps every other in x, the case the
// library's pair scan is slow on; near-parallel tilts round crossings onto neighbouring strips.
TEST(EdgeSplitting, CrossingStripsMatchTheLibrary) {
    for (const int64_t rise : {1, 3, 40, 400}) {
        std::vector<GridSegment> segments;
        for (int64_t k = 0; k < 60; ++k) {
            const int64_t y = 7 * k;
            segments.push_back(ordered({0, y}, {2000, y}));
            segments.push_back(ordered({0, y + 3}, {2000, y + 3}));
            segments.push_back(ordered({0, y}, {0, y + 3}));
            segments.push_back(ordered({-5, y + 2}, {1995, y + 2 + rise}));
            segments.push_back(ordered({3, 5 * k}, {2003, 5 * k + rise / 2 + 1}));
        }
        expect_same_cuts(segments, "rise " + std::to_string(rise));
    }
}

// Cut points crowded into the last segments, far more than their share of all the points found:
// the buffer collecting them has to grow past its first size without losing what it holds.
TEST(EdgeSplitting, PointsCrowdedIntoFewSegmentsMatchTheLibrary) {
    std::vector<GridSegment> segments;
    for (int64_t k = 0; k < 4200; ++k) segments.push_back(ordered({10 * k, -1000}, {10 * k + 3, -1000}));
    for (int64_t k = 0; k < 40; ++k) {
        segments.push_back(ordered({0, 5 * k}, {400, 5 * k + 1}));
        segments.push_back(ordered({10 * k + 2, -3}, {10 * k + 1, 210}));
    }
    expect_same_cuts(segments, "crowded tail");
}

// Long edges through many buckets of their bin, the case where most pairs meet in a bucket that
// neither starts in: fans of near-parallel edges (slopes a unit apart, crossings rounded onto
// their neighbours), collinear edges overlapping in part, horizontals at the y of the fans' ends and
// crossings (where the bins are cut) and short edges crossed in the middle of long ones.
std::vector<GridSegment> fans(uint64_t seed, int count, int64_t length, int64_t offset) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int64_t> pick(0, length);
    std::vector<GridSegment> segments;
    for (int k = 0; k < count; ++k) {
        const int64_t y = offset + int64_t(k) * 7;
        segments.push_back(ordered({offset, y}, {offset + length, y + count * 7 / 2 + k}));  // near-parallel
        segments.push_back(ordered({offset + length, y}, {offset, y + count * 3}));            // across them
        const int64_t from = offset + pick(rng), to = offset + pick(rng);
        if (from != to) segments.push_back(ordered({from, y + 5}, {to, y + 5}));  // horizontal
        const int64_t a = offset + pick(rng) % (length / 2), b = a + length / 4;
        segments.push_back(ordered({a, 2 * a - offset}, {b, 2 * b - offset}));  // collinear overlaps
        segments.push_back(ordered({a + 1, y - 3}, {a + 2, y + 9}));            // short and steep
        segments.push_back(ordered({offset, y + count * 3}, {offset + length, y + count * 3}));  // at a fan end
    }
    return segments;
}

TEST(EdgeSplitting, LongEdgesThroughManyBucketsMatchTheLibrary) {
    struct Case {
        const char* name;
        int count;
        int64_t length;
        int64_t offset;
    };
    const Case cases[] = {
        {"short fans", 40, 300, 0},
        {"long fans", 60, 200000, -100000},
        {"near the top of the range", 40, 40000, (int64_t(1) << 31) - 200000},
        {"wider than the exact span", 40, int64_t(1) << 34, -(int64_t(1) << 33)},
    };
    for (const Case& c : cases)
        for (uint64_t seed = 1; seed <= 3; ++seed)
            expect_same_cuts(fans(seed, c.count, c.length, c.offset), std::string(c.name) + " seed " + std::to_string(seed));
}

// The grid test against the library's own: points on, beside and around edges of every kind of
// slope (diagonals through square corners, near-diagonals, steep, flat, axis-parallel), within the
// exact span and past it.
TEST(EdgeSplitting, GridSquareTestIsTheLibrarys) {
    std::mt19937_64 rng(7);
    int met = 0, missed = 0;
    for (const int64_t offset : {int64_t(0), (int64_t(1) << 31) - 5000, -(int64_t(1) << 31), int64_t(1) << 40}) {
        for (const auto& [dx, dy] : std::vector<std::pair<int64_t, int64_t>>{
                 {1, 1}, {1, -1}, {7, 7}, {7, -7}, {1000, 999}, {1000, -1001}, {3, 1000}, {1000, 3}, {5, 0}, {0, 5},
                 {2000, 1}, {1, -2000}, {123457, 98765}, {3, -2}}) {
            std::uniform_int_distribution<int64_t> start(0, 50);
            for (int k = 0; k < 40; ++k) {
                const int64_t scale = 1 + int64_t(rng() % 3);
                const GridPoint a{offset + start(rng), offset + start(rng) + 3000};
                const GridSegment edge = ordered(a, {a.x + scale * dx, a.y + scale * dy});
                // Points along the edge, rounded down, and their neighbours.
                for (int t = 0; t <= 8; ++t) {
                    const int64_t x = edge.first.x + (edge.second.x - edge.first.x) * t / 8;
                    const int64_t y = edge.first.y + (edge.second.y - edge.first.y) * t / 8;
                    for (int64_t ox = -2; ox <= 1; ++ox)
                        for (int64_t oy = -2; oy <= 1; ++oy) {
                            const GridPoint p{x + ox, y + oy};
                            const bool expected = bp::scanline_base<Unit>::intersects_grid(
                                Point(p.x, p.y), HalfEdge(Point(edge.first.x, edge.first.y), Point(edge.second.x, edge.second.y)));
                            ASSERT_EQ(grid_square_test(p, edge), expected) << "point (" << p.x << "," << p.y << "), edge " << describe(edge);
                            ++(expected ? met : missed);
                        }
                }
            }
        }
    }
    // Every short edge around the squares at and near the origin.
    for (int64_t x0 = -3; x0 <= 4; ++x0)
        for (int64_t y0 = -3; y0 <= 4; ++y0)
            for (int64_t x1 = -3; x1 <= 4; ++x1)
                for (int64_t y1 = -3; y1 <= 4; ++y1) {
                    if (x0 == x1 && y0 == y1) continue;
                    const GridSegment edge = ordered({x0, y0}, {x1, y1});
                    const HalfEdge half(Point(edge.first.x, edge.first.y), Point(edge.second.x, edge.second.y));
                    for (int64_t px = -1; px <= 1; ++px)
                        for (int64_t py = -1; py <= 1; ++py) {
                            const bool expected = bp::scanline_base<Unit>::intersects_grid(Point(px, py), half);
                            ASSERT_EQ(grid_square_test({px, py}, edge), expected)
                                << "point (" << px << "," << py << "), edge " << describe(edge);
                        }
                }
    EXPECT_GT(met, 1000);
    EXPECT_GT(missed, 1000);
}

TEST(EdgeSplitting, NoSegmentsAndOneSegment) {
    for (const SegmentCuts& none : {segment_cuts({}), segment_cuts({}, 1), sequential_segment_cuts({})}) {
        EXPECT_TRUE(none.points.empty());
        EXPECT_EQ(none.begin, std::vector<std::size_t>{0});
    }
    expect_same_cuts({ordered({0, 0}, {5, 3})}, "one segment");
}

// The edges of both operands as the engine takes them: moved to the centre of their joint box,
// from the lesser end, repeated vertices skipped.
std::vector<GridSegment> operand_segments(const boolean_test::Polygons& a, const boolean_test::Polygons& b) {
    const EngineFrame frame = boolean_test::joint_box(a, b).centre();
    std::vector<GridSegment> segments;
    const auto add_ring = [&](const Ring& ring) {
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const Vector2i& p = ring[k];
            const Vector2i& q = ring[(k + 1) % ring.size()];
            if (p != q) segments.push_back(ordered({p[0] - frame.dx, p[1] - frame.dy}, {q[0] - frame.dx, q[1] - frame.dy}));
        }
    };
    for (const boolean_test::Polygons* operand : {&a, &b})
        for (const PolygonRings& polygon : *operand) {
            add_ring(polygon.vertices);
            for (const Ring& hole : polygon.holes) add_ring(hole);
        }
    return segments;
}

struct NamedSegments {
    std::string name;
    std::vector<GridSegment> segments;
};

std::vector<NamedSegments> threaded_cases() {
    using namespace boolean_test;
    std::vector<NamedSegments> cases;
    for (const GratingCase& g : grating_cases()) {
        const auto [a, b] = crossing_gratings(g.count, g.crossings, g.period);
        cases.push_back({g.name(), operand_segments(a, b)});
    }
    for (uint64_t seed = 1; seed <= 2; ++seed) {
        const std::string s = " seed " + std::to_string(seed);
        cases.push_back({"star polygons" + s, operand_segments(random_star_polygons(seed, 40, 1500, 20, 30, 150),
                                                               random_star_polygons(seed + 100, 40, 1500, 20, 30, 150))});
        cases.push_back({"small crowded star polygons" + s,
                         operand_segments(random_star_polygons(seed, 25, 60, 12, 5, 20),
                                          random_star_polygons(seed + 100, 25, 60, 12, 5, 20))});
        cases.push_back({"holed polygons" + s,
                         operand_segments(random_holed_polygons(seed, 30, 800), random_holed_polygons(seed + 100, 30, 800))});
        cases.push_back({"lattice Manhattan" + s,
                         operand_segments(lattice_manhattan(seed, 80, 200, 10), lattice_manhattan(seed + 100, 80, 200, 10))});
        cases.push_back({"star polygons across the extent limit" + s,
                         operand_segments(random_star_polygons(seed, 30, boolean_max_extent - (int64_t(1) << 29), 10,
                                                               int64_t(1) << 26, int64_t(1) << 28),
                                          random_star_polygons(seed + 100, 30, boolean_max_extent - (int64_t(1) << 29),
                                                               10, int64_t(1) << 26, int64_t(1) << 28))});
        cases.push_back({"dense segment soup" + s, random_segments(seed, 300, 40, 0, 10)});
        cases.push_back({"segments spanning the exact range" + s,
                         random_segments(seed, 150, (int64_t(1) << 32) - 2, -(int64_t(1) << 31) + 1, 50)});
        cases.push_back({"segments wider than the exact span" + s,
                         random_segments(seed, 150, int64_t(1) << 36, -(int64_t(1) << 35), 50)});
        cases.push_back({"near-parallel fans" + s, fans(seed, 50, 50000, 0)});
    }
    for (const NamedOperands& c : degenerate_contacts()) cases.push_back({c.name, operand_segments(c.a, c.b)});
    return cases;
}

// The library's own histogram and cuts give the keys of the bins; the threaded sort of the ends
// must not change them.
TEST(EdgeSplitting, BinKeysAreTheLibrarys) {
    std::vector<NamedSegments> cases = threaded_cases();
    const auto [a, b] = boolean_test::crossing_gratings(1200, 8, 40);
    cases.push_back({"large grating", operand_segments(a, b)});
    for (const NamedSegments& c : cases) {
        std::vector<std::pair<HalfEdge, int>> items;
        for (std::size_t k = 0; k < c.segments.size(); ++k) {
            const GridSegment& s = c.segments[k];
            items.push_back({{Point(s.first.x, s.first.y), Point(s.second.x, s.second.y)}, int(k)});
        }
        std::vector<std::pair<Unit, std::pair<std::size_t, std::size_t>>> histogram;
        bp::line_intersection<Unit>::compute_histogram_in_y(items.begin(), items.end(), items.size(), histogram);
        std::vector<Unit> cuts;
        bp::line_intersection<Unit>::compute_y_cuts(cuts, histogram.begin(), histogram.end(), items.size());
        std::vector<int64_t> expected{histogram.front().first};
        expected.insert(expected.end(), cuts.begin(), cuts.end());
        for (const int threads : {1, 3, 8}) {
            const KernelThreadsGuard guard(threads);
            EXPECT_EQ(scan_bin_keys(c.segments), expected) << c.name << ", " << threads << " threads";
        }
    }
    EXPECT_TRUE(scan_bin_keys({}).empty());
}

// Small inputs cut into runs of a few bins each, so that the points one bin hands on to the next
// cross from run to run everywhere, on 1, 2, 3 and 8 threads.
TEST(EdgeSplitting, ThreadedCutsEqualTheSequentialScan) {
    for (const NamedSegments& c : threaded_cases()) {
        SegmentCuts expected;
        {
            const KernelThreadsGuard one(1);
            expected = sequential_segment_cuts(c.segments);
        }
        for (const int threads : {1, 2, 3, 8}) {
            const KernelThreadsGuard guard(threads);
            for (const std::size_t run : {std::size_t(1), std::size_t(5), std::size_t(60), std::size_t(100000)}) {
                expect_equal_cuts(segment_cuts(c.segments, run), expected, c.segments,
                                  c.name + ", " + std::to_string(threads) + " threads, runs of " + std::to_string(run));
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Large enough for several ranges of segments and runs of bins of the default sizes.
TEST(EdgeSplitting, ThreadedCutsOfALargeGratingEqualTheSequentialScan) {
    const auto [a, b] = boolean_test::crossing_gratings(2500, 8, 40);
    const std::vector<GridSegment> segments = operand_segments(a, b);
    ASSERT_GT(segments.size(), std::size_t(16384));
    SegmentCuts expected;
    {
        const KernelThreadsGuard one(1);
        expected = sequential_segment_cuts(segments);
    }
    ASSERT_GT(expected.points.size(), 4 * segments.size());
    for (const int threads : {1, 2, 3, 8}) {
        const KernelThreadsGuard guard(threads);
        expect_equal_cuts(segment_cuts(segments), expected, segments, std::to_string(threads) + " threads");
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tessel::test_edge_splitting
