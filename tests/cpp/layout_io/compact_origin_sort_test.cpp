// The in-place radix sort of origins gives the order of one comparison sort, in both passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "layout_io/compact_origin_sort.hpp"

namespace tessel::layout::test_compact_origin_sort {
namespace {

std::vector<OriginRecord> sorted_by_comparison(std::vector<OriginRecord> records, bool column_pass) {
    std::sort(records.begin(), records.end(), [column_pass](const OriginRecord& a, const OriginRecord& b) {
        return column_pass ? std::tie(a.x, a.y) < std::tie(b.x, b.y) : std::tie(a.y, a.x) < std::tie(b.y, b.x);
    });
    return records;
}

// Coordinates drawn to exercise every byte: a narrow range with many repeats, lattice multiples, and
// values near zero and near both ends of the range, where the sign decides the order.
int64_t coordinate(std::mt19937_64& random, int kind) {
    constexpr int64_t low = std::numeric_limits<int64_t>::min();
    constexpr int64_t high = std::numeric_limits<int64_t>::max();
    switch (kind) {
        case 0: return int64_t(random() % 7) - 3;
        case 1: return int64_t(random() % 2000) * 1000 - 1000000;
        case 2: return random() % 2 ? low + int64_t(random() % 300) : high - int64_t(random() % 300);
        default: return int64_t(random());
    }
}

TEST(CompactOriginSort, RadixOrderEqualsComparisonOrder) {
    std::mt19937_64 random(29);
    for (const std::size_t count : {0u, 1u, 2u, 255u, 256u, 257u, 5000u, 70000u}) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<OriginRecord> records(count);
            for (OriginRecord& record : records) {
                // The second coordinate of some records comes from another kind, so that ties in
                // the first one are broken across the whole range.
                record = OriginRecord{coordinate(random, kind), coordinate(random, random() % 3 ? kind : 3 - kind)};
            }
            for (const bool column_pass : {false, true}) {
                SCOPED_TRACE(std::to_string(count) + " records, kind " + std::to_string(kind) +
                             (column_pass ? ", columns" : ", rows"));
                std::vector<OriginRecord> radix = records;
                radix_sort_origins(radix.data(), radix.data() + radix.size(), column_pass);
                EXPECT_EQ(radix, sorted_by_comparison(records, column_pass));
            }
        }
    }
}

// Blocks of a lattice each in row order, as a writer's spatial index leaves them.
TEST(CompactOriginSort, BlockOrderedLatticeComesOutInRows) {
    std::vector<OriginRecord> records;
    for (int by = 0; by < 8; ++by)
        for (int bx = 7; bx >= 0; --bx)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) records.push_back(OriginRecord{(bx * 16 + x) * 1000, (by * 16 + y) * 1000});
    for (const bool column_pass : {false, true}) {
        std::vector<OriginRecord> radix = records;
        radix_sort_origins(radix.data(), radix.data() + radix.size(), column_pass);
        EXPECT_EQ(radix, sorted_by_comparison(records, column_pass));
    }
}

// Lattices in the orders files give them, a spacing apart that is no power of two: the keys then
// hold quotients of the spacing, distinct points dense on their lattice are sorted through marks on
// it, and an order whose second coordinate never falls (a lattice read column by column, sorted for
// rows) is sorted by its first coordinate alone. Gaps, a stray point off the lattice, a repeated
// point or an order that falls once must still come out as the comparison sort leaves them.
TEST(CompactOriginSort, LatticeOrdersComeOutSorted) {
    struct Case {
        const char* name;
        int64_t spacing_x;
        int64_t spacing_y;
        int columns;
        int rows;
        bool columns_first;  // read column by column (x outer), else row by row
        int stray;  // 0 none, 1 a point off the lattice, 2 a repeated point, 3 one swap, 4 every third left out
    };
    const std::vector<Case> cases{
        {"by columns", 100000, 100000, 40, 30, true, 0},
        {"by rows", 100000, 100000, 40, 30, false, 0},
        {"odd spacings", 3, 7 * 1024, 40, 30, true, 0},
        {"rows of several words", 1000, 3000, 150, 20, true, 0},
        {"columns of several words", 1000, 3000, 20, 150, false, 0},
        {"gaps", 1000, 3000, 150, 20, true, 4},
        {"off the lattice", 3000, 5000, 40, 30, true, 1},
        {"repeated point", 3000, 5000, 40, 30, true, 2},
        {"one swap", 3000, 5000, 40, 30, true, 3},
        {"one swap by rows", 3000, 5000, 40, 30, false, 3},
        {"negative side", -12345, 999, 40, 30, true, 1},
    };
    for (const Case& c : cases) {
        std::vector<OriginRecord> records;
        const int outer_count = c.columns_first ? c.columns : c.rows;
        const int inner_count = c.columns_first ? c.rows : c.columns;
        for (int64_t outer = 0; outer < outer_count; ++outer) {
            for (int64_t inner = 0; inner < inner_count; ++inner) {
                if (c.stray == 4 && (outer * inner_count + inner) % 3 == 0) continue;
                const int64_t i = c.columns_first ? outer : inner;
                const int64_t j = c.columns_first ? inner : outer;
                records.push_back(OriginRecord{-7 + i * c.spacing_x, 11 + j * c.spacing_y});
            }
        }
        if (c.stray == 1) records.insert(records.begin() + 500, OriginRecord{-7 + 2, 11 + 17 * c.spacing_y});
        if (c.stray == 2) records.insert(records.begin() + 700, records[300]);
        if (c.stray == 3) std::swap(records[400], records[401]);
        for (const bool column_pass : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (column_pass ? ", columns" : ", rows"));
            std::vector<OriginRecord> radix = records;
            radix_sort_origins(radix.data(), radix.data() + radix.size(), column_pass);
            EXPECT_EQ(radix, sorted_by_comparison(records, column_pass));
        }
    }
}

}  // namespace
}  // namespace tessel::layout::test_compact_origin_sort
