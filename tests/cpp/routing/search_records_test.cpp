// The records of one route search: default and looked-up records, footprints of placed move
// patterns, the open list's order, the reusable candidate buffer and the sorted net lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "routing/cell_sets.hpp"
#include "routing/search_records.hpp"

namespace tessel::test_search_records {
namespace {

constexpr uint64_t none = std::numeric_limits<uint64_t>::max();

void expect_cleared(const MoveCandidate& c) {
    EXPECT_EQ(c.state, RoutingState{});
    EXPECT_EQ(c.pattern, nullptr);
    EXPECT_EQ(c.anchor, Cell{});
    EXPECT_EQ(c.cost, 0.0);
    EXPECT_EQ(c.kind, MoveKind::straight);
    EXPECT_EQ(c.crossings, 0);
    EXPECT_EQ(c.crossed_net, -1);
    EXPECT_TRUE(c.touched_nets.empty());
    EXPECT_EQ(c.key, none);
}

TEST(SearchRecords, RecordOfAnAbsentKeyHasNoParentAndNoCrossedNet) {
    ClosedMap closed;
    EXPECT_EQ(find_node(closed, 7), nullptr);
    const SearchNode& made = closed[7];
    EXPECT_EQ(made.parent_key, none);
    EXPECT_EQ(made.crossed_net, -1);
    EXPECT_EQ(made.parent, nullptr);
    EXPECT_TRUE(made.footprint.keys.empty());
    EXPECT_EQ(made.footprint.bounds, CellBox{});
    EXPECT_EQ(made.kind, MoveKind::straight);
    EXPECT_EQ(made.cost, 0.0);
    for (int32_t count : {made.bends_90, made.bends_45, made.crossings, made.straight_run, made.move_crossings})
        EXPECT_EQ(count, 0);
    EXPECT_TRUE(made.touched_nets.empty());
    EXPECT_EQ(find_node(closed, 7), &made);
}

TEST(SearchRecords, ParentPointersSurviveGrowthAndOverwrites) {
    // A chain of records as a search makes them, the map growing through many rehashes, with the
    // head's record rewritten in place the way a better move replaces it.
    ClosedMap closed;
    SearchNode& source = closed[0];
    source.parent_key = 0;
    const SearchNode* previous = &source;
    for (uint64_t key = 1; key <= 5000; ++key) {
        SearchNode& node = closed[key];
        node.parent_key = key - 1;
        node.parent = previous;
        node.cost = double(key);
        previous = &node;
    }
    SearchNode better;
    better.parent_key = 0;
    better.parent = &source;
    better.cost = 0.5;
    closed[2500] = better;

    EXPECT_EQ(find_node(closed, 0), &source);
    const SearchNode* n = find_node(closed, 5000);
    uint64_t steps = 0;
    while (n->parent) {
        EXPECT_EQ(n->parent, find_node(closed, n->parent_key));
        n = n->parent;
        ++steps;
    }
    EXPECT_EQ(n, &source);
    EXPECT_EQ(steps, 5000u - 2500u + 1u);
}

TEST(SearchRecords, FootprintIsThePlacedPatternAsSortedKeys) {
    // Unsorted, with a repeated cell and negative coordinates, so that the keys of negative x sort
    // after the others once placed.
    CellPattern pattern;
    pattern.cells = {{{2, 1}}, {{-3, 0}}, {{0, -2}}, {{2, 1}}, {{-1, 4}}};
    pattern.bounds = CellBox{{{-3, -2}}, {{2, 4}}};
    pattern.exit = Cell{{2, 1}};
    const Cell anchor{{1, -1}};

    const CellKeySet footprint = placed_footprint(pattern, anchor);
    EXPECT_EQ(footprint.bounds, (CellBox{{{-2, -3}}, {{3, 3}}}));
    std::vector<Cell> placed;
    translate_pattern(pattern, anchor, placed);
    EXPECT_EQ(footprint.keys, make_cell_key_set(placed).keys);
    EXPECT_EQ(footprint.keys.size(), 4u);
    EXPECT_TRUE(std::is_sorted(footprint.keys.begin(), footprint.keys.end()));
    EXPECT_EQ(footprint.keys.back(), cell_key(Cell{{-2, -1}}));

    // What the self-overlap test asks of a footprint: a later move touching one placed cell.
    CellPattern probe;
    probe.cells = {{{0, 0}}};
    const Cell at{{0, 3}};
    EXPECT_TRUE(footprint.overlaps(probe, at, CellBox{at, at}));
    const Cell beside{{1, 3}};
    EXPECT_FALSE(footprint.overlaps(probe, beside, CellBox{beside, beside}));

    // A move without cells leaves no footprint, wherever it is placed.
    const CellKeySet empty = placed_footprint(CellPattern{}, Cell{{40, -7}});
    EXPECT_TRUE(empty.keys.empty());
    EXPECT_EQ(empty.bounds, CellBox{});
}

// A record naming its move's pattern and anchor answers as the key set `placed_footprint` makes of
// them: bounds, emptiness and every overlap, probes whose placed cells wrap past the int32 range
// and records anchored at the range's ends included.
TEST(SearchRecords, RecordOfAPatternAnswersAsItsPlacedKeySet) {
    std::mt19937 random(31);
    auto small = [&](int32_t span) { return static_cast<int32_t>(random() % uint32_t(2 * span + 1)) - span; };
    auto wrapped = [](int32_t a, int64_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); };
    auto random_pattern = [&](std::size_t count) {
        CellPattern pattern;
        for (std::size_t i = 0; i < count; ++i) pattern.cells.push_back(Cell{{small(4), small(4)}});
        pattern.bounds = cell_bounds(pattern.cells);
        return pattern;
    };
    const int32_t top = std::numeric_limits<int32_t>::max();
    const int32_t bottom = std::numeric_limits<int32_t>::min();
    const std::vector<Cell> anchors{{{0, 0}}, {{3, -2}}, {{top - 4, 7}}, {{bottom + 4, bottom + 4}}, {{-9, top - 4}}};
    int overlaps = 0;
    for (int round = 0; round < 400; ++round) {
        const CellPattern recorded = random_pattern(round % 7);  // 0 to 6 cells
        const Cell anchor = anchors[round % anchors.size()];
        SearchNode node;
        node.move_cells = &recorded;
        node.move_anchor = anchor;
        const CellKeySet spelled = placed_footprint(recorded, anchor);
        EXPECT_EQ(footprint_bounds(node), spelled.bounds);
        EXPECT_EQ(footprint_has_cells(node), !spelled.keys.empty());
        for (int probe_round = 0; probe_round < 20; ++probe_round) {
            const CellPattern probe = random_pattern(1 + probe_round % 4);
            // Near the record, or shifted by a whole turn of the int32 range on one axis.
            Cell offset{{wrapped(anchor[0], small(6)), wrapped(anchor[1], small(6))}};
            if (probe_round % 5 == 4) offset[0] = wrapped(offset[0], int64_t(1) << 31);
            const CellBox box{{{wrapped(probe.bounds.min[0], offset[0]), wrapped(probe.bounds.min[1], offset[1])}},
                              {{wrapped(probe.bounds.max[0], offset[0]), wrapped(probe.bounds.max[1], offset[1])}}};
            const bool expected = spelled.overlaps(probe, offset, box);
            overlaps += expected;
            EXPECT_EQ(footprint_overlaps(node, probe, offset, box), expected) << round << " " << probe_round;
        }
    }
    EXPECT_GT(overlaps, 100);  // the table reaches both answers

