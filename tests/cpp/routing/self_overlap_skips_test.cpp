// The self-overlap test with skip links answers as the record-by-record walk does, on search trees
// grown at random and re-parented by overwrites, loops and records that are their own parent included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "routing/search_records.hpp"
#include "router_fixture.hpp"

namespace tessel::test_self_overlap_skips {
namespace {

using test_support::RouterSettings;

// The walk over every record, as the route so far is defined.
bool overlaps_walking(const MoveContext& context, const CellPattern& pattern, const Cell& anchor) {
    const CellBox box{pattern.bounds.min + anchor, pattern.bounds.max + anchor};
    std::size_t walked = 0;
    for (const SearchNode* n = context.current->parent; n; n = n->parent) {
        if (n == context.source) return false;
        if (n->footprint.overlaps(pattern, anchor, box)) return true;
        if (n->parent == n) return false;
        if (++walked > context.closed->size()) return true;
    }
    return false;
}

class GrownTree {
public:
    explicit GrownTree(uint32_t seed) : random_(seed) {
        SearchNode& source = closed_[0];
        source.parent_key = 0;
        nodes_.push_back(&source);
        places_.push_back(Cell{{0, 0}});
    }

    // A record below a recent one, covering a few cells one step away from its parent's.
    void grow() {
        const std::size_t count = nodes_.size();
        const std::size_t parent = count - 1 - pick(std::min<std::size_t>(count, 6));
        const uint64_t key = count;
        SearchNode& node = closed_[key];
        nodes_.push_back(&node);
        places_.push_back(places_[parent]);
        write(nodes_.size() - 1, parent);
    }

    // A better move reaches an existing record from anywhere: itself, a descendant, the source.
    void overwrite() {
        if (nodes_.size() < 2) return;
        const std::size_t index = 1 + pick(nodes_.size() - 1);
        if (nodes_[index]->has_children) ++epoch_;
        write(index, pick(nodes_.size()));
    }

    void expect_same_answers(const OpticalRouter& router, int probes) {
        for (int k = 0; k < probes; ++k) {
            const SearchNode* current = nodes_[pick(nodes_.size())];
            if (current == nodes_[0]) continue;
            const MoveContext context{&closed_, 0, ~uint64_t(0), ~uint64_t(1), current, nodes_[0],
                                      nullptr, nullptr, epoch_};
            const Cell at = places_[pick(places_.size())] + Cell{{coordinate(3), coordinate(3)}};
            CellPattern pattern;
            pattern.cells = {at, at + Cell{{1, 0}}};
            pattern.bounds = CellBox{at, at + Cell{{1, 0}}};
            const Cell anchor{{coordinate(2), coordinate(2)}};
            ASSERT_EQ(router.overlaps_route(context, pattern, anchor, ~uint64_t(1)),
                      overlaps_walking(context, pattern, anchor))
                << "records " << nodes_.size() << ", epoch " << epoch_;
        }
    }

    uint64_t epoch() const { return epoch_; }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    int32_t coordinate(int32_t reach) { return std::uniform_int_distribution<int32_t>(-reach, reach)(random_); }

    void write(std::size_t index, std::size_t parent) {
        SearchNode& node = *nodes_[index];
        // Mostly forward along x, as routes go, so that long stretches lie away from the head.
        places_[index] = places_[parent] + Cell{{1 + int32_t(pick(3)), coordinate(1)}};
        std::vector<Cell> cells{places_[index]};
        if (pick(4) == 0) cells.push_back(places_[index] + Cell{{0, 1}});
        node.parent_key = parent;
        node.parent = nodes_[parent];
        node.footprint = pick(10) == 0 ? CellKeySet{} : make_cell_key_set(cells);
        link_skip(node, nodes_[0], epoch_);
        nodes_[parent]->has_children = true;
    }

    std::mt19937 random_;
    ClosedMap closed_;
    std::vector<SearchNode*> nodes_;
    std::vector<Cell> places_;
    uint64_t epoch_ = 1;
};

TEST(SelfOverlapSkips, AnswerAsTheWalkOverEveryRecord) {
    const OpticalRouter router = RouterSettings{}.make();
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        GrownTree tree(seed);
        // Long stretches first, so that skips of many records exist before anything is re-parented.
        for (int i = 0; i < 400; ++i) tree.grow();
        tree.expect_same_answers(router, 200);
        for (int round = 0; round < 40; ++round) {
            tree.overwrite();
            for (int i = 0; i < 10; ++i) tree.grow();
            tree.expect_same_answers(router, 40);
        }
        EXPECT_GT(tree.epoch(), 1u) << "no record with children was overwritten";
    }
}

TEST(SelfOverlapSkips, LinkLengthsFollowTheSkipPattern) {
    ClosedMap closed;
    SearchNode& source = closed[0];
    source.parent_key = 0;
    std::vector<int64_t> lengths;
    SearchNode* parent = &source;
    for (uint64_t key = 1; key <= 15; ++key) {
        SearchNode& node = closed[key];
        node.parent = parent;
        node.footprint = make_cell_key_set(std::vector<Cell>{{{int32_t(key), 0}}});
        link_skip(node, &source, 1);
        lengths.push_back(node.skip_length);
        parent = &node;
    }
    EXPECT_EQ(lengths, (std::vector<int64_t>{1, 1, 3, 1, 1, 3, 7, 1, 1, 3, 1, 1, 3, 7, 15}));
    // The longest covers every record above the source, and their cells.
    EXPECT_EQ(parent->skip, &source);
    EXPECT_EQ(parent->skip_bounds, (CellBox{Cell{{1, 0}}, Cell{{15, 0}}}));
    // Skips made in an earlier epoch are not built on: only single records are.
    SearchNode& late = closed[16];
    late.parent = parent;
    link_skip(late, &source, 2);
    EXPECT_EQ(late.skip_length, 3);
    EXPECT_EQ(late.skip, parent->parent->parent);
}

}  // namespace
}  // namespace tessel::test_self_overlap_skips
