// The overview canvas and the per-layer coverage bitsets a raster request draws into, within its budget.
#include "viewport/packets/raster_canvas.hpp"

#include <algorithm>
#include <cmath>

#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Rounds up to whole pixels: 10.1 gives 11, and 0.2 or NaN gives 1. The upper limit is tested
// before the cast, since converting a double out of range is undefined.
uint32_t canvas_side(double size) {
    const double side = std::ceil(size);
    if (!(side >= 1.0)) return 1;
    if (side >= double(raster_canvas_max_side)) return raster_canvas_max_side;
    return uint32_t(side);
}

uint8_t blend_byte(double value) {
    // Halves round away from zero, so 127.5 becomes 128. The clamp comes before the narrowing,
    // which would otherwise wrap.
    const long rounded = std::lround(value);
    return uint8_t(std::clamp<long>(rounded, 0, 255));
}

// Clips the parameter interval [t0, t1] of x0 + t·dx to [low, high]; false when nothing is left or
// a clip value is not finite (`finite` then false).
bool clip_axis(double x0, double dx, double low, double high, double& t0, double& t1, bool& finite) {
    // With no movement along this axis the interval stays as it is, and only the position decides;
    // this also avoids dividing by zero.
    if (dx == 0.0) return x0 >= low && x0 <= high;
    double ta = (low - x0) / dx;
    double tb = (high - x0) / dx;
    // A very small `dx` can push the quotient past the range of a double.
    if (!std::isfinite(ta) || !std::isfinite(tb)) {
        finite = false;
        return false;
    }
    // A segment running backwards meets the high limit first. Forwards, x0 = 0 and dx = 10 against
    // [2, 5] leave t from 0.2 to 0.5.
    if (dx < 0.0) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    return t0 <= t1;
}

}  // namespace

