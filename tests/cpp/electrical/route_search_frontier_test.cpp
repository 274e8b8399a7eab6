// The search frontier: dominance in the label store, scans past off-line labels and stopping at
// on-line ones, track indices that grow and move, diagonal run lengths, heap order and the
// distance bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/route_search_frontier.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_route_search_frontier {
namespace {

using test_support::box;
using test_support::hand_mesh;

struct FrontierFixture : ::testing::Test {
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
    ErrorHandler errors;
    ElectricalRouter router{mesh, {}, false, 1, errors};

    FrontierFixture() {
        // 0: horizontal y = 100; 1: vertical x = 100; 2: diagonal x - y = 0.
        ElectricalTrack horizontal;
        horizontal.x_min = 0;
        horizontal.x_max = 1000;
        horizontal.y_min = 95;
        horizontal.y_max = 105;
        horizontal.offset = 100;
        ElectricalTrack vertical = horizontal;
        vertical.orientation = 1;
        vertical.x_min = 95;
        vertical.x_max = 105;
        vertical.y_min = 0;
        vertical.y_max = 1000;
        ElectricalTrack diagonal;
        diagonal.x_max = 1000;
        diagonal.y_max = 1000;
        diagonal.orientation = 2;
        router.tracks = {horizontal, vertical, diagonal};
    }

    std::vector<int64_t> live(const RouteSearch& search, uint64_t track) {
        std::vector<int64_t> out;
        for (const TrackPosition& entry : search.track_positions(track)) {
            const SearchLabel& label = search.labels[static_cast<size_t>(entry.label)];
            EXPECT_GE(label.cost, 0);
            EXPECT_EQ(entry.cost, label.cost);
            EXPECT_EQ(entry.point, label.point);
            out.push_back(entry.label);
        }
        return out;
    }
};

TEST_F(FrontierFixture, EqualAndExactlyAsExpensiveOffersAreRefused) {
    RouteSearch search(router);
    search.target = {{1000, 100}};
    search.add_label(0, {{200, 100}}, 50, -1, -1);
    search.add_label(0, {{200, 100}}, 50, 7, -1);  // same point, same cost
    search.add_label(0, {{230, 100}}, 80, 7, -1);  // b = c + D
    search.add_label(0, {{170, 100}}, 80, 7, -1);  // the same below
    EXPECT_EQ(search.labels.size(), 1u);
    EXPECT_EQ(search.heap.size(), 1u);
    // One unit cheaper is kept, and both stay.
    search.add_label(0, {{230, 100}}, 79, 7, 3);
    ASSERT_EQ(search.labels.size(), 2u);
    EXPECT_EQ(search.labels[1].parent, 7);
    EXPECT_EQ(search.labels[1].via, 3);
    EXPECT_EQ(live(search, 0), (std::vector<int64_t>{0, 1}));
}

TEST_F(FrontierFixture, ExistingLabelsExactlyAsExpensiveAreRetiredBothWays) {
    RouteSearch search(router);
    search.add_label(0, {{300, 100}}, 100, -1, -1);
    search.add_label(0, {{100, 100}}, 100, -1, -1);
    search.add_label(0, {{200, 100}}, 0, -1, -1);  // c = b + D on both sides
    EXPECT_EQ(search.labels[0].cost, -1);
    EXPECT_EQ(search.labels[1].cost, -1);
    EXPECT_EQ(live(search, 0), (std::vector<int64_t>{2}));
    // Retired labels keep their queue entries; the search skips them by their cost.
    EXPECT_EQ(search.heap.size(), 3u);
}

TEST_F(FrontierFixture, OffLineLabelsDoNotStopTheScan) {
    // (210, 90) lies beside the track, undecided with both the offer and (400, 100): the scan
    // passes it and retires (400, 100), which the offer reaches at 90 + 200 <= 295.
    RouteSearch search(router);
    search.add_label(0, {{210, 90}}, 100, -1, -1);
    search.add_label(0, {{400, 100}}, 295, -1, -1);
    ASSERT_EQ(search.labels.size(), 2u);
    search.add_label(0, {{200, 100}}, 90, -1, -1);
    EXPECT_EQ(search.labels[0].cost, 100);
    EXPECT_EQ(search.labels[1].cost, -1);
    EXPECT_EQ(live(search, 0), (std::vector<int64_t>{2, 0}));
    // The same from above: the downward scan passes it too.
    RouteSearch down(router);
    down.add_label(0, {{190, 90}}, 100, -1, -1);
    down.add_label(0, {{0, 100}}, 295, -1, -1);
    down.add_label(0, {{200, 100}}, 90, -1, -1);
    EXPECT_EQ(down.labels[1].cost, -1);
    EXPECT_EQ(live(down, 0), (std::vector<int64_t>{0, 2}));
}

TEST_F(FrontierFixture, RetiresSeveralEachWayAndStopsAtTheFirstUndecidedOnLine) {
    // The offer (500, 90) lies beside the line y = 100. Each way it retires an on-line and an
    // off-line label, then meets an undecided on-line label and stops there: the off-line label
    // beyond it would be retired too (400 >= 0 + 400) if the scan went on.
    struct Offer {
        uint64_t track;
        Vector2i point;
        int64_t cost;
    };
    const std::vector<Offer> offers = {
        {0, {{600, 100}}, 120}, {0, {{650, 90}}, 160}, {0, {{700, 100}}, 200},
        {1, {{100, 500}}, 0},  // another track's block after track 0's, so track 0's has to move
        {0, {{900, 90}}, 400},  {0, {{400, 100}}, 120}, {0, {{350, 90}}, 160}, {0, {{300, 100}}, 200},
        {0, {{100, 90}}, 400},
    };
    RouteSearch search(router);
    for (const Offer& offer : offers) search.add_label(offer.track, offer.point, offer.cost, -1, -1);
    ASSERT_EQ(search.labels.size(), offers.size());
    EXPECT_EQ(live(search, 0), (std::vector<int64_t>{8, 7, 6, 5, 0, 1, 2, 4}));
    search.add_label(0, {{500, 90}}, 0, -1, -1);
    for (size_t retired : {0u, 1u, 5u, 6u}) EXPECT_EQ(search.labels[retired].cost, -1) << retired;
    EXPECT_EQ(live(search, 0), (std::vector<int64_t>{8, 7, 9, 2, 4}));
    EXPECT_EQ(live(search, 1), (std::vector<int64_t>{3}));
    EXPECT_TRUE(search.track_positions(2).empty());
    EXPECT_TRUE(search.track_positions(99).empty());
}

// The frontier as a plain multimap per track with the scans written out entry by entry: random
// offers on all three tracks, on and off their lines and often at equal positions, must leave
// the same labels, track indices and heap in both.
struct ReferenceFrontier {
    const ElectricalRouter& router;
    std::vector<SearchLabel> labels;
    std::vector<std::multimap<int64_t, int64_t>> positions;

