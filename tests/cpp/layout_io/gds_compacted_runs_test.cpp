// Compacting loads of GDSII files whose long runs of plain boundaries are keyed on the kernel's
// threads and whose origins spill in blocks: object for object the load of the same elements read
// record by record and compacted in memory, on any number of threads and for any spill budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/gds_bytes.hpp"
#include "../support/layout_files.hpp"
#include "../support/loaded_layouts.hpp"
#include "../support/threads_guard.hpp"
#include "core/global_config.hpp"
#include "core/populate_pages.hpp"
#include "core/properties.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout_io/block_store.hpp"
#include "layout_io/gds_reader.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout::test_gds_compacted_runs {
namespace {

using test_support::BytesInput;
using test_support::GdsBytes;
using test_support::TempDirectory;
using test_support::entries_in;

constexpr uint64_t unlimited = ~uint64_t(0);
// A database unit of 1 m: coordinates past about 9e7 leave the fast scaling, past 9.2e7 the range.
constexpr uint64_t gds_real_1 = 0x4110000000000000ull;

using Loaded = test_support::LoadedLayout;
using test_support::expect_same_load;
using test_support::unordered_summary;

// A whole compacting load, the bytes delivered at most `chunk` at a time (5-byte pieces keep every
// element out of the look-ahead, so each goes record by record), with `budget` bytes of origins
// held before the builder spills.
void load(const std::vector<uint8_t>& bytes, std::size_t chunk, int threads, uint64_t budget,
          const std::string& temp_dir, Loaded& out, bool search_held_groups = true,
          uint64_t spill_memory_budget = sort_chunk_bytes, uint64_t group_sort_chunk = origin_sort_chunk,
          uint64_t search_memory_budget = sort_chunk_bytes, uint64_t walk_release_slice = uint64_t(1) << 20) {
    const test_support::KernelThreadsGuard guard(threads);
    const LayerFilter layers;
    const std::vector<std::string> names;
    CompactTesselBuilder builder(nullptr, layers, names, true, temp_dir, grid_settings(), out.error);
    builder.origin_memory_budget = budget;
    builder.search_held_groups = search_held_groups;
    builder.spill_memory_budget = spill_memory_budget;
    builder.group_sort_chunk = group_sort_chunk;
    builder.search_memory_budget = search_memory_budget;
    builder.walk_release_slice = walk_release_slice;
    BytesInput input(bytes, chunk);
    PropertiesPtr library_properties;
    out.ok = read_gds_library(input, "lib.gds", library_properties, builder, grid_settings().grid, out.error);
    if (!out.ok || out.error.has_error()) return;
    out.components = builder.collect_components();
    builder.emit_warnings(out.error);
}

using Points = std::vector<std::pair<int64_t, int64_t>>;

// The outline of one of a few shapes at (x, y), each written from a different starting vertex or
// direction now and then, so that only the canonical outline makes them one group.
Points shape_at(int kind, int64_t x, int64_t y, std::mt19937& random) {
    Points points;
    switch (kind) {
        case 0: points = {{x, y}, {x + 40, y}, {x + 40, y + 20}, {x, y + 20}}; break;
        case 1: points = {{x, y}, {x + 30, y}, {x, y + 30}}; break;
        case 2: points = {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x + 20, y + 10}, {x + 20, y + 30}, {x, y + 30}}; break;
        case 4: points = {{x, y}, {x + 30, y}, {x + 30, y + 50}, {x, y + 50}}; break;  // on kind 0's layer
        default:
            for (int k = 0; k < 32; ++k) {
                const double a = 2 * M_PI * k / 32;
                points.emplace_back(x + std::llround(5000 * std::cos(a)), y + std::llround(5000 * std::sin(a)));
            }
            break;
    }
    const std::size_t start = random() % points.size();
    std::rotate(points.begin(), points.begin() + std::ptrdiff_t(start), points.end());
    if (random() % 2) std::reverse(points.begin(), points.end());
    points.push_back(points.front());
    return points;
}

