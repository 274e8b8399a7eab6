// Lattice detection over the origins of one compaction group, in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "layout_io/lattice_detection.hpp"
#include "../support/random_grids.hpp"

namespace tessel::layout::test_lattice_detection {
namespace {

using test_support::add_random_grid;

// The two ends of the coordinate range, used where a difference or an extent no longer fits in
// int64_t.
constexpr int64_t max64 = std::numeric_limits<int64_t>::max();
constexpr int64_t min64 = std::numeric_limits<int64_t>::min();

// The passes are kept apart so that a test can tell which one found a lattice; leftovers are the
// origins that neither covered.
struct SearchResult {
    std::vector<Lattice> row_pass;
    std::vector<Lattice> column_pass;
    std::vector<Vector2i> leftovers;
};

// Runs the row pass and then the column pass over one shared covered vector. The order matters: a
// point taken by a row lattice is no longer available to a column. Leftovers keep the input order.
SearchResult search(const std::vector<Vector2i>& origins) {
    SearchResult result;
    // One flag for each origin, by index, all false before the first pass. Two equal origins have
    // separate flags, so one can be covered while the other is left.
    std::vector<bool> covered(origins.size(), false);
    find_row_lattices(origins, covered, result.row_pass);
    find_column_lattices(origins, covered, result.column_pass);
    for (std::size_t i = 0; i < origins.size(); ++i) {
        if (!covered[i]) result.leftovers.push_back(origins[i]);
    }
    return result;
}

Lattice lattice(int64_t x, int64_t y, uint32_t columns, uint32_t rows, int64_t dx, int64_t dy) {
    return Lattice{Vector2i{{x, y}}, columns, rows, Vector2i{{dx, dy}}};
}

// One pass as a comparison sort of the uncovered indices orders it: the search's reference, also
// for which of two equal origins a lattice covers.
void reference_pass(const std::vector<Vector2i>& origins, std::vector<bool>& covered, std::vector<Lattice>& lattices,
                    bool column_pass) {
    // The line axis is the coordinate that the points of a run share. In the row pass that is y
    // (index 1) and runs advance in x; the column pass swaps them.
    const std::size_t line_axis = column_pass ? 0 : 1;
    const std::size_t run_axis = 1 - line_axis;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        if (!covered[i]) order.push_back(i);
    }
    // A lattice needs at least four points, so fewer uncovered origins cannot yield one.
    if (order.size() < 4) return;
    // Sorting by line first and then along it puts each line's points next to each other in
    // ascending order, which is how the run former has to see them.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(origins[a][line_axis], origins[a][run_axis]) <
               std::tie(origins[b][line_axis], origins[b][run_axis]);
    });
    std::vector<RunFormer::Run> runs;
    RunFormer former;
    RunFormer::Run run;
    for (std::size_t position = 0; position < order.size(); ++position) {
        const Vector2i& origin = origins[order[position]];
        // add returns true when the new point closes the previous run, which it hands back in run.
        // The position passed in indexes order, not origins, and accept later maps it back.
        if (former.add(origin[line_axis], origin[run_axis], position, run)) runs.push_back(run);
    }
    // The last run has no following point to close it, so it comes out only here.
    if (former.finish(run)) runs.push_back(run);
    // The stacker joins only runs that arrive one after another, so runs must be sorted first.
    // Each run keeps its first_position through the sort, so its points can still be found.
    std::sort(runs.begin(), runs.end(),
              [](const RunFormer::Run& a, const RunFormer::Run& b) { return run_order_less(a.record, b.record); });
    const auto accept = [&](const RunStacker::Stack& stack) {
        // Counts points, not rows: one run of four passes, two runs of two pass, one run of three
        // does not.
        if (stack.runs * stack.first.count < 4) return;
        const Lattice found = stack_lattice(stack.first, stack.runs, stack.spacing, column_pass);
        // Returning before any flag is set leaves all points of the stack uncovered, so a later
        // pass can still use them.
        if (!lattice_extent_fits(found.columns, found.rows, found.spacing[0], found.spacing[1])) return;
        lattices.push_back(found);
        for (std::size_t r = stack.first_index; r < stack.first_index + stack.runs; ++r) {
            // Runs of a stack are neighbours in runs, and points of a run are neighbours in order,
            // so two counters reach every covered origin.
            for (std::size_t p = 0; p < runs[r].record.count; ++p) covered[order[runs[r].first_position + p]] = true;
        }
    };
    RunStacker stacker;
    RunStacker::Stack stack;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (stacker.add(runs[r].record, r, stack)) accept(stack);
    }
    // As with runs, the last stack is still open when the loop ends.
    if (stacker.finish(stack)) accept(stack);
}