bool raster_prepare_canvas(RasterCanvas& canvas) {
    // A canvas that already has pixels is kept as it is; its size is not worked out again.
    if (!canvas.pixels.empty()) return true;
    const auto& [x0, y0, x1, y1] = canvas.window;
    double w = canvas.requested_size[0];
    double h = canvas.requested_size[1];
    // Negated tests also refuse NaN; an infinite window or size has no aspect ratio to keep.
    if (canvas.failed || !(x1 - x0 > 0.0) || !(y1 - y0 > 0.0) || !std::isfinite(x1 - x0) ||
        !std::isfinite(y1 - y0) || !(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) {
        return false;
    }
    const double largest = std::max(w, h);
    if (largest > double(raster_canvas_max_side)) {
        // One factor for both sides keeps the aspect ratio: a request twice the limit wide and
        // once the limit high becomes the limit by half the limit.
        const double factor = double(raster_canvas_max_side) / largest;
        w *= factor;
        h *= factor;
    }
    const uint32_t width = canvas_side(w);
    const uint32_t height = canvas_side(h);
    try {
        // Four bytes per pixel, all zero, so the canvas starts transparent. The first factor is
        // widened so that the product is formed in `size_t`.
        canvas.pixels.assign(size_t(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        canvas.pixels.clear();
        return false;
    }
    // Set only after the allocation has succeeded, so the size never describes a buffer that is
    // not there.
    canvas.width = width;
    canvas.height = height;
    return true;
}

// The top byte of `colour` is its alpha and the lowest byte goes to the first channel. Colour is
// mixed by `a` without regard to the alpha already stored, so white at half opacity over an empty
// pixel leaves 128 in all four bytes, a premultiplied result.
void raster_blend_pixel(RasterCanvas& canvas, uint32_t x, uint32_t y, uint32_t colour, double opacity) {
    double a = double(colour >> 24) * opacity / 255.0;
    if (!(a > 0.0)) return;
    // Anything that is not fully transparent counts as at least one alpha step, so faint drawing
    // is not lost in rounding.
    a = std::clamp(a, 1.0 / 255.0, 1.0);
    if (x >= canvas.width || y >= canvas.height) return;
    const size_t offset = (size_t(y) * canvas.width + x) * 4;
    if (offset + 4 > canvas.pixels.size()) return;
    uint8_t* pixel = canvas.pixels.data() + offset;
    for (int i = 0; i < 3; ++i) {
        const double source = double((colour >> (8 * i)) & 0xff);
        pixel[i] = blend_byte((source / 255.0 * a + double(pixel[i]) / 255.0 * (1.0 - a)) * 255.0);
    }
    pixel[3] = blend_byte((double(pixel[3]) / 255.0 * (1.0 - a) + a) * 255.0);
    canvas.drawn = 1;
}

// Finds the pixels whose centres, at i + 0.5, lie in [lo, hi]. For n = 10, 1.2 to 4.6 gives pixels
// 1 to 4, while 1.6 to 2.4 holds no centre and gives false. `first` and `last` are written only on
// success.
bool raster_pixel_span(uint64_t n, double lo, double hi, uint64_t& first, uint64_t& last) {
    if (n == 0 || !std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return false;
    const double high = std::floor(hi - 0.5);
    if (high < 0.0) return false;
    const double low = std::ceil(lo - 0.5);
    // double(n) may round up to 2^64; any value below it still converts.
    if (low >= double(n)) return false;
    const uint64_t top = n - 1;
    // The comparisons come before the casts, so a negative or too large double is never converted.
    const uint64_t from = low <= 0.0 ? 0 : std::min(uint64_t(low), top);
    const uint64_t to = high >= double(top) ? top : uint64_t(high);
    if (from > to) return false;
    first = from;
    last = to;
    return true;
}

void raster_coverage_init(RasterCoverage& coverage, const ViewportScene& scene, const RasterGrid& grid,
                          RasterDisplayMode display_mode) {
    // Only the pointers are kept, so the scene and the grid must outlive the coverage.
    coverage.scene = &scene;
    coverage.grid = &grid;
    coverage.display_mode = display_mode;
    // Two bits per pixel along each axis, with two extra pixels per axis: 100 columns give 204
    // bits, rounded up to 7 words of 32.
    coverage.bit_width = 2 * (uint64_t(grid.columns) + 2);
    coverage.bit_height = 2 * (uint64_t(grid.rows) + 2);
    coverage.words_per_row = (coverage.bit_width + 31) / 32;
    coverage.words_per_bitset = coverage.bit_height * coverage.words_per_row;
}

// Returns the layer's entry or creates it on first use. The pointer is null when the layer or the
// budget does not allow one, and the budget is then flagged invalid.
RasterCoverageLayer* raster_coverage_layer(RasterCoverage& coverage, uint64_t layer) {
    const uint64_t count = std::min<uint64_t>(coverage.entry_count, raster_max_coverage_layers);
    for (uint64_t i = 0; i < count; ++i) {
        if (coverage.entries[i].layer == layer) return &coverage.entries[i];
    }
    ViewportBudget& budget = coverage.budget;
    const uint64_t room = budget.bytes_used <= viewport_byte_limit ? viewport_byte_limit - budget.bytes_used : 0;
    // Dividing the room by 8 instead of multiplying the word count keeps the test free of
    // overflow.
    if (coverage.scene == nullptr || layer >= coverage.scene->layers.size() || count >= raster_max_coverage_layers ||
        budget.bytes_used > viewport_byte_limit || coverage.words_per_bitset > room / 8) {
        budget.flags |= viewport_flag_invalid;
        return nullptr;
    }
    // Two bitsets of 4-byte words, fill and outline: 1000 words cost 8000 bytes.
    const uint64_t charge = 8 * coverage.words_per_bitset;
    budget.bytes_used += charge;
    RasterCoverageLayer& entry = coverage.entries[count];
    try {
        entry.fill.assign(coverage.words_per_bitset, 0);
        entry.outline.assign(coverage.words_per_bitset, 0);
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector gives the memory back, where `clear` would keep it
        // although its charge is refunded.
        std::vector<uint32_t>().swap(entry.fill);
        std::vector<uint32_t>().swap(entry.outline);
        refund_bytes(budget, charge);
        budget.flags |= viewport_flag_invalid;
        return nullptr;
    }
    // The entry counts only from here on; after a failed allocation the search above does not find
    // it and the next call can use the same place.
    entry.layer = layer;
    coverage.entry_count = count + 1;
    return &entry;
}

// Marks the outline bits whose centres lie within the stroke radius of the segment. The end points
// are moved to bit coordinates, clipped to the bitset grown by the radius, and each bit in the box
// around the rest is tested.
bool raster_stroke_segment(RasterCoverage& coverage, RasterCoverageLayer& entry, double ax, double ay, double bx,
                           double by) {
    const RasterGrid* grid = coverage.grid;
    if (grid == nullptr) return raster_coverage_fail(coverage, viewport_flag_invalid);
    const double x0 = (ax - grid->bit_origin_x) * grid->bit_scale_x;
    const double y0 = (ay - grid->bit_origin_y) * grid->bit_scale_y;
    const double x1 = (bx - grid->bit_origin_x) * grid->bit_scale_x;
    const double y1 = (by - grid->bit_origin_y) * grid->bit_scale_y;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double r = std::max(0.5, grid->stroke_radius);
    for (const double value : {x0, y0, x1, y1, dx, dy, r, x0 + r, y0 + r}) {
        if (!std::isfinite(value)) return raster_coverage_fail(coverage, viewport_flag_invalid);
    }
    const double width = double(coverage.bit_width);
    const double height = double(coverage.bit_height);
    double t0 = 0.0;
    double t1 = 1.0;
    bool finite = true;
    if (!clip_axis(x0, dx, -r, width + r, t0, t1, finite) || !clip_axis(y0, dy, -r, height + r, t0, t1, finite)) {
        // A segment wholly outside is a success with nothing to draw; only a value that is not
        // finite is a failure.
        return finite ? true : raster_coverage_fail(coverage, viewport_flag_invalid);
    }
    const double cx0 = x0 + t0 * dx;
    const double cy0 = y0 + t0 * dy;
    const double cx1 = x0 + t1 * dx;
    const double cy1 = y0 + t1 * dy;
    for (const double value : {cx0, cy0, cx1, cy1}) {
        if (!std::isfinite(value)) return raster_coverage_fail(coverage, viewport_flag_invalid);
    }
    uint64_t column_first = 0;
    uint64_t column_last = 0;
    uint64_t row_first = 0;
    uint64_t row_last = 0;
    // 0.375 is the largest sideways shift applied below (0.5 * 0.25 + 0.25), so the box still
    // holds every bit that the shifted test can reach.
    const double reach = r + 0.375;
    if (!raster_pixel_span(coverage.bit_width, std::min(cx0, cx1) - reach, std::max(cx0, cx1) + reach, column_first,
                           column_last) ||
        !raster_pixel_span(coverage.bit_height, std::min(cy0, cy1) - reach, std::max(cy0, cy1) + reach, row_first,
                           row_last)) {
        return true;
    }
    const double l = cx1 - cx0;
    const double h = cy1 - cy0;
    const double p = l * l + h * h;
    if (!std::isfinite(p)) return raster_coverage_fail(coverage, viewport_flag_invalid);

    double offset_x = 0.0;
    double offset_y = 0.0;
    bool shifted = coverage.display_mode == RasterDisplayMode::filled;
    if (coverage.display_mode == RasterDisplayMode::hatched) {
        const ViewportScene* scene = coverage.scene;
        if (scene == nullptr || entry.layer >= scene->layers.size()) return raster_coverage_fail(coverage, viewport_flag_invalid);
        shifted = scene->layers[entry.layer].pattern != LayerPattern::hollow;
    }
    if (p > 0.0 && shifted) {
        // The shift grows from 0 at radius 1 to 0.25 at radius 2. Horizontal and vertical segments
        // get 0.25 to 0.375 instead: radius 1.5 gives 0.125 on a slant and 0.3125 along an axis.
        double u = 0.25 * std::min(1.0, std::max(0.0, grid->stroke_radius - 1.0));
        if ((l > 0.0 && h == 0.0) || (h > 0.0 && l == 0.0)) u = 0.5 * u + 0.25;
        const double length = std::sqrt(p);
        // The shift is perpendicular to the segment and moves the sample points, so the stroke
        // itself moves the other way. Swapping the end points puts it on the opposite side.
        offset_x = -h * u / length;
        offset_y = l * u / length;
    }

    ViewportBudget& budget = coverage.budget;
    const double r2 = r * r;
    for (uint64_t i = row_first; i <= row_last; ++i) {
        for (uint64_t j = column_first; j <= column_last; ++j) {
            const uint64_t word = i * coverage.words_per_row + j / 32;
            if (entry.outline.size() != coverage.words_per_bitset || word >= entry.outline.size()) {
                return raster_coverage_fail(coverage, viewport_flag_invalid);
            }
            // A bit that is already set skips the distance test but still counts towards the mark
            // limit, so strokes drawn over each other remain bounded.
            if (entry.outline[word] & (uint32_t(1) << (j % 32))) {
                if (budget.mark_count >= viewport_mark_limit) return raster_coverage_fail(coverage, viewport_flag_sample_limit);
                ++budget.mark_count;
                count_work(budget);
                continue;
            }
            if (budget.test_count >= viewport_test_limit) return raster_coverage_fail(coverage, viewport_flag_sample_limit);
            ++budget.test_count;
            count_work(budget);
            const double qx = double(j) + 0.5 + offset_x;
            const double qy = double(i) + 0.5 + offset_y;
            double distance2 = 0.0;
            if (p > 0.0) {
                // The clamp holds the nearest point on the segment, which gives round ends; a
                // segment of no length is handled below as a disc.
                const double t = std::clamp(((qx - cx0) * l + (qy - cy0) * h) / p, 0.0, 1.0);
                const double ex = qx - (cx0 + t * l);
                const double ey = qy - (cy0 + t * h);
                distance2 = ex * ex + ey * ey;
            } else {
                distance2 = (qx - cx0) * (qx - cx0) + (qy - cy0) * (qy - cy0);
            }
            if (!std::isfinite(distance2)) return raster_coverage_fail(coverage, viewport_flag_invalid);
            // Squared lengths are compared to avoid a square root for every bit; a distance equal
            // to the radius still marks.
            if (r2 >= distance2 && !raster_mark_bit(coverage, entry.outline, j, i)) return false;
        }
    }
    return true;
}

}  // namespace tessel
