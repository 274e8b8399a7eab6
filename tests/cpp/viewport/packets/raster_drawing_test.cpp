// Raster request state, coverage drawing, subtree summaries, array element ranges and compositing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "raster_test_scene.hpp"
#include "viewport/packets/raster_compositing.hpp"
#include "viewport/packets/raster_element_range.hpp"
#include "viewport/packets/raster_request.hpp"
#include "viewport/packets/raster_subtree_summary.hpp"
#include "viewport/packets/raster_traversal.hpp"

namespace tessel::test_raster_drawing {
namespace {

using namespace raster_test;

using Samples = std::set<std::pair<uint64_t, uint64_t>>;

// A request's context after its walk, with the visibility it points at.
struct Drawn {
    // The context refers to this member, so a Drawn must not be copied or moved once prepare has
    // filled it in.
    ResolvedVisibility visibility;
    RasterContext context;

    // Samples (k, j) set in the fill or outline bitset of scene layer `layer`.
    Samples bits(uint64_t layer, bool fill) const {
        // A layer without an entry gives an empty set, just like an entry with no bits set. Use
        // has_entry where that difference matters.
        Samples out;
        const RasterCoverage& coverage = context.coverage;
        for (uint64_t i = 0; i < coverage.entry_count; ++i) {
            const RasterCoverageLayer& entry = coverage.entries[i];
            if (entry.layer != layer) continue;
            const std::vector<uint32_t>& bitset = fill ? entry.fill : entry.outline;
            for (uint64_t j = 0; j < coverage.bit_height; ++j) {
                for (uint64_t k = 0; k < coverage.bit_width; ++k) {
                    if (bitset[j * coverage.words_per_row + k / 32] >> (k % 32) & 1) out.insert({k, j});
                }
            }
        }
        return out;
    }
    bool has_entry(uint64_t layer) const {
        for (uint64_t i = 0; i < context.coverage.entry_count; ++i) {
            if (context.coverage.entries[i].layer == layer) return true;
        }
        return false;
    }
};

// Stops short of the walk, for tests that change a counter first or call the subtree summary on
// their own. The object is allocated on the heap so that its visibility keeps its address when the
// pointer is returned. The scene is the caller's and has to outlive the result.
std::unique_ptr<Drawn> prepare(const ViewportScene& scene, const RasterRequest& r) {
    auto drawn = std::make_unique<Drawn>();
    ErrorHandler errors;
    EXPECT_TRUE(resolve_visibility(scene, r.visibility, drawn->visibility, errors)) << errors.message;
    RasterTransform transform;
    EXPECT_EQ(make_raster_transform(r, transform), RasterTransformStatus::ok);
    init_raster_context(drawn->context, scene, drawn->visibility, transform, r);
    return drawn;
}

// Also requires that the walk stayed within its limits. Tests that provoke a limit therefore use
// prepare and call raster_traverse themselves.
std::unique_ptr<Drawn> draw(const ViewportScene& scene, const RasterRequest& r) {
    auto drawn = prepare(scene, r);
    raster_traverse(drawn->context);
    EXPECT_EQ(drawn->context.flags(), 0u);
    return drawn;
}

// The tests pass plain numbers: 0 is outline, 1 filled and 2 hatched.
RasterRequest with_mode(uint32_t mode) {
    RasterRequest r = test_request();
    r.display_mode = RasterDisplayMode(mode);
    return r;
}

TEST(ViewportRasterRequest, TransformOfTheContentRectangle) {
    // The grid is the content rectangle with one pixel added on each side, in world units. For the
    // offset request a pixel is 10 / 10 = 1 wide and 20 / 5 = 4 high. Pixels 2 to 5 give x from 1
    // to 6 with the border; rows count upwards from y0, so rows 1 to 3 are 0 to 8, and -4 to 12
    // with the border. The half-width grows by half a pixel from ratio 1 to 2, but at 0.25 it has
    // not shrunk in proportion.
    struct Case {
        RasterRequest request;
        Box2d grid;
        double h;  // stroke half-width in pixels
    };
    // A 3 × 2 content rectangle from pixel (2, 1) of a 10 × 5 viewport over [0, 10] × [-4, 16].
    const auto offset = [](double dpr) {
        return RasterRequest{.content = {.width = 3, .height = 2},
                             .viewport = {.width = 10, .height = 5},
                             .window = {.x0 = 0, .y0 = -4, .x1 = 10, .y1 = 16},
                             .viewport_pixel_x = 2,
                             .viewport_pixel_y = 1,
                             .effective_dpr = dpr};
    };
    // The whole of a 16 × 4 viewport over [-8, 8] × [0, 4], its corners given as `window`.
    const auto whole = [](RasterWindow window) {
        // Pixels are 1 × 1 here and the pixel offset is left at its default, so the grid is the
        // ordered window grown by 1 on each side. The three cases that use it differ only in which
        // corners they name first.
        return RasterRequest{.content = {.width = 16, .height = 4},
                             .viewport = {.width = 16, .height = 4},
                             .window = window,
                             .effective_dpr = 1.0};
    };
    const std::vector<Case> cases = {
        {offset(1.0), {{{1, -4}}, {{6, 12}}}, 0.6875},
        {offset(2.0), {{{1, -4}}, {{6, 12}}}, 1.1875},
        {offset(0.25), {{{1, -4}}, {{6, 12}}}, 0.4375},
        {whole({.x0 = -8, .y0 = 0, .x1 = 8, .y1 = 4}), {{{-9, -1}}, {{9, 5}}}, 0.6875},
        {whole({.x0 = 8, .y0 = 4, .x1 = -8, .y1 = 0}), {{{-9, -1}}, {{9, 5}}}, 0.6875},
        {whole({.x0 = -8, .y0 = 4, .x1 = 8, .y1 = 0}), {{{-9, -1}}, {{9, 5}}}, 0.6875},
    };
    for (const Case& c : cases) {
        const RasterRequest& r = c.request;
        RasterTransform t;
        ASSERT_EQ(make_raster_transform(r, t), RasterTransformStatus::ok);
        // The expectation is built from ordered corners, because a reversed window would give
        // negative pixel sizes.
        const RasterWindow w = ordered_corners(r.window);
        const double sx = (w.x1 - w.x0) / double(r.viewport.width);
        const double sy = (w.y1 - w.y0) / double(r.viewport.height);
        // Exact comparison works since the sizes and half-widths in these cases are sums of a few
        // powers of two and incur no rounding.
        EXPECT_EQ(t.sx, sx);
        EXPECT_EQ(t.sy, sy);
        EXPECT_EQ(t.grid, c.grid);
        EXPECT_EQ(t.stroke, (Box2d{{{c.grid.min[0] - c.h * sx, c.grid.min[1] - c.h * sy}},
                                   {{c.grid.max[0] + c.h * sx, c.grid.max[1] + c.h * sy}}}));
        // Two samples per pixel on each axis.
        EXPECT_EQ(t.sample_scale_x, 2 / sx);
        EXPECT_EQ(t.grid_width, r.content.width + 2);
        EXPECT_EQ(t.grid_height, r.content.height + 2);
    }
}

TEST(ViewportRasterRequest, AFreshContextAndItsBudget) {
    SceneMaker maker({{{1, 0}}, {{2, 0}}});
    maker.begin_cell();
    auto scene = maker.finish();
    RasterRequest request = test_request();
    // Layer (3, 0) is not in the scene and comes twice; (2, 0) is the scene's second layer. The
    // context keeps a sorted list without duplicates, including the unknown layer, and
    // scene_layer_hidden is set because one of them does occur in the scene.
    request.hidden_layers = {{3, 0}, {2, 0}, {3, 0}};
    auto drawn = prepare(*scene, request);
    RasterContext& context = drawn->context;
    // What a new context is charged before any walk. The memo test further down adds to the same
    // number, so a change to the context's fixed storage affects both.
    EXPECT_EQ(context.budget().bytes_used, 11920u);
    EXPECT_EQ(context.flags(), 0u);
    EXPECT_EQ(context.budget().work_count, 0u);
    EXPECT_EQ(context.coverage.entry_count, 0u);
    EXPECT_EQ(context.hidden_layers, (std::vector<Layer>{{2, 0}, {3, 0}}));
    EXPECT_TRUE(context.scene_layer_hidden);
    // The grid spans 12 pixels with its border, two samples each: 24 bits, which fit into one
    // 32-bit word.
    EXPECT_EQ(context.coverage.bit_width, 24u);
    EXPECT_EQ(context.coverage.words_per_row, 1u);

    // One byte more than is left. The refusal sets the flag but charges nothing, so that a smaller
    // request can still be met.
    EXPECT_FALSE(raster_charge(context, viewport_byte_limit - 11920 + 1));
    EXPECT_EQ(context.budget().bytes_used, 11920u);
    EXPECT_EQ(context.flags(), 0x10u);
    context.coverage.budget.flags = 0;
    // Exactly what is left is granted: the limit itself may be reached.
    EXPECT_TRUE(raster_charge(context, viewport_byte_limit - 11920));
    EXPECT_EQ(context.budget().bytes_used, viewport_byte_limit);
}

TEST(ViewportRasterRequest, EachLimitEndsTheWalkWithItsFlagAndAPacketWithoutImage) {
    // Two levels with a triangulated square each: every counter moves during the walk.
    SceneMaker maker({{{1, 0}}});
    // Cells are numbered in the order in which they are begun, so a placement may name a child
    // that is defined further down. Here cell 0 places cell 1.
    maker.begin_cell();
    maker.rect(0, 1, 1, 4, 4);
    maker.place({.child = 1, .x = 5, .y = 5});
    maker.begin_cell();
    maker.rect(0, 0, 0, 3, 3);
    auto scene = maker.finish();
    // near_limit moves a single counter close to its limit after the context is set up, so the
    // walk exceeds just that one and the flag can be told apart from the others.
    struct Case {
        std::string name;
        std::function<void(RasterContext&)> near_limit;
        uint32_t flag;
    };
    const std::vector<Case> cases = {
        {"geometry visits", [](RasterContext& c) { c.geometry_visits = raster_geometry_visit_limit - 1; }, 0x04},
        {"traversal steps", [](RasterContext& c) { c.coverage.budget.probe_count = viewport_probe_limit; }, 0x08},
        {"triangle sample tests", [](RasterContext& c) { c.triangle_tests = viewport_test_limit - 5; }, 0x20},
        {"edge sample tests", [](RasterContext& c) { c.coverage.budget.test_count = viewport_test_limit - 5; }, 0x20},
        {"coverage marks", [](RasterContext& c) { c.coverage.budget.mark_count = viewport_mark_limit - 5; }, 0x20},
        {"byte budget", [](RasterContext& c) { c.coverage.budget.bytes_used = viewport_byte_limit - 100; }, 0x10},
    };
    for (const Case& c : cases) {
        // Filled mode is needed for the triangle sample tests to take place at all.
        auto drawn = prepare(*scene, with_mode(1));
        c.near_limit(drawn->context);
        raster_traverse(drawn->context);
        EXPECT_EQ(drawn->context.flags(), c.flag) << c.name;
        ErrorHandler errors;
        const std::vector<uint8_t> packet = finish_raster_packet(drawn->context, 0, errors);
        // The size of a packet that carries its descriptor but no image. The descriptor starts
        // after 56 bytes and holds the flags at byte 68 of its own.
        ASSERT_EQ(packet.size(), 56u + 80u) << c.name << ": " << errors.message;
        EXPECT_EQ(load_le<uint32_t>(packet.data() + 56 + 68), c.flag) << c.name;
    }
}

TEST(ViewportRasterRequest, AnImageBeyondTheBudgetBecomesADescriptor) {
    SceneMaker maker({{{1, 0}}});
    maker.begin_cell();
    maker.rect(0, 1, 1, 4, 4);
    auto scene = maker.finish();
    auto drawn = draw(*scene, with_mode(1));
    // Room for the descriptor and its frame, not for the 24 × 24 × 4-byte sample buffer.
    drawn->context.coverage.budget.bytes_used = viewport_byte_limit - 1000;
    ErrorHandler errors;
    const std::vector<uint8_t> packet = finish_raster_packet(drawn->context, 0, errors);
    ASSERT_EQ(packet.size(), 56u + 80u) << errors.message;
    // The walk itself ended without flags, as draw checks; this one is set while the packet is
    // finished, when the buffer of 2304 bytes does not fit into the 1000 that remain.
    EXPECT_EQ(load_le<uint32_t>(packet.data() + 56 + 68), 0x10u);
    // Running out of budget is reported to the receiver through the descriptor and not as an
    // error.
    EXPECT_FALSE(errors.has_error());
}

TEST(ViewportRasterCoverageDrawing, TrianglesSharingAnEdgeMarkEachSampleOnItOnce) {
    // Sample coordinates are 2·(x + 1): the square [0.25, 4.25]² has its corners and its diagonal
    // on sample centres, and so has the edge x = 4.25 it shares with its right neighbour.
    const Vector2i a{{25000, 25000}}, b{{425000, 25000}}, c{{425000, 425000}}, d{{25000, 425000}};
    // Database units are 1/100000 µm, so 25000 is 0.25 µm and falls on sample coordinate 2.5, the
    // centre of sample 2; 425000 gives 10.5, the centre of sample 10.
    const Vector2i e{{825000, 25000}}, f{{825000, 425000}};
    // The winding of the two halves of the square is turned round while the neighbour keeps its
    // own. Which triangle owns a shared edge must not depend on the order of the vertices.
    for (const bool reversed : {false, true}) {
        const ViewportTriangle t = reversed ? ViewportTriangle{0, 2, 1} : ViewportTriangle{0, 1, 2};
        SceneMaker maker({{{1, 0}}, {{2, 0}}, {{3, 0}}});
        maker.begin_cell();
        maker.polygon(0, {a, b, c}, {t});
        maker.polygon(1, {a, c, d}, {t});
        maker.polygon(2, {b, e, f, c}, {{0, 1, 2}, {0, 2, 3}});
        auto scene = maker.finish();
        auto drawn = draw(*scene, with_mode(1));
        const Samples lower = drawn->bits(0, true);
        const Samples upper = drawn->bits(1, true);
        const Samples right = drawn->bits(2, true);
        Samples square = lower;
        square.insert(upper.begin(), upper.end());
        // The union is as large as both parts together only if they have no sample in common.
        EXPECT_EQ(square.size(), lower.size() + upper.size()) << "the diagonal is shared";
        // Centres 2 to 10 are nine per axis, so counting both borders would give 81 samples.
        // Owning one of each pair of opposite edges leaves 8 · 8 = 64.
        EXPECT_EQ(square.size(), 64u) << "half-open on both axes";
        EXPECT_EQ(right.size(), 64u);
        // The samples at x = 4.25 belong to one side only, so the square and its neighbour do not
        // overlap.
        for (const auto& sample : right) EXPECT_EQ(square.count(sample), 0u) << sample.first << "," << sample.second;
    }
}

TEST(ViewportRasterCoverageDrawing, ATriangleTestsOnlyTheSamplesItsRowsCanCover) {
    // Every sample centre of the grid judged by the inside rule itself (the exact side of each
    // edge, ties to the edge that runs down or left), against what the drawing filled, and the
    // tests it counted against what it filled: a span too narrow loses samples, one as wide as the
    // bounding box costs its area.
    std::mt19937_64 random(77);
    // The generator has a fixed seed, so a failing trial number can be run again with the same
    // triangle.
    const auto coordinate = [&](double spread) {
        return int64_t(std::llround(std::uniform_real_distribution<double>(-spread, spread)(random)));
    };
    for (int trial = 0; trial < 300; ++trial) {
        // Mostly over the 24 x 24 sample grid of [-1, 11]² µm, some reaching far out of it, some
        // slivers and some with an edge all but horizontal.
        const double spread = trial % 7 == 0 ? 1e9 : 9e5;
        // Vertices are scattered around (5, 5) µm, the middle of the grid. A spread of 9e5 units
        // is 9 µm, a little more than the grid reaches; 1e9 is 10 mm and tests spans that must be
        // clipped.
        Vector2i v[3];
        for (Vector2i& p : v) p = {{500000 + coordinate(spread), 500000 + coordinate(spread)}};
        // Puts the third vertex 0.03 µm beside the middle of the opposite edge, which makes a
        // sliver that can pass between sample centres.
        if (trial % 5 == 1) v[2] = {{v[0][0] + (v[1][0] - v[0][0]) / 2 + 3000, v[0][1] + (v[1][1] - v[0][1]) / 2}};
        // One database unit of rise makes the edge all but horizontal, so its crossing with a row
        // of samples moves a long way for a tiny change in y.
        if (trial % 6 == 2) v[1][1] = v[0][1] + 1;
        SceneMaker maker({{{1, 0}}});
        maker.begin_cell();
        maker.polygon(0, {v[0], v[1], v[2]}, {{0, 1, 2}});
        auto scene = maker.finish();
        auto drawn = draw(*scene, with_mode(1));
        const Samples filled = drawn->bits(0, true);

        struct Point {
            double x, y;
        };
        Point q[3];
        for (int i = 0; i < 3; ++i)  // world µm to samples: the grid starts at -1 µm, two samples a µm
            q[i] = {(double(v[i][0]) / 100000.0 - -1.0) * 2.0, (double(v[i][1]) / 100000.0 - -1.0) * 2.0};
        // Brings the vertices into clockwise order with y upwards. The edge list then runs q0, q2,
        // q1, which is anticlockwise, so the inside is on the left of each edge, where
        // segment_side is positive.
        if ((q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x) > 0) std::swap(q[1], q[2]);
        const std::pair<Point, Point> edges[3] = {{q[0], q[2]}, {q[2], q[1]}, {q[1], q[0]}};
        Samples inside;
        for (uint64_t j = 0; j < 24; ++j) {
            for (uint64_t k = 0; k < 24; ++k) {
                bool in = true;
                for (const auto& [a, b] : edges) {
                    // In this direction edges that run down are on the left of the triangle and
                    // level edges that run left are on top; a triangle owns samples on these. Its
                    // neighbour traverses a shared edge the other way, so exactly one of the two
                    // owns a sample on it.
                    const bool tie = b.y - a.y < 0 || (b.y - a.y == 0 && b.x - a.x < 0);
                    const int side = segment_side({{k + 0.5, j + 0.5}}, {{a.x, a.y}}, {{b.x, b.y}}).side;
                    in = in && (side > 0 || (side == 0 && tie));
                }
                if (in) inside.insert({k, j});
            }
        }
        if (inside.empty()) continue;  // the centre dot stands in; not what this test is about
        EXPECT_EQ(filled, inside) << "trial " << trial;
        // A row is tested from a sample before its first crossing to one after its last.
        const double low = std::min({q[0].y, q[1].y, q[2].y});
        const double high = std::max({q[0].y, q[1].y, q[2].y});
        // The rows that the triangle covers within the 24 of the grid, plus one for partly covered
        // ends. The limit below allows four tests per row beyond the filled samples, far less than
        // the bounding box of a sliver would cost.
        const double spanned = std::min(high, 24.0) - std::max(low, 0.0) + 1;
        EXPECT_LE(double(drawn->context.triangle_tests), double(inside.size()) + 4 * spanned) << "trial " << trial;
    }
}

TEST(ViewportRasterCoverageDrawing, WhatEachDisplayModeMarks) {
    struct Case {
        std::string name;
        std::vector<Vector2i> points;
        std::vector<ViewportTriangle> triangles;
        LayerPattern pattern;
        uint32_t mode;
        // The speck expects 1 in filled mode and 0 in hatched mode: something smaller than a pixel
        // leaves its dot in the outline in all three modes, but in the fill only when filled.
        size_t fill;  // fill samples; SIZE_MAX for "more than one"
        bool outline;
    };
    const std::vector<Vector2i> square = {{{200000, 200000}}, {{600000, 200000}}, {{600000, 600000}}, {{200000, 600000}}};
    const std::vector<ViewportTriangle> split = {{0, 1, 2}, {0, 2, 3}};
    // Narrower than a sample (centres at x = 1.75 and 2.25) but four pixels long.
    const std::vector<Vector2i> sliver = {{{200000, 200000}}, {{210000, 200000}}, {{210000, 600000}}, {{200000, 600000}}};
    // Three collinear points: the triangle has no area.
    const std::vector<Vector2i> line = {{{100000, 100000}}, {{500000, 100000}}, {{900000, 100000}}};
    // Smaller than a pixel both ways.
    const std::vector<Vector2i> speck = {{{310000, 310000}}, {{330000, 310000}}, {{330000, 330000}}};
    // No bitset can have this many samples, so the value cannot be mistaken for an exact
    // expectation.
    const size_t many = SIZE_MAX;
    const std::vector<Case> cases = {
        {"square outline", square, split, LayerPattern::solid, 0, 0, true},
        {"square filled", square, split, LayerPattern::solid, 1, many, true},
        {"square hatched", square, split, LayerPattern::slash, 2, many, true},
        {"square hatched hollow", square, split, LayerPattern::hollow, 2, 0, true},
        {"sliver filled: centre dot", sliver, split, LayerPattern::solid, 1, 1, true},
        {"sliver outline", sliver, split, LayerPattern::solid, 0, 0, true},
        {"degenerate filled: centre dot", line, {{0, 1, 2}}, LayerPattern::solid, 1, 1, true},
        {"speck outline", speck, {{0, 1, 2}}, LayerPattern::solid, 0, 0, true},
        {"speck filled", speck, {{0, 1, 2}}, LayerPattern::solid, 1, 1, true},
        {"speck hatched", speck, {{0, 1, 2}}, LayerPattern::slash, 2, 0, true},
    };
    for (const Case& c : cases) {
        SceneMaker maker({{{1, 0}, {255, 0, 0, 255}, c.pattern}});
        maker.begin_cell();
        maker.polygon(0, c.points, c.triangles);
        auto scene = maker.finish();
        auto drawn = draw(*scene, with_mode(c.mode));
        const Samples fill = drawn->bits(0, true);
        const Samples outline = drawn->bits(0, false);
        if (c.fill == many) {
            EXPECT_GT(fill.size(), 1u) << c.name;
        } else {
            EXPECT_EQ(fill.size(), c.fill) << c.name;
        }
        // Each case expects an outline, even the triangle without area and the speck; a shape
        // inside the window must not vanish in any mode.
        EXPECT_EQ(!outline.empty(), c.outline) << c.name;
        if (c.name.starts_with("speck")) {
            // The dot is the sample under the centre (3.2, 3.2): column 3 + 1 of border, left half.
            EXPECT_EQ(outline, (Samples{{8, 8}})) << c.name;
        }
        if (c.fill == 1 && !c.name.starts_with("speck")) {
            const ViewportGeometryRecord g = scene->geometry_record(0);
            // The mean of the two bounds in µm: adding them and dividing by 200000 halves and
            // converts at once. The sliver's centre x is 2.05, so its dot is in column floor(3.05
            // · 2) = 6; the line's centre (5, 1) gives sample (12, 4).
            const double cx = double(g.bounds.min[0] + g.bounds.max[0]) / 200000.0;
            const double cy = double(g.bounds.min[1] + g.bounds.max[1]) / 200000.0;
            const uint64_t k = uint64_t(std::floor((cx + 1) * 2));
            const uint64_t j = uint64_t(std::floor((cy + 1) * 2));
            EXPECT_EQ(fill, (Samples{{k, j}})) << c.name;
        }
    }
}

TEST(ViewportRasterCoverageDrawing, RectanglesTakeTheFastPathOnlyUnderAxisPreservingTransforms) {
    struct Case {
        double rotation;
        bool mirrored;
        double scaling;
        bool fast;
    };
    // A quarter turn's cosine is not exactly 0, so only unrotated placements keep the axes exactly.
    for (const Case c : {Case{0, false, 1, true}, Case{0, true, 2, true}, Case{45, false, 1, false},
                         Case{90, false, 1, false}}) {
        // Index 0 holds the result of the two triangles and index 1 that of the same rectangle
        // flagged as a quad. Both paths have to fill identical samples; they may differ only in
        // cost.
        Samples fills[2];
        uint64_t tests[2] = {};
        for (const bool quad_coded : {false, true}) {
            SceneMaker maker({{{1, 0}}});
            maker.begin_cell();
            maker.place({.child = 1, .x = 5, .y = 5, .rotation = c.rotation, .scaling = c.scaling,
                         .x_reflection = c.mirrored});
            maker.begin_cell();
            maker.rect(0, -3.1, -1.3, 2.2, 2.6, quad_coded);
            auto scene = maker.finish();
            auto drawn = draw(*scene, with_mode(1));
            fills[quad_coded] = drawn->bits(0, true);
            tests[quad_coded] = drawn->context.triangle_tests;
        }
        // The difference is taken both ways so that a failure prints the samples each path has on
        // its own. std::set_difference needs sorted input, which std::set supplies.
        Samples only_triangles, only_fast;
        std::set_difference(fills[0].begin(), fills[0].end(), fills[1].begin(), fills[1].end(),
                            std::inserter(only_triangles, only_triangles.end()));
        std::set_difference(fills[1].begin(), fills[1].end(), fills[0].begin(), fills[0].end(),
                            std::inserter(only_fast, only_fast.end()));
        EXPECT_EQ(only_triangles, Samples{}) << c.rotation << " " << c.mirrored;
        EXPECT_EQ(only_fast, Samples{}) << c.rotation << " " << c.mirrored;
        // Guards against a comparison of two empty or nearly empty fills.
        EXPECT_GT(fills[0].size(), 50u) << c.rotation;
        EXPECT_GT(tests[0], 0u) << c.rotation;
        // The fast path runs no triangle sample tests, so a count of zero tells which path was
        // taken. A rotated quad falls back to triangles and counts them.
        EXPECT_EQ(tests[1] == 0, c.fast) << c.rotation;
    }
}

TEST(ViewportRasterCoverageDrawing, OccurrencesUnderAPixelBecomeOneDotOfTheirTopLayer) {
    // Top places a 0.2 µm child drawing layers 0 and 1; the child places a grandchild (layer 0).
    SceneMaker maker({{{1, 0}}, {{2, 0}}});
    maker.begin_cell();
    // The child's contents span 0.2 µm, less than half a sample, so the entire occurrence can be
    // replaced by one dot.
    maker.place({.child = 1, .x = 4.3, .y = 4.3});
    maker.begin_cell();
    maker.rect(0, 0, 0, 0.2, 0.1);
    maker.rect(1, 0, 0.1, 0.2, 0.2);
    maker.place({.child = 2});
    maker.begin_cell();
    maker.rect(0, 0.05, 0.05, 0.1, 0.1);
    auto scene = maker.finish();
    struct Case {
        std::string name;
        RasterRequest request;
        bool layer0, layer1;
    };
    // (2, 0) is the scene layer with index 1, the upper one. With it hidden, the dot has to move
    // to the highest layer still visible, index 0.
    RasterRequest hide_layer1 = test_request();
    hide_layer1.hidden_layers = {{2, 0}};
    RasterRequest hide_inside = test_request();
    // A hidden reference is a path of placement indices: placement 0 leads into cell 1, and
    // placement 1 from there into cell 2.
    hide_inside.visibility.hidden_references = {{0, 1}};
    const std::vector<Case> cases = {
        {"plain", test_request(), false, true},
        {"top layer hidden", hide_layer1, true, false},
        // Hidden content inside: walked, so each geometry is drawn on its own layer.
        {"reference inside hidden", hide_inside, true, true},
    };
    for (const Case& c : cases) {
        auto drawn = draw(*scene, c.request);
        EXPECT_EQ(drawn->has_entry(0), c.layer0) << c.name;
        EXPECT_EQ(drawn->has_entry(1), c.layer1) << c.name;
        // When the occurrence is walked, each geometry leaves marks of its own, so only the
        // presence of the two layers is checked for that case. For the others the centre is at 4.4
        // µm and (4.4 + 1) · 2 = 10.8, hence sample 10.
        if (c.name != "reference inside hidden") {
            // The world box (4.3, 4.3)-(4.5, 4.5) has its centre in sample (10, 10).
            EXPECT_EQ(drawn->bits(c.layer0 ? 0 : 1, false), (Samples{{10, 10}})) << c.name;
            EXPECT_EQ(drawn->bits(c.layer0 ? 0 : 1, true), (Samples{{10, 10}})) << c.name;
        }
    }
}

TEST(ViewportRasterSubtreeSummary, LayersAndHiddenContentThroughTheHierarchy) {
    // 0 (layer 0) places 1 (no geometry) twice (p0, p1); 1 places 2 (layer 1, p2).
    SceneMaker maker({{{1, 0}}, {{2, 0}}});
    maker.begin_cell();
    maker.rect(0, 0, 0, 1, 1);
    maker.place({.child = 1});
    maker.place({.child = 1, .x = 3});
    maker.begin_cell();
    maker.place({.child = 2});
    maker.begin_cell();
    maker.rect(1, 0, 0, 1, 1);
    auto scene = maker.finish();

    // node is a position along the hidden reference paths, with 0 at the root and -1 for being off
    // every path. depth limits the levels that are looked at, 0 meaning no limit. layer is the
    // highest visible layer index, or -1 if nothing visible is left.
    struct Case {
        std::string name;
        RasterRequest request;
        uint64_t cell;
        int64_t node;
        uint64_t depth;
        int64_t layer;
        bool hidden;
    };
    // Hides cell 2 where it is reached through p1 and then p2. Seen from the root, layer 1 still
    // shows through p0, so the case expects both layer 1 and hidden content; at node 1 nothing
    // visible remains.
    RasterRequest hide_path = test_request();
    hide_path.visibility.hidden_references = {{1, 2}};
    RasterRequest hide_leaf = test_request();
    hide_leaf.visibility.hidden_cells = {2};
    // A hidden layer lowers the top layer but does not count as hidden content, unlike a hidden
    // cell or reference. That is why its case expects hidden to be false.
    RasterRequest hide_layer = test_request();
    hide_layer.hidden_layers = {{2, 0}};
    const std::vector<Case> cases = {
        {"whole tree", test_request(), 0, -1, 0, 1, false},
        {"own layers only", test_request(), 0, -1, 1, 0, false},
        {"two levels", test_request(), 0, -1, 2, 0, false},
        {"three levels", test_request(), 0, -1, 3, 1, false},
        {"nothing of its own", test_request(), 1, -1, 1, -1, false},
        {"hidden reference below the root", hide_path, 0, 0, 0, 1, true},
        {"hidden reference below its node", hide_path, 1, 1, 0, -1, true},
        {"same cell off the path", hide_path, 1, -1, 0, 1, false},
        {"hidden leaf", hide_leaf, 0, -1, 0, 0, true},
        {"the hidden leaf itself", hide_leaf, 2, -1, 0, -1, true},
        {"hidden layer", hide_layer, 0, -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A new context for each case, so the first call cannot be answered from a memo filled by
        // another case.
        auto drawn = prepare(*scene, c.request);
        // -2 is not a possible answer, so an output that was left unwritten would be noticed.
        int64_t layer = -2;
        bool hidden = false;
        ASSERT_TRUE(raster_subtree_summary(drawn->context, c.cell, c.node, c.depth, layer, hidden)) << c.name;
        EXPECT_EQ(layer, c.layer) << c.name;
        EXPECT_EQ(hidden, c.hidden) << c.name;
        // A second call answers from the memo with the same values.
        int64_t again = -2;
        bool hidden_again = false;
        ASSERT_TRUE(raster_subtree_summary(drawn->context, c.cell, c.node, c.depth, again, hidden_again));
        EXPECT_EQ(std::make_pair(again, hidden_again), std::make_pair(layer, hidden)) << c.name;
    }

    // Off every path, the two placements of cell 1 share one entry: 0, 1 and 2.
    auto drawn = prepare(*scene, test_request());
    int64_t layer = 0;
    bool hidden = false;
    ASSERT_TRUE(raster_subtree_summary(drawn->context, 0, -1, 0, layer, hidden));
    // The memo is keyed by more than the cell, but with nothing hidden both placements of cell 1
    // have the same key and are worked out once.
    EXPECT_EQ(drawn->context.memo_entries, 3u);
}

TEST(ViewportRasterSubtreeSummary, TheMemoDoublesWhenItsNinthEntryArrives) {
    // Seven leaves and the root make 8 entries, which 16 slots hold at half load. An eighth leaf
    // brings the ninth entry and the table goes to 32.
    for (const uint64_t leaves : {7u, 8u}) {
        std::vector<SceneLayer> layers;
        for (uint32_t i = 0; i <= leaves; ++i) layers.push_back({{i, 0}});
        SceneMaker maker(layers);
        maker.begin_cell();
        // Each leaf is a cell of its own, so each needs its own memo entry. Leaf i draws layer i,
        // which makes the last one the expected top layer; layer 0 stays unused.
        for (uint64_t i = 1; i <= leaves; ++i) maker.place({.child = i});
        for (uint64_t i = 1; i <= leaves; ++i) {
            maker.begin_cell();
            maker.rect(i, 0, 0, 1, 1);
        }
        auto scene = maker.finish();
        auto drawn = prepare(*scene, test_request());
        int64_t layer = 0;
        bool hidden = false;
        ASSERT_TRUE(raster_subtree_summary(drawn->context, 0, -1, 0, layer, hidden));
        EXPECT_EQ(layer, int64_t(leaves));
        EXPECT_EQ(drawn->context.memo_entries, leaves + 1);
        EXPECT_EQ(drawn->context.coverage.memo.size(), leaves + 1 <= 8 ? 16u : 32u);
        // The memo is charged per slot and not per entry, 40 bytes each, and the work stack by its
        // capacity. Storage that grows without being charged breaks this equation.
        EXPECT_EQ(drawn->context.budget().bytes_used, 11920 + 40 * drawn->context.coverage.memo.size() +
                                                          sizeof(RasterSummaryItem) *
                                                              drawn->context.summary_stack.capacity());
    }
}

TEST(ViewportRasterElementRange, EveryElementThatMeetsTheWindowIsInTheRange) {
    std::mt19937_64 random(4242);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Counts the trials that gave a range. Without the check at the end, the test could pass on
    // windows that meet nothing.
    int bounded = 0;
    for (int trial = 0; trial < 400; ++trial) {
        ViewportPlacementRecord p;
        p.columns = 1 + uint32_t(random() % 60);
        p.rows = trial % 3 == 0 ? 1 : 1 + uint32_t(random() % 60);
        // Placement values are in database units: the base lies within 50 µm of the origin and the
        // steps are at most 3 µm per axis.
        p.base = {{unit(random) * 5e6, unit(random) * 5e6}};
        const bool skewed = trial % 2 == 0;
        p.column_step = {{unit(random) * 3e5, skewed ? unit(random) * 3e5 : 0.0}};
        p.row_step = {{skewed ? unit(random) * 3e5 : 0.0, unit(random) * 3e5}};
        // Parallel or zero steps make the two directions linearly dependent, so the element
        // indices cannot be found by inverting the 2 × 2 matrix of the steps.
        if (trial % 5 == 4) {  // parallel steps (as OASIS writes collinear shapes), or a zero one
            const double ratio = trial % 10 == 4 ? 0.0 : unit(random) * 4;
            p.row_step = {{p.column_step[0] * ratio, p.column_step[1] * ratio}};
        }
        // Only the lower corner of this box is used. The window under test is w, 1 to 21 µm wide
        // and high from that corner.
        const Box2d window{{{unit(random) * 40, unit(random) * 40}}, {{0, 0}}};
        const Box2d w{window.min, {{window.min[0] + 1 + 20 * std::fabs(unit(random)),
                                    window.min[1] + 1 + 20 * std::fabs(unit(random))}}};
        const Box2d child{{{-0.5, -0.25}}, {{0.75, 1.5}}};
        const RasterElementRange range = raster_element_range(p, w, child);
        // At most 60 · 60 = 3600 elements, few enough for the whole array to serve as the range
        // when it cannot be bounded. Giving up is therefore not allowed here.
        ASSERT_NE(range.status, RasterElementRangeStatus::too_large);
        if (range.status == RasterElementRangeStatus::range) ++bounded;
        for (int64_t i = 0; i < p.columns; ++i) {
            for (int64_t j = 0; j < p.rows; ++j) {
                // Element origins are rounded to whole database units before the comparison. The
                // range has to allow for this, since rounding can move an element across the edge
                // of the window.
                const double ox = std::round(p.base[0] + i * p.column_step[0] + j * p.row_step[0]) / 1e5;
                const double oy = std::round(p.base[1] + i * p.column_step[1] + j * p.row_step[1]) / 1e5;
                // Closed comparisons: a box that merely touches the window counts as meeting it.
                const bool meets = ox + child.min[0] <= w.max[0] && w.min[0] <= ox + child.max[0] &&
                                   oy + child.min[1] <= w.max[1] && w.min[1] <= oy + child.max[1];
                if (!meets) continue;
                // One meeting element is enough to rule out an empty result. The range may be
                // larger than needed; how tight it is, is the subject of the next test.
                ASSERT_EQ(range.status, RasterElementRangeStatus::range) << trial;
                EXPECT_TRUE(i >= range.first_column && i <= range.last_column && j >= range.first_row &&
                            j <= range.last_row)
                    << "trial " << trial << " element " << i << "," << j;
            }
        }
    }
    EXPECT_GT(bounded, 20);
}

TEST(ViewportRasterElementRange, PrunesLongArraysAndFallsBackOnlyWhenSmall) {
    ViewportPlacementRecord p;
    p.columns = 100000;
    p.rows = 1;
    p.base = {{0, 0}};
    p.column_step = {{1e5, 0}};  // 1 µm
    const Box2d child{{{0, 0}}, {{0.5, 0.5}}};
    // Element i covers x from i to i + 0.5, so elements 500 to 510 meet the window. The outer
    // limits 495 and 516 keep the range to a handful of extra elements out of 100000.
    const RasterElementRange range = raster_element_range(p, {{{500.2, 0}}, {{510.2, 1}}}, child);
    ASSERT_EQ(range.status, RasterElementRangeStatus::range);
    EXPECT_LE(range.first_column, 501);
    EXPECT_GE(range.first_column, 495);
    EXPECT_GE(range.last_column, 510);
    EXPECT_LE(range.last_column, 516);
    // The window ends before the first element, so clamping the indices to the array must not turn
    // this into a range that starts at element 0.
    EXPECT_EQ(raster_element_range(p, {{{-50, 0}}, {{-10, 1}}}, child).status, RasterElementRangeStatus::empty);
    // Off the row's line: nothing, without a step per element.
    EXPECT_EQ(raster_element_range(p, {{{0, 5}}, {{10, 6}}}, child).status, RasterElementRangeStatus::empty);

    p.column_step = {{1e-4, 0}};  // far below the rounding slack: the range cannot be bounded
    EXPECT_EQ(raster_element_range(p, {{{0, 0}}, {{1, 1}}}, child).status, RasterElementRangeStatus::too_large);
    // The same tiny step with 4096 columns: the range still cannot be bounded, but the array is
    // small enough to be walked completely. last_column is inclusive, hence 4095.
    p.columns = 4096;
    const RasterElementRange whole = raster_element_range(p, {{{0, 0}}, {{1, 1}}}, child);
    EXPECT_EQ(whole.status, RasterElementRangeStatus::range);
    EXPECT_EQ(whole.last_column, 4095);
}

TEST(ViewportRasterCompositing, ColoursOpacitiesAndLayerOrder) {
    struct Case {
        std::string name;
        std::array<uint8_t, 4> colour;
        LayerPattern pattern;
        uint32_t mode;
        std::array<uint8_t, 4> interior;
    };
    const std::vector<Case> cases = {
        {"opaque fill", {200, 100, 50, 255}, LayerPattern::solid, 1, {200, 100, 50, 255}},
        // A solid pattern in hatched mode fills at 77 / 255: ⌊(255·77 + 127) / 255⌋ = 77.
        {"hatched solid", {255, 0, 0, 255}, LayerPattern::solid, 2, {77, 0, 0, 77}},
        {"hatched hollow", {255, 0, 0, 255}, LayerPattern::hollow, 2, {0, 0, 0, 0}},
        {"outline", {255, 0, 0, 255}, LayerPattern::solid, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SceneMaker maker({{{1, 0}, c.colour, c.pattern}});
        maker.begin_cell();
        maker.rect(0, 2, 2, 8, 8);
        auto scene = maker.finish();
        // Runs the request through to the finished image. With the border, pixel i covers world i
        // - 1 to i, so pixel (5, 5) lies inside the rectangle and pixel (3, 3) in its corner.
        const Raster r = raster(*scene, with_mode(c.mode));
        ASSERT_EQ(r.status, 1u) << c.name;
        // Inside, only the fill contributes. At the corner below, three opaque edge samples and
        // one interior sample are averaged with rounding: (3 · 255 + 77 + 2) / 4 = 211 for the
        // solid pattern when hatched, and 191 where the interior is empty.
        EXPECT_EQ(r.pixel(5, 5), c.interior) << c.name;
        // Edges are opaque in the layer colour: the pixel just inside the corner (2, 2) holds the
        // corner's two edges in three of its four samples.
        EXPECT_EQ(r.pixel(3, 3)[3], c.mode == 1 ? 255 : (3 * 255 + c.interior[3] + 2) / 4) << c.name;
    }

    // The layer with the higher index is painted last, whatever the order of the geometry.
    SceneMaker maker({{{1, 0}, {255, 0, 0, 255}}, {{2, 0}, {0, 0, 255, 255}}});
    maker.begin_cell();
    // The upper layer's rectangle comes first, so painting in order of geometry would leave red
    // where the two overlap. Pixel (6, 6) covers 5 to 6 µm and lies in both; pixel (3, 3) lies in
    // the red one alone.
    maker.rect(1, 4, 4, 9, 9);
    maker.rect(0, 1, 1, 6, 6);
    auto scene = maker.finish();
    const Raster r = raster(*scene, with_mode(1));
    EXPECT_EQ(r.pixel(6, 6), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(r.pixel(3, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST(ViewportRasterCompositing, CoverageThatCompositesToNothingIsStatusThree) {
    // Edges beyond the grid, fill bits only, and a pattern code of 16 that shows nothing.
    SceneMaker maker({{{1, 0}, {255, 0, 0, 255}, LayerPattern(16)}});
    maker.begin_cell();
    // The rectangle reaches 4 µm beyond the grid of -1 to 11 µm on each side, so the fill covers
    // samples but no edge comes near enough to mark one.
    maker.rect(0, -5, -5, 15, 15);
    auto scene = maker.finish();
    auto drawn = draw(*scene, with_mode(2));
    // Proves that coverage exists, so that the status 3 below results from compositing and not
    // from an empty walk.
    EXPECT_FALSE(drawn->bits(0, true).empty());
    EXPECT_TRUE(drawn->bits(0, false).empty());
    EXPECT_EQ(raster(*scene, with_mode(2)).status, 3u);
    EXPECT_EQ(raster(*scene, with_mode(0)).status, 3u);  // outline shows no fill bits
    // Filled mode does not apply the pattern, so the same coverage does give an image.
    EXPECT_EQ(raster(*scene, with_mode(1)).status, 1u);
}

TEST(ViewportRasterCompositing, PatternIntensities) {
    // Keeps the other arguments fixed, so that differences between two results come from the
    // pattern, the sample position or the layer.
    const auto at = [](uint32_t pattern, uint64_t k, uint64_t j, uint32_t layer = 1, uint32_t datatype = 0) {
        return raster_pattern_intensity(pattern, k, j, 3, 5, 1.0, layer, datatype);
    };
    // A stride of 3 visits samples of both parities and, over 70 samples, more than two periods of
    // the stripes.
    for (uint64_t k = 0; k < 70; k += 3) {
        for (uint64_t j = 0; j < 70; j += 7) {
            // Pattern 0 is full everywhere and pattern 1 empty. A code beyond the known ones must
            // yield 0 as well, and not run past a table or fall back to solid.
            EXPECT_EQ(at(0, k, j), 1.0);
            EXPECT_EQ(at(1, k, j), 0.0);
            EXPECT_EQ(at(16, k, j), 0.0);
            for (uint32_t p = 2; p < 16; ++p) {
                const double value = at(p, k, j);
                EXPECT_GE(value, 0.0);
                EXPECT_LE(value, 1.0);
            }
            // Vertical lines depend on the column alone and repeat every 16 pixels (32 samples).
            EXPECT_EQ(at(6, k, j), at(6, k, j + 11));
            // Compared with a tolerance because the phase is computed in floating point and may
            // round differently one period further on.
            EXPECT_NEAR(at(6, k, j), at(6, k + 32, j), 1e-9);
            // The counterpart to the vertical lines: pattern 8 depends on the row alone, so moving
            // along the row changes nothing.
            EXPECT_EQ(at(8, k, j), at(8, k + 5, j));
            // The crossed patterns are the maximum of their two line patterns, not the sum, so
            // crossings stay within 1. Pattern 10 combines 2 and 4, and pattern 12 combines 6 and
            // 8.
            EXPECT_EQ(at(10, k, j), std::max(at(2, k, j), at(4, k, j)));
            EXPECT_EQ(at(12, k, j), std::max(at(6, k, j), at(8, k, j)));
            // Both samples of one grid pixel see the same value.
            EXPECT_EQ(at(14, k, j), at(14, k ^ 1, j ^ 1));
        }
    }
    // Lines cross the background: a stripe pattern takes both extremes along a period.
    double low = 1.0, high = 0.0;
    // 32 samples are one full period of 16 pixels, so both the gap and the middle of a line are
    // met.
    for (uint64_t k = 0; k < 32; ++k) {
        low = std::min(low, at(6, k, 0));
        high = std::max(high, at(6, k, 0));
    }
    EXPECT_EQ(low, 0.0);
    EXPECT_GT(high, 0.99);
    // Two layers with one pattern are shifted against each other.
    bool differs = false;
    // One differing sample is enough: the shift may leave many samples equal, but with none the
    // stripes of the two layers would coincide and the lower layer would be hidden behind the
    // upper.
    for (uint64_t k = 0; k < 32; ++k) differs = differs || at(6, k, 0, 1, 0) != at(6, k, 0, 2, 0);
    EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace tessel::test_raster_drawing