    void add_label(uint64_t t, const Vector2i& p, int64_t cost) {
        const ElectricalTrack& track = router.tracks[t];
        const int64_t key = track.orientation == 1 ? p[1] : p[0];
        auto& index = positions[t];
        enum class Outcome { refused, retired, stop, pass };
        auto judge = [&](std::multimap<int64_t, int64_t>::iterator entry) {
            SearchLabel& other = labels[static_cast<size_t>(entry->second)];
            const int64_t d = track_run_length(track, p, other.point);
            if (cost >= other.cost + d) return Outcome::refused;
            if (other.cost >= cost + d) {
                other.cost = -1;
                return Outcome::retired;
            }
            return track.line_constant(other.point) == track.offset ? Outcome::stop : Outcome::pass;
        };
        for (auto entry = index.lower_bound(key); entry != index.end();) {
            const Outcome outcome = judge(entry);
            if (outcome == Outcome::refused) return;
            if (outcome == Outcome::stop) break;
            entry = outcome == Outcome::retired ? index.erase(entry) : std::next(entry);
        }
        for (auto entry = index.lower_bound(key); entry != index.begin();) {
            --entry;
            const Outcome outcome = judge(entry);
            if (outcome == Outcome::refused) return;
            if (outcome == Outcome::stop) break;
            if (outcome == Outcome::retired) entry = index.erase(entry);
        }
        index.emplace(key, static_cast<int64_t>(labels.size()));
        labels.push_back(SearchLabel{t, p, cost, -1, -1});
    }
};

TEST_F(FrontierFixture, MatchesAPlainMultimapFrontierOnRandomOffers) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        auto pick = [&](int64_t low, int64_t high) {
            return std::uniform_int_distribution<int64_t>(low, high)(random);
        };
        RouteSearch search(router);
        ReferenceFrontier reference{router, {}, std::vector<std::multimap<int64_t, int64_t>>(router.tracks.size())};
        for (int offer = 0; offer < 1500; ++offer) {
            const uint64_t t = static_cast<uint64_t>(pick(0, 2));
            const int64_t along = pick(0, 40) * 5;
            const int64_t aside = pick(0, 3) == 0 ? pick(-10, 10) : 0;
            const Vector2i p = t == 0 ? Vector2i{{along, 100 + aside}}
                               : t == 1 ? Vector2i{{100 + aside, along}}
                                        : Vector2i{{along, along + aside}};
            const int64_t cost = pick(0, 400);
            search.add_label(t, p, cost, -1, -1);
            reference.add_label(t, p, cost);
            ASSERT_EQ(search.labels.size(), reference.labels.size()) << "seed " << seed << " offer " << offer;
        }
        for (size_t i = 0; i < reference.labels.size(); ++i) {
            EXPECT_EQ(search.labels[i].track, reference.labels[i].track);
            EXPECT_EQ(search.labels[i].point, reference.labels[i].point);
            EXPECT_EQ(search.labels[i].cost, reference.labels[i].cost) << "seed " << seed << " label " << i;
        }
        for (uint64_t t = 0; t < router.tracks.size(); ++t) {
            std::vector<int64_t> expected;
            for (const auto& [position, label] : reference.positions[t]) expected.push_back(label);
            EXPECT_EQ(live(search, t), expected) << "seed " << seed << " track " << t;
        }
        // Every label made one heap entry, and they come out by priority.
        ASSERT_EQ(search.heap.size(), reference.labels.size());
        SearchHeapEntry entry;
        int64_t previous_priority = std::numeric_limits<int64_t>::min();
        while (search.pop(entry)) {
            EXPECT_GE(entry.priority, previous_priority);
            previous_priority = entry.priority;
        }
    }
}

