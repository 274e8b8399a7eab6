// The raster packet: request checks, frame and descriptor, what is drawn and hidden, limits as flags.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../sidecar_test_image.hpp"
#include "raster_test_scene.hpp"
#include "viewport/packets/request_budget.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel::test_raster_packet {
namespace {

using namespace raster_test;

// Builds small layout scenes in memory, sends each through the raster packet writer and checks the
// status, error text, header fields and pixels that come back. A typical test fills a SceneMaker
// cell by cell, takes test_request() as a baseline, changes a few fields and reads the Raster.
// Three outcomes are kept apart: a refused request or a damaged sidecar gives an error and an
// empty packet, a limit or a damaged grid gives a packet with a flag as its status, and a drawn
// picture has status 1. Some tests edit the scene's tables directly after the build to reach
// states that a normal build would not give. Others draw the same content by two routes and
// require equal pixels.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Pixels hold colour already multiplied by coverage, so an opaque layer colour comes back
// unchanged only where a pixel is fully covered.
const std::array<uint8_t, 4> red{255, 0, 0, 255};
const std::array<uint8_t, 4> green{0, 255, 0, 255};
const std::array<uint8_t, 4> clear{0, 0, 0, 0};

// Top cell 0: a red rectangle [1, 4]² on layer 0, and placement 0 of cell 1, a green rectangle
// [6, 9]² on layer 1.
std::shared_ptr<ViewportScene> two_level_scene() {
    // Red has no green part and green has no red part, which is what lets the colour checks below
    // tell the two layers apart.
    SceneMaker maker({{{1, 0}, red}, {{2, 0}, green}});
    maker.begin_cell();
    maker.rect(0, 1, 1, 4, 4);
    // The placement has no offset, so the child's coordinates are also the top cell's coordinates.
    maker.place({.child = 1});
    maker.begin_cell();
    maker.rect(1, 6, 6, 9, 9);
    return maker.finish();
}

// Takes a raw number so that tests can loop over the modes 0, 1 and 2.
RasterRequest with_mode(uint32_t mode) {
    RasterRequest r = test_request();
    r.display_mode = RasterDisplayMode(mode);
    return r;
}

// Scans the whole grid, including the one-pixel border around the content, and stops at the first
// match. A raster with any status but 1 gives false, so a test that expects a colour to be missing
// must assert the status first, or a failed request would pass as an empty picture.
bool any_pixel(const Raster& r, const std::function<bool(const std::array<uint8_t, 4>&)>& test) {
    if (r.status != 1) return false;
    for (uint32_t row = 0; row < r.grid_height; ++row) {
        for (uint32_t column = 0; column < r.grid_width; ++column) {
            if (test(r.pixel(column, row))) return true;
        }
    }
    return false;
}

// Any nonzero green counts, so a faint, partly covered pixel is enough; a layer that must be
// hidden may not leave even that.
bool shows_green(const Raster& r) {
    return any_pixel(r, [](const auto& p) { return p[1] != 0; });
}
bool shows_red(const Raster& r) {
    return any_pixel(r, [](const auto& p) { return p[0] != 0; });
}

// Each case changes an accepted baseline request, and the reply must carry exactly the named
// message. Where two fields are bad at once, as with the NaN bound and DPR 5, the message also
// fixes which check runs first.
TEST(ViewportRasterPacket, RequestChecksInOrderWithTheirMessages) {
    auto scene = two_level_scene();
    const std::string bounds = "Viewport raster bounds must be finite and ordered.";
    const std::string dims = "Viewport raster dimensions are outside the supported range.";
    const std::string dpr = "Viewport raster DPR must be finite and in (0, 2].";
    struct Case {
        std::string name;
        std::function<void(RasterRequest&)> change;
        std::string message;  // empty: accepted
    };
    // 1024 entries but only two different layers: the limit is on the length of the list, not on
    // distinct layers. Two cases capture this vector by reference, so it must outlive the table.
    std::vector<Layer> repeated(1024, Layer{5, 5});
    repeated.back() = {6, 6};
    // Limits are tested from both sides: content 4 wide at pixel 6 ends at 10 and is accepted, at
    // pixel 7 it ends at 11 and is refused. The window from -1e308 to 1e308 has two finite bounds,
    // but its width of 2e308 overflows to infinity.
    const std::vector<Case> cases = {
        {"dpr 2", [](RasterRequest& r) { r.effective_dpr = 2.0; }, ""},
        {"dpr above 2", [](RasterRequest& r) { r.effective_dpr = std::nextafter(2.0, 3.0); }, dpr},
        {"dpr 0", [](RasterRequest& r) { r.effective_dpr = 0.0; }, dpr},
        {"dpr negative", [](RasterRequest& r) { r.effective_dpr = -1.0; }, dpr},
        {"dpr NaN", [](RasterRequest& r) { r.effective_dpr = nan; }, dpr},
        {"content at the right edge", [](RasterRequest& r) { r.content.width = 4, r.viewport_pixel_x = 6; }, ""},
        {"content one past the edge", [](RasterRequest& r) { r.content.width = 4, r.viewport_pixel_x = 7; }, dims},
        {"content beyond the viewport", [](RasterRequest& r) { r.viewport_pixel_y = 11; }, dims},
        {"content 513", [](RasterRequest& r) { r.viewport.width = 16384, r.content.width = 513; }, dims},
        {"content 512", [](RasterRequest& r) { r.viewport.width = 16384, r.content.width = 512; }, ""},
        {"content 0", [](RasterRequest& r) { r.content.height = 0; }, dims},
        {"viewport 16385", [](RasterRequest& r) { r.viewport.height = 16385; }, dims},
        {"flat window", [](RasterRequest& r) { r.window.x1 = r.window.x0; }, bounds},
        {"corners in either order", [](RasterRequest& r) { r.window.y0 = 11.0, r.window.y1 = 0.0; }, ""},
        {"NaN bound before a bad DPR", [](RasterRequest& r) { r.window.y1 = nan, r.effective_dpr = 5; }, bounds},
        {"display mode 3", [](RasterRequest& r) { r.display_mode = RasterDisplayMode(3); }, "Viewport raster display mode is invalid."},
        {"depth 2^31 - 1", [](RasterRequest& r) { r.max_depth = 2147483647; }, ""},
        {"depth 2^31", [](RasterRequest& r) { r.max_depth = 2147483648u; },
         "Viewport raster depth exceeds the supported range."},
        {"1024 hidden layers, repeated", [&](RasterRequest& r) { r.hidden_layers = repeated; }, ""},
        {"1025 hidden layers", [&](RasterRequest& r) { r.hidden_layers = repeated, r.hidden_layers.push_back({1, 0}); },
         "Viewport raster hidden layer count exceeds the supported range."},
        {"unknown hidden cell", [](RasterRequest& r) { r.visibility.hidden_cells = {2}; },
         "Viewport visibility contains an invalid cell ID."},
        {"window wider than doubles", [](RasterRequest& r) { r.window.x0 = -1e308, r.window.x1 = 1e308; },
         "Viewport raster transform exceeds the finite range."},
        {"pixels narrower than the window's precision",
         [](RasterRequest& r) {
             // Neighbouring doubles near 1e10 are 2^-19 apart, about 1.9e-6. Divided over 16384
             // pixels that leaves about 1.2e-10 per pixel, so the edges of a pixel round to the
             // same number and cannot be in order.
             r.window.x0 = 1e10, r.window.x1 = std::nextafter(1e10, 2e10);
             r.viewport.width = 16384, r.content.width = 1;
         },
         "Viewport raster transform is not ordered."},
    };
    for (const Case& c : cases) {
        // A fresh request for each case keeps one change from leaking into the next.
        RasterRequest request = test_request();
        c.change(request);
        const Raster r = raster(*scene, request);
        EXPECT_EQ(r.error, c.message) << c.name;
        // A packet exists exactly when there is no message, so a caller never gets both or
        // neither.
        EXPECT_EQ(r.packet.empty(), !c.message.empty()) << c.name;
    }
}

TEST(ViewportRasterPacket, CornersInEitherOrderGiveOnePacket) {
    // As a query takes them: two opposite corners of the window.
    auto scene = two_level_scene();
    RasterRequest ordered = test_request();
    // The x and y ranges differ, so mixing up the axes while ordering the corners would change the
    // packet.
    ordered.window = {.x0 = 0.5, .y0 = 1.5, .x1 = 9.5, .y1 = 8.5};
    const Raster expected = raster(*scene, ordered);
    ASSERT_EQ(expected.status, 1u);
    // All four combinations run, including the one without a swap, which also shows that repeating
    // a request gives the same bytes.
    for (const bool swap_x : {false, true}) {
        for (const bool swap_y : {false, true}) {
            RasterRequest request = ordered;
            if (swap_x) std::swap(request.window.x0, request.window.x1);
            if (swap_y) std::swap(request.window.y0, request.window.y1);
            // The whole packet is compared, so the descriptor's grid bounds and work count must
            // agree as well as the pixels.
            EXPECT_EQ(raster(*scene, request).packet, expected.packet) << swap_x << swap_y;
        }
    }
}

TEST(ViewportRasterPacket, FrameAndDescriptorOfAOnePixelContent) {
    SceneMaker maker({{{1, 0}, {10, 20, 30, 255}}});
    maker.begin_cell();
    // The rectangle reaches past the grid on every side, so all nine pixels are fully covered.
    maker.rect(0, -5, -5, 15, 15);
    auto scene = maker.finish();
    RasterRequest request = test_request();
    request.content.width = request.content.height = 1;
    request.viewport_pixel_x = 4;
    request.viewport_pixel_y = 5;
    // Eight different bytes, so a truncated or wrongly ordered value would show.
    request.generation = 0x1122334455667788u;
    const Raster r = raster(*scene, request);
    // A 56-byte frame, then a section of 116 bytes: 80 for the descriptor and 3 rows of 12 bytes
    // for the pixels.
    ASSERT_EQ(r.packet.size(), 56u + 116u);
    const uint8_t* p = r.packet.data();
    EXPECT_EQ(std::string(p, p + 4), "VELV");
    EXPECT_EQ(load_le<uint32_t>(p + 4), 1u);
    EXPECT_EQ(load_le<uint16_t>(p + 8), 3u);
    EXPECT_EQ(load_le<uint16_t>(p + 10), 0u);
    EXPECT_EQ(load_le<uint32_t>(p + 12), 1u);
    EXPECT_EQ(load_le<uint64_t>(p + 16), request.generation);
    EXPECT_EQ(load_le<uint64_t>(p + 24), r.packet.size());
    EXPECT_EQ(load_le<uint32_t>(p + 32), 11u);
    // The section starts right after the frame, and 56 + 116 gives the total size checked above.
    EXPECT_EQ(load_le<uint64_t>(p + 40), 56u);
    EXPECT_EQ(load_le<uint64_t>(p + 48), 116u);

    const uint8_t* s = r.section();
    const double grid[4] = {3.0, 4.0, 6.0, 7.0};  // the content pixel [4, 5] × [5, 6] grown by one pixel
    // Exact comparison is fine here, since these small whole numbers have no rounding.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(load_le_f64(s + 8 * i), grid[i]) << i;
    const uint32_t fields[] = {3, 3, 12, 1, 1, 1, 1, 1, 1, 1};  // sizes, stride, three 1s, content, mode, status
    // The integers follow the four doubles, hence the offset of 32. The stride is 12 because each
    // of the 3 pixels in a row takes 4 bytes.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(load_le<uint32_t>(s + 32 + 4 * i), fields[i]) << i;
    // Only a lower bound, because the exact amount of work depends on how the walk is done.
    EXPECT_GT(r.work_units, 0u);
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t column = 0; column < 3; ++column) {
            EXPECT_EQ(r.pixel(column, row), (std::array<uint8_t, 4>{10, 20, 30, 255})) << column << "," << row;
        }
    }
}