    // Without a pattern the record's own key set answers.
    SearchNode by_hand;
    by_hand.footprint = make_cell_key_set(std::vector<Cell>{{{5, 5}}});
    CellPattern one;
    one.cells = {{{0, 0}}};
    const Cell at{{5, 5}};
    EXPECT_TRUE(footprint_overlaps(by_hand, one, at, CellBox{at, at}));
    EXPECT_EQ(footprint_bounds(by_hand), (CellBox{at, at}));
    EXPECT_TRUE(footprint_has_cells(by_hand));
}

TEST(SearchRecords, OpenListLeavesByPriorityAndKeepsStaleEntries) {
    OpenList open;
    EXPECT_TRUE(open.empty());
    std::mt19937 random(12);
    std::uniform_int_distribution<int> priority(0, 40);
    std::vector<uint64_t> pushed;
    for (uint64_t key = 0; key < 300; ++key) {
        const double f = priority(random) * 0.25;
        open.push(OpenEntry{key, f, f / 2});
        pushed.push_back(key);
    }
    // An improved state gets a second entry; both come out, the cheaper first.
    open.push(OpenEntry{1000, 3.0, 2.0});
    open.push(OpenEntry{1000, 1.0, 0.5});
    pushed.push_back(1000);
    pushed.push_back(1000);
    EXPECT_EQ(open.size(), pushed.size());

    std::vector<uint64_t> popped;
    double last = -1.0;
    std::vector<double> costs_of_1000;
    while (!open.empty()) {
        const OpenEntry e = open.pop();
        EXPECT_GE(e.priority, last);
        last = e.priority;
        popped.push_back(e.key);
        if (e.key == 1000) costs_of_1000.push_back(e.cost);
        else EXPECT_EQ(e.cost, e.priority / 2);
    }
    std::sort(popped.begin(), popped.end());
    EXPECT_EQ(popped, pushed);
    EXPECT_EQ(costs_of_1000, (std::vector<double>{0.5, 2.0}));
}

TEST(SearchRecords, CandidateBufferHoldsTenClearedSlots) {
    MoveCandidates buffer;
    EXPECT_EQ(buffer.size(), 0u);
    ASSERT_EQ(buffer.slots().size(), 10u);
    for (const MoveCandidate& slot : buffer.slots()) expect_cleared(slot);

    CellPattern pattern;
    pattern.cells = {{{1, 0}}};
    for (int i = 0; i < 10; ++i) {
        MoveCandidate* c = buffer.append();
        ASSERT_NE(c, nullptr) << i;
        expect_cleared(*c);
        c->state = RoutingState{Cell{{i, 1}}, 90};
        c->pattern = &pattern;
        c->anchor = Cell{{i, 0}};
        c->cost = 1.5;
        c->kind = MoveKind::crossing;
        c->crossings = 1;
        c->crossed_net = 42;
        c->touched_nets = {3, 9, uint64_t(i)};
        c->key = uint64_t(i);
    }
    EXPECT_EQ(buffer.append(), nullptr);
    EXPECT_EQ(buffer.size(), 10u);
    EXPECT_EQ(buffer[4].anchor, (Cell{{4, 0}}));
    EXPECT_EQ(std::distance(buffer.begin(), buffer.end()), 10);

    buffer.clear();
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.begin(), buffer.end());
    for (const MoveCandidate& slot : buffer.slots()) expect_cleared(slot);
    // The next expansion refills the same vectors instead of allocating new ones.
    for (const MoveCandidate& slot : buffer.slots()) EXPECT_GE(slot.touched_nets.capacity(), 3u);
}

TEST(SearchRecords, NetListsAreAscendingAsUnsignedKeys) {
    const uint64_t high = uint64_t(1) << 63;
    const OwnerSet nets{none, 5, high, 0, 17};
    EXPECT_EQ(sorted_net_keys(nets), (std::vector<uint64_t>{0, 5, 17, high, none}));
    EXPECT_TRUE(sorted_net_keys(OwnerSet{}).empty());
}

}  // namespace
}  // namespace tessel::test_search_records
