// Geometries settled from their layer and bounds give the packets that whole records give.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../sidecar_test_image.hpp"
#include "core/error_handler.hpp"
#include "raster_test_scene.hpp"
#include "viewport/packets/raster_compositing.hpp"
#include "viewport/packets/raster_request.hpp"
#include "viewport/packets/raster_traversal.hpp"
#include "viewport/sidecar/scene_record_reader.hpp"
#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel::test_raster_geometry_heads {
namespace {

using namespace raster_test;

// The packet of `write_raster_packet` for a request that passes its checks or, with
// `whole_records`, the same steps reading every visited geometry's whole record.
std::vector<uint8_t> raster_packet(const ViewportScene& scene, const RasterRequest& r, bool whole_records) {
    if (!whole_records) return raster(scene, r).packet;
    ErrorHandler errors;
    ResolvedVisibility resolved;
    EXPECT_TRUE(resolve_visibility(scene, r.visibility, resolved, errors)) << errors.message;
    RasterTransform transform;
    EXPECT_EQ(make_raster_transform(r, transform), RasterTransformStatus::ok);
    auto context = std::make_unique<RasterContext>();
    init_raster_context(*context, scene, resolved, transform, r);
    context->whole_records = true;
    raster_traverse(*context);
    EXPECT_TRUE(scene.check_sidecar(errors)) << errors.message;
    std::vector<uint8_t> packet = finish_raster_packet(*context, r.generation, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return packet;
}

// Top cell 0 over [0, 100]²: dense specks far below a pixel at most zooms, rectangles of a few
// pixels, long bars that enter many buckets or the overflow chain, and triangles of both sizes,
// on three layers (solid, hollow, hatched). Cell 1 (few shapes) is placed rotated and scaled as
// an array, cell 2 (many specks, a grid of its own) a quarter turn round, so that heads are also
// settled under transforms that are not the identity. Rectangles are quad-coded in memory and in
// the sidecar alike.
struct RandomScene {
    std::shared_ptr<ViewportScene> memory;
    std::set<uint64_t> quads;
};

RandomScene random_scene(uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto uniform = [&](double lo, double hi) {
        return lo + (hi - lo) * double(random() % 1000000) / 1000000.0;
    };
    SceneMaker maker({{{1, 0}, {255, 0, 0, 255}},
                      {{2, 0}, {0, 255, 0, 200}, LayerPattern::hollow},
                      {{3, 0}, {0, 0, 255, 128}, LayerPattern::double_slash}});
    RandomScene out;
    uint64_t geometry = 0;
    const auto rect = [&](uint64_t layer, double x0, double y0, double x1, double y1) {
        maker.rect(layer, x0, y0, x1, y1, true);
        out.quads.insert(geometry++);
    };
    const auto triangle = [&](uint64_t layer, double x, double y, double size) {
        const auto u = [](double v) { return int64_t(std::llround(v * double(um))); };
        maker.polygon(layer,
                      {{{u(x), u(y)}}, {{u(x + size), u(y + size * 0.25)}}, {{u(x + size * 0.4), u(y + size)}}},
                      {{0, 1, 2}});
        ++geometry;
    };
    maker.begin_cell();
    for (int i = 0; i < 2500; ++i) {
        const uint64_t layer = random() % 3;
        const double x = uniform(0.0, 99.0);
        const double y = uniform(0.0, 99.0);
        switch (random() % 10) {
            case 0: rect(layer, x, y, x + uniform(0.5, 6.0), y + uniform(0.5, 6.0)); break;
            case 1: rect(layer, x, y, std::min(100.0, x + uniform(20.0, 90.0)), y + uniform(0.05, 0.6)); break;
            case 2: triangle(layer, x, y, uniform(0.02, 0.3)); break;
            case 3: triangle(layer, x, y, uniform(1.0, 8.0)); break;
            default: {
                const double side = uniform(0.01, 0.35);
                rect(layer, x, y, x + side, y + side * uniform(0.2, 1.0));
            }
        }
    }
    maker.place({.child = 1, .x = 10, .y = 60, .columns = 4, .rows = 3, .column_step = {{7.0, 1.0}},
                 .row_step = {{-1.0, 8.0}}, .rotation = 30, .scaling = 0.75});
    maker.place({.child = 2, .x = 90, .y = 5, .rotation = 90});
    maker.begin_cell();
    rect(0, 0, 0, 3, 2);
    rect(2, 1, 1, 1.2, 1.1);
    triangle(1, 0.5, 0.2, 0.1);
    maker.begin_cell();
    for (int i = 0; i < 300; ++i) {
        const double x = uniform(0.0, 20.0);
        const double y = uniform(0.0, 20.0);
        if (i % 7 == 0) {
            triangle(random() % 3, x, y, uniform(0.05, 2.0));
        } else {
            rect(random() % 3, x, y, x + uniform(0.02, 0.8), y + uniform(0.02, 0.8));
        }
    }
    out.memory = maker.finish(0, true);
    out.memory->cell_levels = {0, 1, 1};
    return out;
}

// Whole extent small enough that most shapes are dots; a zoomed content rectangle inside a larger
// viewport; and a window reaching past the extent.
std::vector<RasterRequest> requests() {
    std::vector<RasterRequest> out;
    for (const double dpr : {0.5, 1.0, 2.0}) {
        for (const uint32_t mode : {0u, 1u, 2u}) {
            for (int window = 0; window < 3; ++window) {
                for (const bool hide : {false, true}) {
                    RasterRequest r = test_request();
                    r.effective_dpr = dpr;
                    r.display_mode = RasterDisplayMode(mode);
                    if (window == 0) {
                        r.viewport.width = r.viewport.height = r.content.width = r.content.height = 48;
                        r.window.x1 = r.window.y1 = 100.0;
                    } else if (window == 1) {
                        r.viewport = {.width = 400, .height = 300};
                        r.content = {.width = 120, .height = 90};
                        r.viewport_pixel_x = 150;
                        r.viewport_pixel_y = 70;
                        r.window = {.x0 = 5.0, .y0 = 2.0, .x1 = 95.0, .y1 = 97.0};
                    } else {
                        r.viewport.width = r.viewport.height = r.content.width = r.content.height = 160;
                        r.window = {.x0 = -20.0, .y0 = 30.0, .x1 = 140.0, .y1 = 110.0};
                    }
                    if (hide) r.hidden_layers = {{3, 0}};
                    out.push_back(r);
                }
            }
        }
    }
    return out;
}

std::string describe(const RasterRequest& r) {
    return "dpr " + std::to_string(r.effective_dpr) + " mode " + std::to_string(uint32_t(r.display_mode)) + " viewport " +
           std::to_string(r.viewport.width) + " hidden " + std::to_string(r.hidden_layers.size());
}

TEST(ViewportRasterGeometryHeads, SettlingFromHeadsGivesTheWholeRecordPacketsInMemoryAndMapped) {
    for (const uint64_t seed : {3u, 19u}) {
        RandomScene made = random_scene(seed);
        ViewportScene& memory = *made.memory;
        ASSERT_GT(memory.cell_grid(0).bucket_count, 1u);
        ASSERT_NE(memory.cell_grid(0).overflow_head, -1);
        test_support::SidecarImage image = test_support::make_sidecar_image(memory, made.quads);
        auto mapped = test_support::open_mapped_scene(memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        int images = 0;
        for (const RasterRequest& r : requests()) {
            const std::vector<uint8_t> expected = raster_packet(memory, r, true);
            ASSERT_GT(expected.size(), 56u + 80u - 1) << describe(r);
            images += expected.size() > 56 + 80;
            EXPECT_EQ(raster_packet(memory, r, false), expected) << seed << " " << describe(r);
            EXPECT_EQ(raster_packet(*mapped, r, false), expected) << seed << " " << describe(r);
            EXPECT_EQ(raster_packet(*mapped, r, true), expected) << seed << " " << describe(r);
            // Without grids every geometry of a cell is visited in order.
            std::vector<ViewportCellGrid> grids = memory.bulk_tables().cell_grids;
            for (ViewportCellGrid& grid : memory.bulk_tables().cell_grids) grid = {};
            EXPECT_EQ(raster_packet(memory, r, false), raster_packet(memory, r, true)) << seed << " " << describe(r);
            memory.bulk_tables().cell_grids = grids;
        }
        EXPECT_EQ(images, int(requests().size()));
    }
}

TEST(ViewportRasterGeometryHeads, DotsOnAndBesideSampleEdgesLandWhereTheExactDivisionPutsThem) {
    // Specks centred at the scene units nearest to the sample edges of a request, and one unit to
    // either side, in both axes: windows whose edges fall on whole units and windows whose cells
    // are not even representable.
    struct Window {
        double origin;
        uint64_t pixels;
        double width;
    };
    std::vector<Window> windows{{0.0, 10, 10.0}, {0.1, 10, 10.0}, {-2.0, 7, 10.0}, {3.3, 13, 10.0}};
    std::mt19937_64 random(23);
    for (int i = 0; i < 100; ++i) {
        // Origins of few decimals and cells of odd fractions put some edges exactly on, or within
        // rounding of, a whole scene unit.
        const uint64_t pixels = 3 + random() % 30;
        const double cell = double(1 + random() % 100000) / double(1 + random() % 997) * (random() % 2 ? 1e-3 : 1.0);
        windows.push_back({double(int64_t(random() % 2000001) - 1000000) * 1e-3, pixels, cell * double(pixels)});
    }
    for (const Window window : windows) {
        const double cell = window.width / double(window.pixels);
        SceneMaker maker({{{1, 0}, {255, 0, 0, 255}}, {{2, 0}, {0, 255, 0, 255}}});
        maker.begin_cell();
        const int64_t edges = int64_t(2 * window.pixels) + 4;
        for (int64_t i = 0; i <= edges; ++i) {
            const int64_t edge = std::llround((window.origin - cell + 0.5 * cell * double(i)) * double(um));
            const int64_t other = std::llround((window.origin - cell + 0.5 * cell * double((i * 7) % edges)) * double(um));
            for (const int64_t shift : {-1, 0, 1}) {
                const int64_t c = edge + shift;
                const int64_t d = other - shift;
                maker.polygon(uint64_t(i % 2),
                              {{{c - 1, d - 1}}, {{c + 1, d - 1}}, {{c + 1, d + 1}}, {{c - 1, d + 1}}},
                              {{0, 1, 2}, {0, 2, 3}});
            }
        }
        auto scene = maker.finish(0, true);
        for (const uint32_t mode : {0u, 1u}) {
            RasterRequest r = test_request();
            r.display_mode = RasterDisplayMode(mode);
            r.viewport.width = r.viewport.height = r.content.width = r.content.height = window.pixels;
            r.window.x0 = r.window.y0 = window.origin;
            r.window.x1 = r.window.y1 = window.origin + window.width;
            const std::vector<uint8_t> expected = raster_packet(*scene, r, true);
            ASSERT_GT(expected.size(), 56u + 80u) << window.origin;
            EXPECT_EQ(raster_packet(*scene, r, false), expected) << window.origin << " " << mode;
        }
    }
}

TEST(ViewportRasterGeometryHeads, DamagedRecordsOfAnInMemorySceneFailAlike) {
    // A layer index past the table (also all ones), on a speck inside or outside the window, and
    // bounds turned inside out: each ends the walk with flag 0x10, as the whole record does.
    struct Damage {
        uint64_t layer;
        bool outside;
        bool inverted;
    };
    for (const Damage damage : {Damage{2, false, false}, Damage{2, true, false}, Damage{~uint64_t(0), true, false},
                                Damage{~uint64_t(0), false, false}, Damage{0, false, true}}) {
        SceneMaker maker({{{1, 0}, {255, 0, 0, 255}}, {{2, 0}, {0, 255, 0, 255}}});
        maker.begin_cell();
        maker.rect(0, 1, 1, 1.1, 1.1);
        maker.rect(1, 2, 2, 2.2, 2.1);
        maker.rect(0, 8, 8, 8.3, 8.2);
        // The last geometry, which its chain reaches first.
        const double at = damage.outside ? 50.0 : 5.0;
        maker.rect(1, at, at, at + 0.1, at + 0.1);
        auto scene = maker.finish(0, true);
        ViewportGeometryRecord& record = scene->bulk_tables().geometries[3];
        record.layer = damage.layer;
        if (damage.inverted) std::swap(record.bounds.min, record.bounds.max);
        for (const uint32_t mode : {0u, 1u}) {
            RasterRequest r = test_request();
            r.display_mode = RasterDisplayMode(mode);
            const std::vector<uint8_t> expected = raster_packet(*scene, r, true);
            ASSERT_EQ(expected.size(), 56u + 80u);
            // The layer is checked before the stroke box culls anything; inverted bounds still meet it.
            EXPECT_EQ(load_le<uint32_t>(expected.data() + 56 + 68), viewport_flag_invalid) << damage.layer;
            EXPECT_EQ(raster_packet(*scene, r, false), expected) << damage.layer << " " << damage.outside;
        }
    }
}

TEST(ViewportRasterGeometryHeads, TheReaderReadsWhatTheAccessorsRead) {
    RandomScene made = random_scene(5);
    ViewportScene& memory = *made.memory;
    test_support::SidecarImage image = test_support::make_sidecar_image(memory, made.quads);
    auto mapped = test_support::open_mapped_scene(memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    SceneRecordReader reader(*mapped);
    // Backwards and forwards, so that the windows move both ways.
    for (uint64_t k = 0; k < 2 * mapped->geometry_count(); ++k) {
        const uint64_t g = k < mapped->geometry_count() ? mapped->geometry_count() - 1 - k : k - mapped->geometry_count();
        ViewportGeometryHead head;
        ASSERT_TRUE(reader.geometry_head(g, head)) << g;
        const ViewportGeometryRecord record = memory.geometry_record(g);
        ASSERT_EQ(head.layer, record.layer) << g;
        ASSERT_EQ(head.bounds, record.bounds) << g;
    }
    for (uint64_t e = 0; e < mapped->spatial_entry_count(); ++e) {
        ViewportSpatialEntry entry;
        ASSERT_TRUE(reader.spatial_entry(e, entry)) << e;
        ASSERT_EQ(entry, memory.spatial_entry(e)) << e;
    }
    EXPECT_TRUE(mapped->sidecar_valid());
    // Past the end: the accessors' failure values, and the scene marked failed.
    ViewportGeometryHead head{7, {}};
    EXPECT_FALSE(reader.geometry_head(mapped->geometry_count(), head));
    EXPECT_EQ(head.layer, 0u);
    EXPECT_FALSE(mapped->sidecar_valid());
    auto again = test_support::open_mapped_scene(memory, image, image.bytes.data());
    SceneRecordReader second(*again);
    ViewportSpatialEntry entry{5, 5};
    EXPECT_FALSE(second.spatial_entry(again->spatial_entry_count(), entry));
    EXPECT_EQ(entry, ViewportSpatialEntry{});
    EXPECT_FALSE(again->sidecar_valid());
    // Nothing at hand: reading ahead checks no chunk.
    ViewportSpatialEntry peeked;
    EXPECT_FALSE(second.peek_spatial_entry(0, peeked));
}

TEST(ViewportRasterGeometryHeads, DamagedHeadsAndEntriesGiveTheSidecarMessage) {
    RandomScene made = random_scene(11);
    ViewportScene& memory = *made.memory;
    RasterRequest r = test_request();
    r.viewport.width = r.viewport.height = r.content.width = r.content.height = 48;
    r.window.x1 = r.window.y1 = 100.0;
    // Both tables fit one chunk each, which the message names by its first record.
    const std::pair<uint32_t, const char*> damaged[] = {
        {sidecar_section_geometries, "(section 5 geometries, chunk from record 0)"},
        {sidecar_section_spatial_index, "(section 15 spatial index entries, chunk from record 0)"}};
    for (const auto& [section, where] : damaged) {
        test_support::SidecarImage image = test_support::make_sidecar_image(memory, made.quads);
        // A byte of the last record of the table, which the dots of the whole extent read.
        const uint64_t offset = section == sidecar_section_geometries
                                    ? image.element_offset(section, memory.geometry_count() - 1,
                                                           sidecar_geometry_record_size) + 30
                                    : image.element_offset(section, 0, 0) + 8 * memory.spatial_bucket_head_count() +
                                          16 * (memory.spatial_entry_count() - 1) + 3;
        image.bytes[offset] ^= 1;
        auto mapped = test_support::open_mapped_scene(memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        const Raster result = raster(*mapped, r);
        EXPECT_EQ(result.error, std::string("Viewport scene sidecar validation failed: chunk hash check ") + where + ".")
            << section;
        EXPECT_TRUE(result.packet.empty()) << section;
    }
}

}  // namespace
}  // namespace tessel::test_raster_geometry_heads