TEST(ViewportRasterPacket, AFilledRectangleCoversExactlyItsPixels) {
    SceneMaker maker({{{1, 0}, {200, 100, 50, 255}}});
    maker.begin_cell();
    maker.rect(0, 2, 3, 6, 5);
    auto scene = maker.finish();
    // The same rectangle is drawn with the quad flag off and on, and both ways must fill the same
    // pixels.
    for (const bool quad_coded : {false, true}) {
        scene->bulk_tables().geometries[0].quad_coded = quad_coded;
        const Raster r = raster(*scene, test_request());
        ASSERT_EQ(r.status, 1u);
        ASSERT_EQ(r.grid_width, 12u);
        for (uint32_t row = 0; row < 12; ++row) {
            for (uint32_t column = 0; column < 12; ++column) {
                // Grid pixel (c, r) covers the world square [c - 1, c] × [r - 1, r].
                const bool inside = column >= 3 && column <= 6 && row >= 4 && row <= 5;
                // Columns 2 and 7 and rows 3 and 6 touch the rectangle from outside and belong to
                // neither group, so their value is not checked. For example, column 2 covers x
                // from 1 to 2 and shares the edge at x = 2.
                const bool apart = column < 2 || column > 7 || row < 3 || row > 6;
                if (inside) {
                    EXPECT_EQ(r.pixel(column, row), (std::array<uint8_t, 4>{200, 100, 50, 255}));
                }
                if (apart) {
                    EXPECT_EQ(r.pixel(column, row), clear) << column << "," << row;
                }
            }
        }
    }
}

