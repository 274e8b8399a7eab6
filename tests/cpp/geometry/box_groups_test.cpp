// Groups of meeting boxes are exactly the connected parts that comparing every pair of boxes
// finds, numbered by their least box, whichever way the boxes were cut, swept or indexed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "geometry/box_groups.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel::test_box_groups {
namespace {

Box2i make_box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    Box2i box;
    box.min = {{x0, y0}};
    box.max = {{x1, y1}};
    return box;
}

// Every meeting pair joined (pairs found in the order of the boxes' low sides along the longer
// side of their joint box, each box against those whose low side is not past its high side); groups numbered by their least box, boxes in
// increasing order.
BoxGroups every_pair_groups(const std::vector<Box2i>& boxes) {
    const std::size_t n = boxes.size();
    std::vector<std::size_t> parent(n), by_low(n);
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    std::iota(by_low.begin(), by_low.end(), std::size_t(0));
    int64_t low[2] = {0, 0}, high[2] = {0, 0};
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 2; ++k) {
            low[k] = i == 0 ? boxes[i].min[k] : std::min(low[k], boxes[i].min[k]);
            high[k] = i == 0 ? boxes[i].max[k] : std::max(high[k], boxes[i].max[k]);
        }
    const int axis = uint64_t(high[1]) - uint64_t(low[1]) > uint64_t(high[0]) - uint64_t(low[0]) ? 1 : 0;
    std::stable_sort(by_low.begin(), by_low.end(),
                     [&](std::size_t i, std::size_t j) { return boxes[i].min[axis] < boxes[j].min[axis]; });
    auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i];
        return i;
    };
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n && boxes[by_low[b]].min[axis] <= boxes[by_low[a]].max[axis]; ++b)
            if (boxes_meet(boxes[by_low[a]], boxes[by_low[b]])) {
                const std::size_t ra = root(by_low[a]), rb = root(by_low[b]);
                parent[std::max(ra, rb)] = std::min(ra, rb);
            }
    BoxGroups groups;
    std::vector<std::size_t> first_of(n, n);
    std::vector<std::vector<std::size_t>> lists;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = root(i);
        if (first_of[r] == n) {
            first_of[r] = lists.size();
            lists.emplace_back();
        }
        lists[first_of[r]].push_back(i);
    }
    groups.starts.push_back(0);
    for (const auto& list : lists) {
        groups.members.insert(groups.members.end(), list.begin(), list.end());
        groups.starts.push_back(groups.members.size());
    }
    return groups;
}

void expect_every_pair_groups(const std::vector<Box2i>& boxes, const std::string& label) {
    const BoxGroups expected = every_pair_groups(boxes);
    const BoxGroups actual = meeting_groups(boxes);
    EXPECT_EQ(actual.count(), expected.count()) << label;
    EXPECT_EQ(actual.starts, expected.starts) << label;
    EXPECT_EQ(actual.members, expected.members) << label;
}

std::vector<Box2i> shuffled(std::vector<Box2i> boxes, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::shuffle(boxes.begin(), boxes.end(), rng);
    return boxes;
}

// Boxes of random sizes side by side along one axis, each `gap` from the last (gaps drawn from
// `gaps`: zero makes neighbours share an edge, a negative gap makes them overlap).
std::vector<Box2i> row(uint64_t seed, int count, int axis, const std::vector<int64_t>& gaps, int64_t origin = 0) {
    std::mt19937_64 rng(seed);
    std::vector<Box2i> boxes;
    int64_t at = origin;
    for (int i = 0; i < count; ++i) {
        const int64_t length = 1 + int64_t(rng() % 30), width = 1 + int64_t(rng() % 40);
        const int64_t across = int64_t(rng() % 20);
        boxes.push_back(axis == 0 ? make_box(at, across, at + length, across + width)
                                  : make_box(across, at, across + width, at + length));
        at += length + gaps[rng() % gaps.size()];
    }
    return boxes;
}