// Every covered origin is a point of exactly one lattice, and every lattice point is covered once.
void expect_exact_cover(const std::vector<Vector2i>& origins, const SearchResult& result) {
    // Expands the lattices into their points and adds the leftovers; sorted, this must equal the
    // sorted input. Repeats are kept, so a point covered twice, lost or invented makes the lists
    // differ.
    std::vector<Vector2i> points;
    for (const auto* list : {&result.row_pass, &result.column_pass}) {
        for (const Lattice& l : *list) {
            EXPECT_GE(uint64_t(l.columns) * l.rows, 4u);
            for (uint32_t i = 0; i < l.columns; ++i) {
                for (uint32_t j = 0; j < l.rows; ++j) {
                    points.push_back(Vector2i{{l.origin[0] + i * l.spacing[0], l.origin[1] + j * l.spacing[1]}});
                }
            }
        }
    }
    points.insert(points.end(), result.leftovers.begin(), result.leftovers.end());
    auto less = [](const Vector2i& a, const Vector2i& b) { return a.c < b.c; };
    std::vector<Vector2i> expected = origins;
    std::sort(points.begin(), points.end(), less);
    std::sort(expected.begin(), expected.end(), less);
    EXPECT_EQ(points, expected);
}

TEST(LatticeDetection, PositiveDifferenceAndExtent) {
    int64_t d = 0;
    // The difference must be above zero and fit in int64_t. The last two calls fail because max64
    // + 1 and 0 - min64 are both 2^63, one more than max64.
    EXPECT_TRUE(positive_difference(10, 3, d));
    EXPECT_EQ(d, 7);
    EXPECT_FALSE(positive_difference(3, 3, d));
    EXPECT_FALSE(positive_difference(3, 10, d));
    EXPECT_TRUE(positive_difference(max64, 0, d));
    EXPECT_EQ(d, max64);
    EXPECT_FALSE(positive_difference(max64, -1, d));
    EXPECT_FALSE(positive_difference(0, min64, d));

    EXPECT_TRUE(lattice_extent_fits(2, 1, max64, 0));
    // Three columns span two steps, and max64 / 2 + 1 is 2^62, so the extent is 2^63 and just
    // misses. With max64 / 2 it is 2^63 - 2 and fits.
    EXPECT_FALSE(lattice_extent_fits(3, 1, max64 / 2 + 1, 0));
    EXPECT_TRUE(lattice_extent_fits(3, 1, max64 / 2, 0));
    // A count of one spans no steps, so its spacing is irrelevant. With two, a single step of
    // min64 is itself representable; three columns would need -2^64.
    EXPECT_TRUE(lattice_extent_fits(1, 1, min64, min64));
    EXPECT_TRUE(lattice_extent_fits(2, 2, min64, min64));
    EXPECT_FALSE(lattice_extent_fits(3, 1, min64, 0));
    EXPECT_TRUE(lattice_extent_fits(std::numeric_limits<uint32_t>::max(), 1, 1, 0));
}

TEST(LatticeDetection, RunFormationCutsGreedily) {
    // Run coordinates 0, 10, 20, 25, 30, 30, 35 of one line.
    RunFormer former;
    std::vector<RowRunRecord> runs;
    RunFormer::Run run;
    // 0, 10, 20 make a run of step 10, and 25 closes it and starts afresh without taking 20 back.
    // 25, 30 follow with step 5; the second 30 has difference 0, so it closes that run and begins
    // 30, 35.
    const int64_t values[] = {0, 10, 20, 25, 30, 30, 35};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        if (former.add(7, values[i], i, run)) runs.push_back(run.record);
    }
    if (former.finish(run)) runs.push_back(run.record);
    ASSERT_EQ(runs.size(), 3u);
    // The fields are start, line, step and count; the 7 is the line passed to every add.
    const RowRunRecord expected[] = {{0, 7, 10, 3}, {25, 7, 5, 2}, {30, 7, 5, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[i].start, expected[i].start);
        EXPECT_EQ(runs[i].line, expected[i].line);
        EXPECT_EQ(runs[i].step, expected[i].step);
        EXPECT_EQ(runs[i].count, expected[i].count);
    }
}

