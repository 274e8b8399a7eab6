// Splitting outlines at repeated vertices into simple rings for triangulation.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "viewport/scene/ring_splitting.hpp"

namespace tessel::test_ring_splitting {
namespace {

using Ring = std::vector<Vector2i>;

const Vector2i A{{0, 0}};
const Vector2i B{{10, 0}};
const Vector2i C{{10, 10}};
const Vector2i D{{-10, 0}};
const Vector2i E{{-10, -10}};
const Vector2i F{{0, -10}};
const Vector2i G{{5, -20}};
// Equal x or equal y to points above, so that only exact equality of both counts as a repeat.
const Vector2i H{{10, -10}};
const Vector2i K{{0, 10}};

TEST(ViewportRingSplitting, WorkedCases) {
    struct Case {
        std::string what;
        Ring ring;
        std::vector<Ring> expected;
    };
    const std::vector<Case> cases = {
        {"simple triangle unchanged", {A, B, C}, {{A, B, C}}},
        {"no repeat with shared coordinates", {A, B, H, F, D, K}, {{A, B, H, F, D, K}}},
        {"closing repeat of the first point", {A, B, C, K, A}, {{A, B, C, K}}},
        {"figure-eight, the last loop first", {A, B, C, A, D, E}, {{A, D, E}, {A, B, C}}},
        {"equal consecutive points", {A, B, B, C}, {{A, B, C}}},
        {"vertex touched three times", {A, B, C, A, D, E, A, F, G}, {{A, F, G}, {A, D, E}, {A, B, C}}},
        {"loop in the middle", {A, B, C, K, B, H}, {{A, B, H}, {B, C, K}}},
        {"spike of two points dropped", {A, B, C, A, D, A}, {{A, B, C}}},
        {"loop inside a loop", {A, B, C, K, B, H, A, D, E}, {{A, D, E}, {A, B, H}, {B, C, K}}},
        {"two-point loop inside a loop", {A, B, C, B, K, A, D, E}, {{A, D, E}, {A, B, K}}},
        {"two points", {A, B}, {}},
        {"collapses to two distinct points", {A, B, A, B}, {}},
        {"one point repeated", {A, A, A, A}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split_ring_at_repeated_vertices(c.ring), c.expected);
    }
}

// Many loops meeting at one vertex: every output ring is simple, and every point of the input
// apart from the hub appears in exactly one ring.
TEST(ViewportRingSplitting, FlowerOfLoopsGivesOneRingPerPetal) {
    const Vector2i hub{{0, 0}};
    Ring ring;
    std::set<std::pair<int64_t, int64_t>> petals;
    const int64_t petal_count = 500;
    for (int64_t k = 1; k <= petal_count; ++k) {
        ring.push_back(hub);
        ring.push_back({{k, 1}});
        ring.push_back({{k, 2}});
        petals.insert({k, 1});
        petals.insert({k, 2});
    }
    const std::vector<Ring> rings = split_ring_at_repeated_vertices(ring);
    ASSERT_EQ(rings.size(), std::size_t(petal_count));
    std::set<std::pair<int64_t, int64_t>> seen;
    for (const Ring& petal : rings) {
        ASSERT_EQ(petal.size(), 3u);
        EXPECT_EQ(petal[0], hub);
        for (std::size_t i = 1; i < petal.size(); ++i) EXPECT_TRUE(seen.insert({petal[i][0], petal[i][1]}).second);
    }
    EXPECT_EQ(seen, petals);
}

}  // namespace
}  // namespace tessel::test_ring_splitting
