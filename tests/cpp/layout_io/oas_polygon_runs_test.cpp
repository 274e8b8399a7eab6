// Consecutive plain OASIS polygons handed to the builder as runs, and rectangles decoded in place,
// load exactly as the same records decoded by the general reader and handed over one by one: flat
// and compacted, on any number of threads and spill budget, in compressed blocks or not, whole or
// damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/layout_files.hpp"
#include "../support/loaded_layouts.hpp"
#include "../support/threads_guard.hpp"
#include "core/global_config.hpp"
#include "layout_io/layout_builder.hpp"
#include "layout_io/oas_reader.hpp"
#include "oas_bytes.hpp"

namespace tessel::layout::test_oas_polygon_runs {
namespace {

using test_support::BytesInput;
using test_support::expect_same_load;
using test_support::OasBytes;
using test_support::TempDirectory;
using test_support::entries_in;
using test_support::unordered_summary;
using Loaded = test_support::LoadedLayout;

constexpr uint64_t unlimited = ~uint64_t(0);

struct LoadSettings {
    bool runs = true;
    int threads = 1;
    bool compact = false;
    uint64_t budget = unlimited;
    std::size_t chunk = SIZE_MAX;
    bool in_place = true;
};

// The reference: every record through the general decoders, every polygon on its own.
LoadSettings one_by_one(bool compact = false, uint64_t budget = unlimited) {
    return {.runs = false, .threads = 1, .compact = compact, .budget = budget, .in_place = false};
}

// A whole load through the builder; without runs every polygon goes to it on its own.
void load(const std::vector<uint8_t>& bytes, const LoadSettings& settings, const LayerFilter& layers,
          const std::string& temp_dir, Loaded& out) {
    const test_support::KernelThreadsGuard guard(settings.threads);
    const std::vector<std::string> names;
    CompactTesselBuilder builder(nullptr, layers, names, settings.compact, temp_dir, grid_settings(), out.error);
    builder.set_source_format("OASIS");
    builder.origin_memory_budget = settings.budget;
    BytesInput input(bytes, settings.chunk);
    PropertiesPtr library_properties;
    out.ok = read_oasis(input, "lib.oas", builder, library_properties, out.error, settings.runs,
                        settings.in_place);
    if (!out.ok || out.error.has_error()) return;
    builder.check_cycles = false;
    out.components = builder.collect_components();
    builder.emit_warnings(out.error);
}

struct Variety {
    int elements = 6000;
    int others = 0;         // in 1000: elements that end a run (repetitions, properties, paths, texts, ...)
    int damaged = 0;        // in 1000: outlines skipped with a warning
    bool refused = false;   // one rectangle, three quarters in, scaled past the coordinate range
    bool lattice = false;   // positions on a lattice, a few shapes: work for compaction
    bool cblocks = false;   // the cell body in compressed blocks, now and then a record outside them
    uint64_t unit = 1000;   // 7: a scale that no coordinate takes the fast way
    bool paths = true;      // whose positions need the configured grid and a whole scale
};

// The records of cell "A", one entry per element (with the PROPERTY records it owns), so that
// compressed blocks can be cut between elements.
std::vector<OasBytes> random_elements(std::mt19937& random, const Variety& variety) {
    std::vector<OasBytes> elements;
    // Modal variables the generator has defined: a record may leave out only those.
    bool have_layer = false;
    bool have_size = false;
    bool have_points = false;
    bool relative = false;
    const int side = 100;
    for (int k = 0; k < variety.elements; ++k) {
        OasBytes b;
        const uint32_t roll = random() % 1000;
        const int64_t x = variety.lattice ? 100 * (k % side) : int64_t(random() % 2000000) - 1000000;
        const int64_t y = variety.lattice ? 60 * (k / side) : int64_t(random() % 2000000) - 1000000;
        if (random() % 500 == 0) {
            relative = !relative;
            b.u(relative ? 16 : 15);
        }
        // Positions are written absolute; in relative mode the reader adds them up, which is as good.
        uint8_t layer_bits = 0;
        OasBytes layer_fields;
        if (!have_layer || random() % 8 == 0) {
            layer_bits = 0x03;
            layer_fields.u(1 + random() % 3).u(random() % 2);
            have_layer = true;
        }
        if (variety.refused && k == variety.elements * 3 / 4) {
            b.u(20).raw({uint8_t(0x78 | layer_bits)}).raw(layer_fields.bytes).u(4).u(4).s(int64_t(1) << 60).s(y);
            have_size = true;
            elements.push_back(b);
            continue;
        }
        if (roll < uint32_t(variety.damaged)) {
            // Two distinct vertices only.
            b.u(21).raw({uint8_t(0x38 | layer_bits)}).raw(layer_fields.bytes).u(4).u(2).g_delta(5, 0).g_delta(-5, 0);
            b.s(x).s(y);
            have_points = true;
            elements.push_back(b);
            continue;
        }
        if (roll < uint32_t(variety.damaged + variety.others)) {
            uint32_t other = random() % 7;
            if (other == 2 && !variety.paths) other = 3;
            switch (other) {
                case 0:  // a rectangle on a lattice of its own
                    b.u(20).raw({uint8_t(0x7C | layer_bits)}).raw(layer_fields.bytes).u(8).u(6).s(x).s(y);
                    b.u(1).u(random() % 3).u(random() % 3).u(20).u(30);
                    have_size = true;
                    break;
                case 1:  // a rectangle with a property
                    b.u(20).raw({uint8_t(0x78 | layer_bits)}).raw(layer_fields.bytes).u(8).u(6).s(x).s(y);
                    b.u(28).raw({0x14}).str("P").u(8).u(random() % 3);
                    have_size = true;
                    break;
                case 2:  // a path
                    b.u(22).raw({uint8_t(0xF8 | layer_bits)}).raw(layer_fields.bytes).u(3).u(5).u(4).u(1);
                    b.g_delta(60, 0).s(x).s(y);
                    break;
                case 3: b.u(19).raw({0x5B}).str("t").u(2).u(0).s(x).s(y); break;
                case 4: b.u(17).raw({0xB0}).str("B").s(x).s(y); break;
                case 5:  // a compact trapezoid: a triangle
                    b.u(26).raw({uint8_t(0xD8 | layer_bits)}).raw(layer_fields.bytes).u(16).u(10).s(x).s(y);
                    have_size = true;
                    break;
                default:  // a polygon with its property left to the next element
                    b.u(21).raw({uint8_t(0x38 | layer_bits)}).raw(layer_fields.bytes).u(0).u(2).s(30).s(20);
                    b.s(x).s(y).u(28).raw({0x14}).str("Q").u(8).u(1);
                    have_points = true;
                    break;
            }
            elements.push_back(b);
            continue;
        }
        const int kind = variety.lattice ? int(random() % 3) : int(random() % 10);
        if (kind == 1 || kind == 5) {
            // A polygon: a new outline, or the modal one.
            uint8_t info = 0x18 | layer_bits;
            OasBytes points;
            if (!have_points || random() % 4 == 0) {
                info |= 0x20;
                if (variety.lattice || random() % 2) points.u(0).u(4).s(10).s(10).s(10).s(20);
                else points.u(4).u(3).g_delta(30, 0).g_delta(-10, 25).g_delta(-25, -5);
                have_points = true;
            }
            b.u(21).raw({info}).raw(layer_fields.bytes).raw(points.bytes).s(x).s(y);
        } else if (kind == 2) {
            // A compact trapezoid of the rectangle kind.
            b.u(26).raw({uint8_t(0xF8 | layer_bits)}).raw(layer_fields.bytes).u(24).u(12).u(8).s(x).s(y);
            have_size = true;
        } else {
            // A rectangle: a new size or the modal one, square or not, now and then one without width.
            uint8_t info = 0x18 | layer_bits;
            OasBytes size;
            if (!have_size || random() % 3 == 0) {
                const uint64_t w = variety.lattice ? 40 : (random() % 20 == 0 ? 0 : 1 + random() % 999);
                if (random() % 4 == 0) {
                    info |= 0xC0;
                    size.u(w);
                } else {
                    info |= 0x60;
                    size.u(w).u(variety.lattice ? 20 : 1 + random() % 999);
                }
                have_size = true;
            }
            b.u(20).raw({info}).raw(layer_fields.bytes).raw(size.bytes).s(x).s(y);
        }
        elements.push_back(b);
    }
    return elements;
}

// Cell "B" with one box, cell "A" with the random elements, in compressed blocks or not.
std::vector<uint8_t> random_file(std::mt19937& random, const Variety& variety) {
    OasBytes body;
    body.u(14).str("B").u(20).raw({0x7B}).u(1).u(0).u(10).u(10).s(0).s(0);
    body.u(14).str("A");
    const std::vector<OasBytes> elements = random_elements(random, variety);
    for (std::size_t k = 0; k < elements.size();) {
        const std::size_t end = std::min(elements.size(), k + 1 + random() % 3000);
        OasBytes part;
        for (; k < end; ++k) part.append(elements[k]);
        if (variety.cblocks && random() % 8 != 0) body.append(test_support::oas_cblock(part));
        else body.append(part);
    }
    return test_support::oas_file(body, 0, variety.unit);
}

struct Case {
    std::string name;
    Variety variety;
    int64_t grid = 0;  // 0: the configured one
};

const std::vector<Case> cases{
    {"rectangles and polygons", {}},
    {"mixed with other elements", {.elements = 12000, .others = 30}},
    {"compressed blocks", {.elements = 12000, .others = 20, .cblocks = true}},
    {"warnings", {.elements = 12000, .others = 20, .damaged = 3}},
    {"a refusal in compressed blocks",
     {.elements = 12000, .others = 20, .damaged = 3, .refused = true, .cblocks = true}},
    // Long runs: a full run goes to the builder while the records after it are read.
    {"a refusal in a long run", {.elements = 20000, .damaged = 1, .refused = true}},
    {"snapped to a coarser grid", {.others = 10, .damaged = 2, .paths = false}, 300},
    {"no fast scaling", {.others = 10, .damaged = 2, .unit = 7, .paths = false}},
    {"lattices", {.elements = 12000, .others = 5, .refused = true, .lattice = true}},
    {"lattices in compressed blocks", {.elements = 12000, .others = 5, .damaged = 2, .lattice = true, .cblocks = true}},
};

const std::vector<int> thread_counts{1, 2, 3, 8};

TEST(OasPolygonRuns, LoadsAlikeOnAnyThreads) {
    std::mt19937 random(83);
    std::size_t warned = 0;
    std::size_t failed = 0;
    const std::vector<LayerFilter> filters{{}, {Layer{1, 0}, Layer{3, 1}}};
    for (const Case& c : cases) {
        const test_support::GridGuard grid(c.grid > 0 ? c.grid : global_config.grid, global_config.tolerance);
        for (int seed = 0; seed < 2; ++seed) {
            const std::vector<uint8_t> bytes = random_file(random, c.variety);
            for (const LayerFilter& layers : filters) {
                Loaded expected;
                load(bytes, one_by_one(), layers, "", expected);
                warned += expected.error.level == ErrorHandler::warning_level;
                failed += expected.error.has_error();
                for (const int threads : thread_counts) {
                    for (const std::size_t chunk : {SIZE_MAX, std::size_t(61)}) {
                        if (chunk != SIZE_MAX && threads != 3) continue;
                        Loaded actual;
                        load(bytes, {true, threads, false, unlimited, chunk}, layers, "", actual);
                        expect_same_load(expected, actual,
                                         c.name + " seed " + std::to_string(seed) + " layers " +
                                             std::to_string(layers.size()) + " threads " + std::to_string(threads) +
                                             " chunk " + std::to_string(chunk));
                    }
                }
                // Records decoded in place alone, whole and cut at every few bytes.
                for (const std::size_t chunk : {SIZE_MAX, std::size_t(7)}) {
                    Loaded actual;
                    load(bytes, {.runs = false, .threads = 1, .chunk = chunk}, layers, "", actual);
                    expect_same_load(expected, actual, c.name + " in place, chunk " + std::to_string(chunk));
                }
            }
        }
    }
    // The comparison covers warnings and a refusal inside a run as well as shapes.
    EXPECT_GT(warned, 0u);
    EXPECT_GT(failed, 0u);
}

TEST(OasPolygonRuns, CompactsAlikeOnAnyThreadsAndSpillBudget) {
    TempDirectory dir;
    std::mt19937 random(89);
    test_support::CompactionTally tally;
    for (const Case& c : cases) {
        // Shapes scattered at random make a group each: a few such files are enough here.
        if (!c.variety.lattice && c.variety.unit == 1000) continue;
        const test_support::GridGuard grid(c.grid > 0 ? c.grid : global_config.grid, global_config.tolerance);
        const std::vector<uint8_t> bytes = random_file(random, c.variety);
        test_support::compare_compacted_loads(
            [&](uint64_t budget, Loaded& out) { load(bytes, one_by_one(true, budget), {}, dir.path(), out); },
            [&](uint64_t budget, int threads, Loaded& out) {
                load(bytes, {true, threads, true, budget}, {}, dir.path(), out);
            },
            thread_counts, c.name, tally);
    }
    // The comparison covers compact components, warnings and a refusal inside a run.
    EXPECT_GT(tally.compact_components, 0u);
    EXPECT_GT(tally.warned, 0u);
    EXPECT_GT(tally.failed, 0u);
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(OasPolygonRuns, DamagedCopiesLoadAlike) {
    TempDirectory dir;
    std::mt19937 random(2031);
    std::size_t failures = 0;
    for (const int others : {20, 0}) {
        const bool cblocks = others == 20;
        const Variety variety{
            .elements = 10000, .others = others, .damaged = 2, .lattice = true, .cblocks = cblocks};
        const std::vector<uint8_t> valid = random_file(random, variety);
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> bytes = valid;
            const int changes = 1 + int(random() % 3);
            for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = uint8_t(random());
            const bool compact = round % 2 == 1;
            const uint64_t budget = round % 4 == 3 ? 0 : unlimited;
            Loaded expected;
            load(bytes, one_by_one(compact, budget), {}, dir.path(), expected);
            if (!expected.ok || expected.error.has_error()) ++failures;
            for (const int threads : {1, 3, 8}) {
                Loaded actual;
                load(bytes, {true, threads, compact, budget}, {}, dir.path(), actual);
                expect_same_load(expected, actual,
                                 std::string(cblocks ? "blocks" : "plain") + " round " + std::to_string(round) +
                                     " threads " + std::to_string(threads));
            }
        }
    }
    // Some damage must have reached the messages for the comparison to cover them.
    EXPECT_GT(failures, 0u);
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// A polygon the builder refuses stops the load with its own message, even when the run it went in
// is sent only once a later record has failed; a refused polygon that a failed record follows at
// once never reached the builder, and the failed record gives the message.
TEST(OasPolygonRuns, RefusalBeforeAFailedRecordKeepsItsMessage) {
    const auto file = [](std::size_t refused_at, std::size_t failed_at) {
        OasBytes body;
        body.u(14).str("A");
        for (std::size_t k = 0; k < 12000; ++k) {
            if (k == failed_at) body.u(99);
            if (k == refused_at) body.u(20).raw({0x7B}).u(1).u(0).u(4).u(4).s(int64_t(1) << 60).s(0);
            else body.u(20).raw({0x7B}).u(1).u(0).u(4).u(4).s(int64_t(10 * k)).s(0);
        }
        return test_support::oas_file(body);
    };
    struct Expectation {
        std::size_t refused_at;
        std::size_t failed_at;
        std::string record;
    };
    const std::vector<Expectation> expectations{
        {1000, 4000, "RECTANGLE record 20"},
        {1000, 1001, "UNKNOWN record 99"},
        {4000, 4002, "RECTANGLE record 20"},
        // Refused in a full run that the builder takes while the reader goes on: the records read
        // meanwhile, failed or not, give way to the refusal.
        {1000, 4500, "RECTANGLE record 20"},
        {1000, SIZE_MAX, "RECTANGLE record 20"},
        {5000, 8100, "RECTANGLE record 20"},
        {5000, 9000, "RECTANGLE record 20"},
        {9000, 9001, "UNKNOWN record 99"},
    };
    for (const Expectation& e : expectations) {
        const std::vector<uint8_t> bytes = file(e.refused_at, e.failed_at);
        for (const bool compact : {false, true}) {
            Loaded expected;
            load(bytes, one_by_one(compact), {}, "", expected);
            ASSERT_TRUE(expected.error.has_error());
            EXPECT_NE(expected.error.message.find(e.record), std::string::npos) << expected.error.message;
            for (const int threads : {1, 8}) {
                Loaded actual;
                load(bytes, {true, threads, compact}, {}, "", actual);
                expect_same_load(expected, actual, e.record + " threads " + std::to_string(threads));
            }
        }
    }
}

// Repeated polygons and boxes reach the builder as the plain polygons of their instances, within
// runs; what the builder does with a repetition as a whole (properties, short outlines, empty
// lattices, offsets or moved vertices out of range, an instance refused part way) loads as the
// event taken whole.
TEST(OasPolygonRuns, RepeatedPolygonsLoadAsTakenWhole) {
    const auto spaces = [](OasBytes b, int count, uint64_t space) {
        for (int k = 1; k < count; ++k) b.u(space + uint64_t(k % 3));
        return b;
    };
    const auto deltas = [](OasBytes b, int count) {
        for (int k = 1; k < count; ++k) b.g_delta(7 + k % 5, k % 2 ? -3 : 4);
        return b;
    };
    // Repetitions of every type, of 2, some hundreds and some thousands of instances.
    std::vector<OasBytes> repetitions;
    for (const int n : {2, 300, 3000}) {
        repetitions.push_back(OasBytes().u(1).u(n / 50).u(48).u(20).u(30));
        repetitions.push_back(OasBytes().u(2).u(n - 2).u(25));
        repetitions.push_back(OasBytes().u(3).u(n - 2).u(25));
        repetitions.push_back(spaces(OasBytes().u(4).u(n - 2), n, 20));
        repetitions.push_back(spaces(OasBytes().u(5).u(n - 2).u(3), n, 8));
        repetitions.push_back(spaces(OasBytes().u(6).u(n - 2), n, 20));
        repetitions.push_back(spaces(OasBytes().u(7).u(n - 2).u(3), n, 8));
        repetitions.push_back(OasBytes().u(8).u(n / 50).u(48).g_delta(30, 4).g_delta(-5, 22));
        repetitions.push_back(OasBytes().u(9).u(n - 2).g_delta(30, -4));
        repetitions.push_back(deltas(OasBytes().u(10).u(n - 2), n));
        repetitions.push_back(deltas(OasBytes().u(11).u(n - 2).u(2), n));
        repetitions.push_back(OasBytes().u(0));
    }
    const int64_t far = int64_t(1) << 61;
    struct Element {
        std::string name;
        OasBytes records;
        bool fails;
    };
    std::vector<Element> elements;
    OasBytes all;
    for (std::size_t k = 0; k < repetitions.size(); ++k) {
        // Rectangles, squares and polygons of 5 to 8 vertices, some of them circles once snapped.
        OasBytes b;
        if (k % 3 == 0) {
            b.u(20).raw({0x7F}).u(1).u(0).u(12).u(6).s(int64_t(k) * 1000).s(0);
        } else if (k % 3 == 1) {
            b.u(21).raw({0x3F}).u(2).u(0).u(4).u(4 + k % 4);
            for (std::size_t v = 0; v < 4 + k % 4; ++v) b.g_delta(v % 2 ? 3 : -2, int64_t(v) - 1);
            b.s(int64_t(k) * 1000).s(0);
        } else {
            // A regular 16-gon of radius about 1 um, placed where it snaps unevenly.
            b.u(21).raw({0x3F}).u(2).u(0).u(4).u(15);
            const double pi = 3.14159265358979323846;
            int64_t px = 1000;
            int64_t py = 0;
            for (int v = 1; v < 16; ++v) {
                const int64_t x = std::llround(1000 * std::cos(2 * pi * v / 16));
                const int64_t y = std::llround(1000 * std::sin(2 * pi * v / 16));
                b.g_delta(x - px, y - py);
                px = x;
                py = y;
            }
            b.s(int64_t(k) * 1000 + 7).s(3);
        }
        b.append(repetitions[k]);
        all.append(b);
    }
    elements.push_back({"every repetition type", all, false});
    elements.push_back({"with a property",
                        OasBytes().u(20).raw({0x7F}).u(1).u(0).u(4).u(4).s(0).s(0).u(2).u(3000).u(10).u(28)
                            .raw({0x14}).str("P").u(8).u(1),
                        false});
    elements.push_back({"two vertices on a lattice",
                        OasBytes().u(21).raw({0x3F}).u(1).u(0).u(4).u(1).g_delta(5, 0).s(0).s(0).u(1).u(60).u(60)
                            .u(10).u(10),
                        false});
    elements.push_back({"offsets past int64",
                        OasBytes().u(20).raw({0x7F}).u(1).u(0).u(4).u(4).s(0).s(0).u(2).u(3).u(uint64_t(far) * 2),
                        true});
    elements.push_back({"moved vertices past int64",
                        OasBytes().u(20).raw({0x7F}).u(1).u(0).u(4).u(4).s(far * 2).s(0).u(9).u(1).g_delta(far, 0),
                        true});
    // Scaled by 100 into grid units: instances from the 2^57 / 100th on leave the coordinate range.
    elements.push_back({"an instance refused part way",
                        OasBytes().u(21).raw({0x3F}).u(1).u(0).u(4).u(4).g_delta(5, 0).g_delta(0, 5)
                            .g_delta(-2, 3).g_delta(-3, -1).s(0).s(0).u(2).u(4000).u(uint64_t(1) << 46),
                        true});
    for (const Element& element : elements) {
        OasBytes body;
        body.u(14).str("A");
        for (int k = 0; k < 3000; ++k) body.append(OasBytes().u(20).raw({0x7B}).u(1).u(0).u(4).u(6).s(10 * k).s(-50));
        body.append(element.records);
        for (int k = 0; k < 3000; ++k) body.append(OasBytes().u(20).raw({0x7B}).u(1).u(0).u(4).u(6).s(10 * k).s(-90));
        const std::vector<uint8_t> bytes = test_support::oas_file(body);
        // With layer 1 left out nothing of it is scaled: only the offsets and moved vertices count.
        for (const LayerFilter& layers : {LayerFilter{}, LayerFilter{Layer{2, 0}}}) {
            for (const bool compact : {false, true}) {
                const std::string where =
                    element.name + (layers.empty() ? "" : " filtered") + (compact ? " compacted" : "");
                Loaded expected;
                load(bytes, one_by_one(compact), layers, "", expected);
                if (layers.empty()) {
                    EXPECT_EQ(expected.error.has_error(), element.fails) << where;
                }
                for (const int threads : {1, 3, 8}) {
                    Loaded actual;
                    load(bytes, {true, threads, compact}, layers, "", actual);
                    expect_same_load(expected, actual, where + " threads " + std::to_string(threads));
                }
            }
        }
    }
}

// Rectangles that the in-place decoding must leave to the general reader (values it would refuse,
// or that need more than its short integers) read alike, whether the bytes come whole or a few at
// a time, after a run of ordinary ones. With layer 1 left out the builder scales none of them, so
// the reader's own refusals are reached.
TEST(OasPolygonRuns, UnusualRectanglesReadAsInGeneral) {
    const auto rectangle = [](uint8_t info) { return OasBytes().u(20).raw({info}); };
    const int64_t big = int64_t(1) << 54;  // the largest step that still takes 8 bytes
    OasBytes relative_overflow;
    relative_overflow.u(16);
    for (int k = 0; k < 520; ++k) relative_overflow.append(rectangle(0x10).s(big));
    struct Unusual {
        std::string name;
        OasBytes records;
        bool fails;
    };
    const std::vector<Unusual> unusual{
        {"layer past 32 bits", rectangle(0x7B).u(uint64_t(1) << 33).u(0).u(4).u(4).s(0).s(0), true},
        {"width of 9 bytes", rectangle(0x7B).u(1).u(0).u(uint64_t(1) << 60).u(4).s(0).s(0), false},
        {"width past int64", rectangle(0x7B).u(1).u(0).u(uint64_t(1) << 63).u(4).s(0).s(0), true},
        {"right edge past int64",
         rectangle(0x7B).u(1).u(0).u(8).u(4).s(std::numeric_limits<int64_t>::max() - 2).s(0), true},
        {"relative position past int64", relative_overflow, true},
        {"square with a height", rectangle(0xFB).u(1).u(0).u(4).u(4).s(0).s(0), true},
        {"square without a width", OasBytes().u(14).str("C").append(rectangle(0x9B).u(1).u(0).s(0).s(0)), true},
        {"no layer yet", OasBytes().u(14).str("C").append(rectangle(0x78).u(4).u(4).s(0).s(0)), true},
        {"with a repetition", rectangle(0x7F).u(1).u(0).u(4).u(4).s(0).s(0).u(1).u(1).u(1).u(10).u(10), false},
        {"integers not in their shortest form", rectangle(0x7B).raw({0x81, 0x00, 0x80, 0x00, 0x84, 0x80, 0x00})
                                                    .u(6).raw({0x94, 0x80, 0x00}).s(8), false},
    };
    for (const Unusual& u : unusual) {
        OasBytes body;
        body.u(14).str("A");
        for (int k = 0; k < 3000; ++k) body.append(rectangle(0x7B).u(1).u(0).u(4).u(6).s(10 * k).s(0));
        body.append(u.records);
        body.append(rectangle(0x18).s(-5).s(-5));
        const std::vector<uint8_t> whole = test_support::oas_file(body);
        // Also the file cut inside its last record, before END.
        std::vector<uint8_t> cut = whole;
        cut.resize(whole.size() - 256 - 2);
        const std::vector<uint8_t>* files[] = {&whole, &cut};
        for (const std::vector<uint8_t>* bytes : files) {
            for (const LayerFilter& layers : {LayerFilter{}, LayerFilter{Layer{2, 0}}}) {
                const std::string where = u.name + (bytes == &cut ? " cut" : "") + (layers.empty() ? "" : " filtered");
                Loaded expected;
                load(*bytes, one_by_one(), layers, "", expected);
                if (!layers.empty()) {
                    EXPECT_EQ(expected.error.has_error() || !expected.ok, u.fails || bytes == &cut) << where;
                }
                for (const std::size_t chunk : {SIZE_MAX, std::size_t(3)}) {
                    for (const bool runs : {false, true}) {
                        Loaded actual;
                        load(*bytes, {.runs = runs, .threads = 3, .chunk = chunk}, layers, "", actual);
                        expect_same_load(expected, actual, where + " chunk " + std::to_string(chunk));
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessel::layout::test_oas_polygon_runs