TEST(ViewportRasterPacket, OutlineModeLeavesTheInteriorEmpty) {
    SceneMaker maker({{{1, 0}, red}});
    maker.begin_cell();
    maker.rect(0, 2, 2, 8, 8);
    auto scene = maker.finish();
    RasterRequest request = test_request();
    request.display_mode = RasterDisplayMode::outline;
    const Raster outline = raster(*scene, request);
    ASSERT_EQ(outline.status, 1u);
    // Pixel (5, 5) covers [4, 5]², well away from the edges at 2 and 8.
    EXPECT_EQ(outline.pixel(5, 5), clear);
    // The edge at x = 2 marks the one sample on each side of it: half of each pixel beside it.
    EXPECT_EQ(outline.pixel(2, 5), (std::array<uint8_t, 4>{128, 0, 0, 128}));
    // Half of 255 rounds to 128, in red as in alpha, which shows that colours are stored
    // multiplied by coverage.
    EXPECT_EQ(outline.pixel(3, 5), (std::array<uint8_t, 4>{128, 0, 0, 128}));
    // Only the mode changes, so the empty interior above comes from the outline mode and not from
    // the scene.
    request.display_mode = RasterDisplayMode::filled;
    EXPECT_EQ(raster(*scene, request).pixel(5, 5), red);
}

