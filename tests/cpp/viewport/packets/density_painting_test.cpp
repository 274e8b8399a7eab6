// Density painting: boxes by pixel overlap, lattices in closed form against a sum over elements,
// and the failures that leave the canvas to a proxy box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sketch_scene.hpp"
#include "viewport/packets/density_painting.hpp"
#include "viewport/packets/raster_canvas.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_density_painting {
namespace {

using test_support::square;
using test_support::um;

// Cell 0 places cell 1, a unit square that fills its box (fill fraction 1), on opaque red.
std::shared_ptr<ViewportScene> full_scene() {
    auto scene = test_support::build_sketch(
        {{"top", {}, {test_support::placed(1)}}, {"full", {square(0, 0, 0, um, um)}, {}}}, 1);
    // With full layer opacity, the alpha painted later comes from coverage alone.
    scene->layers[0].color = {255, 0, 0, 255};
    return scene;
}

// Sets only the window and the requested size. With 10 over 10 a pixel is 1 µm wide, with 10 over
// 16 it is 0.625 µm.
RasterCanvas canvas_over(double size, double pixels) {
    RasterCanvas canvas;
    canvas.window = {0.0, 0.0, size, size};
    canvas.requested_size = {pixels, pixels};
    return canvas;
}

// Owns everything a painter works on. painter() hands out access to these members, so the Painting
// has to outlive the painter, and visits and drawn pixels are read back here after a call.
struct Painting {
    std::shared_ptr<ViewportScene> scene = full_scene();
    RasterCanvas canvas = canvas_over(10.0, 10.0);
    uint64_t visits = 0;
    std::vector<double> memo;
    DensityPainter painter() { return {*scene, canvas, visits, memo}; }
};

TEST(ViewportDensityPainting, AQuarterPixelPaintsAQuarterOpacity) {
    Painting p;
    // Half a micrometre each way inside the pixel at column 2, row 3: 0.5 × 0.5 = 0.25 of its
    // area, and one pixel visited.
    const Box2d quarter{{{2.0, 3.0}}, {{2.5, 3.5}}};
    ASSERT_TRUE(paint_density_boxes(p.painter(), 1, 0, {&quarter, 1}));
    EXPECT_EQ(p.visits, 1u);
    EXPECT_EQ(p.canvas.drawn, 1);
    ASSERT_EQ(p.canvas.pixels.size(), 10u * 10 * 4);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 10; ++x) {
            // Four bytes per pixel, row after row, with row 0 at the low y edge of the window:
            // column 2, row 3 starts at byte 128. Red falls along with alpha, so the stored colour
            // is premultiplied.
            const uint8_t* px = &p.canvas.pixels[(y * 10 + x) * 4];
            const bool painted = x == 2 && y == 3;
            // round(0.25 × 255) = 64 for red and for alpha.
            EXPECT_EQ(px[0], painted ? 64 : 0);
            EXPECT_EQ(px[1], 0);
            EXPECT_EQ(px[2], 0);
            EXPECT_EQ(px[3], painted ? 64 : 0);
        }
}

