// The overview canvas and the per-layer coverage bitsets a raster request draws into, within its budget.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "viewport/packets/raster_request_record.hpp"
#include "viewport/packets/request_budget.hpp"

namespace tessel {

class ViewportScene;

inline constexpr uint32_t raster_canvas_max_side = 256;
inline constexpr uint64_t raster_max_coverage_layers = 128;

// Colour canvas of one raster request, owned by the packet writer. `pixels` is RGBA, 4 bytes per
// pixel, row-major from row 0, empty until prepared.
struct RasterCanvas {
    uint8_t failed = 0;  // set by the writer when the request is unusable
    std::array<double, 4> window{};  // x0, y0, x1, y1 in micrometres
    std::array<double, 2> requested_size{};  // width, height in pixels
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t drawn = 0;  // 1 after any blend that changed something
};

// Sizes the canvas once: the requested size scaled down to fit 256 × 256 (aspect kept), each side
// rounded up and clamped to 1-256, all pixels transparent black. True at once for a prepared
// canvas; false, leaving it empty, when `failed` is set, the window or the requested size is empty
// or not finite, or the pixels cannot be allocated.
bool raster_prepare_canvas(RasterCanvas& canvas);

// Alpha-blends `colour` (its first channel in the lowest byte, alpha in the highest) at `opacity`
// over pixel (x, y). An effective alpha at or below zero changes nothing; a positive one is raised
// to at least 1/255, so that a faint blend still shows. A pixel outside the canvas is ignored.
void raster_blend_pixel(RasterCanvas& canvas, uint32_t x, uint32_t y, uint32_t colour, double opacity);

// The pixels 0 .. n-1 whose centre j + 0.5 lies in [lo, hi], as the inclusive range
// [first, last]; false when there is none or lo, hi are not finite or out of order.
bool raster_pixel_span(uint64_t n, double lo, double hi, uint64_t& first, uint64_t& last);

// The lattice of a coverage pass. The rasterized part of the lattice, `columns` × `rows` cells from
// (`first_column`, `first_row`), is framed by one margin cell on each side, and every cell holds
// 2 × 2 bits. Lengths in micrometres.
struct RasterGrid {
    double origin_x = 0.0;  // world position of lattice cell (0, 0)
    double origin_y = 0.0;
    double cell_width = 1.0;
    double cell_height = 1.0;
    uint32_t first_column = 0;
    uint32_t first_row = 0;
    uint32_t columns = 0;  // without the margins
    uint32_t rows = 0;
    double bit_origin_x = 0.0;  // world position of bit (0, 0): origin + (first - 1) cells
    double bit_origin_y = 0.0;
    double bit_scale_x = 2.0;  // bits per micrometre: 2 / cell size
    double bit_scale_y = 2.0;
    double stroke_radius = 0.5;  // in bits
    double inverse_cell_width = 1.0;  // 1 / cell size, for estimates only
    double inverse_cell_height = 1.0;
};

// Fill and outline bits of one scene layer. Bitsets are row-major 32-bit words: bit (x, y) is bit
// x mod 32 of word y · words_per_row + ⌊x / 32⌋.
struct RasterCoverageLayer {
    uint64_t layer = 0;  // index into the scene's layer table
    std::vector<uint32_t> fill;
    std::vector<uint32_t> outline;
};

// Coverage state of one raster request, owned by the packet writer; it owns every entry's bitsets.
// Bit dimensions come from `raster_coverage_init`; nothing here trusts them to match the bitsets.
struct RasterCoverage {
    const ViewportScene* scene = nullptr;
    const RasterGrid* grid = nullptr;
    RasterDisplayMode display_mode = RasterDisplayMode::outline;
    ViewportBudget budget;
    std::array<RasterCoverageLayer, raster_max_coverage_layers> entries;
    uint64_t entry_count = 0;
    uint64_t bit_width = 0;  // 2 · (columns + 2)
    uint64_t bit_height = 0;  // 2 · (rows + 2)
    uint64_t words_per_row = 0;
    uint64_t words_per_bitset = 0;
    std::vector<ViewportMemoEntry> memo;  // filled by the raster walker
};

// Attaches scene and grid and derives the bit dimensions from the grid. Always fits: a u32 column
// and row count give at most 2^33 + 4 bits a side and fewer than 2^61 words a bitset.
void raster_coverage_init(RasterCoverage& coverage, const ViewportScene& scene, const RasterGrid& grid,
                          RasterDisplayMode display_mode);

// The entry of `layer`, made with two zeroed bitsets (8 · words per bitset bytes charged) on first
// use. Null with flag 0x10 for a layer outside the scene's table, a full entry table, an exhausted
// budget or a failed allocation (whose charge is given back).
RasterCoverageLayer* raster_coverage_layer(RasterCoverage& coverage, uint64_t layer);

// Sets `flag` and returns false.
inline bool raster_coverage_fail(RasterCoverage& coverage, uint32_t flag) {
    coverage.budget.flags |= flag;
    return false;
}

// Inline, like the next one: a dense file marks a sample for nearly every geometry it reads.
// Sets bit (x, y): free when already set, else one mark and one unit of work. False with flag 0x20
// at 64,000,000 marks, or with flag 0x10 for a bit outside the lattice or a bitset of the wrong size.
inline bool raster_mark_bit(RasterCoverage& coverage, std::vector<uint32_t>& bitset, uint64_t x, uint64_t y) {
    if (x >= coverage.bit_width || y >= coverage.bit_height || bitset.size() != coverage.words_per_bitset) {
        return raster_coverage_fail(coverage, viewport_flag_invalid);
    }
    const uint64_t word = y * coverage.words_per_row + x / 32;
    if (word >= bitset.size()) return raster_coverage_fail(coverage, viewport_flag_invalid);
    const uint32_t mask = uint32_t(1) << (x % 32);
    if (bitset[word] & mask) return true;
    ViewportBudget& budget = coverage.budget;
    if (budget.mark_count >= viewport_mark_limit) return raster_coverage_fail(coverage, viewport_flag_sample_limit);
    ++budget.mark_count;
    count_work(budget);
    bitset[word] |= mask;
    return true;
}

// Marks the bit of the half-cell quarter that holds the world point (x, y), in the fill and/or the
// outline bitset; a point beyond the margin cells is ignored. False with flag 0x10 for a point that
// does not map to finite lattice coordinates, or as `raster_mark_bit`.
inline bool raster_mark_sample(RasterCoverage& coverage, RasterCoverageLayer& entry, bool mark_fill,
                               bool mark_outline, double x, double y) {
    const RasterGrid* grid = coverage.grid;
    if (grid == nullptr) return raster_coverage_fail(coverage, viewport_flag_invalid);
    const double u = (x - grid->origin_x) / grid->cell_width;
    const double v = (y - grid->origin_y) / grid->cell_height;
    if (!std::isfinite(u) || !std::isfinite(v)) return raster_coverage_fail(coverage, viewport_flag_invalid);
    const double fu = std::floor(u);
    const double fv = std::floor(v);
    const double column = fu - double(grid->first_column) + 1.0;
    const double row = fv - double(grid->first_row) + 1.0;
    if (column < 0.0 || row < 0.0 || column >= double(grid->columns) + 2.0 || row >= double(grid->rows) + 2.0) {
        return true;
    }
    const uint64_t bx = 2 * uint64_t(column) + (u - fu >= 0.5 ? 1 : 0);
    const uint64_t by = 2 * uint64_t(row) + (v - fv >= 0.5 ? 1 : 0);
    if (mark_fill && !raster_mark_bit(coverage, entry.fill, bx, by)) return false;
    if (mark_outline && !raster_mark_bit(coverage, entry.outline, bx, by)) return false;
    return true;
}

// Marks in the outline bitset every bit whose centre lies within max(0.5, stroke radius) bits of
// the world segment (a, b). Filled display, and hatched display on a layer whose pattern is not
// hollow, test centres shifted by up to half a bit towards the segment's left. Each bit visited costs a mark when set, a distance test when not; false with
// flag 0x20 at 64,000,000 marks or 10,000,000 tests, with 0x10 for values that are not finite. A
// segment off the lattice succeeds without marking.
bool raster_stroke_segment(RasterCoverage& coverage, RasterCoverageLayer& entry, double ax, double ay, double bx,
                           double by);

}  // namespace tessel