TEST(BoxGroups, RowsAndColumnsInEveryOrder) {
    const std::vector<std::vector<int64_t>> gap_sets = {{1, 5}, {0, 3}, {-2, 0, 1}, {0}};
    for (uint64_t seed = 1; seed <= 3; ++seed)
        for (const int axis : {0, 1})
            for (std::size_t g = 0; g < gap_sets.size(); ++g)
                // Past the radix sort's threshold, and small enough for parts compared pairwise.
                for (const int count : {5, 40, 5000}) {
                    const std::vector<Box2i> boxes = row(seed, count, axis, gap_sets[g]);
                    const std::string label = "seed " + std::to_string(seed) + " axis " + std::to_string(axis) +
                                              " gaps " + std::to_string(g) + " count " + std::to_string(count);
                    expect_every_pair_groups(boxes, label + " in order");
                    expect_every_pair_groups(std::vector<Box2i>(boxes.rbegin(), boxes.rend()), label + " reversed");
                    expect_every_pair_groups(shuffled(boxes, seed), label + " shuffled");
                    // Every second box first, as the two operands of a boolean list them.
                    std::vector<Box2i> split;
                    for (const int start : {0, 1})
                        for (std::size_t i = std::size_t(start); i < boxes.size(); i += 2) split.push_back(boxes[i]);
                    expect_every_pair_groups(split, label + " split");
                }
}

// Arrays of cells (columns apart along x, cells apart along y within each) with cells that touch,
// overlap their neighbours or touch only at a corner.
TEST(BoxGroups, ArraysOfCells) {
    struct Case {
        const char* name;
        int64_t pitch;
        int64_t size;
        int64_t shift;  // every other column moved up by this much
    };
    const Case cases[] = {{"apart", 10, 6, 0},
                          {"sharing edges", 10, 10, 0},
                          {"overlapping", 10, 12, 0},
                          {"corners only", 10, 10, 10},
                          {"staggered", 10, 6, 5}};
    for (const Case& c : cases)
        for (uint64_t seed = 1; seed <= 2; ++seed) {
            std::vector<Box2i> boxes;
            for (int64_t i = 0; i < 45; ++i)
                for (int64_t j = 0; j < 45; ++j) {
                    const int64_t y = j * c.pitch + (i % 2) * c.shift;
                    boxes.push_back(make_box(i * c.pitch, y, i * c.pitch + c.size, y + c.size));
                }
            expect_every_pair_groups(shuffled(boxes, seed), std::string(c.name) + " seed " + std::to_string(seed));
        }
}

// Boxes scattered at random, sparse (the cuts give up, the sweep joins them) and crowded (the
// sweep runs out of comparisons and the grid joins them; with long boxes among them the grid's
// cells crowd too and the index joins the rest); some degenerate to lines or points.
TEST(BoxGroups, ScatteredBoxes) {
    for (uint64_t seed = 1; seed <= 4; ++seed)
        for (const int64_t span : {400, 3000, 30000})
            for (const int long_boxes : {0, 3}) {
                std::mt19937_64 rng(seed);
                std::vector<Box2i> boxes;
                for (int i = 0; i < 1500; ++i) {
                    const int64_t x = int64_t(rng() % uint64_t(span)), y = int64_t(rng() % uint64_t(span));
                    const int64_t w = int64_t(rng() % 60), h = rng() % 8 == 0 ? 0 : int64_t(rng() % 60);
                    boxes.push_back(make_box(x, y, x + w, y + h));
                }
                for (int i = 0; i < long_boxes; ++i) {
                    const int64_t y = int64_t(rng() % uint64_t(span));
                    boxes.push_back(make_box(-5, y, span + 5, y + 2));
                }
                expect_every_pair_groups(shuffled(boxes, seed), "seed " + std::to_string(seed) + " span " +
                                                                    std::to_string(span) + " long boxes " +
                                                                    std::to_string(long_boxes));
            }
}

