// Long runs of plain GDSII boundaries, whose shapes the builder makes on the kernel's threads, load
// exactly as the same elements read record by record: on any number of threads, in any delivery.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/gds_bytes.hpp"
#include "../support/layout_files.hpp"
#include "../support/loaded_layouts.hpp"
#include "../support/threads_guard.hpp"
#include "core/properties.hpp"
#include "layout/component.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure.hpp"
#include "layout_io/gds_reader.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout::test_gds_polygon_runs {
namespace {

using test_support::BytesInput;
using test_support::GdsBytes;

// A database unit of 1 m: coordinates past about 9e7 leave the fast scaling, past 9.2e7 the range.
constexpr uint64_t gds_real_1 = 0x4110000000000000ull;

using Loaded = test_support::LoadedLayout;
using test_support::expect_same_load;

// A whole load through the builder, the bytes delivered at most `chunk` at a time; 5-byte pieces
// keep every element out of the look-ahead, so each goes record by record. With `sized` the reader
// knows the size ahead, as for a file: its runs then come in windows drawn from it, and tell how
// many more items may follow, for which the builder reserves.
void load(const std::vector<uint8_t>& bytes, std::size_t chunk, int threads, const LayerFilter& layers,
          Loaded& out, bool sized = false) {
    const test_support::KernelThreadsGuard guard(threads);
    const std::vector<std::string> names;
    CompactTesselBuilder builder(nullptr, layers, names, false, "", grid_settings(), out.error);
    BytesInput input(bytes, chunk, sized);
    PropertiesPtr library_properties;
    out.ok = read_gds_library(input, "lib.gds", library_properties, builder, grid_settings().grid, out.error);
    if (!out.ok || out.error.has_error()) return;
    out.components = builder.collect_components();
    builder.emit_warnings(out.error);
}

struct Variety {
    bool metre_unit = false;  // some coordinates then fail to scale
    int stretches = 3;
    int stretch = 3000;       // plain boundaries per stretch, give or take a third
    bool one_layer = false;   // every plain boundary on (1, 0): runs made straight into one list
};

// A closed outline of one of several kinds: rectangles and triangles, outlines with repeated
// vertices, some too small to keep, regular 32-gons that are circles, far coordinates.
std::vector<std::pair<int64_t, int64_t>> random_outline(std::mt19937& random, const Variety& variety) {
    const int64_t span = variety.metre_unit ? 1000 : 1000000;
    const int64_t x = int64_t(random() % uint32_t(2 * span)) - span;
    const int64_t y = int64_t(random() % uint32_t(2 * span)) - span;
    const int64_t w = 1 + int64_t(random() % 997);
    const int64_t h = 1 + int64_t(random() % 991);
    std::vector<std::pair<int64_t, int64_t>> points;
    switch (random() % 40) {
        case 0: points = {{x, y}, {x + w, y}, {x, y}}; break;  // too few vertices: a warning
        case 1: points = {{x, y}, {x + w, y}, {x + w, y}, {x + w, y + h}, {x, y}}; break;
        case 2: {
            for (int k = 0; k < 32; ++k) {
                const double a = 2 * M_PI * k / 32;
                points.emplace_back(x + std::llround(5000 * std::cos(a)), y + std::llround(5000 * std::sin(a)));
            }
            points.push_back(points.front());
            break;
        }
        case 3:
            if (variety.metre_unit) {
                // Past the coordinate range: the load fails at this element.
                if (random() % 100 == 0) points = {{x, y}, {2000000000, y}, {x, y + h}, {x, y}};
                // Past the fast scaling only.
                else points = {{x, y}, {95000000, y}, {x, y + h}, {x, y}};
            } else {
                points = {{-2147483647, y}, {2147483647, y}, {x, y + h}, {-2147483647, y}};
            }
            break;
        case 4: points = {{x, y}, {x + w, y + h}, {x, y + 2 * h}, {x, y}}; break;
        default: points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}}; break;
    }
    return points;
}

void plain_boundary(GdsBytes& b, std::mt19937& random, const Variety& variety) {
    b.empty(0x08);
    if (variety.one_layer) b.int16(0x0D, {1}).int16(0x0E, {0});
    else if (random() % 50 == 0) b.int32(0x0D, {70000 + int64_t(random() % 2)});
    else b.int16(0x0D, {int(random() % 3)});
    if (!variety.one_layer) b.int16(0x0E, {int(random() % 2)});
    const auto points = random_outline(random, variety);
    if (points.size() > 3 && random() % 30 == 0) {
        // Coordinates in two adjacent records.
        using Points = std::vector<std::pair<int64_t, int64_t>>;
        b.xy(Points(points.begin(), points.begin() + 2)).xy(Points(points.begin() + 2, points.end()));
    } else {
        b.xy(points);
    }
    b.empty(0x11);
}