// Hides the green child in several ways, and each time the red rectangle of the top cell must
// stay.
TEST(ViewportRasterPacket, HiddenLayersCellsAndReferencesNeverAppear) {
    auto scene = two_level_scene();
    struct Case {
        std::string name;
        std::function<void(RasterRequest&)> change;
        bool green;
    };
    // Layer {7, 7} is not in the scene and the green layer is listed twice; neither may cause an
    // error. Depth counts the top cell as 1, so the child is first reached at depth 2.
    const std::vector<Case> cases = {
        {"nothing hidden", [](RasterRequest&) {}, true},
        {"layer of the child", [](RasterRequest& r) { r.hidden_layers = {{2, 0}}; }, false},
        {"layer named twice among others", [](RasterRequest& r) { r.hidden_layers = {{7, 7}, {2, 0}, {2, 0}}; }, false},
        {"child cell", [](RasterRequest& r) { r.visibility.hidden_cells = {1}; }, false},
        {"reference to the child", [](RasterRequest& r) { r.visibility.hidden_references = {{0}}; }, false},
        {"depth 1", [](RasterRequest& r) { r.max_depth = 1; }, false},
        {"depth 2", [](RasterRequest& r) { r.max_depth = 2; }, true},
    };
    for (const Case& c : cases) {
        // Each mode is tested, so that none of them can draw something hidden.
        for (const uint32_t mode : {0u, 1u, 2u}) {
            RasterRequest request = test_request();
            request.display_mode = RasterDisplayMode(mode);
            c.change(request);
            const Raster r = raster(*scene, request);
            // Without this, a request that failed would count as one that hid the green layer.
            ASSERT_EQ(r.status, 1u) << c.name;
            EXPECT_EQ(shows_green(r), c.green) << c.name << " mode " << mode;
            // Catches hiding too much, such as dropping the parent along with its child.
            EXPECT_TRUE(shows_red(r)) << c.name << " mode " << mode;
        }
    }
}

TEST(ViewportRasterPacket, NothingToShowIsStatusThree) {
    auto scene = two_level_scene();
    struct Case {
        std::string name;
        std::function<void(RasterRequest&)> change;
    };
    // An empty view is not an error: it has its own status, whether the cause is visibility,
    // layers or the window.
    const std::vector<Case> cases = {
        {"hidden top cell", [](RasterRequest& r) { r.visibility.hidden_cells = {0}; }},
        {"every layer hidden", [](RasterRequest& r) { r.hidden_layers = {{1, 0}, {2, 0}}; }},
        {"window off the scene", [](RasterRequest& r) { r.window.x0 = 100, r.window.x1 = 110; }},
    };
    for (const Case& c : cases) {
        RasterRequest request = test_request();
        c.change(request);
        EXPECT_EQ(raster(*scene, request).status, 3u) << c.name;
    }
    // A top cell that draws nothing has no valid bounds.
    SceneMaker empty({{{1, 0}}});
    // The cell is opened but gets no shapes and no placements.
    empty.begin_cell();
    EXPECT_EQ(raster(*empty.finish(), test_request()).status, 3u);
}

// Each scene is meant to run into one particular limit, and each limit has its own flag value in
// the status.
TEST(ViewportRasterPacket, HugeScenesEndWithTheirLimitFlag) {
    struct Case {
        std::string name;
        std::function<std::shared_ptr<ViewportScene>()> scene;
        RasterRequest request;
        uint32_t status;
    };
    // 2,100,000 sub-pixel instances in view: one traversal step each.
    const auto many_instances = [] {
        SceneMaker maker({{{1, 0}}});
        maker.begin_cell();
        // 1500 columns and 1400 rows at a step of 0.005 span 7.5 by 7 µm from (1, 1), so the whole
        // array lies inside the window and none of it can be skipped as out of view.
        maker.place({.child = 1, .x = 1, .y = 1, .columns = 1500, .rows = 1400, .column_step = {{0.005, 0}},
                     .row_step = {{0, 0.005}}});
        maker.begin_cell();
        maker.rect(0, 0, 0, 0.001, 0.001);
        return maker.finish();
    };
    // Twelve triangulated squares over the whole 1028² sample grid: 12.7 million sample tests.
    const auto many_samples = [] {
        SceneMaker maker({{{1, 0}}});
        maker.begin_cell();
        // The sample grid has two samples per pixel each way over 512 + 2 pixels, so 1028 a side.
        // Twelve full covers make 12 × 1028² = 12,681,408 tests.
        for (int i = 0; i < 12; ++i) maker.rect(0, -10, -10, 600, 600);
        return maker.finish();
    };
    // 512 is the largest content side accepted. The window grows with it, so a pixel still covers
    // one micrometre.
    RasterRequest large = test_request();
    large.viewport.width = large.viewport.height = 512;
    large.content.width = large.content.height = 512;
    large.window.x1 = large.window.y1 = 512;
    // 129 layers that each need coverage.
    const auto many_layers = [] {
        std::vector<SceneLayer> layers;
        for (uint32_t i = 0; i < 129; ++i) layers.push_back({{i, 0}});
        SceneMaker maker(layers);
        maker.begin_cell();
        // Every rectangle lies on the same spot but on its own layer, so no two can share
        // coverage.
        for (uint64_t i = 0; i < 129; ++i) maker.rect(i, 1, 1, 2, 2);
        return maker.finish();
    };
    const std::vector<Case> cases = {
        {"traversal steps", many_instances, test_request(), 0x08},
        {"sample tests", many_samples, large, 0x20},
        {"coverage table", many_layers, test_request(), 0x10},
    };
    for (const Case& c : cases) {
        // The scene is built only when its case runs, and the temporary pointer keeps it alive
        // until the raster call has returned.
        const Raster r = raster(*c.scene(), c.request);
        EXPECT_EQ(r.status, c.status) << c.name;
        // Reaching a limit is reported in the status of a valid reply, never as an error message.
        EXPECT_EQ(r.error, "") << c.name;
    }
}

