// Query packet: the frame, its flags and section order, the direct field's stand-in, the request
// checks, what filters and budgets keep out, and equal bytes across calls, threads and a mapped scene.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../sidecar_test_image.hpp"
#include "core/byte_order.hpp"
#include "query_test_scene.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/packets/query_packet.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel::test_query_packet {
namespace {

using namespace query_test;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Request {
    double x0 = -1000, y0 = -1000, x1 = 1000, y1 = 1000;
    uint64_t generation = 0;
    uint64_t max_instances = 200000;
    uint64_t max_depth = 0;
    double viewport_width = 0.0;
    double viewport_height = 0.0;
    double min_cell_pixels = 0.0;
    std::vector<Layer> hidden_layers;
    VisibilityFilters filters;
};

std::vector<uint8_t> query(const ViewportScene& scene, const Request& r, ErrorHandler& errors) {
    return write_query_packet(scene, r.generation, r.max_instances, r.max_depth, r.hidden_layers, r.x0, r.y0, r.x1,
                              r.y1, r.viewport_width, r.viewport_height, r.min_cell_pixels, r.filters, errors);
}

struct Proxy {
    uint32_t cell = 0;
    uint32_t kind = 0;
    Box2d box{};  // world
    float rgba[4] = {};
};

struct InlineRun {
    uint32_t cell = 0;
    Layer layer{};
};

// The packet unframed, with what the tests read of sections 2, 3 and 5.
struct Packet {
    std::vector<uint8_t> bytes;
    std::string error;
    uint16_t flags = 0;
    std::vector<uint8_t> sections[6];
    std::vector<std::pair<uint32_t, uint32_t>> slots;  // slot, instance count
    std::vector<Vector2d> instance_positions;            // world position of each instance's anchor
    std::vector<Proxy> proxies;
    uint32_t represented = 0;
    std::vector<InlineRun> runs;
    std::vector<uint32_t> overlay_cells;
};

uint32_t u32_at(const std::vector<uint8_t>& s, uint64_t at) { return load_le<uint32_t>(s.data() + at); }
float f32_at(const std::vector<uint8_t>& s, uint64_t at) { return load_le_f32(s.data() + at); }
double f64_at(const std::vector<uint8_t>& s, uint64_t at) { return load_le_f64(s.data() + at); }

// Writes and unframes the packet, checking the frame on the way: kind 2, six sections 2, 3, 5, 7,
// 8, 9 back to back, flag bits above 4 clear.
Packet write(const ViewportScene& scene, const Request& request) {
    Packet out;
    ErrorHandler errors;
    out.bytes = query(scene, request, errors);
    out.error = errors.message;
    if (out.bytes.empty()) return out;
    const std::vector<uint8_t>& b = out.bytes;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VELV");
    EXPECT_EQ(u32_at(b, 4), 1u);
    EXPECT_EQ(load_le<uint16_t>(b.data() + 8), 2u);
    out.flags = load_le<uint16_t>(b.data() + 10);
    EXPECT_EQ(out.flags & ~0x1Fu, 0u);
    EXPECT_EQ(u32_at(b, 12), 6u);
    EXPECT_EQ(load_le<uint64_t>(b.data() + 16), request.generation);
    EXPECT_EQ(load_le<uint64_t>(b.data() + 24), b.size());
    const uint32_t ids[] = {2, 3, 5, 7, 8, 9};
    uint64_t offset = 32 + 6 * 24;
    for (int k = 0; k < 6; ++k) {
        const uint64_t entry = 32 + 24 * k;
        EXPECT_EQ(u32_at(b, entry), ids[k]);
        EXPECT_EQ(load_le<uint64_t>(b.data() + entry + 8), offset);
        const uint64_t size = load_le<uint64_t>(b.data() + entry + 16);
        out.sections[k].assign(b.begin() + offset, b.begin() + offset + size);
        offset += size;
    }
    EXPECT_EQ(offset, b.size());

    const std::vector<uint8_t>& s2 = out.sections[0];
    const uint32_t slots = u32_at(s2, 4), proxies = u32_at(s2, 8);
    out.represented = u32_at(s2, 12);
    const double ox = f64_at(s2, 16), oy = f64_at(s2, 24);
    EXPECT_EQ(ox, std::min(request.x0, request.x1));
    EXPECT_EQ(oy, std::min(request.y0, request.y1));
    uint64_t at = 32;
    uint64_t instances = 0;
    for (uint32_t k = 0; k < slots; ++k, at += 8) {
        out.slots.emplace_back(u32_at(s2, at), u32_at(s2, at + 4));
        instances += u32_at(s2, at + 4);
    }
    for (uint64_t k = 0; k < instances; ++k, at += 24)
        out.instance_positions.push_back({{f32_at(s2, at + 16) + ox, f32_at(s2, at + 20) + oy}});
    for (uint32_t k = 0; k < proxies; ++k, at += 40) {
        Proxy p{u32_at(s2, at), u32_at(s2, at + 4), {}, {}};
        const double x = f32_at(s2, at + 8) + ox, y = f32_at(s2, at + 12) + oy;
        p.box = box_d(x, y, x + f32_at(s2, at + 16), y + f32_at(s2, at + 20));
        for (int c = 0; c < 4; ++c) p.rgba[c] = f32_at(s2, at + 24 + 4 * c);
        out.proxies.push_back(p);
    }
    EXPECT_EQ(at, s2.size());

    const std::vector<uint8_t>& s3 = out.sections[1];
    const uint64_t vertices = uint64_t(u32_at(s3, 0)) + u32_at(s3, 4);
    for (uint64_t k = 0, run = 32 + 20 * vertices; k < u32_at(s3, 8); ++k, run += 40)
        out.runs.push_back({u32_at(s3, run), {u32_at(s3, run + 4), u32_at(s3, run + 8)}});

    const std::vector<uint8_t>& s5 = out.sections[2];
    for (uint64_t k = 0; k < u32_at(s5, 16); ++k) out.overlay_cells.push_back(u32_at(s5, 32 + 12 * k));
    return out;
}

// Layer A = record 0 (1, 0), layer B = record 1 (2, 0). Cell 0 (top) places cell 1 (slot 0: a 1 µm
// square on A and a label) in a 10 × 10 lattice of 10 µm steps, and cell 2 (no slot: a 3 µm square
// on B and a port) once at (200, 0).
std::shared_ptr<ViewportScene> lattice_scene() {
    std::vector<Cell> cells(3);
    Place grid{1};
    grid.columns = grid.rows = 10;
    grid.column_step = {{10.0 * um, 0}};
    grid.row_step = {{0, 10.0 * um}};
    cells[0].places = {grid, {2, {{200 * um, 0}}}};
    cells[1].slot = 0;
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};
    cells[1].labels = {{0, {{um / 2, um / 2}}}};
    cells[2].rects = {{1, box_um(0, 0, 3, 3)}};
    cells[2].ports = {{{{um, um}}, um}};
    auto scene = make_scene({{1, 0, {255, 0, 0, 255}}, {2, 0, {0, 255, 0, 255}}}, cells);
    scene->cell_levels = {0, 1, 1};
    EXPECT_TRUE(scene->build_spatial_index());
    return scene;
}