TEST_F(FrontierFixture, PositionKeysAndRunLengthsFollowTheTrack) {
    // Vertical tracks key by y.
    RouteSearch search(router);
    search.add_label(1, {{100, 700}}, 0, -1, -1);
    search.add_label(1, {{100, 300}}, 0, -1, -1);
    ASSERT_EQ(search.track_positions(1).size(), 2u);
    EXPECT_EQ(search.track_positions(1).front().position, 300);
    // Diagonal: 3 units apart in x are ceil(3 sqrt 2) = 5 apart.
    RouteSearch diagonal(router);
    diagonal.add_label(2, {{10, 10}}, 0, -1, -1);
    diagonal.add_label(2, {{13, 13}}, 5, -1, -1);
    EXPECT_EQ(diagonal.labels.size(), 1u);
    diagonal.add_label(2, {{13, 13}}, 4, -1, -1);
    EXPECT_EQ(diagonal.labels.size(), 2u);
    // Equal keys keep their insertion order: an on-line label after an off-line one at x = 300,
    // 10 apart with costs 5 apart.
    RouteSearch equal(router);
    equal.add_label(0, {{300, 90}}, 0, -1, -1);
    equal.add_label(0, {{300, 100}}, 5, -1, -1);
    equal.add_label(0, {{300, 110}}, 5, -1, -1);
    EXPECT_EQ(live(equal, 0), (std::vector<int64_t>{0, 1, 2}));
}

TEST_F(FrontierFixture, HeapOrder) {
    RouteSearch search(router);
    const uint64_t goal = uint64_t{1} << 63;
    const std::vector<SearchHeapEntry> pushed = {
        {10, 4, 2}, {10, 6, 9}, {9, 0, 5}, {10, 6, 3}, {10, 6, goal | 1}, {11, 11, 0}, {10, 4, 1},
    };
    for (const SearchHeapEntry& e : pushed) search.push(e);
    std::vector<uint64_t> keys;
    SearchHeapEntry e;
    while (search.pop(e)) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<uint64_t>{5, 3, 9, goal | 1, 1, 2, 0}));
    EXPECT_FALSE(search.pop(e));
}

TEST_F(FrontierFixture, QueueKeysUseTheTrackBoxOrThePoint) {
    RouteSearch search(router);
    search.target = {{1000, 500}};
    search.add_label(0, {{200, 100}}, 7, -1, -1);
    // Manhattan from the track box (0, 95) .. (1000, 105): dx 0, dy 395.
    EXPECT_EQ(search.heap.front().priority, 7 + 395);
    EXPECT_EQ(search.heap.front().cost, 7);
    router.diagonal = true;
    RouteSearch octile(router);
    octile.target = {{1000, 500}};
    octile.add_label(0, {{200, 100}}, 7, -1, -1);
    // From the point: dx 800, dy 400: 800 + floor(400 * 0.41421356237309515) = 965.
    EXPECT_EQ(octile.heap.front().priority, 7 + 965);
}

TEST(DistanceLowerBound, PointsBoxesAndMetrics) {
    const Box2i from = box(0, 0, 10, 10);
    EXPECT_EQ(distance_lower_bound(from, {{20, 40}}, {}, false), 10 + 30);
    EXPECT_EQ(distance_lower_bound(from, {{20, 40}}, {}, true), 30 + 4);  // floor(10 * 0.414)
    EXPECT_EQ(distance_lower_bound(from, {{5, 5}}, {}, true), 0);
    EXPECT_EQ(distance_lower_bound(from, {{-7, 5}}, {}, false), 7);
    // With boxes the target point is ignored and the nearest box counts; inside gives 0.
    const std::vector<Box2i> targets = {box(100, 100, 200, 200), box(12, -50, 14, 50)};
    EXPECT_EQ(distance_lower_bound(from, {{5, 5}}, targets, false), 2);
    EXPECT_EQ(distance_lower_bound(box(150, 150, 150, 150), {{0, 0}}, targets, true), 0);
    // Far-apart boxes saturate instead of wrapping.
    const int64_t big = std::numeric_limits<int64_t>::max() / 2 + 10;
    EXPECT_EQ(distance_lower_bound(box(-big, -big, -big, -big), {{big, big}}, {}, false),
              std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace tessel::test_route_search_frontier
