// The raster canvas and coverage bitsets: canvas sizing and blending, pixel spans, marks and strokes within their budgets.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "viewport/packets/raster_canvas.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_raster_canvas {
namespace {

// Non-finite inputs for the refusal cases below. A quiet NaN compares false with every number, so
// a check written as "reject if below or above a limit" would let it through.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Fills in the request alone, over a 10 × 10 world window. The canvas has no usable size or pixels
// until raster_prepare_canvas has succeeded on it, so tests that blend have to prepare first.
RasterCanvas canvas_of(double width, double height) {
    RasterCanvas canvas;
    canvas.window = {0, 0, 10, 10};
    canvas.requested_size = {width, height};
    return canvas;
}

TEST(ViewportRasterCanvas, PreparationFitsTheCanvasInto256Pixels) {
    // The longer side is scaled down to 256 where it exceeds that, and both sides are then rounded
    // up. 300.5 × 10 shrinks by 256 / 300.5, so the height 8.52 becomes 9; 100.1 × 3 needs no
    // shrinking and becomes 101 × 3. Rounding up also keeps a side from vanishing: the width 1
    // beside 1e6 scales to 0.000256 and still gets one pixel.
    struct Case {
        double width, height;
        uint32_t expected_width, expected_height;
    };
    const std::vector<Case> cases = {
        {1024, 512, 256, 128}, {0.2, 0.2, 1, 1}, {300.5, 10, 256, 9}, {256, 256, 256, 256},
        {100.1, 3, 101, 3},    {1, 1e6, 1, 256},
    };
    for (const Case& c : cases) {
        RasterCanvas canvas = canvas_of(c.width, c.height);
        ASSERT_TRUE(raster_prepare_canvas(canvas)) << c.width << " x " << c.height;
        EXPECT_EQ(canvas.width, c.expected_width) << c.width << " x " << c.height;
        EXPECT_EQ(canvas.height, c.expected_height) << c.width << " x " << c.height;
        // A prepared canvas starts fully transparent, four zero bytes a pixel. The first factor is
        // widened to size_t so that the product is not formed in 32 bits.
        EXPECT_EQ(canvas.pixels, std::vector<uint8_t>(size_t(c.expected_width) * c.expected_height * 4, 0));
    }
}

TEST(ViewportRasterCanvas, PreparationRefusesUnusableRequestsAndRunsOnce) {
    // Each canvas here breaks one precondition of preparation. The first group has a zero,
    // negative, NaN or infinite requested size.
    std::vector<RasterCanvas> refused = {canvas_of(0, 10), canvas_of(10, -1), canvas_of(nan, 10),
                                         canvas_of(inf, 10)};
    // The failed mark alone is enough for a refusal, although the size and window are usable.
    RasterCanvas failed = canvas_of(10, 10);
    failed.failed = 1;
    refused.push_back(failed);
    // A window without height would leave no scale from world to pixels.
    RasterCanvas flat = canvas_of(10, 10);
    flat.window = {0, 5, 10, 5};
    refused.push_back(flat);
    // Corners in the wrong order are refused here, not swapped; make_raster_transform, by
    // contrast, accepts a window with its corners in any order.
    RasterCanvas reversed = canvas_of(10, 10);
    reversed.window = {10, 0, 0, 10};
    refused.push_back(reversed);
    RasterCanvas unbounded = canvas_of(10, 10);
    unbounded.window = {-inf, 0, 0, 10};
    refused.push_back(unbounded);
    // A refusal has to leave the pixel buffer empty. The index in the message tells which entry of
    // the list was accepted.
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_FALSE(raster_prepare_canvas(refused[i])) << i;
        EXPECT_TRUE(refused[i].pixels.empty()) << i;
    }