// A flat top cell with a 4 × 4 direct field over (0, 0)-(8, 8); `samples` of 16 make the field
// drawable. 72,000 squares of 14 index entries each are too heavy to send inline.
std::shared_ptr<ViewportScene> flat_scene(uint64_t samples, int squares = 72000) {
    std::vector<Cell> cells(2);
    for (int k = 0; k < squares; ++k) cells[0].rects.push_back({0, box_um(0, 0, 8, 8)});
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};  // placed nowhere: only there to be hidden
    auto scene = make_scene({{1, 0, {0, 0, 255, 255}}}, cells);
    auto field = std::make_shared<ViewportDirectField>();
    field->width = field->height = 4;
    field->bounds = box_um(0, 0, 8, 8);
    field->planes = {0};
    field->samples.assign(samples, 1.0f);
    scene->direct_field = field;
    return scene;
}

Request flat_request() {
    Request r;
    r.x0 = -2, r.y0 = 4, r.x1 = 20, r.y1 = 20;
    r.viewport_width = r.viewport_height = 400;
    r.min_cell_pixels = 1;
    return r;
}

TEST(ViewportQueryPacket, FlagsAndSectionsOfTypicalRequests) {
    auto lattice = lattice_scene();
    auto drawable = flat_scene(16);
    auto broken = flat_scene(3);
    auto light = flat_scene(16, 1);
    Request budget;
    budget.max_instances = 5;
    Request hidden_elsewhere = flat_request();
    hidden_elsewhere.filters.hidden_cells = {1};
    struct Case {
        const char* name;
        const ViewportScene* scene;
        Request request;
        uint16_t flags;
        bool direct_image;
    };
    const Case cases[] = {
        {"whole lattice", lattice.get(), {}, 0, false},
        // The overlay walk meets more labelled occurrences than the budget allows.
        {"overlay budget", lattice.get(), budget, 0x04, false},
        {"direct image", drawable.get(), flat_request(), 0x08, true},
        // The image cannot be made: a proxy box of the top cell stands in for it.
        {"direct stand-in", broken.get(), flat_request(), 0x01, false},
        // Any filter keeps the direct field out, even one that hides nothing of the top cell.
        {"filters", light.get(), hidden_elsewhere, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Packet p = write(*c.scene, c.request);
        ASSERT_FALSE(p.bytes.empty()) << p.error;
        EXPECT_EQ(p.flags & 0x1C, c.flags & 0x1C);
        if (c.flags & 0x01) {
            EXPECT_TRUE(p.flags & 0x01);
        }
        EXPECT_EQ(p.flags & 0x01, p.proxies.empty() ? 0 : 1);
        EXPECT_EQ(!p.sections[5].empty(), c.direct_image);
        EXPECT_TRUE(p.sections[4].empty());  // nothing painted a density image
    }
}

TEST(ViewportQueryPacket, RepresentedCountPastU32SaturatesAndSetsItsFlag) {
    // 70,000 × 70,000 elements inside the window, drawn as one proxy box past the budget.
    std::vector<Cell> cells(2);
    Place grid{1};
    grid.columns = grid.rows = 70000;
    grid.column_step = {{double(um), 0}};
    grid.row_step = {{0, double(um)}};
    cells[0].places = {grid};
    cells[1].slot = 0;
    cells[1].rects = {{0, box_um(0, 0, 0.5, 0.5)}};
    auto scene = make_scene({{1, 0}}, cells);
    scene->cell_levels = {0, 1};
    Request r;
    r.x0 = -1, r.y0 = -1, r.x1 = 80000, r.y1 = 80000;
    r.max_instances = 5;
    const Packet p = write(*scene, r);
    ASSERT_FALSE(p.bytes.empty()) << p.error;
    EXPECT_EQ(p.flags & 0x02, 0x02);
    EXPECT_EQ(p.represented, std::numeric_limits<uint32_t>::max());

    r.x1 = r.y1 = 100;  // about 10,000 elements
    const Packet small = write(*scene, r);
    ASSERT_FALSE(small.bytes.empty()) << small.error;
    EXPECT_EQ(small.flags & 0x02, 0);
    EXPECT_LT(small.represented, std::numeric_limits<uint32_t>::max());
}

TEST(ViewportQueryPacket, DirectFieldStandInCoversTheFieldInsideTheWindow) {
    auto scene = flat_scene(3);
    const Packet p = write(*scene, flat_request());
    ASSERT_FALSE(p.bytes.empty()) << p.error;
    ASSERT_FALSE(p.proxies.empty());
    const Proxy& stand_in = p.proxies.back();
    EXPECT_EQ(stand_in.cell, 0u);
    EXPECT_EQ(stand_in.kind, 0u);
    // The field's (0, 0)-(8, 8) clipped to the window (-2, 4)-(20, 20).
    EXPECT_EQ(stand_in.box.min[0], 0.0);
    EXPECT_EQ(stand_in.box.min[1], 4.0);
    EXPECT_EQ(stand_in.box.max[0], 8.0);
    EXPECT_EQ(stand_in.box.max[1], 8.0);
    EXPECT_EQ(stand_in.rgba[2], 1.0f);  // the top cell's own layer: blue
    EXPECT_TRUE(p.sections[5].empty());

    // A window that misses the field gets no stand-in.
    Request away = flat_request();
    away.x0 = 100, away.x1 = 120;
    const Packet q = write(*scene, away);
    ASSERT_FALSE(q.bytes.empty()) << q.error;
    for (const Proxy& proxy : q.proxies) EXPECT_FALSE(proxy.cell == 0 && proxy.kind == 0);
    EXPECT_EQ(q.flags & 0x08, 0);
}

TEST(ViewportQueryPacket, ResidentInstancesLieInTheWindowWithinTheBudget) {
    auto scene = lattice_scene();
    for (const uint64_t budget : {uint64_t(200000), uint64_t(7), uint64_t(0)}) {
        SCOPED_TRACE(budget);
        Request r;
        r.x0 = 15, r.y0 = 15, r.x1 = 45, r.y1 = 45;
        r.max_instances = budget;
        const Packet p = write(*scene, r);
        ASSERT_FALSE(p.bytes.empty()) << p.error;
        // Elements at 20, 30 and 40 on each axis meet the window: nine; a lattice past the budget is
        // drawn as a proxy box instead.
        EXPECT_EQ(p.instance_positions.size(), budget >= 9 ? 9u : 0u);
        EXPECT_EQ(p.proxies.size(), budget >= 9 ? 0u : 1u);
        EXPECT_EQ(p.represented, 9u);
        for (const Vector2d& anchor : p.instance_positions) {
            // The anchor is the centre of the element's 1 µm square.
            EXPECT_TRUE(anchor[0] + 0.5 >= 15 && anchor[0] - 0.5 <= 45) << anchor[0];
            EXPECT_TRUE(anchor[1] + 0.5 >= 15 && anchor[1] - 0.5 <= 45) << anchor[1];
        }
        for (const auto& [slot, count] : p.slots) EXPECT_EQ(slot, 0u);
        EXPECT_GE(p.represented, p.instance_positions.size());
    }
}

TEST(ViewportQueryPacket, AProxyBoxListThatOverflowsUnderFiltersAbortsTheQuery) {
    // 65,537 separate placements of a resident square with the budget spent: each becomes a proxy box.
    constexpr int32_t placements = 65537;
    std::vector<Cell> cells(3);
    for (int32_t k = 0; k < placements; ++k) cells[0].places.push_back({1, {{(k % 256) * 2 * um, (k / 256) * 2 * um}}});
    cells[1].slot = 0;
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};
    cells[2].rects = {{0, box_um(0, 0, 1, 1)}};  // placed nowhere: only there to be hidden
    auto scene = make_scene({{1, 0, {255, 0, 0, 255}}}, cells);
    Request r;
    r.max_instances = 0;
    const Packet open = write(*scene, r);
    ASSERT_FALSE(open.bytes.empty()) << open.error;
    EXPECT_EQ(open.flags & 0x10, 0);
    EXPECT_EQ(open.proxies.size(), 65536u);  // the last one is the overflow record
    EXPECT_EQ(open.proxies.back().cell, viewport_overflow_proxy_cell);

    r.filters.hidden_cells = {2};
    const Packet filtered = write(*scene, r);
    ASSERT_FALSE(filtered.bytes.empty()) << filtered.error;
    EXPECT_EQ(filtered.flags & 0x10, 0x10);
    EXPECT_EQ(filtered.flags & 0x01, 0x01);
    EXPECT_EQ(filtered.proxies.size(), 65536u);
    EXPECT_NE(filtered.proxies.back().cell, viewport_overflow_proxy_cell);
}

