// Best-first packing rounds and the indexed contact length give the placements of the plain
// method: every size scored against every free rectangle in each round, contact summed over every
// used rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "../support/points.hpp"
#include "geometry/rectangle_packing.hpp"

namespace tessel::test_packing_rounds {
namespace {

// --- the plain method ----------------------------------------------------------------------------

int64_t plain_contact(const RectanglePacker& packer, int64_t bin_width, int64_t bin_height, const PackingRect& c) {
    int64_t length = 0;
    // The two sides are joined by "or", so a candidate as wide as the bin touches both walls but
    // counts its height once. The same holds for the width in the next test.
    if (c.x == 0 || c.x + c.width == bin_width) length += c.height;
    if (c.y == 0 || c.y + c.height == bin_height) length += c.width;
    for (const PackingRect& u : packer.used_rectangles()) {
        // Rectangles that share an edge line add only the stretch they have in common: a 4 by 3
        // candidate at (0, 0) beside a used 2 by 5 rectangle at (4, 1) shares y from 1 to 3, which
        // adds 2.
        if (u.x == c.x + c.width || u.x + u.width == c.x)
            length += interval_overlap(u.y, u.y + u.height, c.y, c.y + c.height);
        if (u.y == c.y + c.height || u.y + u.height == c.y)
            length += interval_overlap(u.x, u.x + u.width, c.x, c.x + c.width);
    }
    return length;
}

// A lower rank is better, compared by primary and then by secondary. The default, with both at
// int64_max, stands for "no room" and can never win a strict comparison.
struct Plain {
    PackingRect node;
    int64_t primary = int64_max;
    int64_t secondary = int64_max;
};

// The first best candidate over the free list, straight before turned.
Plain plain_search(const RectanglePacker& packer, int64_t bin_width, int64_t bin_height, int64_t w, int64_t h,
                   bool rotation, int method) {
    Plain best;
    __int128 best_area = std::numeric_limits<__int128>::max();
    int64_t best_contact = -1;
    auto consider = [&](const PackingRect& f, int64_t cw, int64_t ch) {
        const PackingRect c{f.x, f.y, cw, ch};
        // Leftover space on the two axes: a 4 by 5 size in a 10 by 8 free rectangle leaves 6 and
        // 3, so short_side is 3 and long_side is 6. The comparisons below are strict, which is
        // what keeps the earlier candidate on a tie.
        const int64_t short_side = std::min(f.width - cw, f.height - ch);
        const int64_t long_side = std::max(f.width - cw, f.height - ch);
        switch (method) {
            case 0:
                if (short_side < best.primary || (short_side == best.primary && long_side < best.secondary))
                    best = {c, short_side, long_side};
                break;
            case 1:
                if (long_side < best.primary || (long_side == best.primary && short_side < best.secondary))
                    best = {c, long_side, short_side};
                break;
            case 2: {
                // The products are formed in 128 bits because width times height can exceed
                // int64_t. best_area keeps the full value for comparing candidates here, while the
                // rank passed on holds it converted to int64_t.
                const __int128 area = __int128(f.width) * f.height - __int128(cw) * ch;
                if (area < best_area || (area == best_area && short_side < best.secondary)) {
                    best_area = area;
                    best = {c, int64_t(area), short_side};
                }
                break;
            }
            case 3:
                if (f.y + ch < best.primary || (f.y + ch == best.primary && f.x < best.secondary))
                    best = {c, f.y + ch, f.x};
                break;
            default: {
                const int64_t contact = plain_contact(packer, bin_width, bin_height, c);
                // Starting from -1 lets a candidate with no contact at all be accepted. The
                // contact is negated so that more contact gives a lower rank, and the constant
                // secondary leaves ties between sizes to their order in the list.
                if (contact > best_contact) {
                    best_contact = contact;
                    best = {c, -contact, int64_max};
                }
            }
        }
    };
    for (const PackingRect& f : packer.free_rectangles()) {
        if (f.width >= w && f.height >= h) consider(f, w, h);
        if (rotation && f.width >= h && f.height >= w) consider(f, h, w);
    }
    // A winner without height counts as no placement, even if another candidate would have had
    // height. A winner without width but with height is kept, so without rotation (0, 2) can be
    // placed and (2, 0) cannot.
    if (best.node.height == 0) return {};
    return best;
}

std::vector<PackingRect> plain_place_all(RectanglePacker& packer, int64_t bin_width, int64_t bin_height,
                                         std::vector<Vector2i> sizes, bool rotation, int method) {
    std::vector<PackingRect> placed;
    while (!sizes.empty()) {
        Plain best;
        // An index one past the end means that no size has been chosen; it stays so when every
        // search returns the default rank, and the loop then stops with the remaining sizes
        // unplaced.
        std::size_t best_index = sizes.size();
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const Plain p = plain_search(packer, bin_width, bin_height, sizes[i][0], sizes[i][1], rotation, method);
            if (p.primary < best.primary || (p.primary == best.primary && p.secondary < best.secondary)) {
                best = p;
                best_index = i;
            }
        }
        if (best_index == sizes.size()) break;
        // The commit has to come before the next round, since plain_search reads the packer's free
        // and used rectangles anew for each size.
        packer.commit(best.node);
        placed.push_back(best.node);
        // Filling the gap with the last size changes the order, and the order settles later ties:
        // A B C D becomes A D C once B is placed. Removing the entry by shifting the others could
        // give different placements.
        sizes[best_index] = sizes.back();
        sizes.pop_back();
    }
    return placed;
}

// --- random inputs ------------------------------------------------------------------------------

struct Input {
    std::vector<Vector2i> sizes;
    int64_t bin_width;
    int64_t bin_height;
};

// Sides from 1 to max_side (few distinct values give many equal sizes and tied ranks), in a bin
// of `fill` times their area, so that some rounds find no room.
Input random_input(std::mt19937_64& random, std::size_t count, int64_t max_side, double fill) {
    std::uniform_int_distribution<int64_t> side(1, max_side);
    Input input;
    double area = 0;
    for (std::size_t i = 0; i < count; ++i) {
        input.sizes.push_back(v(side(random), side(random)));
        area += double(input.sizes.back()[0] * input.sizes.back()[1]);
    }
    // The bin is wider than high, and the added 1 makes up for truncating the height: an area of
    // 1000 with fill 1.0 gives 41 by 25, or 1025. At least one size is needed, or the width would
    // be 0 and the height a division by zero.
    input.bin_width = int64_t(std::sqrt(area * fill) * 1.3);
    input.bin_height = int64_t(area * fill / double(input.bin_width)) + 1;
    return input;
}

struct Setting {
    std::size_t count;
    int64_t max_side;
    double fill;
};

class PackingRoundsTest : public ::testing::TestWithParam<Setting> {};

TEST_P(PackingRoundsTest, PlaceAllMatchesThePlainMethod) {
    const Setting setting = GetParam();
    std::mt19937_64 random(setting.count * 131 + uint64_t(setting.max_side));
    for (int round = 0; round < 6; ++round) {
        const Input input = random_input(random, setting.count, setting.max_side, setting.fill);
        for (int method = 0; method < 5; ++method) {
            for (bool rotation : {false, true}) {
                // Each method gets its own packer, because placing changes the state that later
                // rounds are scored against.
                RectanglePacker packer(input.bin_width, input.bin_height, rotation);
                RectanglePacker plain(input.bin_width, input.bin_height, rotation);
                const auto placed = packer.place_all(input.sizes, method);
                const auto expected =
                    plain_place_all(plain, input.bin_width, input.bin_height, input.sizes, rotation, method);
                ASSERT_EQ(placed, expected) << "method " << method << " rotation " << rotation << " round " << round;
                // Comparing the free lists as well, order included, catches a difference in state
                // that the placements alone would not show.
                EXPECT_EQ(packer.free_rectangles(), plain.free_rectangles());
            }
        }
    }
}

TEST_P(PackingRoundsTest, PlaceOneAndContactMatchThePlainMethod) {
    const Setting setting = GetParam();
    std::mt19937_64 random(setting.count * 17 + uint64_t(setting.max_side));
    const Input input = random_input(random, setting.count, setting.max_side, setting.fill);
    for (int method = 0; method < 5; ++method) {
        RectanglePacker packer(input.bin_width, input.bin_height, true);
        for (const Vector2i& s : input.sizes) {
            // Both scores must be taken before place_one changes the packer. If nothing fits, the
            // expected node is the default rectangle, and place_one has to return the same.
            const Plain expected = plain_search(packer, input.bin_width, input.bin_height, s[0], s[1], true, method);
            const RectanglePacker::Scored scored = packer.score_placement(s[0], s[1], method);
            ASSERT_EQ(scored.node, expected.node) << "method " << method;
            EXPECT_EQ(scored.primary, expected.primary);
            EXPECT_EQ(scored.secondary, expected.secondary);
            EXPECT_EQ(packer.place_one(s[0], s[1], method), expected.node);
        }
        // Contact of every candidate corner against the final state, also for sizes that fit nowhere.
        for (const PackingRect& f : packer.free_rectangles())
            for (const Vector2i& s : input.sizes) {
                // The size is not checked against the free rectangle, so this candidate may cross
                // the bin's edge or overlap used rectangles; both ways of measuring contact must
                // agree even then.
                const PackingRect c{f.x, f.y, s[0], s[1]};
                ASSERT_EQ(packer.contact_length(c), plain_contact(packer, input.bin_width, input.bin_height, c));
            }
    }
}

// With sides of 1 to 3, the first setting draws its 40 sizes from only 9 different ones, so equal
// sizes are certain to occur.
INSTANTIATE_TEST_SUITE_P(Inputs, PackingRoundsTest,
                         ::testing::Values(Setting{40, 3, 1.0}, Setting{60, 6, 1.15}, Setting{80, 20, 1.1},
                                           Setting{120, 60, 1.3}));

// Many small packings by contact, where equal contact often ties placements whose free rectangles
// share corners with others: the tie goes to the earliest free rectangle of the current list.
TEST(PackingRounds, ContactTiesFollowTheFreeListOrder) {
    for (uint64_t seed = 0; seed < 1500; ++seed) {
        // A fresh generator per seed lets a failing seed be replayed alone, without running the
        // ones before it.
        std::mt19937_64 random(seed);
        const Input input = random_input(random, 20, 60, 1.3);
        for (bool rotation : {false, true}) {
            RectanglePacker packer(input.bin_width, input.bin_height, rotation);
            RectanglePacker plain(input.bin_width, input.bin_height, rotation);
            ASSERT_EQ(packer.place_all(input.sizes, 4),
                      plain_place_all(plain, input.bin_width, input.bin_height, input.sizes, rotation, 4))
                << "seed " << seed << " rotation " << rotation;
        }
    }
}

// Sizes without width or height are placed (or not) as by the plain method.
TEST(PackingRounds, SizesWithoutExtentFollowThePlainMethod) {
    const std::vector<Vector2i> sizes{v(3, 2), v(0, 2), v(2, 0), v(2, 3), v(0, 0), v(4, 4), v(1, 5), v(0, 3)};
    for (int method = 0; method < 5; ++method) {
        for (bool rotation : {false, true}) {
            RectanglePacker packer(8, 8, rotation);
            RectanglePacker plain(8, 8, rotation);
            EXPECT_EQ(packer.place_all(sizes, method), plain_place_all(plain, 8, 8, sizes, rotation, method))
                << "method " << method;
        }
    }
    RectanglePacker packer(8, 8, true);
    // Method 5 is outside the range 0 to 4 and must place nothing. It is not compared with the
    // plain method, whose default branch would treat it as contact scoring.
    EXPECT_TRUE(packer.place_all(sizes, 5).empty());
}

}  // namespace
}  // namespace tessel::test_packing_rounds