TEST(ViewportRasterPacket, ACyclicHierarchyFromADamagedSceneStopsAtALimit) {
    // A cell that places itself: no build makes one, but nothing in a packet request may trust that.
    SceneMaker maker({{{1, 0}}, {{9, 9}}});
    maker.begin_cell();
    ViewportScene& scene = maker.scene();
    // The record is written by hand, as one element whose child is cell 0, the cell that holds it.
    ViewportPlacementRecord self;
    self.child_cell = 0;
    self.columns = self.rows = 1;
    scene.bulk_tables().placements.push_back(self);
    scene.cells[0].placement_range = {0, 1};
    // Bounds cannot be derived from children here, so they are set by hand. They lie inside the
    // window, so the walk does not drop the cell as out of view.
    scene.cells[0].bounds = {{{1 * um, 1 * um}}, {{9 * um, 9 * um}}};
    scene.cells[0].bounds_valid = true;
    // The layer lists must be collected by hand after the edit, and this step too has to finish in
    // spite of the cycle.
    ASSERT_TRUE(scene.collect_cell_layers());
    // The walk pushes a frame per level until the byte budget refuses; with a hidden layer the
    // subtree summary runs first and meets the cycle instead, stopping at the step limit or budget.
    for (const std::vector<Layer>& hidden : {std::vector<Layer>{}, std::vector<Layer>{{9, 9}}}) {
        RasterRequest request = test_request();
        request.hidden_layers = hidden;
        const Raster r = raster(scene, request);
        // Either limit is a correct end; what matters is that the request ends at all.
        EXPECT_TRUE(r.status == 0x10 || r.status == 0x08) << r.status;
        EXPECT_EQ(r.error, "");
    }
}

// An array must cost as much as its visible part, not as much as its length.
TEST(ViewportRasterPacket, LongArraysVisitOnlyTheirVisibleElements) {
    SceneMaker maker({{{1, 0}, red}});
    maker.begin_cell();
    // 100,000 unit squares every 4 µm from x = -100,000: those at 0, 4 and 8 fall into the grid.
    maker.place({.child = 1, .x = -100000, .y = 4, .columns = 100000, .column_step = {{4, 0}}});
    maker.begin_cell();
    maker.rect(0, 0, 0, 1, 1);
    auto scene = maker.finish();
    // The array runs from x = -100,000 to 299,996, so the visible squares are elements 25,000 to
    // 25,002, far from both ends.
    const Raster r = raster(*scene, test_request());
    ASSERT_EQ(r.status, 1u);
    // Far below the 100,000 elements, so the visible range has to be worked out and not found by
    // trying each element.
    EXPECT_LT(r.work_units, 5000u);
    // The square at x = 4 covers [4, 5], which is column 5, and y = 4 puts it in row 5 in the same
    // way.
    for (const uint32_t column : {1u, 5u, 9u}) EXPECT_EQ(r.pixel(column, 5), red) << column;
    // These columns lie in the gaps between the squares, so an element drawn at a wrong offset
    // would show here.
    for (const uint32_t column : {3u, 7u, 11u}) EXPECT_EQ(r.pixel(column, 5), clear) << column;
}

TEST(ViewportRasterPacket, ArraysWhoseRangeCannotBeBoundedAreWalkedOnlyWhenSmall) {
    // A step of 1e-9 µm (1e-4 scene units) is far below the rounding slack of the range solution.
    struct Case {
        uint32_t columns;
        uint32_t status;
    };
    // The whole array of 4000 spans only 0.4 scene units and the one of 100,000 only 10, so the
    // picture is nearly the same and the number of elements alone decides the outcome.
    for (const Case c : {Case{4000, 1}, Case{100000, 0x10}}) {
        SceneMaker maker({{{1, 0}, red}});
        maker.begin_cell();
        // Every element covers about [2, 5]² and is in view, so none can be left out by position.
        maker.place({.child = 1, .x = 2, .y = 2, .columns = c.columns, .column_step = {{1e-9, 0}}});
        maker.begin_cell();
        maker.rect(0, 0, 0, 3, 3);
        EXPECT_EQ(raster(*maker.finish(), test_request()).status, c.status) << c.columns;
    }
}