// The grid on its own: each box's least group member as every pair gives it, or nothing when its
// cells would hold more pairs than allowed.
TEST(BoxGroups, GridGroupsOrDecline) {
    auto least_members = [](const std::vector<Box2i>& boxes) {
        const BoxGroups groups = every_pair_groups(boxes);
        std::vector<uint32_t> least(boxes.size());
        for (std::size_t g = 0; g < groups.count(); ++g)
            for (std::size_t m = groups.starts[g]; m < groups.starts[g + 1]; ++m)
                least[groups.members[m]] = uint32_t(groups.members[groups.starts[g]]);
        return least;
    };
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        std::mt19937_64 rng(seed);
        std::vector<Box2i> boxes;
        for (int i = 0; i < 3000; ++i) {
            // Whole cells and their edges are hit often: sides and places on a coarse step.
            const int64_t x = 8 * int64_t(rng() % 200), y = 8 * int64_t(rng() % 200);
            boxes.push_back(make_box(x, y, x + 8 * int64_t(rng() % 3), y + 8 * int64_t(rng() % 3)));
        }
        const auto found = grid_groups(boxes, 64 * boxes.size());
        ASSERT_TRUE(found.has_value()) << seed;
        EXPECT_EQ(*found, least_members(boxes)) << seed;
        // Moved near the ends of the int64 range, the groups stay.
        const int64_t far = std::numeric_limits<int64_t>::max() - 2000;
        std::vector<Box2i> moved;
        for (const Box2i& b : boxes) moved.push_back(make_box(b.min[0] + far, b.min[1] - far, b.max[0] + far, b.max[1] - far));
        EXPECT_EQ(grid_groups(moved, 64 * boxes.size()), found) << seed;
        // One box across everything makes every cell as wide as it: all pairs in one place.
        boxes.push_back(make_box(0, 0, 1600, 1600));
        EXPECT_FALSE(grid_groups(boxes, 64 * boxes.size()).has_value()) << seed;
    }
    // Small boxes crowding one cell of a wide, empty grid: the cells are many, but one holds
    // every pair; spread over the grid instead, the same boxes are grouped.
    std::vector<Box2i> crowded, spread;
    for (int64_t i = 0; i < 400; ++i) {
        crowded.push_back(make_box(i % 3, i % 2, i % 3 + 1, i % 2 + 1));
        spread.push_back(make_box(100 * i, 0, 100 * i + 1, 1));
    }
    crowded.push_back(make_box(100000, 100000, 100001, 100001));
    EXPECT_FALSE(grid_groups(crowded, 64 * crowded.size()).has_value());
    const auto apart = grid_groups(spread, 64 * spread.size());
    ASSERT_TRUE(apart.has_value());
    EXPECT_EQ(*apart, least_members(spread));
    const int64_t low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
    EXPECT_FALSE(grid_groups({make_box(low, 0, high, 1), make_box(0, 0, 1, 1)}, 100).has_value());
    EXPECT_EQ(grid_groups({make_box(3, 3, 3, 3)}, 0), std::vector<uint32_t>{0});
}

// Layers that wrap around a core of touching boxes, alternately from the left and from below, so
// that each cut peels off a single layer: deeper than the cuts go, after which the sweep joins
// the core. Without gaps everything is one group.
TEST(BoxGroups, LayersPeeledOneByOne) {
    for (const int64_t gap : {1, 0}) {
        std::vector<Box2i> boxes;
        for (int64_t i = 0; i < 30; ++i) boxes.push_back(make_box(i, 0, i + 1, 1));
        Box2i all = make_box(0, 0, 30, 1);
        for (int i = 0; i < 150; ++i) {
            const Box2i next = i % 2 == 0 ? make_box(all.min[0] - 2 - gap, all.min[1], all.min[0] - gap, all.max[1])
                                          : make_box(all.min[0], all.min[1] - 2 - gap, all.max[0], all.min[1] - gap);
            boxes.push_back(next);
            all.min = {{std::min(all.min[0], next.min[0]), std::min(all.min[1], next.min[1])}};
        }
        expect_every_pair_groups(boxes, "gap " + std::to_string(gap));
        expect_every_pair_groups(shuffled(boxes, 7), "gap " + std::to_string(gap) + " shuffled");
    }
}

// Coordinates across the whole int64 range: differences beyond 63 bits still order correctly.
TEST(BoxGroups, WideCoordinates) {
    const int64_t high = std::numeric_limits<int64_t>::max(), low = std::numeric_limits<int64_t>::min();
    const std::vector<Box2i> corners = {make_box(low, low, low + 5, low + 5),     make_box(high - 5, high - 5, high, high),
                                        make_box(low + 5, low, low + 9, low + 2), make_box(-3, -3, 3, 3),
                                        make_box(high - 5, low, high, low + 1),   make_box(3, 3, 9, 9)};
    expect_every_pair_groups(corners, "corners of the range");
    const int64_t step = int64_t(1) << 45;
    std::vector<Box2i> boxes;
    for (int i = -60; i < 60; ++i)
        for (const int64_t gap : {int64_t(0), int64_t(1)})
            boxes.push_back(make_box(i * step, gap * 3, i * step + step - gap, gap * 3 + 2));
    expect_every_pair_groups(shuffled(boxes, 3), "row across 2^52");
}

TEST(BoxGroups, NoBoxesAndOneBox) {
    const BoxGroups none = meeting_groups({});
    EXPECT_EQ(none.count(), 0u);
    EXPECT_TRUE(none.members.empty());
    const BoxGroups one = meeting_groups({make_box(4, 4, 4, 4)});
    EXPECT_EQ(one.count(), 1u);
    EXPECT_EQ(one.members, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace tessel::test_box_groups