    // Once prepared, later calls keep the pixels whatever the request says now.
    RasterCanvas canvas = canvas_of(4, 2);
    ASSERT_TRUE(raster_prepare_canvas(canvas));
    raster_blend_pixel(canvas, 0, 0, 0xffffffffu, 1.0);
    // A fresh canvas with this request would come out at 100 × 100, and one marked as failed would
    // be refused. The prepared canvas ignores both, because resizing or clearing it now would lose
    // what was already drawn; the white pixel at (0, 0) proves that it was kept.
    canvas.requested_size = {100, 100};
    canvas.failed = 1;
    ASSERT_TRUE(raster_prepare_canvas(canvas));
    EXPECT_EQ(canvas.width, 4u);
    EXPECT_EQ(canvas.pixels[0], 255);
}

// Reads the four channel bytes of one pixel from the row-major buffer. In a canvas 3 pixels wide,
// pixel (1, 0) starts at byte 4. There is no bounds check, so x and y must lie inside a prepared
// canvas.
std::vector<uint8_t> pixel(const RasterCanvas& canvas, uint32_t x, uint32_t y) {
    const size_t offset = (size_t(y) * canvas.width + x) * 4;
    return {canvas.pixels.begin() + offset, canvas.pixels.begin() + offset + 4};
}