TEST(ViewportRasterPacket, LatticesWithParallelOrZeroStepsDrawEveryElement) {
    // Each lattice against the same child placed in rows of one column step, which list its
    // distinct element origins once each. Four pixels a micrometre; the child is a 0.5 µm square.
    struct Case {
        const char* what;
        SceneMaker::Placement lattice;
        std::vector<SceneMaker::Placement> rows;
    };
    // The rows follow from counting distinct origins. In the 100 x 100 case an element sits at 0.5
    // × (i + 5j) with i and j up to 99, so the sum runs from 0 to 594 and gives 595 columns. In
    // the nearly parallel case i + j runs from 0 to 148, which gives 149.
    const std::vector<Case> cases{
        {"collinear 2 x 2, as OASIS writes four boxes on a line",
         {.child = 1, .x = 0.5, .y = 4, .columns = 2, .rows = 2, .column_step = {{1, 0}}, .row_step = {{6, 0}}},
         {{.child = 1, .x = 0.5, .y = 4, .columns = 2, .column_step = {{1, 0}}},
          {.child = 1, .x = 6.5, .y = 4, .columns = 2, .column_step = {{1, 0}}}}},
        {"5000 x 5000 on one spot",
         {.child = 1, .x = 3, .y = 3, .columns = 5000, .rows = 5000}, {{.child = 1, .x = 3, .y = 3}}},
        {"collinear 100 x 100, mostly off the window",
         {.child = 1, .x = -20, .y = 2, .columns = 100, .rows = 100, .column_step = {{0.5, 0}}, .row_step = {{2.5, 0}}},
         {{.child = 1, .x = -20, .y = 2, .columns = 595, .column_step = {{0.5, 0}}}}},
        {"4000 rows on each of three columns",
         {.child = 1, .x = 1, .y = 7, .columns = 3, .rows = 4000, .column_step = {{2, 0}}},
         {{.child = 1, .x = 1, .y = 7, .columns = 3, .column_step = {{2, 0}}}}},
        {"nearly parallel 50 x 100 (the offset rounds away)",
         {.child = 1, .x = -50, .y = 5, .columns = 50, .rows = 100, .column_step = {{1, 0}}, .row_step = {{1, 1e-12}}},
         {{.child = 1, .x = -50, .y = 5, .columns = 149, .column_step = {{1, 0}}}}},
    };
    RasterRequest plain = test_request();
    plain.content.width = plain.viewport.width = 40;
    plain.content.height = plain.viewport.height = 40;
    // A hidden layer makes the walk summarise each subtree before it enters it.
    RasterRequest summarised = plain;
    // This hides the small green square in the child but leaves the red one, so the summary still
    // finds something to draw.
    summarised.hidden_layers = {Layer{2, 0}};
    for (const Case& c : cases) {
        for (const RasterRequest& request : {plain, summarised}) {
            SCOPED_TRACE(std::string(c.what) + (request.hidden_layers.empty() ? "" : ", summarised"));
            // Both scenes come from the same builder and differ only in their placements, so any
            // difference in the pixels comes from the lattice.
            const auto scene_with = [](const std::vector<SceneMaker::Placement>& placements) {
                SceneMaker maker({{{1, 0}, red}, {{2, 0}, green}});
                maker.begin_cell();
                for (const SceneMaker::Placement& placement : placements) maker.place(placement);
                maker.begin_cell();
                maker.rect(0, 0, 0, 0.5, 0.5);
                maker.rect(1, 0, 0, 0.25, 0.25);
                return maker.finish();
            };
            const Raster lattice = raster(*scene_with({c.lattice}), request);
            const Raster rows = raster(*scene_with(c.rows), request);
            ASSERT_EQ(lattice.status, 1u);
            ASSERT_EQ(rows.status, 1u);
            // The grid is 40 + 2 pixels a side at 4 bytes each. Only pixels are compared, as the
            // two walks may do different amounts of work.
            EXPECT_EQ(std::memcmp(lattice.pixels, rows.pixels, 42 * 42 * 4), 0);
            // Two blank pictures would also be equal, so at least one pixel must be covered.
            EXPECT_TRUE(any_pixel(lattice, [](const auto& p) { return p[3] != 0; }));
        }
    }
}

TEST(ViewportRasterPacket, ADamagedSidecarGivesTheSidecarMessage) {
    SceneMaker two({{{1, 0}, red}, {{2, 0}, green}});
    two.begin_cell();
    two.rect(0, 1, 1, 4, 4);
    two.place({.child = 1});
    two.begin_cell();
    two.rect(1, 6, 6, 9, 9);
    auto scene = two.finish(0, true);
    scene->validation = std::make_shared<ViewportSceneValidation>();
    // First shows that the scene draws while no failure is recorded, so the refusal below comes
    // from the flag alone.
    EXPECT_EQ(raster(*scene, test_request()).status, 1u);
    // Stands for a failure found by an earlier read: later requests are refused with the general
    // message, without naming a table.
    scene->validation->failed = 1;
    const Raster before = raster(*scene, test_request());
    EXPECT_EQ(before.error, "Viewport scene sidecar validation failed.");
    EXPECT_TRUE(before.packet.empty());

    // A read that fails during the walk: a point list whose points lie past the table.
    SceneMaker maker({{{1, 0}, red}});
    maker.begin_cell();
    maker.place({.child = 1});
    maker.begin_cell();
    maker.rect(0, 1, 1, 2, 2);
    auto damaged = maker.finish(0, true);
    ViewportPlacementRecord& placement = damaged->bulk_tables().placements[0];
    placement.repetition_kind = viewport_repetition_points;
    // One point starting at record 5, which is the record that the message must name.
    placement.point_range = {5, 1};
    // A new record without a failure, so the message below can only come from a read made during
    // the walk.
    damaged->validation = std::make_shared<ViewportSceneValidation>();
    const Raster during = raster(*damaged, test_request());
    EXPECT_EQ(during.error,
              "Viewport scene sidecar validation failed: table index check (section 14 repetition points, record 5).");
    EXPECT_TRUE(during.packet.empty());
}