struct Variety {
    int kinds = 1;         // distinct shapes among the lattice boxes
    int others = 0;        // in 10000: elements that end a run (properties, paths, placements)
    int damaged = 0;       // in 10000: outlines that warn or fail to scale
    int stretch = 3000;
    bool metre_unit = false;  // some coordinates then leave the fast scaling, or the range
    bool one_datatype = false;  // no shape on a second datatype: the spill holds its groups in order
    // Instead of a lattice, shapes two by two on rows (1) or on columns (2) and alone on the other
    // axis: runs too many to search a group where it is held.
    int pairs = 0;
    // In 10000: outlines given in two XY records, the first of five points whose first four are a
    // box's corners (and a box given so), which only the whole outline tells apart from that box.
    int split = 0;
    // Boxes only, of two sizes on one layer, mixed: a run of boxes changes group from box to box.
    bool two_box_sizes = false;
};

// Cell "B" with one box; cell "A" with lattices of a few distinct shapes, partly shuffled, and
// elements that end runs or go one by one; cell "C" placing "B" on a lattice.
std::vector<uint8_t> random_library(std::mt19937& random, const Variety& variety) {
    GdsBytes b;
    if (variety.metre_unit) b.library(gds_real_1, gds_real_1);
    else b.library();
    b.structure("B").empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
    b.xy({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}).empty(0x11).end_structure();
    b.structure("A");
    const int side = int(std::sqrt(double(variety.stretch)));
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const int64_t m = int64_t(j) * side + i;
            const int64_t lattice_x = 100 * i + (random() % 50 == 0 ? 7 : 0);
            const int64_t x = variety.pairs == 1 ? 13 * m : variety.pairs == 2 ? 100 * (m / 2) : lattice_x;
            const int64_t y = variety.pairs == 1 ? 100 * (m / 2) : variety.pairs == 2 ? 13 * m : 60 * j;
            const uint32_t roll = random() % 10000;
            if (roll < uint32_t(variety.damaged)) {
                b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
                if (random() % 3 == 0) {
                    b.xy({{x, y}, {x + 5, y}, {x, y}});  // too few vertices: a warning
                } else if (!variety.metre_unit) {
                    b.xy({{-2147483647, y}, {2147483647, y}, {x, y + 9}, {-2147483647, y}});
                } else if (random() % 8 == 0) {
                    b.xy({{x, y}, {2000000000, y}, {x, y + 9}, {x, y}});  // past the range: the load fails
                } else {
                    b.xy({{x, y}, {95000000, y}, {x, y + 9}, {x, y}});  // past the fast scaling only
                }
                b.empty(0x11);
                continue;
            }
            if (roll < uint32_t(variety.damaged + variety.others)) {
                switch (roll % 3) {
                    case 0:  // a box with a property, compacted in a group of its own
                        b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
                        b.xy({{x, y}, {x + 40, y}, {x + 40, y + 20}, {x, y + 20}, {x, y}});
                        b.int16(0x2B, {3}).ascii(0x2C, "v").empty(0x11);
                        break;
                    case 1: b.empty(0x0A).ascii(0x12, "B").xy({{x, y}}).empty(0x11); break;
                    default: b.empty(0x09).int16(0x0D, {2}).int16(0x0E, {0}).int32(0x0F, {6}).xy({{x, y}, {x + 60, y}}).empty(0x11); break;
                }
                continue;
            }
            if (roll < uint32_t(variety.damaged + variety.others + variety.split)) {
                b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
                if (roll % 2 == 0) {
                    b.xy({{x, y}, {x + 40, y}, {x + 40, y + 20}, {x, y + 20}, {x - 10, y + 20}}).xy({{x - 10, y}, {x, y}});
                } else {
                    b.xy({{x, y}, {x + 40, y}, {x + 40, y + 20}, {x, y + 20}}).xy({{x, y}});
                }
                b.empty(0x11);
                continue;
            }
            const int kind = variety.two_box_sizes ? 4 * int(random() % 2) : int(random() % uint32_t(variety.kinds));
            // Now and then the same shape on another layer: a group of its own.
            const int datatype = random() % 7 == 0 && !variety.one_datatype ? 1 : 0;
            b.empty(0x08).int16(0x0D, {1 + kind % 2}).int16(0x0E, {datatype}).xy(shape_at(kind, x, y, random));
            b.empty(0x11);
        }
    }
    b.end_structure();
    b.structure("C");
    for (int k = 0; k < 300; ++k) b.empty(0x0A).ascii(0x12, "B").xy({{20 * (k % 20), 30 * (k / 20)}}).empty(0x11);
    b.end_structure().end_library();
    return b.bytes;
}

