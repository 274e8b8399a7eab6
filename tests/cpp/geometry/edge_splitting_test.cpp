// The engine's edge cuts found by box search equal those of Boost.Polygon's own crossing scan.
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

#include "geometry/edge_splitting.hpp"

namespace tessel {
namespace {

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

void expect_same_cuts(const std::vector<GridSegment>& segments, const std::string& label) {
    const SegmentCuts ours = segment_cuts(segments);
    const auto expected = library_cuts(segments);
    ASSERT_EQ(ours.begin.size(), segments.size() + 1) << label;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const std::vector<GridPoint> got(ours.points.begin() + std::ptrdiff_t(ours.begin[k]),
                                         ours.points.begin() + std::ptrdiff_t(ours.begin[k + 1]));
        ASSERT_EQ(got, expected[k]) << label << ": segment " << k << " (" << segments[k].first.x << ","
                                    << segments[k].first.y << ")-(" << segments[k].second.x << ","
                                    << segments[k].second.y << ")";
    }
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

TEST(EdgeSplitting, NoSegmentsAndOneSegment) {
    const SegmentCuts none = segment_cuts({});
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.begin, std::vector<std::size_t>{0});
    expect_same_cuts({ordered({0, 0}, {5, 3})}, "one segment");
}

}  // namespace
}  // namespace tessel