TEST(ViewportDensityPainting, FailuresLeaveThePixelsAlone) {
    const Box2d whole{{{0.0, 0.0}}, {{10.0, 10.0}}};
    struct Case {
        const char* what;
        bool hidden_layers;
        int64_t layer;
        uint64_t visits;
        bool painted;
    };
    // The box covers all 100 pixels, so a start at the maximum less 99 is one visit short, and
    // less 100 fits exactly.
    const Case cases[] = {
        {"a query that hides layers", true, 0, 0, false},
        {"no visible layer", false, -1, 0, false},
        {"a layer that is no record", false, 1, 0, false},
        {"one pixel visit short", false, 0, density_max_pixel_visits - 99, false},
        {"exactly the visits left", false, 0, density_max_pixel_visits - 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Painting p;
        p.canvas.failed = c.hidden_layers ? 1 : 0;
        p.visits = c.visits;
        EXPECT_EQ(paint_density_boxes(p.painter(), 1, c.layer, {&whole, 1}), c.painted);
        // A refused paint must not charge visits, or it would take budget from later paints.
        EXPECT_EQ(p.visits, c.visits + (c.painted ? 100 : 0));
        uint64_t opaque = 0;
        // Steps through the alpha bytes only; an unallocated pixel buffer simply gives 0.
        for (uint64_t k = 3; k < p.canvas.pixels.size(); k += 4) opaque += p.canvas.pixels[k] != 0;
        EXPECT_EQ(opaque, c.painted ? 100u : 0u);
        EXPECT_EQ(p.canvas.drawn, c.painted ? 1 : 0);
    }
    // A box that only touches the window paints nothing, and costs nothing.
    Painting p;
    const Box2d touching{{{10.0, 0.0}}, {{11.0, 1.0}}};
    // Returns true although nothing is drawn: having nothing to paint is a success, unlike the
    // refusals above.
    EXPECT_TRUE(paint_density_boxes(p.painter(), 1, 0, {&touching, 1}));
    EXPECT_EQ(p.visits, 0u);
    EXPECT_EQ(p.canvas.drawn, 0);
}

// The expected canvas of a lattice of `child_box` elements: the coverage summed element by element.
RasterCanvas lattice_by_elements(const RasterCanvas& like, const Vector2d& first, uint64_t count_x, double step_x,
                                 uint64_t count_y, double step_y, const Box2d& child_box, uint32_t colour) {
    // Takes window and pixel size from the painted canvas, so it has to run after the paint;
    // canvas_over alone sets no width or height.
    RasterCanvas out = like;
    out.pixels.assign(out.pixels.size(), 0);
    out.drawn = 0;
    const double pw = (like.window[2] - like.window[0]) / like.width;
    const double ph = (like.window[3] - like.window[1]) / like.height;
    // Sums the length that count intervals share with the pixel span [p0, p1]. A negative step
    // walks downwards, and intervals outside the span add 0.
    const auto coverage = [](double p0, double p1, double start, double width, double step, uint64_t count) {
        double sum = 0.0;
        for (uint64_t k = 0; k < count; ++k) {
            const double e0 = start + double(k) * step;
            sum += std::max(0.0, std::min(p1, e0 + width) - std::max(p0, e0));
        }
        return sum;
    };
    for (uint32_t y = 0; y < like.height; ++y)
        for (uint32_t x = 0; x < like.width; ++x) {
            const double px0 = like.window[0] + x * pw;
            const double py0 = like.window[1] + y * ph;
            const double cx = coverage(px0, px0 + pw, first[0] + child_box.min[0],
                                       child_box.max[0] - child_box.min[0], step_x, count_x);
            const double cy = coverage(py0, py0 + ph, first[1] + child_box.min[1],
                                       child_box.max[1] - child_box.min[1], step_y, count_y);
            // The covered area is the product of the two sums, as each element is an x interval
            // times a y interval. In the first case, pixel (2, 2) spans 1.25 to 1.875 on both
            // axes: 0.15 + 0.2 + 0.075 = 0.425 in x and 0.2 + 0.2 = 0.4 in y, so 0.17 / 0.390625
            // is about 0.435 before the limits on opacity.
            if (cx > 0.0 && cy > 0.0)
                raster_blend_pixel(out, x, y, colour, std::min(1.0, std::max(density_min_opacity, cx * cy / (pw * ph))));
        }
    return out;
}

TEST(ViewportDensityPainting, LatticeCoverageIsTheSumOverItsElements) {
    const Box2d child_box{{{0.0, 0.0}}, {{0.2, 0.2}}};
    ViewportPlacementRecord grid;
    grid.child_cell = 1;
    grid.columns = 40;
    grid.rows = 30;
    grid.base = {{0.5 * um, 0.7 * um}};
    grid.column_step = {{0.3 * um, 0.0}};
    grid.row_step = {{0.0, 0.35 * um}};
    struct Case {
        const char* what;
        Affine2 parent;
        bool turned;     // the parent turns the child's box a quarter
        Vector2d first;  // world origin of element (2, 1)
        double step_x, step_y;
        uint64_t count_x, count_y;
    };
    // Columns 2 to 35 and rows 1 to 25 are painted, both ends included, giving 34 and 25 elements.
    // The turned parent maps (x, y) to (10 - y, x), so rows run along x with a negative step and
    // the counts swap.
    const Case cases[] = {
        {"columns along x", Affine2{1, 0, 0, 1, 0.1, 0.2}, false, {{0.5 + 0.6 + 0.1, 0.7 + 0.35 + 0.2}}, 0.3, 0.35, 34, 25},
        {"a quarter-turned parent: columns along y", Affine2{0, -1, 1, 0, 10.0, 0.0}, true,
         {{10.0 - (0.7 + 0.35), 0.5 + 0.6}}, -0.35, 0.3, 25, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Painting p;
        p.canvas = canvas_over(10.0, 16.0);
        // Turned about the origin only, since the parent's translation is already part of first.
        // The turned box spans -0.2 to 0 in x.
        const Box2d box = c.turned ? transform_box(child_box, Affine2{0, -1, 1, 0, 0, 0}) : child_box;
        ASSERT_TRUE(paint_density_lattice(p.painter(), 1, 0, grid, Affine2{}, c.parent, child_box, 2, 35, 1, 25));
        // The cost is one visit per canvas pixel, 256 here, and does not grow with the 850
        // elements.
        EXPECT_EQ(p.visits, 16u * 16);
        const RasterCanvas expected =
            lattice_by_elements(p.canvas, c.first, c.count_x, c.step_x, c.count_y, c.step_y, box, 0xFF0000FFu);
        ASSERT_EQ(expected.pixels.size(), p.canvas.pixels.size());
        int painted = 0;
        for (uint64_t k = 0; k < expected.pixels.size(); ++k) {
            // The closed form and the sum round differently, so a channel may be off by one step.
            EXPECT_LE(std::abs(int(expected.pixels[k]) - int(p.canvas.pixels[k])), 1) << k;
            painted += p.canvas.pixels[k] != 0;
        }
        // Guards against two blank canvases passing as equal.
        EXPECT_GT(painted, 100);
    }
}

TEST(ViewportDensityPainting, LatticesThatCannotBePaintedLeaveTheCanvas) {
    ViewportPlacementRecord grid;
    grid.child_cell = 1;
    grid.columns = 4;
    grid.rows = 4;
    grid.column_step = {{um, 0.0}};
    grid.row_step = {{0.0, um}};
    const Box2d child_box{{{0.0, 0.0}}, {{0.5, 0.5}}};
    // Sine and cosine of 45 degrees. Such a turn lays the steps along diagonals, where coverage no
    // longer splits into an x part and a y part.
    const double turn = std::sqrt(0.5);
    {
        SCOPED_TRACE("steps off the world axes");
        Painting p;
        EXPECT_FALSE(paint_density_lattice(p.painter(), 1, 0, grid, Affine2{}, Affine2{turn, -turn, turn, turn, 5, 0},
                                           child_box, 0, 3, 0, 3));
        EXPECT_EQ(p.visits, 0u);
        EXPECT_EQ(p.canvas.drawn, 0);
    }
    {
        SCOPED_TRACE("an element outside the repetition");
        Painting p;
        // Column 4 is one past the end of a grid with columns 0 to 3.
        EXPECT_FALSE(paint_density_lattice(p.painter(), 1, 0, grid, Affine2{}, Affine2{}, child_box, 4, 4, 0, 0));
        EXPECT_EQ(p.canvas.drawn, 0);
    }
    {
        SCOPED_TRACE("the whole canvas no longer fits the visits");
        Painting p;
        // The elements reach only 16 of the 100 pixels, yet 99 visits are too few because a
        // lattice is charged for the whole canvas.
        p.visits = density_max_pixel_visits - 99;
        EXPECT_FALSE(paint_density_lattice(p.painter(), 1, 0, grid, Affine2{}, Affine2{}, child_box, 0, 3, 0, 3));
        EXPECT_EQ(p.canvas.drawn, 0);
    }
}

TEST(ViewportDensityPainting, InstanceOriginsInMicrometres) {
    auto scene = full_scene();
    ViewportPlacementRecord grid;
    grid.columns = 3;
    grid.rows = 2;
    // For column 2, row 1: x is 150000 + 2 × 100000 = 350000 units, or 3.5 µm. The half unit in
    // the row step makes y need rounding to whole units before the conversion.
    grid.base = {{150000.0, -250000.0}};
    grid.column_step = {{100000.0, 0.0}};
    grid.row_step = {{0.0, 50000.5}};
    Vector2d origin;
    ASSERT_TRUE(instance_origin_microns(*scene, grid, 2, 1, origin));
    EXPECT_EQ(origin[0], 3.5);
    EXPECT_EQ(origin[1], -2.0);  // -199,999.5 units round away from zero
    // Columns run from 0 to 2, so column 3 is refused.
    EXPECT_FALSE(instance_origin_microns(*scene, grid, 3, 0, origin));
}

}  // namespace
}  // namespace tessel::test_density_painting