TEST(ViewportRasterCanvas, BlendingWorkedValues) {
    RasterCanvas canvas = canvas_of(3, 1);
    ASSERT_TRUE(raster_prepare_canvas(canvas));

    // None of these three calls may touch the pixel or set drawn. The NaN opacity has to be caught
    // explicitly, since clamping by comparison can pass it on.
    raster_blend_pixel(canvas, 0, 0, 0x00ffffffu, 1.0);  // alpha 0
    raster_blend_pixel(canvas, 0, 0, 0xffffffffu, 0.0);  // opacity 0
    raster_blend_pixel(canvas, 0, 0, 0xffffffffu, nan);
    EXPECT_EQ(canvas.drawn, 0);
    EXPECT_EQ(pixel(canvas, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));

    // Opaque blue, then half-transparent red over it: the first channel is the lowest byte.
    raster_blend_pixel(canvas, 1, 0, 0xffff0000u, 1.0);
    EXPECT_EQ(pixel(canvas, 1, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
    // The alpha is 0x80 = 128, so the new colour weighs 128 / 255 and the old one 127 / 255. Red
    // becomes 128, blue drops from 255 to 127, and alpha is 128 + 127 = 255.
    raster_blend_pixel(canvas, 1, 0, 0x800000ffu, 1.0);
    EXPECT_EQ(pixel(canvas, 1, 0), (std::vector<uint8_t>{128, 0, 127, 255}));
    // Two blends have shown by now and drawn is still 1: it is a flag, not a count.
    EXPECT_EQ(canvas.drawn, 1);
    raster_blend_pixel(canvas, 1, 0, 0xffffffffu, 7.0);  // opacity beyond 1 clamps to opaque
    EXPECT_EQ(pixel(canvas, 1, 0), (std::vector<uint8_t>{255, 255, 255, 255}));

    // A faint blend is raised to 1/255, so that it still shows.
    canvas.drawn = 0;
    // Without the minimum, 1e-9 would round to zero in every channel. The result {1, 1, 1, 1} also
    // shows that the colour channels are stored multiplied by alpha; unmultiplied white would read
    // 255 in the first three.
    raster_blend_pixel(canvas, 2, 0, 0xffffffffu, 1e-9);
    EXPECT_EQ(pixel(canvas, 2, 0), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(canvas.drawn, 1);

    // Outside the canvas nothing happens.
    const std::vector<uint8_t> before = canvas.pixels;
    // The buffer holds 3 · 4 = 12 bytes, and both (3, 0) and (0, 1) map to offset 12, just past
    // its end. The coordinates must therefore be tested before the write.
    raster_blend_pixel(canvas, 3, 0, 0xffffffffu, 1.0);
    raster_blend_pixel(canvas, 0, 1, 0xffffffffu, 1.0);
    EXPECT_EQ(canvas.pixels, before);
}

TEST(ViewportRasterCanvas, PixelSpanCoversCentresInsideTheInterval) {
    // Pixel i counts when its centre i + 0.5 lies in the closed interval [lo, hi]. So 0.5 to 0.5
    // finds pixel 0, while 0.6 to 1.4 falls between the centres 0.5 and 1.5 and finds none. An
    // infinite bound is refused, but a huge finite one is clamped to the pixels there are. The
    // case with UINT64_MAX pixels must clamp in integers: as a double that count rounds to 2^64,
    // which no uint64_t holds.
    struct Case {
        uint64_t n;
        double lo, hi;
        bool found;
        uint64_t first, last;
    };
    const std::vector<Case> cases = {
        {10, 0.5, 0.5, true, 0, 0},      {10, 0.6, 1.4, false, 0, 0},  {10, -5, 100, true, 0, 9},
        {10, 9.5, 9.5, true, 9, 9},      {10, 9.6, 20, false, 0, 0},   {10, -3, 0.4, false, 0, 0},
        {10, 2, 1, false, 0, 0},         {10, nan, 1, false, 0, 0},    {10, 0, inf, false, 0, 0},
        {0, -5, 5, false, 0, 0},         {UINT64_MAX, -1e300, 1e300, true, 0, UINT64_MAX - 1},
    };
    for (const Case& c : cases) {
        // Start values that no case expects, so outputs left unwritten by a successful call would
        // show up. They are compared only when a span was found.
        uint64_t first = 77;
        uint64_t last = 77;
        ASSERT_EQ(raster_pixel_span(c.n, c.lo, c.hi, first, last), c.found) << c.n << " " << c.lo << " " << c.hi;
        if (c.found) {
            EXPECT_EQ(first, c.first) << c.lo;
            EXPECT_EQ(last, c.last) << c.hi;
        }
    }
}

// Lattice cells of 1 µm from (0, 0), the rasterized part starting at cell (0, 0); by default 4 × 3
// cells, 6 × 5 with the margins, 12 × 10 bits from world (-1, -1).
struct CoverageFixture {
    ViewportScene scene;
    RasterGrid grid;
    RasterCoverage coverage;

    // The lattice gets one margin cell on each side and two bits per cell and axis, which is why
    // the bit origin is one cell before the first. Tests change the scene and the grid after this
    // call and expect the coverage to follow, so the fixture's members must stay where they are
    // while the coverage is in use.
    explicit CoverageFixture(uint32_t columns = 4, uint32_t rows = 3, size_t layer_count = 2, int mode = 0) {
        scene.layers.resize(layer_count);
        grid.columns = columns;
        grid.rows = rows;
        grid.bit_origin_x = -1;
        grid.bit_origin_y = -1;
        raster_coverage_init(coverage, scene, grid, RasterDisplayMode(mode));
    }
};

// Turns a bitset into (x, y) pairs that are easy to compare. Rows are padded to whole 32-bit
// words: with 3 words per row, bit (70, 9) is bit 6 of word 9 · 3 + 2 = 29. The padding bits
// beyond bit_width are not looked at.
std::set<std::pair<uint64_t, uint64_t>> set_bits(const RasterCoverage& coverage, const std::vector<uint32_t>& bits) {
    std::set<std::pair<uint64_t, uint64_t>> out;
    for (uint64_t y = 0; y < coverage.bit_height; ++y) {
        for (uint64_t x = 0; x < coverage.bit_width; ++x) {
            if (bits[y * coverage.words_per_row + x / 32] >> (x % 32) & 1) out.insert({x, y});
        }
    }
    return out;
}

TEST(ViewportRasterCoverage, LayerEntriesAreChargedAndLimited) {
    // 40 columns with two margins and two bits each make 84 bits, which need 3 words; 3 rows make
    // 10 bit rows, hence 30 words for a bitset.
    CoverageFixture f(40, 3, 130);
    EXPECT_EQ(f.coverage.bit_width, 84u);
    EXPECT_EQ(f.coverage.words_per_row, 3u);
    EXPECT_EQ(f.coverage.words_per_bitset, 30u);

    RasterCoverageLayer* first = raster_coverage_layer(f.coverage, 5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fill, std::vector<uint32_t>(30, 0));
    EXPECT_EQ(first->outline.size(), 30u);
    // An entry owns two bitsets, fill and outline, of 30 words of 4 bytes: 240 bytes.
    EXPECT_EQ(f.coverage.budget.bytes_used, 240u);
    EXPECT_EQ(raster_coverage_layer(f.coverage, 5), first);  // found again, not charged again
    EXPECT_EQ(f.coverage.budget.bytes_used, 240u);

    EXPECT_EQ(raster_coverage_layer(f.coverage, 130), nullptr);  // the scene's layer count
    EXPECT_EQ(f.coverage.budget.flags, viewport_flag_invalid);

    f.coverage.budget.flags = 0;
    // Layer 5 already has its entry, so the loop adds the other 127 and ends with layers 0 to 127
    // present. Layer 128 exists in the scene of 130 layers and is refused for the number of
    // entries, not for its index.
    for (uint64_t layer = 0; layer < 130 && f.coverage.entry_count < 128; ++layer) {
        ASSERT_NE(raster_coverage_layer(f.coverage, layer), nullptr);
    }
    EXPECT_EQ(f.coverage.budget.flags, 0u);
    EXPECT_EQ(raster_coverage_layer(f.coverage, 128), nullptr);  // the 129th distinct layer
    EXPECT_EQ(f.coverage.budget.flags, viewport_flag_invalid);
    EXPECT_NE(raster_coverage_layer(f.coverage, 127), nullptr);  // existing entries still found
    // The refused layers were not charged.
    EXPECT_EQ(f.coverage.budget.bytes_used, 128u * 240u);
}

TEST(ViewportRasterCoverage, LayerEntriesRespectTheByteBudget) {
    CoverageFixture f;
    // Both bitsets together take 8 bytes per word. The budget starts one byte short of that, then
    // gets the byte back, which shows that an entry may fill the budget exactly.
    f.coverage.budget.bytes_used = viewport_byte_limit - 8 * f.coverage.words_per_bitset + 1;
    EXPECT_EQ(raster_coverage_layer(f.coverage, 0), nullptr);
    EXPECT_EQ(f.coverage.entry_count, 0u);
    f.coverage.budget.bytes_used -= 1;
    EXPECT_NE(raster_coverage_layer(f.coverage, 0), nullptr);
    EXPECT_EQ(f.coverage.budget.bytes_used, viewport_byte_limit);

    // The largest lattice a u32 grid describes is refused by the budget, not allocated.
    CoverageFixture huge(UINT32_MAX, UINT32_MAX);
    // Each axis has 2^33 + 2 bits and a row takes 2^28 + 1 words, so the two bitsets would need
    // slightly more than 2^64 bytes. A plain 64-bit product would wrap to a much smaller size; the
    // limit has to be checked in a way that survives this.
    EXPECT_EQ(raster_coverage_layer(huge.coverage, 0), nullptr);
    EXPECT_EQ(huge.coverage.budget.flags, viewport_flag_invalid);
    EXPECT_EQ(huge.coverage.budget.bytes_used, 0u);
}

TEST(ViewportRasterCoverage, MarkBitCountsNewBitsOnlyAndStopsAtTheLimit) {
    CoverageFixture f(40, 3);
    RasterCoverageLayer* entry = raster_coverage_layer(f.coverage, 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(raster_mark_bit(f.coverage, entry->fill, 70, 9));
    // Marking a set bit again succeeds without charge, so both counters stay at 1.
    ASSERT_TRUE(raster_mark_bit(f.coverage, entry->fill, 70, 9));
    EXPECT_EQ(f.coverage.budget.mark_count, 1u);
    EXPECT_EQ(f.coverage.budget.work_count, 1u);
    EXPECT_EQ(entry->fill[9 * 3 + 2], uint32_t(1) << 6);

    // Column 84 still falls into the third word of its row, which has room for 96 bits. The check
    // must therefore use the bit width and not the size of the vector.
    EXPECT_FALSE(raster_mark_bit(f.coverage, entry->fill, 84, 0));  // outside the lattice
    EXPECT_FALSE(raster_mark_bit(f.coverage, entry->fill, 0, 10));
    // Bit (0, 0) would fit into these three words, yet the call is refused because the bitset does
    // not have the lattice's 30 words.
    std::vector<uint32_t> short_bits(3, 0);
    EXPECT_FALSE(raster_mark_bit(f.coverage, short_bits, 0, 0));
    EXPECT_EQ(f.coverage.budget.flags, viewport_flag_invalid);

    f.coverage.budget = {};
    // With the allowance used up, a bit that is already set still succeeds, while its unset
    // neighbour is refused and stays unset.
    f.coverage.budget.mark_count = viewport_mark_limit;
    EXPECT_TRUE(raster_mark_bit(f.coverage, entry->fill, 70, 9));  // set already: free
    EXPECT_FALSE(raster_mark_bit(f.coverage, entry->fill, 71, 9));
    EXPECT_EQ(f.coverage.budget.flags, viewport_flag_sample_limit);
    EXPECT_EQ(set_bits(f.coverage, entry->fill).size(), 1u);
}

TEST(ViewportRasterCoverage, MarkSampleFindsTheQuarterOfItsCell) {
    CoverageFixture f;  // lattice cells 0 .. 3 plus margins: columns -1 .. 4, rows -1 .. 3
    RasterCoverageLayer* entry = raster_coverage_layer(f.coverage, 1);
    ASSERT_NE(entry, nullptr);
    // The bit is the floor of twice the distance from the bit origin: (0 + 1) · 2 = 2 on both
    // axes. The two booleans select the fill and the outline bitset.
    ASSERT_TRUE(raster_mark_sample(f.coverage, *entry, true, false, 0.0, 0.0));  // corner of cell (0, 0)
    // 2.5 gives 7, and 1.25 gives 4.5, hence row 4. Only the outline receives it.
    ASSERT_TRUE(raster_mark_sample(f.coverage, *entry, false, true, 2.5, 1.25));
    ASSERT_TRUE(raster_mark_sample(f.coverage, *entry, true, true, 4.99, -0.01));  // both margins
    ASSERT_TRUE(raster_mark_sample(f.coverage, *entry, true, true, 5.0, 0.0));  // beyond: ignored
    // The row comes to -0.02. Cutting off the fraction instead of taking the floor would move it
    // to row 0 and mark a bit outside the lattice's world area.
    ASSERT_TRUE(raster_mark_sample(f.coverage, *entry, true, true, 0.0, -1.01));
    // Finite values too large for any integer type count as outside, so the range must be tested
    // before converting. NaN, further down, is an error instead.
    ASSERT_TRUE(raster_mark_sample(f.coverage, *entry, true, true, -1e300, 1e300));
    using Bits = std::set<std::pair<uint64_t, uint64_t>>;
    EXPECT_EQ(set_bits(f.coverage, entry->fill), (Bits{{2, 2}, {11, 1}}));
    EXPECT_EQ(set_bits(f.coverage, entry->outline), (Bits{{7, 4}, {11, 1}}));
    EXPECT_EQ(f.coverage.budget.flags, 0u);

    EXPECT_FALSE(raster_mark_sample(f.coverage, *entry, true, true, nan, 0.0));
    EXPECT_EQ(f.coverage.budget.flags, viewport_flag_invalid);

    // With the lattice shifted: the rasterized part starts at lattice cell (10, 20).
    CoverageFixture shifted;
    // The lattice offset is taken off first: x is (10.75 - 10 + 1) · 2 = 3.5, hence column 3, and
    // y is (19.5 - 20 + 1) · 2 = 1.
    shifted.grid.first_column = 10;
    shifted.grid.first_row = 20;
    RasterCoverageLayer* moved = raster_coverage_layer(shifted.coverage, 0);
    ASSERT_TRUE(raster_mark_sample(shifted.coverage, *moved, true, false, 10.75, 19.5));
    EXPECT_EQ(set_bits(shifted.coverage, moved->fill), (Bits{{3, 1}}));
}

// Rows of bits that a horizontal stroke across the whole lattice marks: every column of them.
std::set<uint64_t> stroked_rows(CoverageFixture& f, double world_y, bool leftwards, LayerPattern pattern) {
    f.scene.layers[0].pattern = pattern;
    RasterCoverageLayer* entry = raster_coverage_layer(f.coverage, 0);
    EXPECT_NE(entry, nullptr);
    // The ends lie far outside the lattice, which spans -1 to 5 µm in x, so the rounded ends of
    // the stroke do not reach it and each column sees the same cross-section.
    const double from = leftwards ? 100 : -100;
    EXPECT_TRUE(raster_stroke_segment(f.coverage, *entry, from, world_y, -from, world_y));
    std::set<uint64_t> rows;
    std::set<std::pair<uint64_t, uint64_t>> bits = set_bits(f.coverage, entry->outline);
    for (const auto& [x, y] : bits) rows.insert(y);
    // Equality means that each row found is marked along its whole width.
    EXPECT_EQ(bits.size(), rows.size() * f.coverage.bit_width);
    EXPECT_TRUE(set_bits(f.coverage, entry->fill).empty());
    return rows;
}

TEST(ViewportRasterCoverage, StrokeCentresShiftToTheLeftInFilledAndHatchedModes) {
    using Rows = std::set<uint64_t>;
    // At height 4.6 with radius 2, row centres between 2.6 and 6.6 count, so rows 3 to 6. With the
    // centres moved up by 0.375, row 2 sits at 2.875 and comes in, while row 6 sits at 6.875 and
    // drops out. At 4.3 leftwards the limits are 2.3 and 6.3: moving down by 0.25 puts row 2 at
    // 2.25, outside, and row 6 at 6.25, inside.
    struct Case {
        std::string what;
        RasterDisplayMode mode;
        LayerPattern pattern;
        bool leftwards;
        double bit_y;  // the segment's height in bits
        Rows rows;
    };
    // Radius 2 bits. Rightwards the centres move 0.375 bits up, leftwards 0.25 bits down; the
    // heights are chosen so that these shifts change which rows lie within the radius.
    const std::vector<Case> cases = {
        {"outline, rightwards", RasterDisplayMode::outline, LayerPattern::solid, false, 4.6, {3, 4, 5, 6}},
        {"filled, rightwards", RasterDisplayMode::filled, LayerPattern::solid, false, 4.6, {2, 3, 4, 5}},
        {"outline, leftwards", RasterDisplayMode::outline, LayerPattern::solid, true, 4.3, {2, 3, 4, 5}},
        {"filled, leftwards", RasterDisplayMode::filled, LayerPattern::solid, true, 4.3, {3, 4, 5, 6}},
        {"hatched, hollow pattern", RasterDisplayMode::hatched, LayerPattern::hollow, false, 4.6, {3, 4, 5, 6}},
        {"hatched, other pattern", RasterDisplayMode::hatched, LayerPattern::dots, false, 4.6, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        CoverageFixture f(4, 3, 2, int(c.mode));
        f.grid.stroke_radius = 2;
        // Turns the height in bits back into world units: 4.6 / 2 - 1 = 1.3, and (1.3 + 1) · 2 =
        // 4.6.
        EXPECT_EQ(stroked_rows(f, c.bit_y / 2 - 1, c.leftwards, c.pattern), c.rows) << c.what;
        EXPECT_EQ(f.coverage.budget.flags, 0u) << c.what;
    }
}

TEST(ViewportRasterCoverage, StrokeOfAPointAndOffTheLattice) {
    using Bits = std::set<std::pair<uint64_t, uint64_t>>;
    CoverageFixture f;
    f.grid.stroke_radius = 1;
    RasterCoverageLayer* entry = raster_coverage_layer(f.coverage, 0);
    // A segment of length zero has to act as a disc; projecting onto it would divide by zero. The
    // four nearest centres are about 0.71 bits away, the next ones about 1.58, beyond the radius
    // of 1.
    ASSERT_TRUE(raster_stroke_segment(f.coverage, *entry, 2.0, 1.5, 2.0, 1.5));  // bit (6, 5)
    EXPECT_EQ(set_bits(f.coverage, entry->outline), (Bits{{5, 4}, {6, 4}, {5, 5}, {6, 5}}));

    const uint64_t marks = f.coverage.budget.mark_count;
    ASSERT_TRUE(raster_stroke_segment(f.coverage, *entry, 100, 100, 200, 300));
    // This one crosses all columns, but at bit height -4, below the first row even with the radius
    // added. Missing the lattice is a success that costs no marks.
    ASSERT_TRUE(raster_stroke_segment(f.coverage, *entry, -50, -3, 50, -3));
    EXPECT_EQ(f.coverage.budget.mark_count, marks);
    EXPECT_EQ(f.coverage.budget.flags, 0u);

    for (const double bad : {nan, inf, -inf}) {
        f.coverage.budget.flags = 0;
        EXPECT_FALSE(raster_stroke_segment(f.coverage, *entry, 0, 0, bad, 1));
        EXPECT_EQ(f.coverage.budget.flags, viewport_flag_invalid);
    }
    // Finite world values whose bit coordinates overflow.
    f.coverage.budget.flags = 0;
    // 1e10 times this scale exceeds the largest double. Checking the world coordinates alone would
    // not catch it; the converted values need a check as well.
    f.grid.bit_scale_x = 1e300;
    EXPECT_FALSE(raster_stroke_segment(f.coverage, *entry, -1e10, 0, 1e10, 1));
    EXPECT_EQ(f.coverage.budget.flags, viewport_flag_invalid);
    EXPECT_EQ(set_bits(f.coverage, entry->outline).size(), 4u);
}

TEST(ViewportRasterCoverage, StrokeCostsMarksForSetBitsAndTestsForTheRest) {
    CoverageFixture f;
    RasterCoverageLayer* entry = raster_coverage_layer(f.coverage, 0);
    // Bit height 3.2: rows 2 and 3 are visited, only row 3 lies within the radius 0.5.
    ASSERT_TRUE(raster_stroke_segment(f.coverage, *entry, -100, 0.6, 100, 0.6));
    // A copy, since the next stroke goes on counting in the same budget.
    const ViewportBudget first = f.coverage.budget;
    const uint64_t marked = set_bits(f.coverage, entry->outline).size();
    EXPECT_EQ(first.mark_count, marked);
    EXPECT_GT(first.test_count, marked);
    EXPECT_EQ(first.work_count, first.mark_count + first.test_count);

    // Again: every set bit is revisited as a mark and never tested again.
    ASSERT_TRUE(raster_stroke_segment(f.coverage, *entry, -100, 0.6, 100, 0.6));
    EXPECT_EQ(f.coverage.budget.mark_count, 2 * marked);
    // The bits set by the first stroke skip their test, so the second costs as many tests as the
    // first less one per marked bit. With two rows of 12 columns visited that is 24 tests, then
    // 12.
    EXPECT_EQ(f.coverage.budget.test_count, 2 * first.test_count - marked);

    // Three tests remain. The stroke uses them and stops with the counter exactly at the limit,
    // not beyond it.
    f.coverage.budget.test_count = viewport_test_limit - 3;
    EXPECT_FALSE(raster_stroke_segment(f.coverage, *entry, -100, 1.5, 100, 1.5));
    EXPECT_EQ(f.coverage.budget.test_count, viewport_test_limit);
    EXPECT_EQ(f.coverage.budget.flags, viewport_flag_sample_limit);

    f.coverage.budget = {};
    // This stroke would set nothing new, yet it fails: unlike raster_mark_bit, a stroke is charged
    // for bits that are already set.
    f.coverage.budget.mark_count = viewport_mark_limit;
    EXPECT_FALSE(raster_stroke_segment(f.coverage, *entry, -100, 0.6, 100, 0.6));
    EXPECT_EQ(f.coverage.budget.flags, viewport_flag_sample_limit);
}

}  // namespace
}  // namespace tessel::test_raster_canvas