TEST(ViewportRasterPacket, TheSpatialGridDrawsWhatTheGeometryListDraws) {
    // 600 small rectangles over [0, 100]²: the grid has buckets to skip, and long rectangles that
    // enter several buckets (or the overflow chain) must still be drawn once.
    std::mt19937_64 random(77);
    SceneMaker maker({{{1, 0}, red}, {{2, 0}, green}});
    maker.begin_cell();
    for (int i = 0; i < 600; ++i) {
        const double x = double(random() % 9500) / 100.0;
        const double y = double(random() % 9500) / 100.0;
        // Every fiftieth rectangle is 60 µm long, twelve in all; the others are between 0.5 and
        // 4.49 µm wide.
        const double w = i % 50 == 0 ? 60.0 : 0.5 + double(random() % 400) / 100.0;
        maker.rect(uint64_t(i % 2), x, y, std::min(100.0, x + w), y + 1.5);
    }
    auto listed = maker.finish();
    ASSERT_TRUE(listed->build_spatial_index());
    // With a single bucket there would be nothing to skip and the comparison would prove little.
    ASSERT_GT(listed->cell_grid(0).bucket_count, 1u);
    // The windows are 20 µm a side and start at (0, 0), (37.5, 18.75) and (80, 40), so each one
    // leaves out most of the cell.
    for (const double x0 : {0.0, 37.5, 80.0}) {
        RasterRequest request = test_request();
        request.window = {.x0 = x0, .y0 = x0 / 2, .x1 = x0 + 20, .y1 = x0 / 2 + 20};
        const Raster gridded = raster(*listed, request);
        // A copy, because the record is emptied next to make the walk use the plain list and must
        // be put back before the next window.
        ViewportCellGrid saved = listed->bulk_tables().cell_grids[0];
        listed->bulk_tables().cell_grids[0] = {};
        const Raster plain = raster(*listed, request);
        listed->bulk_tables().cell_grids[0] = saved;
        ASSERT_EQ(plain.status, 1u) << x0;
        // Pixels start at byte 56 + 80 = 136, after the frame and the descriptor, and the
        // comparison below begins there because the descriptor holds the work count.
        EXPECT_EQ(gridded.packet.size(), plain.packet.size()) << x0;
        // Work differs (the grid skips buckets); the pixels may not.
        EXPECT_TRUE(std::equal(gridded.packet.begin() + 56 + 80, gridded.packet.end(), plain.packet.begin() + 56 + 80))
            << x0;
        // Skipping buckets may only save work; a higher count would mean that the grid costs more
        // than the plain list.
        EXPECT_LE(gridded.work_units, plain.work_units) << x0;
    }
}

TEST(ViewportRasterPacket, ADamagedSpatialGridEndsWithTheInvalidFlag) {
    // A grid of several buckets over [0, 100]², whose stored links are then damaged in memory.
    const auto gridded = [] {
        SceneMaker maker({{{1, 0}, red}});
        maker.begin_cell();
        for (int i = 0; i < 200; ++i) {
            const double x = double(i % 20) * 5.0;
            // Whole-number division gives the row: rectangle 45 has column 5 and row 2, so it
            // starts at (25, 20).
            const double y = double(i / 20) * 10.0;
            maker.rect(0, x, y, x + 2.0, y + 2.0);
        }
        return maker.finish(0, true);
    };
    // The window takes in the whole cell, so the walk has to reach the damaged bucket wherever it
    // lies.
    RasterRequest whole = test_request();
    whole.window.x1 = whole.window.y1 = 100.0;
    {
        auto scene = gridded();
        ASSERT_GT(scene->cell_grid(0).bucket_count, 1u);
        // The same scene without damage draws normally, so the flags below come from the edits.
        ASSERT_EQ(raster(*scene, whole).status, 1u);
    }
    {
        // A chain that leads back to itself would be walked for ever; it ends at the bound instead.
        auto scene = gridded();
        ViewportBulkTables& bulk = scene->bulk_tables();
        const ViewportCellGrid grid = bulk.cell_grids[0];
        int64_t head = -1;
        // A negative head marks an empty bucket, so the search goes on to the first bucket that
        // has an entry.
        for (uint64_t b = 0; b < grid.bucket_count && head < 0; ++b) head = bulk.bucket_heads[grid.first_bucket + b];
        // Must stop the test here: a head of -1 turned into an unsigned index would point far
        // outside the table.
        ASSERT_GE(head, 0);
        // The entry becomes its own successor, which is the shortest possible loop.
        bulk.spatial_entries[uint64_t(head)].next = head;
        const Raster looped = raster(*scene, whole);
        // Damage to the grid is reported as a flag in the status, unlike damage to the sidecar,
        // which gives an error message.
        EXPECT_EQ(looped.status, uint32_t(viewport_flag_invalid));
        EXPECT_TRUE(looped.error.empty());
    }
    {
        // A grid whose shape claims more buckets than it owns would read another cell's buckets.
        auto scene = gridded();
        // Taken by reference, so the edit lands in the scene's own record.
        ViewportCellGrid& grid = scene->bulk_tables().cell_grids[0];
        // One fewer than the shape needs: a grid of 4 by 4 would claim 16 buckets and own 15. The
        // mismatch has to be found before any bucket is read.
        grid.bucket_count = uint64_t(grid.columns) * grid.rows - 1;
        const Raster mismatched = raster(*scene, whole);
        EXPECT_EQ(mismatched.status, uint32_t(viewport_flag_invalid));
        EXPECT_TRUE(mismatched.error.empty());
    }
}