TEST(ViewportQueryPacket, HiddenLayersAndCellsNeverAppear) {
    auto scene = lattice_scene();
    const Packet all = write(*scene, {});
    ASSERT_FALSE(all.bytes.empty()) << all.error;
    EXPECT_FALSE(all.instance_positions.empty());
    EXPECT_EQ(std::set<uint32_t>(all.overlay_cells.begin(), all.overlay_cells.end()), (std::set<uint32_t>{1, 2}));

    Request no_b;
    no_b.hidden_layers = {{2, 0}};
    const Packet p = write(*scene, no_b);
    ASSERT_FALSE(p.bytes.empty()) << p.error;
    for (const InlineRun& run : p.runs) EXPECT_FALSE(run.layer == (Layer{2, 0}));
    for (const Proxy& proxy : p.proxies) EXPECT_NE(proxy.rgba[1], 1.0f);  // B's green

    Request no_leaf;
    no_leaf.filters.hidden_cells = {1};
    const Packet q = write(*scene, no_leaf);
    ASSERT_FALSE(q.bytes.empty()) << q.error;
    EXPECT_TRUE(q.slots.empty());
    EXPECT_TRUE(q.instance_positions.empty());
    for (const InlineRun& run : q.runs) EXPECT_NE(run.cell, 1u);
    for (const Proxy& proxy : q.proxies) EXPECT_NE(proxy.cell, 1u);
    EXPECT_EQ(q.overlay_cells, std::vector<uint32_t>{2});

    // A hidden reference path hides the one occurrence: the lattice placement is ID 0.
    Request no_grid;
    no_grid.filters.hidden_references = {{0}};
    const Packet g = write(*scene, no_grid);
    ASSERT_FALSE(g.bytes.empty()) << g.error;
    EXPECT_TRUE(g.instance_positions.empty());
    EXPECT_EQ(g.overlay_cells, std::vector<uint32_t>{2});
}

