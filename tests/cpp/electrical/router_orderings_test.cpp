// The fixed orders of the electrical router: nets, track keys, channels, contact items and
// smoothing candidates, with their ties.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "electrical/electrical_orderings.hpp"

namespace tessel::test_router_orderings {
namespace {

using Order = std::vector<std::size_t>;
constexpr int64_t lo = std::numeric_limits<int64_t>::min();
constexpr int64_t hi = std::numeric_limits<int64_t>::max();

ElectricalNet net(Vector2i start, Vector2i end) {
    ElectricalNet n;
    n.start = start;
    n.end = end;
    return n;
}

TEST(RouterOrderings, NetsBySpan) {
    const std::vector<ElectricalNet> nets = {
        net({0, 0}, {10, 0}),   // 10
        net({0, 0}, {3, -7}),   // 10, after net 0
        net({5, 5}, {5, 5}),    // 0
        net({0, 0}, {-20, 1}),  // 21
        net({lo, 0}, {hi, 0}),  // 2^64 - 1: beyond int64, still first
        net({0, 0}, {hi, hi}),  // 2^64 - 2
    };
    EXPECT_EQ(net_span(nets[4]), (int128(1) << 64) - 1);
    Order order = {0, 1, 2, 3, 4, 5};
    sort_nets_by_span(order, nets);
    EXPECT_EQ(order, (Order{4, 5, 3, 0, 1, 2}));
    order = {2, 1, 0};  // an earlier order decides ties
    sort_nets_by_span(order, nets);
    EXPECT_EQ(order, (Order{1, 0, 2}));
}

TEST(RouterOrderings, FlaggedFirst) {
    Order order = {4, 0, 3, 1, 2, 5};
    sort_flagged_first(order, {true, false, true, false});  // nets 4 and 5 lie past the flags
    EXPECT_EQ(order, (Order{0, 2, 4, 3, 1, 5}));
    order = {2, 1, 0};
    sort_flagged_first(order, {});
    EXPECT_EQ(order, (Order{2, 1, 0}));
}

TEST(RouterOrderings, BundleRows) {
    const std::vector<ElectricalNet> row = {net({30, 0}, {30, 100}), net({10, 0}, {10, 100}),
                                            net({20, 0}, {25, 100}), net({10, 0}, {15, 100})};
    const Order all = {0, 1, 2, 3};
    EXPECT_EQ(shared_row_axis(row, all), 0);
    Order order = all;
    sort_nets_by_start(order, row, 0);
    EXPECT_EQ(order, (Order{1, 3, 2, 0}));  // nets 1 and 3 share x = 10: input order

    const std::vector<ElectricalNet> column = {net({0, 7}, {50, 9}), net({0, 3}, {50, 1})};
    EXPECT_EQ(shared_row_axis(column, Order{0, 1}), 1);
    order = {0, 1};
    sort_nets_by_start(order, column, 1);
    EXPECT_EQ(order, (Order{1, 0}));

    const std::vector<ElectricalNet> ragged = {net({0, 0}, {10, 10}), net({1, 0}, {10, 11})};
    EXPECT_EQ(shared_row_axis(ragged, Order{0, 1}), -1);
    EXPECT_EQ(shared_row_axis(ragged, Order{1}), 0);  // one member lines up both ways; x first
    EXPECT_EQ(shared_row_axis(ragged, Order{}), -1);
}

TEST(RouterOrderings, TrackKeys) {
    const ElectricalTrackKey base{3, 1, {5, 5}};
    struct Case {
        ElectricalTrackKey other;
        int expected;  // compare(base, other)
    };
    const std::vector<Case> cases = {
        {{3, 1, {5, 5}}, 0},
        {{0, 0, {6, lo}}, -1},   // x decides before everything else
        {{9, 9, {4, hi}}, 1},
        {{0, 0, {5, 6}}, -1},    // then y, signed
        {{9, 9, {5, -6}}, 1},
        {{0, 2, {5, 5}}, -1},    // then kind
        {{9, 0, {5, 5}}, 1},
        {{4, 1, {5, 5}}, -1},    // then layer
        {{2, 1, {5, 5}}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_track_keys(base, c.other), c.expected);
        EXPECT_EQ(compare_track_keys(c.other, base), -c.expected);
    }
    // Kind and layer compare unsigned: the largest values come last.
    EXPECT_EQ(compare_track_keys({std::numeric_limits<uint64_t>::max(), 0, {0, 0}}, {1, 0, {0, 0}}), 1);

    std::map<ElectricalTrackKey, int, ElectricalTrackKeyLess> crossings;
    crossings[{0, 0, {2, 0}}] = 1;
    crossings[{0, 0, {1, 9}}] = 2;
    crossings[{1, 0, {1, 9}}] = 3;
    crossings[{0, 0, {1, 9}}] = 4;  // the same key again
    std::vector<int> values;
    for (const auto& [key, value] : crossings) values.push_back(value);
    EXPECT_EQ(values, (std::vector<int>{4, 3, 1}));
}

TEST(RouterOrderings, Channels) {
    // Box fields: x0, y0 | x1, y1. Axis 0 runs along x: across is y, along is x.
    std::vector<ElectricalChannel> channels = {
        {1, 0, 0, {{0, 0}, {9, 9}}},     // 0: later rule
        {0, 1, 0, {{0, 0}, {9, 9}}},     // 1: later axis
        {0, 0, 5, {{0, 0}, {9, 9}}},     // 2: later line
        {0, 0, -5, {{7, 2}, {9, 8}}},    // 3: across lower bound 2
        {0, 0, -5, {{3, 2}, {9, 8}}},    // 4: same across, along lower bound 3: before 3
        {0, 0, -5, {{3, 2}, {5, 8}}},    // 5: equal to 4 in every compared field: keeps its place after 4
        {0, 0, -5, {{0, 1}, {9, 9}}},    // 6: across lower bound 1
        {0, 0, -5, {{0, 2}, {9, 7}}},    // 7: across upper bound 7 before 8
        {0, 1, 0, {{-1, 50}, {9, 60}}},  // 8: axis 1: across is x (lower bound -1)
    };
    sort_channels(channels);
    const std::vector<ElectricalChannel> expected = {
        {0, 0, -5, {{0, 1}, {9, 9}}}, {0, 0, -5, {{0, 2}, {9, 7}}}, {0, 0, -5, {{3, 2}, {9, 8}}},
        {0, 0, -5, {{3, 2}, {5, 8}}}, {0, 0, -5, {{7, 2}, {9, 8}}}, {0, 0, 5, {{0, 0}, {9, 9}}},
        {0, 1, 0, {{-1, 50}, {9, 60}}}, {0, 1, 0, {{0, 0}, {9, 9}}}, {1, 0, 0, {{0, 0}, {9, 9}}},
    };
    ASSERT_EQ(channels.size(), expected.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        EXPECT_EQ(channels[i].rule, expected[i].rule) << i;
        EXPECT_EQ(channels[i].axis, expected[i].axis) << i;
        EXPECT_EQ(channels[i].line, expected[i].line) << i;
        EXPECT_EQ(channels[i].box, expected[i].box) << i;
    }
    // As a predicate it is a strict weak order: neither of two tied records is less.
    EXPECT_FALSE(channel_less(expected[2], expected[3]));
    EXPECT_FALSE(channel_less(expected[3], expected[2]));
}

TEST(RouterOrderings, ContactItemsAndCandidates) {
    std::vector<ContactItem> items = {{0, 0, {{5, 0}, {6, 1}}, nullptr},
                                      {0, 1, {{-3, 0}, {6, 1}}, nullptr},
                                      {1, 0, {{5, 9}, {7, 9}}, nullptr},
                                      {2, 0, {{-3, 4}, {0, 5}}, nullptr}};
    sort_contact_items(items);
    std::vector<std::pair<int64_t, int64_t>> seen;
    for (const ContactItem& item : items) seen.emplace_back(item.net, item.rule);
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {2, 0}, {0, 0}, {1, 0}}));

    struct Candidate {
        double length;
        bool changes_end;
        int id;
    };
    std::vector<Candidate> candidates = {{5.0, true, 0}, {5.0, false, 1}, {3.5, true, 2}, {5.0, true, 3},
                                         {5.0, false, 4}};
    sort_smoothing_candidates(candidates);
    std::vector<int> ids;
    for (const Candidate& c : candidates) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<int>{2, 1, 4, 0, 3}));
}

}  // namespace
}  // namespace tessel::test_router_orderings