TEST(ViewportRasterPacket, AMappedSceneDrawsWhatItWasWrittenFromAndRefusesDamage) {
    // Rectangles 0 and 2 are stored quad-coded; the triangle 1 and the child's square are not.
    SceneMaker maker({{{1, 0}, red}, {{2, 0}, green}});
    maker.begin_cell();
    maker.rect(0, 1, 1, 4, 3);
    // The polygon is given in scene units, 100,000 to the micrometre: the corners are (5, 1), (9,
    // 1) and (7, 4) µm.
    maker.polygon(1, {{{500000, 100000}}, {{900000, 100000}}, {{700000, 400000}}}, {{0, 1, 2}});
    maker.rect(1, 2.5, 6, 3.5, 9);
    maker.place({.child = 1, .x = 5, .y = 5, .rotation = 30});
    maker.begin_cell();
    maker.rect(0, 0, 0, 2, 2);
    auto memory = maker.finish(0, true);
    // The top cell is level 0 and the child that it places is level 1.
    memory->cell_levels = {0, 1};  // what the open step reads from the file, checked against placements
    for (const uint32_t mode : {0u, 1u, 2u}) {
        for (const bool damaged : {false, true}) {
            // A new image for each pass, so a flipped bit never reaches the pass without damage.
            // The list names the geometries to store quad-coded.
            test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {0, 2});
            // The first stored triangle is the polygon's.
            if (damaged) image.bytes[image.element_offset(sidecar_section_triangles, 0, 24)] ^= 1;
            auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
            // Opening succeeds even for the damaged image, because the changed chunk has not been
            // read yet.
            ASSERT_TRUE(mapped);
            // The scene in memory never sees the damage, so it is the reference for every mode.
            const Raster expected = raster(*memory, with_mode(mode));
            const Raster r = raster(*mapped, with_mode(mode));
            // Chunks are checked when first read: outlines never read the triangles.
            if (damaged && mode != 0) {
                // The message names the chunk that holds record 0, the triangle whose bit was
                // flipped.
                EXPECT_EQ(r.error,
                          "Viewport scene sidecar validation failed: "
                          "chunk hash check (section 12 triangles, chunk from record 0).") << mode;
                EXPECT_TRUE(r.packet.empty());
                // A refused request has no pixels to compare.
                continue;
            }
            // The damaged image gets here too in mode 0, and has to draw as if it were intact.
            ASSERT_EQ(r.status, 1u) << mode << " " << r.error;
            // Equal sizes must be asserted first, since std::equal below takes the length from the
            // first range and would read past a shorter second one.
            ASSERT_EQ(r.packet.size(), expected.packet.size());
            EXPECT_TRUE(std::equal(r.packet.begin() + 56 + 80, r.packet.end(), expected.packet.begin() + 56 + 80))
                << mode;
        }
    }
}

// Requests may share one scene between threads, so drawing must not leave state behind that
// changes another request's bytes.
TEST(ViewportRasterPacket, OneSceneGivesTheSameBytesFromConcurrentRequests) {
    auto scene = two_level_scene();
    RasterRequest request = test_request();
    request.display_mode = RasterDisplayMode::hatched;
    // A layer that is not in the scene hides nothing but still puts the request on the path with a
    // hidden layer.
    request.hidden_layers = {{9, 9}};
    request.visibility.hidden_references = {{0}};
    const std::vector<uint8_t> expected = raster(*scene, request).packet;
    ASSERT_FALSE(expected.empty());
    // Sized before the threads start, so the elements never move and each thread writes only to
    // its own.
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&] {
            // Each thread has its own error handler, so the scene and the request are all that
            // they share.
            ErrorHandler errors;
            for (int i = 0; i < 20; ++i) {
                result = write_raster_packet(*scene, request, errors);
                // Stopping here keeps the wrong packet for the check after the join; a later
                // correct run would otherwise overwrite it.
                if (result != expected) break;
            }
        });
    }
    // All threads must end before the results are read and before the locals they refer to go
    // away.
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace tessel::test_raster_packet