TEST(ViewportQueryPacket, RequestChecksInOrder) {
    auto scene = lattice_scene();
    const uint64_t u32_max = std::numeric_limits<uint32_t>::max();
    struct Case {
        const char* name;
        Request request;
        const char* error;  // empty: the packet is written
    };
    auto with = [](auto change) {
        Request r;
        change(r);
        return r;
    };
    const char* bounds = "Viewport query bounds must be finite.";
    const char* dimensions = "Viewport dimensions and minimum cell pixels must be finite and non-negative.";
    const char* budget = "Viewport query instance budget exceeds the packet limit.";
    const Case cases[] = {
        {"nan corner", with([](Request& r) { r.y1 = nan; }), bounds},
        {"infinite corner", with([](Request& r) { r.x0 = -inf; }), bounds},
        {"negative width", with([](Request& r) { r.viewport_width = -1; }), dimensions},
        {"infinite height", with([](Request& r) { r.viewport_height = inf; }), dimensions},
        {"nan min pixels", with([](Request& r) { r.min_cell_pixels = nan; }), dimensions},
        {"largest budget", with([&](Request& r) { r.max_instances = u32_max; }), ""},
        {"budget past u32", with([&](Request& r) { r.max_instances = u32_max + 1; }), budget},
        // The bounds come before the dimensions, the dimensions before the budget.
        {"bounds first", with([&](Request& r) { r.x0 = nan, r.viewport_width = -1, r.max_instances = u32_max + 1; }),
         bounds},
        {"dimensions next", with([&](Request& r) { r.min_cell_pixels = -1, r.max_instances = u32_max + 1; }),
         dimensions},
        // The filters are resolved before anything of the request is checked.
        {"filters first", with([](Request& r) { r.x0 = nan, r.filters.hidden_cells = {3}; }),
         "Viewport visibility contains an invalid cell ID."},
        {"empty path", with([](Request& r) { r.filters.hidden_references = {{}}; }),
         "Viewport visibility contains an empty reference path."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Packet p = write(*scene, c.request);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.bytes.empty(), std::string(c.error) != "");
    }
}