// Anything but a plain boundary, which ends a run.
void other_element(GdsBytes& b, std::mt19937& random) {
    switch (random() % 6) {
        case 0:  // a boundary with a property
            b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).xy({{0, 0}, {4, 0}, {4, 4}, {0, 0}});
            b.int16(0x2B, {3}).ascii(0x2C, "v").empty(0x11);
            break;
        case 1: b.empty(0x09).int16(0x0D, {1}).int16(0x0E, {0}).int32(0x0F, {60}).xy({{0, 0}, {60, 0}}).empty(0x11); break;
        case 2: b.empty(0x0C).int16(0x0D, {2}).int16(0x16, {0}).xy({{7, 8}}).ascii(0x19, "label").empty(0x11); break;
        case 3: b.empty(0x0A).ascii(0x12, "B").xy({{int64_t(random() % 1000), 0}}).empty(0x11); break;
        case 4:
            b.empty(0x2D).int16(0x0D, {1}).int16(0x2E, {0}).xy({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}).empty(0x11);
            break;
        default:  // tags after the coordinates
            b.empty(0x08).xy({{0, 0}, {3, 0}, {3, 3}, {0, 0}}).int16(0x0D, {1}).int16(0x0E, {1}).empty(0x11);
            break;
    }
}

// Cell "B" with one box, and cell "A" with stretches of plain boundaries between other elements.
std::vector<uint8_t> random_library(std::mt19937& random, const Variety& variety) {
    GdsBytes b;
    if (variety.metre_unit) b.library(gds_real_1, gds_real_1);
    else b.library();
    b.structure("B").empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
    b.xy({{0, 0}, {10, 0}, {10, 10}, {0, 0}}).empty(0x11).end_structure();
    b.structure("A");
    for (int s = 0; s < variety.stretches; ++s) {
        const int count = variety.stretch * 2 / 3 + int(random() % uint32_t(variety.stretch * 2 / 3 + 1));
        for (int k = 0; k < count; ++k) plain_boundary(b, random, variety);
        const int others = 1 + int(random() % 4);
        for (int k = 0; k < others; ++k) other_element(b, random);
    }
    b.end_structure().end_library();
    return b.bytes;
}

const std::vector<std::size_t> chunks{61, 4096, std::size_t(1) << 20, SIZE_MAX};
const std::vector<int> thread_counts{1, 2, 3, 8};

TEST(GdsPolygonRuns, LoadsAlikeOnAnyThreadsAndDelivery) {
    struct Case {
        std::string name;
        Variety variety;
        int64_t grid = 0;  // 0: the configured one
        LayerFilter layers;
    };
    const std::vector<Case> cases{
        {"plain", {}, 0, {}},
        {"snapped to a coarser grid", {}, 300, {}},
        {"two layers selected", {}, 0, {Layer{1, 0}, Layer{2, 1}}},
        {"metre unit", {true, 3, 3000}, 0, {}},
        // Stretches longer than a delivered megabyte: one list grows over several runs.
        {"one layer", {false, 3, 24000, true}, 0, {}},
    };
    std::mt19937 random(71);
    std::size_t warned = 0;
    std::size_t failed = 0;
    for (const Case& c : cases) {
        const test_support::GridGuard grid(c.grid > 0 ? c.grid : global_config.grid, global_config.tolerance);
        for (int seed = 0; seed < 3; ++seed) {
            const std::vector<uint8_t> bytes = random_library(random, c.variety);
            Loaded expected;
            load(bytes, 5, 1, c.layers, expected);
            if (!c.variety.metre_unit) {
                ASSERT_TRUE(expected.ok) << c.name << ": " << expected.error.message;
            }
            warned += expected.error.level == ErrorHandler::warning_level;
            failed += expected.error.has_error();
            for (const std::size_t chunk : chunks) {
                for (const int threads : thread_counts) {
                    for (const bool sized : {false, true}) {
                        Loaded actual;
                        load(bytes, chunk, threads, c.layers, actual, sized);
                        expect_same_load(expected, actual,
                                         c.name + " seed " + std::to_string(seed) + " chunk " + std::to_string(chunk) +
                                             " threads " + std::to_string(threads) + (sized ? " sized" : ""));
                    }
                }
            }
        }
    }
    // The comparison covers warnings and a refusal inside a run as well as shapes.
    EXPECT_GT(warned, 0u);
    EXPECT_GT(failed, 0u);
}

TEST(GdsPolygonRuns, DamagedCopiesLoadAlike) {
    std::mt19937 random(2027);
    const Variety variety{false, 2, 2500};
    const std::vector<uint8_t> valid = random_library(random, variety);
    std::size_t failures = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> bytes = valid;
        const int changes = 1 + int(random() % 3);
        for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = uint8_t(random());
        Loaded expected;
        load(bytes, 5, 1, {}, expected);
        if (!expected.ok || expected.error.has_error()) ++failures;
        for (const int threads : {1, 3, 8}) {
            Loaded actual;
            load(bytes, SIZE_MAX, threads, {}, actual);
            expect_same_load(expected, actual, "round " + std::to_string(round) + " threads " + std::to_string(threads));
        }
    }
    // Some damage must have reached the messages for the comparison to cover them.
    EXPECT_GT(failures, 0u);
}