const std::vector<int> thread_counts{1, 2, 3, 8};

TEST(GdsCompactedRuns, LoadsAlikeOnAnyThreadsAndSpillBudget) {
    struct Case {
        std::string name;
        Variety variety;
    };
    const std::vector<Case> cases{
        {"one shape", {1, 0, 0, 4000}},
        // Each group's origins spilled together, column by column: the group is sorted as it is read.
        {"one shape on one datatype", {1, 0, 0, 4000, false, true}},
        {"few shapes", {4, 0, 0, 4000}},
        {"boxes of two sizes", {1, 0, 0, 4000, false, false, 0, 0, true}},
        {"mixed with other elements", {4, 3, 0, 12000}},
        {"damaged outlines", {2, 2, 5, 12000}},
        {"metre unit", {2, 2, 5, 12000, true}},
        {"pairs on rows", {1, 0, 0, 6000, false, true, 1}},
        {"pairs on columns", {1, 0, 0, 6000, false, true, 2}},
        {"outlines in two records", {1, 0, 0, 6000, false, false, 0, 300}},
    };
    TempDirectory dir;
    std::mt19937 random(5);
    test_support::CompactionTally tally;
    for (const Case& c : cases) {
        for (int seed = 0; seed < 2; ++seed) {
            const std::vector<uint8_t> bytes = random_library(random, c.variety);
            test_support::compare_compacted_loads(
                // Record by record on one thread: the path without runs.
                [&](uint64_t budget, Loaded& out) { load(bytes, 5, 1, budget, dir.path(), out); },
                [&](uint64_t budget, int threads, Loaded& out) {
                    load(bytes, SIZE_MAX, threads, budget, dir.path(), out);
                },
                thread_counts, c.name + " seed " + std::to_string(seed), tally);
        }
    }
    // The comparison covers compact components, warnings and a refusal inside a run.
    EXPECT_GT(tally.compact_components, 0u);
    EXPECT_GT(tally.warned, 0u);
    EXPECT_GT(tally.failed, 0u);
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// A spilled group held whole is searched in memory (a group of pairs in part or not at all): the
// load is object for object, and in order, the one whose groups go through files.
TEST(GdsCompactedRuns, HeldGroupsSearchedAsInFiles) {
    TempDirectory dir;
    std::mt19937 random(17);
    for (const int pairs : {0, 1, 2}) {
        for (int seed = 0; seed < 2; ++seed) {
            const std::vector<uint8_t> bytes = random_library(random, Variety{1, 0, 0, 6000, false, true, pairs});
            for (const uint64_t budget : {uint64_t(4096), uint64_t(0)}) {
                for (const int threads : {1, 3}) {
                    Loaded expected;
                    load(bytes, SIZE_MAX, threads, budget, dir.path(), expected, false);
                    Loaded actual;
                    load(bytes, SIZE_MAX, threads, budget, dir.path(), actual);
                    ASSERT_TRUE(expected.ok) << expected.error.message;
                    expect_same_load(expected, actual,
                                     "pairs " + std::to_string(pairs) + " seed " + std::to_string(seed) + " budget " +
                                         std::to_string(budget) + " threads " + std::to_string(threads));
                }
            }
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// The varieties of library whose compaction spills, for the tests of the spill paths below.
std::vector<Variety> spill_varieties() {
    return {
        {1, 0, 0, 6000},
        {1, 0, 0, 6000, false, true},
        {4, 3, 0, 12000},
        {1, 0, 0, 6000, false, true, 1},
        {1, 0, 0, 6000, false, true, 2},
        {2, 2, 5, 12000, true},
        {1, 0, 0, 4000, false, false, 0, 0, true},
    };
}

// Spilled origins held in memory load object for object, and in order, as the same origins read
// back from the spill file: groups in order or not, searched where they lie or (with too many runs)
// through files, damaged and failing loads, and a spill that leaves memory part way.
TEST(GdsCompactedRuns, HeldSpillLoadsAsTheSpillFile) {
    const std::vector<Variety> varieties = spill_varieties();
    TempDirectory dir;
    std::mt19937 random(31);
    for (std::size_t v = 0; v < varieties.size(); ++v) {
        for (int seed = 0; seed < 2; ++seed) {
            const std::vector<uint8_t> bytes = random_library(random, varieties[v]);
            for (const uint64_t budget : {uint64_t(4096), uint64_t(0)}) {
                Loaded expected;
                load(bytes, SIZE_MAX, 1, budget, dir.path(), expected, true, 0);
                for (const uint64_t held : {sort_chunk_bytes, uint64_t(1500 * sizeof(OriginRecord))}) {
                    for (const int threads : thread_counts) {
                        Loaded actual;
                        load(bytes, SIZE_MAX, threads, budget, dir.path(), actual, true, held);
                        expect_same_load(expected, actual,
                                         "variety " + std::to_string(v) + " seed " + std::to_string(seed) +
                                             " budget " + std::to_string(budget) + " held " + std::to_string(held) +
                                             " threads " + std::to_string(threads));
                    }
                }
            }
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// Spilled groups too large to sort in memory are sorted in chunks as they are read from the spill
// file: object for object, and in order, the load whose groups are sorted and searched where they lie.
TEST(GdsCompactedRuns, GroupsSortedInChunksLoadAsSortedInMemory) {
    const std::vector<Variety> varieties = spill_varieties();
    TempDirectory dir;
    std::mt19937 random(43);
    for (std::size_t v = 0; v < varieties.size(); ++v) {
        const std::vector<uint8_t> bytes = random_library(random, varieties[v]);
        for (const uint64_t budget : {uint64_t(4096), uint64_t(0)}) {
            Loaded expected;
            load(bytes, SIZE_MAX, 1, budget, dir.path(), expected, true, 0);
            for (const uint64_t chunk : {uint64_t(4), uint64_t(333), uint64_t(1500)}) {
                for (const int threads : thread_counts) {
                    Loaded actual;
                    load(bytes, SIZE_MAX, threads, budget, dir.path(), actual, true, 0, chunk);
                    expect_same_load(expected, actual,
                                     "variety " + std::to_string(v) + " budget " + std::to_string(budget) +
                                         " chunk " + std::to_string(chunk) + " threads " + std::to_string(threads));
                }
            }
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// The search's budget decides only where a spilled group's runs are searched: within it in memory,
// past it (runs of pairs, far more than an eighth of the origins) through files, part way (pairs on
// columns: the row pass finds no runs) or from the start. Either way the load is object for object,
// and in order, the one through files alone; only past the budget does the search make files.
TEST(GdsCompactedRuns, SearchBudgetDecidesMemoryOrFiles) {
    TempDirectory dir;
    std::mt19937 random(59);
    const uint64_t stretch = 6000;
    // Every shape of cell "A" in one group, two to a row or column: half as many runs.
    const uint64_t side = uint64_t(std::sqrt(double(stretch)));
    const uint64_t group = side * side;
    const uint64_t exact = group * sizeof(OriginRecord) + group / 2 * sizeof(RunFormer::Run);
    struct Case {
        uint64_t held;  // the spill held in memory, or the spill file read back group by group
        uint64_t budget;
        bool files;
    };
    const std::vector<Case> cases{
        {0, 0, true},
        {0, exact - 1, true},
        {0, exact, false},
        {0, sort_chunk_bytes, false},
        {sort_chunk_bytes, 0, true},
        {sort_chunk_bytes, sort_chunk_bytes, false},
    };
    for (const int pairs : {1, 2}) {
        const std::vector<uint8_t> bytes =
            random_library(random, Variety{1, 0, 0, int(stretch), false, true, pairs});
        for (const Case& c : cases) {
            Loaded expected;
            load(bytes, SIZE_MAX, 1, 0, dir.path(), expected, false, c.held);
            ASSERT_TRUE(expected.ok) << expected.error.message;
            // The same load with all the room it wants: the files of the spill alone.
            const uint64_t unlimited_from = temporary_name_counter();
            Loaded roomy;
            load(bytes, SIZE_MAX, 1, 0, dir.path(), roomy, true, c.held);
            const uint64_t spill_files = temporary_name_counter() - unlimited_from;
            for (const int threads : {1, 3}) {
                const std::string where = "pairs " + std::to_string(pairs) + " held " + std::to_string(c.held) +
                                          " budget " + std::to_string(c.budget) + " threads " +
                                          std::to_string(threads);
                const uint64_t from = temporary_name_counter();
                Loaded actual;
                load(bytes, SIZE_MAX, threads, 0, dir.path(), actual, true, c.held, origin_sort_chunk, c.budget);
                const uint64_t files = temporary_name_counter() - from;
                expect_same_load(expected, actual, where);
                if (c.files) EXPECT_GT(files, spill_files) << where;
                else EXPECT_EQ(files, spill_files) << where;
            }
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(GdsCompactedRuns, DamagedCopiesLoadAlike) {
    std::mt19937 random(2029);
    const std::vector<uint8_t> valid = random_library(random, Variety{3, 2, 2, 8000});
    TempDirectory dir;
    std::size_t failures = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes = valid;
        const int changes = 1 + int(random() % 3);
        for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = uint8_t(random());
        Loaded expected;
        load(bytes, 5, 1, 0, dir.path(), expected);
        if (!expected.ok || expected.error.has_error()) ++failures;
        for (const int threads : {1, 3, 8}) {
            Loaded actual;
            load(bytes, SIZE_MAX, threads, 0, dir.path(), actual);
            expect_same_load(expected, actual, "round " + std::to_string(round) + " threads " + std::to_string(threads));
        }
    }
    // Some damage must have reached the messages for the comparison to cover them.
    EXPECT_GT(failures, 0u);
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// The outline of a shape from its least vertex on.
std::vector<Vector2i> least_vertex_first(const Structure& structure) {
    ErrorHandler unused;
    std::vector<Vector2i> vertices = structure.to_polygon(unused).vertices;
    const auto least = std::min_element(vertices.begin(), vertices.end(), [](const Vector2i& a, const Vector2i& b) {
        return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1];
    });
    std::rotate(vertices.begin(), least, vertices.end());
    return vertices;
}

// Shapes that nothing repeats each make a group of one origin: compacted, in memory or spilled
// (held or through the file), on any threads, the load is object for object and in order the plain
// one. Every outline differs from the others; some share a hash bucket of the group index, and a
// few carry properties (groups found by their key text).
TEST(GdsCompactedRuns, ShapesThatNeverRepeatLoadAsWithoutCompaction) {
    std::mt19937 random(41);
    GdsBytes b;
    b.library();
    b.structure("A");
    for (int k = 0; k < 6000; ++k) {
        const int64_t x = int64_t(random() % 1000000);
        const int64_t y = int64_t(random() % 1000000);
        // The third vertex of an otherwise fixed outline moves with k, so no two outlines are alike.
        Points points{{x, y}, {x + 300, y + 10}, {x + 350 + k, y + 200}, {x + 100, y + 320}, {x - 40, y + 150}};
        if (k % 3 == 0) points.resize(3);
        points.push_back(points.front());
        b.empty(0x08).int16(0x0D, {1 + k % 2}).int16(0x0E, {0}).xy(points);
        if (k % 500 == 7) b.int16(0x2B, {3}).ascii(0x2C, "v" + std::to_string(k));
        b.empty(0x11);
    }
    b.end_structure().end_library();
    const std::vector<uint8_t>& bytes = b.bytes;

    TempDirectory dir;
    Loaded plain;
    {
        const LayerFilter layers;
        const std::vector<std::string> names;
        CompactTesselBuilder builder(nullptr, layers, names, false, dir.path(), grid_settings(), plain.error);
        BytesInput input(bytes, SIZE_MAX);
        PropertiesPtr library_properties;
        plain.ok = read_gds_library(input, "lib.gds", library_properties, builder, grid_settings().grid, plain.error);
        ASSERT_TRUE(plain.ok) << plain.error.message;
        plain.components = builder.collect_components();
    }
    ASSERT_EQ(plain.components.size(), 1u);
    std::size_t shapes = 0;
    for (const auto& [layer, list] : plain.components.at("A")->structures) shapes += list.size();
    ASSERT_EQ(shapes, 6000u);

    struct Budgets {
        const char* name;
        uint64_t origins;
        uint64_t held_spill;
        // Bytes of the spilled walk's arrays passed before their pages are given back.
        uint64_t release_slice = uint64_t(1) << 20;
    };
    for (const Budgets& budgets :
         {Budgets{"in memory", unlimited, sort_chunk_bytes}, Budgets{"held spill", 4096, sort_chunk_bytes},
          Budgets{"spill file", 4096, 0}, Budgets{"held spill given back page by page", 4096, sort_chunk_bytes, 1},
          Budgets{"spill file given back page by page", 4096, 0, 1}}) {
        for (const int threads : thread_counts) {
            for (const std::size_t chunk : {std::size_t(5), SIZE_MAX}) {
                Loaded compacted;
                load(bytes, chunk, threads, budgets.origins, dir.path(), compacted, true, budgets.held_spill,
                     origin_sort_chunk, sort_chunk_bytes, budgets.release_slice);
                const std::string where = std::string(budgets.name) + " threads " + std::to_string(threads) +
                                          (chunk == 5 ? " record by record" : " in runs");
                ASSERT_TRUE(compacted.ok && !compacted.error.has_error()) << where << ": " << compacted.error.message;
                ASSERT_EQ(compacted.components.size(), 1u) << where;
                const Component& expected = *plain.components.at("A");
                const Component& actual = *compacted.components.at("A");
                EXPECT_TRUE(actual.references.empty()) << where;
                ASSERT_EQ(actual.structures.size(), expected.structures.size()) << where;
                // In file order, shape for shape (compaction starts an outline at its least vertex).
                for (const auto& [layer, list] : expected.structures) {
                    const auto& other = actual.structures.at(layer);
                    ASSERT_EQ(other.size(), list.size()) << where;
                    for (std::size_t i = 0; i < list.size(); ++i) {
                        ASSERT_EQ(least_vertex_first(*list[i]), least_vertex_first(*other[i])) << where << " " << i;
                        ASSERT_TRUE(test_support::same_properties(list[i]->properties, other[i]->properties))
                            << where << " " << i;
                    }
                }
            }
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(GdsCompactedRuns, GroupIndexTellsKeysOfOneHashApart) {
    // Every key under one hash: the index still finds each by the caller's comparison.
    PlainKeyIndex index;
    std::vector<int> keys;
    for (int k = 0; k < 300; ++k) {
        keys.push_back(1000 + 7 * k);
        index.insert(42, std::size_t(k));
    }
    for (int k = 0; k < 300; ++k) {
        const int sought = 1000 + 7 * k;
        EXPECT_EQ(index.find(42, [&](std::size_t g) { return keys[g] == sought; }), std::size_t(k));
    }
    EXPECT_EQ(index.find(42, [&](std::size_t g) { return keys[g] == 5; }), SIZE_MAX);
    EXPECT_EQ(index.find(43, [](std::size_t) { return true; }), SIZE_MAX);
    EXPECT_EQ(index.size(), 300u);
    // Hashes of keys that differ in any field differ (for these keys).
    const std::vector<Vector2i> shape{{0, 0}, {0, 5}, {7, 0}};
    const std::vector<Vector2i> moved{{0, 0}, {0, 5}, {7, 1}};
    const uint64_t h = plain_key_hash(false, false, Layer{1, 0}, shape.data(), shape.size());
    EXPECT_EQ(h, plain_key_hash(false, false, Layer{1, 0}, shape.data(), shape.size()));
    EXPECT_NE(h, plain_key_hash(true, false, Layer{1, 0}, shape.data(), shape.size()));
    EXPECT_NE(h, plain_key_hash(false, true, Layer{1, 0}, shape.data(), shape.size()));
    EXPECT_NE(h, plain_key_hash(false, false, Layer{1, 1}, shape.data(), shape.size()));
    EXPECT_NE(h, plain_key_hash(false, false, Layer{1, 0}, moved.data(), moved.size()));
    EXPECT_NE(h, plain_key_hash(false, false, Layer{1, 0}, shape.data(), 2));
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(42, [](std::size_t) { return true; }), SIZE_MAX);
}

TEST(GdsCompactedRuns, GroupIndexKeepsEveryGroupPastHugePageTables) {
    // Enough groups that the table grows past one huge page, twice over (the allocation that asks
    // for huge pages); each group is found again under its own hash, also after the table was let
    // go of and filled anew. Prefetching slots changes nothing that is found.
    const std::size_t groups = 3 * (huge_page_bytes / 32);
    const auto hash_of = [](std::size_t g) { return uint64_t(g) * 0x9e3779b97f4a7c15ULL; };
    PlainKeyIndex index;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t g = 0; g < groups; ++g) {
            index.prefetch(hash_of(g));
            index.insert(hash_of(g), g);
        }
        EXPECT_EQ(index.size(), groups);
        std::size_t misplaced = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            if (index.find(hash_of(g), [&](std::size_t found) { return found == g; }) != g) ++misplaced;
        }
        EXPECT_EQ(misplaced, 0u);
        EXPECT_EQ(index.find(hash_of(groups), [](std::size_t) { return true; }), SIZE_MAX);
        index.clear();
        index.prefetch(hash_of(0));
        EXPECT_EQ(index.find(hash_of(0), [](std::size_t) { return true; }), SIZE_MAX);
    }
}

TEST(GdsCompactedRuns, GroupBlocksReleasedOnlyWholeAndBeforeTheBound) {
    // Entries keep their places and values across blocks, and a release takes whole blocks before
    // the bound only (the last, partly filled one once the bound passes every entry): an entry of a
    // partly passed block, or past the bound, is still there.
    using Store = BlockStore<std::vector<int64_t>>;
    constexpr std::size_t block = Store::block_size;
    Store store;
    const std::size_t count = 3 * block + 5;
    for (std::size_t i = 0; i < count; ++i) store.push_back(std::vector<int64_t>{int64_t(i), -int64_t(i)});
    ASSERT_EQ(store.size(), count);
    struct Step {
        std::size_t bound;
        std::size_t released;
    };
    for (const Step& step : {Step{block - 1, 0}, Step{block, block}, Step{2 * block + 7, 2 * block},
                             Step{block, 2 * block}, Step{count + block, 4 * block}}) {
        store.release_before(step.bound);
        EXPECT_EQ(store.released(), step.released) << step.bound;
        for (std::size_t i = store.released(); i < count; ++i) {
            ASSERT_EQ(store[i], (std::vector<int64_t>{int64_t(i), -int64_t(i)})) << step.bound << " " << i;
        }
    }
    // A block never moved while it lived, whatever was added after it.
    Store fresh;
    for (std::size_t i = 0; i < 2 * block; ++i) fresh.push_back({int64_t(i)});
    const std::vector<int64_t>* kept = &fresh[block];
    for (std::size_t i = 0; i < block; ++i) fresh.push_back({int64_t(i)});
    EXPECT_EQ(kept, &fresh[block]);
    std::size_t visited = 0;
    for (const std::vector<int64_t>& entry : fresh) visited += entry.size();
    EXPECT_EQ(visited, 3 * block);
}

}  // namespace
}  // namespace tessel::layout::test_gds_compacted_runs