TEST(ViewportQueryPacket, SameRequestSameBytesWhateverTheCornerOrder) {
    auto scene = lattice_scene();
    Request r;
    r.x0 = 5, r.y0 = 8, r.x1 = 260, r.y1 = 95;
    r.viewport_width = 300, r.viewport_height = 200;
    r.min_cell_pixels = 2;
    r.generation = 41;
    const Packet first = write(*scene, r);
    ASSERT_FALSE(first.bytes.empty()) << first.error;
    EXPECT_EQ(write(*scene, r).bytes, first.bytes);
    Request swapped = r;
    std::swap(swapped.x0, swapped.x1);
    std::swap(swapped.y0, swapped.y1);
    EXPECT_EQ(write(*scene, swapped).bytes, first.bytes);
}

TEST(ViewportQueryPacket, SameBytesFromMemoryMappedAndEightThreads) {
    auto memory = lattice_scene();
    test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {});
    auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    mapped->labels = memory->labels;  // the opener loads them with the cell table
    mapped->ports = memory->ports;
    Request r;
    r.x0 = -5, r.y0 = -5, r.x1 = 250, r.y1 = 120;
    r.viewport_width = 640, r.viewport_height = 480;
    r.hidden_layers = {{9, 9}};
    const Packet first = write(*memory, r);
    ASSERT_FALSE(first.bytes.empty()) << first.error;
    constexpr int threads = 8;
    for (const ViewportScene* scene : {static_cast<const ViewportScene*>(memory.get()),
                                       static_cast<const ViewportScene*>(mapped.get())}) {
        std::atomic<int> ready{0};
        std::vector<std::vector<uint8_t>> seen(threads);
        std::vector<std::thread> workers;
        for (int k = 0; k < threads; ++k)
            workers.emplace_back([&, k] {
                ready.fetch_add(1);
                while (ready.load() < threads) std::this_thread::yield();
                ErrorHandler errors;
                seen[k] = query(*scene, r, errors);
            });
        for (std::thread& worker : workers) worker.join();
        for (const std::vector<uint8_t>& bytes : seen) EXPECT_EQ(bytes, first.bytes);
    }
}