// Runs whose shapes all go one by one, here all too thin to keep (each with its warning), leave the
// cell's layers as they found them, on any number of threads.
TEST(GdsPolygonRuns, RunsWithNothingKeptLeaveNoLayerBehind) {
    GdsBytes b;
    b.library().structure("A");
    b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).xy({{0, 0}, {4, 0}, {4, 4}, {0, 0}}).empty(0x11);
    // A path ends the run before, so that the next one is all on one layer.
    b.empty(0x09).int16(0x0D, {1}).int16(0x0E, {0}).int32(0x0F, {60}).xy({{0, 0}, {60, 0}}).empty(0x11);
    for (int k = 0; k < 3000; ++k)
        b.empty(0x08).int16(0x0D, {7}).int16(0x0E, {0}).xy({{k, 0}, {k + 5, 0}, {k, 0}}).empty(0x11);
    b.end_structure().end_library();
    Loaded expected;
    load(b.bytes, 5, 1, {}, expected);
    ASSERT_TRUE(expected.ok) << expected.error.message;
    ASSERT_EQ(expected.error.level, ErrorHandler::warning_level);
    ASSERT_EQ(expected.components.at("A")->structures.count(Layer{7, 0}), 0u);
    for (const int threads : {1, 3, 8}) {
        Loaded actual;
        load(b.bytes, SIZE_MAX, threads, {}, actual);
        expect_same_load(expected, actual, "threads " + std::to_string(threads));
    }
}

// Boxes of a long run share allocations behind the scenes; each must still be an object of its own:
// distinct, changeable without touching its neighbours, and alive for as long as anyone holds it,
// after its list, its cell and the whole load are gone.
TEST(GdsPolygonRuns, RectanglesOutliveTheirLoad) {
    constexpr std::size_t boxes = 5000;
    GdsBytes b;
    b.library().structure("A");
    for (std::size_t k = 0; k < boxes; ++k) {
        const int64_t x = int64_t(k % 100) * 10;
        const int64_t y = int64_t(k / 100) * 10;
        b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
        b.xy({{x, y}, {x + 4, y}, {x + 4, y + 6}, {x, y + 6}, {x, y}}).empty(0x11);
    }
    b.end_structure().end_library();

    // Record by record every box is made on its own: the reference for the geometry.
    Loaded expected;
    load(b.bytes, 5, 1, {}, expected);
    ASSERT_TRUE(expected.ok) << expected.error.message;
    const auto& reference = expected.components.at("A")->structures.at(Layer{1, 0});
    ASSERT_EQ(reference.size(), boxes);
    const auto box = [&](std::size_t k) -> const Rectangle& { return static_cast<const Rectangle&>(*reference[k]); };

    const std::vector<std::size_t> kept_at{0, 1, 1023, 1024, 2500, boxes - 1};
    std::vector<std::shared_ptr<Structure>> kept;
    std::shared_ptr<Structure> removed;
    const Vector2i moved{{7, -9}};
    {
        Loaded loaded;
        load(b.bytes, SIZE_MAX, 3, {}, loaded);
        ASSERT_TRUE(loaded.ok) << loaded.error.message;
        auto& list = loaded.components.at("A")->structures.at(Layer{1, 0});
        ASSERT_EQ(list.size(), boxes);
        std::set<const Structure*> distinct;
        for (const auto& structure : list) distinct.insert(structure.get());
        EXPECT_EQ(distinct.size(), boxes);
        for (const std::size_t k : kept_at) kept.push_back(list[k]);

        // A box taken out of its list stays whole; its neighbours keep their places and shapes.
        removed = list[1500];
        list.erase(list.begin() + 1500);
        auto& changed = static_cast<Rectangle&>(*list[1501]);
        changed.set_center(changed.center() + moved);
        EXPECT_EQ(static_cast<const Rectangle&>(*list[1500]).center(), box(1501).center());
        EXPECT_EQ(static_cast<const Rectangle&>(*list[1502]).center(), box(1503).center());
        EXPECT_EQ(changed.center(), box(1502).center() + moved);
    }

    // The load is gone: every box held is still there and may still be changed.
    ErrorHandler errors;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        auto& rectangle = static_cast<Rectangle&>(*kept[i]);
        EXPECT_EQ(rectangle.center(), box(kept_at[i]).center()) << kept_at[i];
        EXPECT_EQ(rectangle.size(), box(kept_at[i]).size()) << kept_at[i];
        rectangle.translate(moved, errors);
        EXPECT_EQ(rectangle.center(), box(kept_at[i]).center() + moved) << kept_at[i];
    }
    EXPECT_FALSE(errors.has_error());
    // Held alone, each box lives on as the others are let go.
    const std::shared_ptr<Structure> copy = removed->copy();
    for (std::size_t i = 1; i < kept.size(); ++i) kept[i].reset();
    kept.front()->ensure_id();
    removed->ensure_id();
    EXPECT_NE(kept.front()->identity(), removed->identity());
    EXPECT_EQ(static_cast<const Rectangle&>(*removed).center(), box(1500).center());
    removed.reset();
    EXPECT_EQ(static_cast<const Rectangle&>(*copy).center(), box(1500).center());
    EXPECT_EQ(static_cast<const Rectangle&>(*kept.front()).center(), box(0).center() + moved);
}

}  // namespace
}  // namespace tessel::layout::test_gds_polygon_runs
