// Rectangle packing: the five placement rules, bin growth, matching of placements to inputs,
// non-overlapping results over many inputs, and inputs whose sizes or growth would overflow or
// never end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "../support/points.hpp"
#include "geometry/rectangle_packing.hpp"

namespace tessel::test_rectangle_packing {
namespace {

std::vector<PackedRectangle> pack(const std::vector<Vector2i>& sizes, int method, Vector2i max_size = v(0, 0),
                                  bool in_order = true, double aspect = 0, double growth = 0, bool rotation = false) {
    ErrorHandler errors;
    auto result = pack_rectangles(sizes, method, max_size[0], max_size[1], in_order, aspect, growth, rotation, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    return result;
}

TEST(RectanglePacking, FourSquaresFillTheFirstBin) {
    auto result = pack({v(10, 10), v(10, 10), v(10, 10), v(10, 10)}, 0);
    const std::vector<PackedRectangle> expected{{0, 0, 0, false}, {1, 0, 10, false}, {2, 10, 0, false}, {3, 10, 10, false}};
    EXPECT_EQ(result, expected);
}

TEST(RectanglePacking, StartingBinFollowsTheAspectRatio) {
    // Area 200: aspect 2 gives 20 × 10, aspect 0.5 gives 10 × 20.
    EXPECT_EQ(pack({v(10, 10), v(10, 10)}, 3, v(0, 0), true, 2),
              (std::vector<PackedRectangle>{{0, 0, 0, false}, {1, 10, 0, false}}));
    EXPECT_EQ(pack({v(10, 10), v(10, 10)}, 3, v(0, 0), true, 0.5),
              (std::vector<PackedRectangle>{{0, 0, 0, false}, {1, 0, 10, false}}));
    // Without an aspect ratio the limits give it: 40 wide at most, unbounded height.
    EXPECT_EQ(pack({v(10, 10), v(10, 10)}, 3, v(40, 0)),
              (std::vector<PackedRectangle>{{0, 0, 0, false}, {1, 0, 10, false}}));
}

TEST(RectanglePacking, GrowthStopsPastTheLimits) {
    // 17 × 17, then 19 × 19; the next step passes 20 in both directions, so 20 × 20 is never tried.
    EXPECT_TRUE(pack({v(30, 10)}, 0, v(20, 20)).empty());
    // The same rectangle fits once the bin may grow wide enough.
    EXPECT_EQ(pack({v(30, 10)}, 0, v(40, 20)), (std::vector<PackedRectangle>{{0, 0, 0, false}}));
    // Turned, it fits the limits.
    EXPECT_EQ(pack({v(30, 10)}, 0, v(20, 40), true, 0, 0, true), (std::vector<PackedRectangle>{{0, 0, 0, true}}));
}

TEST(RectanglePacking, SizesMustBePositive) {
    for (Vector2i bad : {v(5, 0), v(0, 5), v(-1, 3)}) {
        ErrorHandler errors;
        auto result = pack_rectangles({v(3, 3), bad}, 0, 0, 0, true, 0, 0, false, errors);
        EXPECT_TRUE(result.empty());
        EXPECT_EQ(errors.message, "Sizes must all be positive for packing.");
    }
    EXPECT_TRUE(pack({}, 4).empty());
}

// Each placement goes to the first unmatched input of its size in either orientation, so inputs
// that are equal up to a turn receive the placements in index order.
void expect_matched_in_index_order(const std::vector<Vector2i>& sizes, const std::vector<PackedRectangle>& result,
                                   bool rotation) {
    std::vector<bool> matched(sizes.size(), false);
    for (const PackedRectangle& r : result) {
        ASSERT_LT(r.index, sizes.size());
        const Vector2i s = sizes[r.index];
        const Vector2i node = r.rotated ? v(s[1], s[0]) : s;
        std::size_t first = 0;
        while (first < sizes.size() &&
               (matched[first] || !(sizes[first] == node || (rotation && sizes[first] == v(node[1], node[0])))))
            ++first;
        EXPECT_EQ(r.index, first);
        EXPECT_EQ(r.rotated, s != node);  // marked turned only where the straight size does not match
        EXPECT_TRUE(rotation || !r.rotated);
        matched[r.index] = true;
    }
}

TEST(RectanglePacking, PlacementsMatchInputsInIndexOrder) {
    const std::vector<Vector2i> sizes{v(2, 3), v(3, 2), v(2, 3), v(3, 3)};
    for (int method = 0; method < 5; ++method) {
        auto result = pack(sizes, method, v(0, 0), false, 0, 0, true);
        ASSERT_EQ(result.size(), 4u);
        std::vector<uint64_t> turnable;
        for (const PackedRectangle& r : result)
            if (r.index < 3) turnable.push_back(r.index);
        EXPECT_EQ(turnable, (std::vector<uint64_t>{0, 1, 2})) << method;
        expect_matched_in_index_order(sizes, result, true);
    }
    // Without rotation nothing is marked rotated.
    for (int method = 0; method < 5; ++method)
        for (const PackedRectangle& r : pack({v(3, 2), v(2, 3), v(7, 1), v(1, 7)}, method, v(0, 0), false))
            EXPECT_FALSE(r.rotated);
}

TEST(RectanglePacking, AreaFitTakesTheSmallestLeftoverWhereverItStands) {
    // Free rectangles {0, 0, 10, 40} and then {20, 0, 15, 15}.
    for (auto [method, expected] : {std::pair{2, v(20, 0)}, std::pair{0, v(0, 0)}}) {
        RectanglePacker packer(35, 40, false);
        packer.commit({10, 0, 10, 40});
        packer.commit({20, 15, 15, 25});
        ASSERT_EQ(packer.free_rectangles(), (std::vector<PackingRect>{{0, 0, 10, 40}, {20, 0, 15, 15}}));
        const PackingRect placed = packer.place_one(10, 10, method);
        EXPECT_EQ(v(placed.x, placed.y), expected) << method;
    }
}

TEST(RectanglePacking, ScoresAndContact) {
    RectanglePacker packer(30, 30, true);
    EXPECT_EQ(packer.contact_length({0, 0, 10, 10}), 20);
    EXPECT_EQ(packer.contact_length({0, 0, 30, 10}), 40);  // as wide as the bin: its sides count once
    packer.commit({0, 0, 10, 10});
    EXPECT_EQ(packer.contact_length({10, 0, 5, 5}), 10);
    EXPECT_EQ(packer.contact_length({0, 10, 10, 5}), 15);
    const auto scored = packer.score_placement(40, 5, 0);
    EXPECT_EQ(scored.node, PackingRect{});
    EXPECT_EQ(scored.primary, int64_max);
    EXPECT_EQ(packer.score_placement(5, 5, 7).primary, int64_max);
    EXPECT_EQ(packer.place_one(5, 5, -1), PackingRect{});
    EXPECT_EQ(interval_overlap(0, 10, 5, 20), 5);
    EXPECT_EQ(interval_overlap(0, 10, 10, 20), 0);
    EXPECT_EQ(interval_overlap(0, 10, 11, 20), 0);
}

// Every rule, in order or not, with and without rotation: placements never overlap, each input is
// placed at most once with its own size, and everything fits when the bin may grow freely.
TEST(RectanglePacking, PlacementsNeverOverlap) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int64_t> side(1, 40);
    for (int round = 0; round < 20; ++round) {
        std::vector<Vector2i> sizes(30);
        for (auto& s : sizes) s = v(side(random), side(random));
        for (int method = 0; method < 5; ++method) {
            for (bool in_order : {true, false}) {
                for (bool rotation : {false, true}) {
                    auto result = pack(sizes, method, v(0, 0), in_order, 0, 1.05, rotation);
                    ASSERT_EQ(result.size(), sizes.size());
                    if (!in_order) expect_matched_in_index_order(sizes, result, rotation);
                    std::vector<PackingRect> placed;
                    std::set<uint64_t> seen;
                    for (const PackedRectangle& r : result) {
                        ASSERT_LT(r.index, sizes.size());
                        EXPECT_TRUE(seen.insert(r.index).second);
                        Vector2i s = sizes[r.index];
                        if (r.rotated) s = v(s[1], s[0]);
                        EXPECT_TRUE(rotation || !r.rotated);
                        EXPECT_GE(r.x, 0);
                        EXPECT_GE(r.y, 0);
                        placed.push_back({r.x, r.y, s[0], s[1]});
                    }
                    for (std::size_t i = 0; i < placed.size(); ++i)
                        for (std::size_t j = i + 1; j < placed.size(); ++j) {
                            const PackingRect& a = placed[i];
                            const PackingRect& b = placed[j];
                            EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                                        b.y + b.height <= a.y)
                                << "method " << method;
                        }
                }
            }
        }
    }
}

// Sizes at the ends of the integer range: the area sum saturates and the bin size saturates
// instead of overflowing on the way from doubles.
TEST(RectanglePacking, HugeSizesSaturate) {
    const std::vector<Vector2i> sizes(20, v(int64_max, int64_max));
    auto result = pack(sizes, 0);
    EXPECT_EQ(result, (std::vector<PackedRectangle>{{0, 0, 0, false}}));
    result = pack({v(int64_max, 1), v(1, int64_max)}, 4, v(0, 0), false, 1e300, 1e300, true);
    EXPECT_FALSE(result.empty());
    result = pack({v(3, 4)}, 1, v(0, 0), true, std::numeric_limits<double>::infinity(), std::nan(""));
    EXPECT_EQ(result.size(), 1u);
    result = pack({v(3, 4)}, 2, v(0, 0), true, 1e-320);
    EXPECT_EQ(result.size(), 1u);
}

// With an unbounded side the bin ends only where integers end: a growth step that jumps past that
// end packs the bin at it instead of stopping with rectangles left out.
TEST(RectanglePacking, GrowthPastTheIntegerRangePacksTheLastBin) {
    // The two never share the first bin (4 × 4 for an area of 20).
    const std::vector<Vector2i> cross{v(10, 1), v(1, 10)};
    for (double growth : {1e18, 1e300, std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()}) {
        for (Vector2i limits : {v(0, 0), v(0, 100), v(100, 0)}) {
            for (bool in_order : {true, false}) {
                auto result = pack(cross, 0, limits, in_order, 0, growth);
                ASSERT_EQ(result.size(), 2u) << growth << " " << limits[0] << " " << limits[1];
                std::sort(result.begin(), result.end(),
                          [](const PackedRectangle& a, const PackedRectangle& b) { return a.index < b.index; });
                EXPECT_EQ(result[0].index, 0u);
                EXPECT_EQ(result[1].index, 1u);
                const PackedRectangle& a = result[0];  // 10 × 1
                const PackedRectangle& b = result[1];  // 1 × 10
                EXPECT_TRUE(a.x + 10 <= b.x || b.x + 1 <= a.x || a.y + 1 <= b.y || b.y + 10 <= a.y);
            }
        }
    }
}

// A rectangle that can never fit, with a growth factor barely above 1: the attempts are bounded.
TEST(RectanglePacking, HopelessInputsEnd) {
    for (double growth : {1.0000001, 1 + 1e-15, 1.001}) {
        auto result = pack({v(30, 10), v(2, 2)}, 0, v(20, 0), true, 0, growth);
        EXPECT_EQ(result.size(), 1u) << growth;
        EXPECT_EQ(result[0].index, 1u);
    }
    // The same with an unbounded limit in one direction only and rotation off.
    auto result = pack({v(5, 50)}, 3, v(0, 40), true, 0, 1 + 1e-9);
    EXPECT_TRUE(result.empty());
}

// Without a hopeless size the attempts skip straight to the last bin only after many packings; that
// bin is the one the growth would have reached.
TEST(RectanglePacking, ManyAttemptsEndInTheLastBin) {
    // The two never share a bin of at most 2000 × 2000, so no attempt completes. From 63 × 63 the
    // growth takes about 1900 different bins up to one in (1999.8, 2000], which rounds to the limit.
    auto result = pack({v(2000, 1), v(1, 2000)}, 0, v(2000, 2000), true, 0, 1.0001);
    EXPECT_EQ(result, (std::vector<PackedRectangle>{{0, 0, 0, false}}));
}

// With a hopeless size only the last bin of the growth is packed: it is found by walking the
// growth, not by logarithms (log(243) / log(3) is just below 5).
TEST(RectanglePacking, HopelessInputsPackTheExactLastBin) {
    // Area 4096 and aspect 1/1024 start at 2 × 2048; widths 2, 6, ..., 486 stay within the limit
    // while every height is beyond 100, so the last bin is 486 × 100.
    auto result = pack({v(1, 496), v(300, 12)}, 0, v(486, 100), true, 1.0 / 1024, 3);
    EXPECT_EQ(result, (std::vector<PackedRectangle>{{1, 0, 0, false}}));
    // A rectangle wider than its limit beside a small one: bins 17 × 17 and 19 × 19; the small one
    // lands in the last.
    result = pack({v(30, 10), v(2, 2)}, 0, v(20, 20));
    EXPECT_EQ(result, (std::vector<PackedRectangle>{{1, 0, 0, false}}));
}

}  // namespace
}  // namespace tessel::test_rectangle_packing