TEST(ViewportQueryPacket, AGeometryInSeveralBucketsIsSentOnce) {
    // 200 squares along x make a grid of several buckets; the long bar after them enters each of
    // the buckets it crosses, and the window meets them all.
    std::vector<Cell> cells(1);
    for (int k = 0; k < 200; ++k) cells[0].rects.push_back({0, box_um(2 * k, 0, 2 * k + 1, 1)});
    cells[0].rects.push_back({0, box_um(0, 2, 399, 3)});
    auto scene = make_scene({{1, 0, {255, 0, 0, 255}}}, cells);
    scene->cell_levels = {0};
    ASSERT_TRUE(scene->build_spatial_index());
    const ViewportCellGrid grid = scene->cell_grid(0);
    ASSERT_GE(grid.bucket_count, 2u);
    ASSERT_GT(grid.entry_count, 201u);  // the bar is listed more than once

    Request r;
    r.x0 = -1, r.y0 = -1, r.x1 = 400, r.y1 = 4;
    const Packet p = write(*scene, r);
    ASSERT_FALSE(p.bytes.empty()) << p.error;
    const std::vector<uint8_t>& s3 = p.sections[1];
    EXPECT_EQ(u32_at(s3, 0), 201u * 6);  // triangle vertices: two triangles a square
    EXPECT_EQ(u32_at(s3, 4), 201u * 8);  // edge vertices: four edges a square
}

TEST(ViewportQueryPacket, PiecesLaidOutOnceAreTheWrittenPacket) {
    auto scene = lattice_scene();
    struct Case {
        const char* what;
        Request request;
    };
    Request atlas;
    atlas.x0 = 5, atlas.y0 = 8, atlas.x1 = 260, atlas.y1 = 95;
    atlas.viewport_width = 300, atlas.viewport_height = 200;
    atlas.min_cell_pixels = 2;
    atlas.generation = 7;
    Request hidden;
    hidden.hidden_layers = {{1, 0}};
    Request tiny;
    tiny.max_instances = 1;
    Request failing;
    failing.x0 = nan;
    const Case cases[] = {{"whole scene", {}}, {"atlas and density", atlas}, {"hidden layer", hidden},
                          {"budget of one", tiny}, {"refused request", failing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Request& r = c.request;
        ErrorHandler written_errors;
        const std::vector<uint8_t> written = query(*scene, r, written_errors);
        ErrorHandler errors;
        QueryPacketParts parts;
        const bool built =
            build_query_packet(*scene, r.generation, r.max_instances, r.max_depth, r.hidden_layers, r.x0, r.y0, r.x1,
                               r.y1, r.viewport_width, r.viewport_height, r.min_cell_pixels, r.filters, parts, errors);
        EXPECT_EQ(built, !written.empty());
        EXPECT_EQ(errors.message, written_errors.message);
        ASSERT_EQ(parts.size(), written.size());
        std::vector<uint8_t> laid_out(parts.size(), 0xEE);
        parts.copy_to(laid_out);
        EXPECT_EQ(laid_out, written);
    }
}

TEST(ViewportQueryPacket, DamagedMappedSceneFailsWithTheSidecarMessage) {
    auto memory = lattice_scene();
    test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {});
    // Cell 2's square has no slot, so the walk reads its triangles to send them inline.
    image.bytes[image.element_offset(sidecar_section_triangles, 2, 24)] ^= 1;
    auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    const Packet p = write(*mapped, {});
    EXPECT_TRUE(p.bytes.empty());
    EXPECT_EQ(p.error,
              "Viewport scene sidecar validation failed: "
              "chunk hash check (section 12 triangles, chunk from record 0).");
    // The flag stays: the next query fails at its first check, even one that reads nothing.
    Request elsewhere;
    elsewhere.x0 = 5000, elsewhere.x1 = 6000;
    EXPECT_EQ(write(*mapped, elsewhere).error,
              "Viewport scene sidecar validation failed: "
              "chunk hash check (section 12 triangles, chunk from record 0).");
}

}  // namespace
}  // namespace tessel::test_query_packet