TEST(LatticeDetection, Cases) {
    struct Case {
        const char* what;
        std::vector<Vector2i> origins;
        std::vector<Lattice> row_pass;
        std::vector<Lattice> column_pass;
        std::size_t leftovers;
    };
    // In "rows at 0, 10, 30" the first two rows set a spacing of 10; the third is 20 further on,
    // so it stays alone with two points, too few for a lattice. In "row runs 0-20 and 35-65" the
    // gap of 15 ends the first run at three points.
    const Case cases[] = {
        {"2 x 2 square", {{{0, 0}}, {{10, 0}}, {{0, 5}}, {{10, 5}}}, {lattice(0, 0, 2, 2, 10, 5)}, {}, 0},
        {"four on a row", {{{30, 2}}, {{0, 2}}, {{20, 2}}, {{10, 2}}}, {lattice(0, 2, 4, 1, 10, 0)}, {}, 0},
        {"three on a row", {{{0, 2}}, {{10, 2}}, {{20, 2}}}, {}, {}, 3},
        {"four on a column", {{{4, 0}}, {{4, 6}}, {{4, 12}}, {{4, 18}}}, {}, {lattice(4, 0, 1, 4, 0, 6)}, 0},
        {"rows of 3 and 4 points do not stack",
         {{{0, 0}}, {{10, 0}}, {{20, 0}}, {{0, 5}}, {{10, 5}}, {{20, 5}}, {{30, 5}}},
         {lattice(0, 5, 4, 1, 10, 0)},
         {},
         3},
        {"rows at 0, 10, 30",
         {{{0, 0}}, {{10, 0}}, {{0, 10}}, {{10, 10}}, {{0, 30}}, {{10, 30}}},
         {lattice(0, 0, 2, 2, 10, 10)},
         {},
         2},
        {"row runs 0-20 and 35-65",
         {{{0, 0}}, {{10, 0}}, {{20, 0}}, {{35, 0}}, {{45, 0}}, {{55, 0}}, {{65, 0}}},
         {lattice(35, 0, 4, 1, 10, 0)},
         {},
         3},
        {"four at one point", {{{1, 1}}, {{1, 1}}, {{1, 1}}, {{1, 1}}}, {}, {}, 4},
        {"a repeated point: one occurrence covered",
         {{{0, 0}}, {{10, 0}}, {{0, 5}}, {{10, 5}}, {{10, 5}}},
         {lattice(0, 0, 2, 2, 10, 5)},
         {},
         1},
        {"row-pass coverage hides points from the column pass",
         {{{0, 0}}, {{10, 0}}, {{20, 0}}, {{30, 0}}, {{0, 7}}, {{0, 14}}, {{0, 21}}},
         {lattice(0, 0, 4, 1, 10, 0)},
         {},
         3},
        {"the column pass takes what rows leave",
         {{{0, 0}}, {{10, 0}}, {{0, 7}}, {{0, 14}}, {{0, 21}}},
         {},
         {lattice(0, 0, 1, 4, 0, 7)},
         1},
        {"too far apart for a run", {{{min64, 0}}, {{0, 0}}, {{max64, 0}}, {{max64 - 1, 0}}}, {}, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchResult result = search(c.origins);
        // Lattices are compared as ordered lists, so a change in the order of output fails as well
        // as a change in content.
        EXPECT_EQ(result.row_pass, c.row_pass);
        EXPECT_EQ(result.column_pass, c.column_pass);
        EXPECT_EQ(result.leftovers.size(), c.leftovers);
        expect_exact_cover(c.origins, result);
    }
}

TEST(LatticeDetection, StackWhoseExtentDoesNotFitIsDroppedWhole) {
    // Four points on the row y = 0 with step s = 2^62 + 1 form a run whose extent 3s does not fit;
    // the row pass drops it and the column pass still finds the column through the first point.
    const int64_t s = (int64_t(1) << 62) + 1;
    // The sums stay in range although 3s does not: x3 is -2^63 + 3 * 2^62 + 3 = 2^62 + 3.
    const int64_t x1 = min64 + s;
    const int64_t x2 = x1 + s;
    const int64_t x3 = x2 + s;
    const std::vector<Vector2i> origins{{{min64, 0}}, {{x1, 0}},    {{x2, 0}},   {{x3, 0}},
                                        {{min64, 1}}, {{min64, 2}}, {{min64, 3}}};
    const SearchResult result = search(origins);
    EXPECT_TRUE(result.row_pass.empty());
    EXPECT_EQ(result.column_pass, std::vector<Lattice>{lattice(min64, 0, 1, 4, 0, 1)});
    // The points left are x1, x2 and x3. The one at min64 goes to the column, which works only if
    // the dropped run did not mark it covered.
    EXPECT_EQ(result.leftovers.size(), 3u);

    // Rows stacked too far apart: three equal runs 2^62 + 1 apart give rows - 1 = 2 steps that do
    // not fit, so the stack is dropped whole rather than cut down to two rows.
    const std::vector<Vector2i> stacked{{{0, -s}}, {{5, -s}}, {{0, 0}}, {{5, 0}}, {{0, s}}, {{5, s}}};
    const SearchResult dropped = search(stacked);
    EXPECT_TRUE(dropped.row_pass.empty());
    // Seen as columns, the same six points are two runs of three with step s, and their extent 2s
    // = 2^63 + 2 does not fit either.
    EXPECT_TRUE(dropped.column_pass.empty());
    EXPECT_EQ(dropped.leftovers.size(), stacked.size());
}

TEST(LatticeDetection, LargerGridAndOrderOfLattices) {
    std::vector<Vector2i> origins;
    // A 5 × 3 grid at spacing (7, 11) and, on its own, a 2 × 2 grid further out.
    for (int64_t j = 2; j >= 0; --j) {
        for (int64_t i = 0; i < 5; ++i) origins.push_back(Vector2i{{100 + 7 * i, -50 + 11 * j}});
    }
    for (int64_t j = 0; j < 2; ++j) {
        for (int64_t i = 0; i < 2; ++i) origins.push_back(Vector2i{{-1000 + 3 * i, 900 + 4 * j}});
    }
    const SearchResult result = search(origins);
    // Lattices come out by the start of their runs first.
    const std::vector<Lattice> expected{lattice(-1000, 900, 2, 2, 3, 4), lattice(100, -50, 5, 3, 7, 11)};
    EXPECT_EQ(result.row_pass, expected);
    EXPECT_TRUE(result.column_pass.empty());
    EXPECT_TRUE(result.leftovers.empty());
}

// Shuffled lattices with strays, repeated origins and, in some cases, coordinates too far apart to
// pack into one key: the lattices, their order and the origins left over (in their own order) are
// those of the comparison sort.
TEST(LatticeDetection, RadixOrderedSearchEqualsComparisonSort) {
    struct Case {
        std::string name;
        int repeats_in_100;
        bool far_apart;
    };
    const std::vector<Case> cases{{"distinct", 0, false}, {"repeated origins", 3, false}, {"far apart", 2, true}};
    // The seed is fixed and one generator serves all cases, so adding a draw or a case changes the
    // input of every later round.
    std::mt19937_64 random(41);
    for (const Case& c : cases) {
        for (int round = 0; round < 6; ++round) {
            std::vector<Vector2i> origins;
            const int blocks = 1 + int(random() % 4);
            for (int b = 0; b < blocks; ++b) add_random_grid(random, {20000, 50, 40, 20}, origins);
            for (int k = 0; k < 200; ++k)
                origins.push_back(Vector2i{{int64_t(random() % 3000), int64_t(random() % 3000)}});
            // A single point near opposite ends of both axes is enough to stretch the coordinate
            // range to almost the full 64 bits.
            if (c.far_apart) origins.push_back(Vector2i{{max64 - 5, min64 + 7}});
            // The size is taken before repeats are added, because the loop below grows origins; it
            // bounds both the loop and the choice of what to repeat.
            const std::size_t distinct = origins.size();
            for (std::size_t k = 0; k < distinct; ++k)
                if (int(random() % 100) < c.repeats_in_100) origins.push_back(origins[random() % distinct]);
            std::shuffle(origins.begin(), origins.end(), random);

            SearchResult expected;
            std::vector<bool> covered(origins.size(), false);
            // Both reference passes share covered, as search does, so the column pass sees only
            // what the rows left.
            reference_pass(origins, covered, expected.row_pass, false);
            reference_pass(origins, covered, expected.column_pass, true);
            for (std::size_t i = 0; i < origins.size(); ++i) {
                if (!covered[i]) expected.leftovers.push_back(origins[i]);
            }
            const SearchResult actual = search(origins);
            SCOPED_TRACE(c.name + " round " + std::to_string(round));
            // Keeps the comparisons from passing on two empty results.
            EXPECT_FALSE(actual.row_pass.empty());
            EXPECT_EQ(actual.row_pass, expected.row_pass);
            EXPECT_EQ(actual.column_pass, expected.column_pass);
            // Compared without sorting: where origins repeat, the position of the one left over
            // shows which occurrence was covered.
            EXPECT_EQ(actual.leftovers, expected.leftovers);
        }
    }
}

}  // namespace
}  // namespace tessel::layout::test_lattice_detection
