// Paints the density image: per-pixel box overlaps, and lattices summed in closed form per pixel.
#include "viewport/packets/density_painting.hpp"

#include <algorithm>
#include <cmath>

#include "core/units.hpp"
#include "viewport/packets/cell_coverage.hpp"
#include "viewport/packets/raster_canvas.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// The canvas's pixel size in µm.
struct PixelGrid {
    // Minimum corner of the window, so pixel (x, y) starts at x0 + x·width and y0 + y·height and
    // row 0 lies at the lowest y.
    double x0 = 0.0;
    double y0 = 0.0;
    double width = 0.0;   // of one pixel
    double height = 0.0;
};

PixelGrid pixel_grid(const RasterCanvas& canvas) {
    const auto& [x0, y0, x1, y1] = canvas.window;
    return {x0, y0, (x1 - x0) / canvas.width, (y1 - y0) / canvas.height};
}

// Returns 0 once the limit is reached, because the unsigned subtraction would otherwise wrap to a
// huge allowance.
uint64_t visits_left(uint64_t spent) { return spent >= density_max_pixel_visits ? 0 : density_max_pixel_visits - spent; }

// The RGBA colour of layer record `layer` as one word, red in the lowest byte; false without one.
bool layer_colour(const ViewportScene& scene, int64_t layer, uint32_t& colour) {
    if (layer < 0 || !scene.sidecar_valid() || uint64_t(layer) >= scene.layers.size()) return false;
    const auto& c = scene.layers[uint64_t(layer)].color;
    // Each byte is widened to 32 bits before its shift, so an alpha of 128 or more never reaches a
    // sign bit: {255, 0, 0, 128} becomes 0x800000FF.
    colour = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
    return true;
}

// Negative when the intervals are apart, e.g. [0, 1] against [3, 4] gives -2, so callers must test
// for > 0 before using it as a length.
double overlap(double a0, double a1, double b0, double b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Pixels [first, last] along one axis that a clipped extent [lo, hi] meets.
struct PixelSpan {
    int64_t first = 0;
    int64_t last = -1;
};

// An extent ending exactly on a pixel edge does not include the next pixel: with origin 0 and size
// 1, [2, 4] gives 2..3. The clamp runs on doubles before the integer conversion and catches
// quotients that rounding pushed past the last pixel.
PixelSpan pixel_span(double lo, double hi, double origin, double size, uint32_t count) {
    const double a = std::floor((lo - origin) / size);
    const double b = std::ceil((hi - origin) / size) - 1.0;
    const double top = double(count) - 1.0;
    return {int64_t(std::clamp(a, 0.0, top)), int64_t(std::clamp(b, 0.0, top))};
}

// The summed overlap of [p0, p1] with the elements [e + k·step, e + k·step + width], k = 0..n-1,
// from the elements that can meet it; extended precision.
long double lattice_coverage(uint64_t n, double p0, double p1, double e, double width, double step) {
    // A lattice whose elements have no width covers nothing here, so the minimum opacity never
    // applies to it.
    if (!(width > 0.0) || n == 0) return 0.0L;
    // The index range takes a 32-bit count, while n reaches 2^32 when the indices run from 0 to
    // 4294967295, hence the cap.
    const IndexRange near = repetition_index_range(uint32_t(std::min<uint64_t>(n, UINT32_MAX)), p0, p1, e, 0.0, width, step);
    if (near.empty()) return 0.0L;
    const uint64_t count = uint64_t(near.last - near.first) + 1;
    // The sums count from the first near element, not from element 0. Example: [0, 10] with
    // elements [2, 3] and [6, 7] gives (8 + 4) - 0 - (7 + 3) + 0 = 2, the two unit overlaps.
    const double start = e + double(near.first) * step;
    // |[p0, p1] ∩ [s, s + w]| = r(p1 - s) - r(p0 - s) - r(p1 - s - w) + r(p0 - s - w), r = max(0, ·).
    return clamped_series_sum(count, p1, start, step) - clamped_series_sum(count, p0, start, step) -
           clamped_series_sum(count, p1, start + width, step) + clamped_series_sum(count, p0, start + width, step);
}

}  // namespace

bool instance_origin_microns(const ViewportScene& scene, const ViewportPlacementRecord& placement, uint32_t column,
                             uint32_t row, Vector2d& out) {
    Vector2i origin;
    if (!scene.instance_origin(placement, column, row, 0, origin)) return false;
    out = Vector2d{{double(origin[0]) / units_per_user_length, double(origin[1]) / units_per_user_length}};
    return true;
}

bool paint_density_boxes(const DensityPainter& painter, uint64_t cell, int64_t layer, std::span<const Box2d> boxes) {
    RasterCanvas& canvas = painter.canvas;
    if (!raster_prepare_canvas(canvas)) return false;
    const PixelGrid grid = pixel_grid(canvas);
    const auto& [wx0, wy0, wx1, wy1] = canvas.window;

    struct Clipped {
        Box2d box;
        PixelSpan columns;
        PixelSpan rows;
    };
    // The first pass only clips and counts. Nothing is blended until every check has passed, which
    // is why the clipped boxes are kept for a second pass.
    std::vector<Clipped> clipped;
    clipped.reserve(boxes.size());
    uint64_t pixels = 0;
    for (const Box2d& box : boxes) {
        const Box2d clip{{{std::max(wx0, box.min[0]), std::max(wy0, box.min[1])}},
                         {{std::min(wx1, box.max[0]), std::min(wy1, box.max[1])}}};
        // Drops boxes outside the window, those merely touching its edge and those without area;
        // they cost no visits.
        if (!(clip.min[0] < clip.max[0]) || !(clip.min[1] < clip.max[1])) continue;
        const Clipped c{clip, pixel_span(clip.min[0], clip.max[0], grid.x0, grid.width, canvas.width),
                        pixel_span(clip.min[1], clip.max[1], grid.y0, grid.height, canvas.height)};
        // A very thin box can have both edges round to the same pixel boundary, which leaves its
        // span empty.
        if (c.columns.last < c.columns.first || c.rows.last < c.rows.first) continue;
        // Pixels are counted per box, so boxes that overlap pay for a shared pixel more than once.
        // Columns 3..5 by rows 0..1 cost 3 × 2 = 6.
        pixels += uint64_t(c.columns.last - c.columns.first + 1) * uint64_t(c.rows.last - c.rows.first + 1);
        // Stops early against the whole limit, which also keeps the sum small; what earlier calls
        // have spent is taken into account after the loop.
        if (pixels > density_max_pixel_visits) return false;
        clipped.push_back(c);
    }
    if (pixels > visits_left(painter.pixel_visits)) return false;
    uint32_t colour = 0;
    if (!layer_colour(painter.scene, layer, colour)) return false;
    // One fraction serves all boxes, and the memo carries it to later calls. It is requested after
    // the cheaper checks, so a refused call does not walk the subtree.
    const double fill = cell_fill_fraction(painter.scene, painter.fill_fraction_memo, cell);
    const double pixel_area = grid.width * grid.height;

    for (const Clipped& c : clipped) {
        for (int64_t y = c.rows.first; y <= c.rows.last; ++y) {
            const double py0 = grid.y0 + double(y) * grid.height;
            const double cover_y = overlap(py0, py0 + grid.height, c.box.min[1], c.box.max[1]);
            // Without this test and the one on `cover`, a pixel that rounding added to the span
            // would still be painted at the minimum opacity.
            if (!(cover_y > 0.0)) continue;
            for (int64_t x = c.columns.first; x <= c.columns.last; ++x) {
                const double px0 = grid.x0 + double(x) * grid.width;
                const double cover = overlap(px0, px0 + grid.width, c.box.min[0], c.box.max[0]) * cover_y;
                if (!(cover > 0.0)) continue;
                // Half a pixel covered by a cell with fill 0.4 gives opacity 0.2, while a product
                // of 0.001 is raised to 1/255 so that the box leaves a trace.
                const double opacity = std::min(1.0, std::max(density_min_opacity, cover * fill / pixel_area));
                raster_blend_pixel(canvas, uint32_t(x), uint32_t(y), colour, opacity);
            }
        }
    }
    // Charged on success only, so a refused call leaves the allowance to the following ones.
    painter.pixel_visits += pixels;
    return true;
}

bool paint_density_lattice(const DensityPainter& painter, uint64_t child, int64_t layer,
                           const ViewportPlacementRecord& placement, const Affine2& linear, const Affine2& parent,
                           const Box2d& child_box, uint32_t first_column, uint32_t last_column, uint32_t first_row,
                           uint32_t last_row) {
    RasterCanvas& canvas = painter.canvas;
    if (!raster_prepare_canvas(canvas)) return false;
    const uint64_t canvas_pixels = uint64_t(canvas.width) * canvas.height;
    if (canvas_pixels > visits_left(painter.pixel_visits)) return false;
    uint32_t colour = 0;
    if (!layer_colour(painter.scene, layer, colour)) return false;
    // Must precede the counts below, whose unsigned differences would wrap for a reversed range.
    if (last_column < first_column || last_row < first_row) return false;
    Vector2d origin;
    if (!instance_origin_microns(painter.scene, placement, first_column, first_row, origin)) return false;

    const Affine2 first = compose_affine(parent, linear, origin[0], origin[1]);
    // World box of the first element in the range; every other element is this box moved by whole
    // steps.
    const Box2d element = transform_box(child_box, first);
    // A step is a displacement, so it takes the parent's linear part but not its translation. The
    // placement's own `linear` turns the child, not the steps.
    const auto world_step = [&](const Vector2d& step) {
        const double sx = step[0] / units_per_user_length;
        const double sy = step[1] / units_per_user_length;
        return Vector2d{{parent.a * sx + parent.b * sy, parent.c * sx + parent.d * sy}};
    };
    const Vector2d column_step = world_step(placement.column_step);
    const Vector2d row_step = world_step(placement.row_step);
    // The tolerance follows the longest step component, with a floor of 1 µm, so that rounding
    // from a quarter turn still counts as aligned. A largest component of 1024 allows 2^-38.
    const double largest = std::max({1.0, std::fabs(column_step[0]), std::fabs(column_step[1]), std::fabs(row_step[0]),
                                     std::fabs(row_step[1])});
    const double tolerance = std::ldexp(largest, -48);
    // The ranges are inclusive; the + 1 is done in 64 bits because a full 32-bit range holds 2^32
    // elements.
    const uint64_t columns = uint64_t(last_column - first_column) + 1;
    const uint64_t rows = uint64_t(last_row - first_row) + 1;
    uint64_t count_x;
    uint64_t count_y;
    double step_x;
    double step_y;
    // Columns along x and rows along y, or the reverse below when the parent has a quarter turn.
    // Aligned steps let the lattice split into two independent one-dimensional series.
    if (std::fabs(column_step[1]) <= tolerance && std::fabs(row_step[0]) <= tolerance) {
        count_x = columns;
        step_x = column_step[0];
        count_y = rows;
        step_y = row_step[1];
    } else if (std::fabs(column_step[0]) <= tolerance && std::fabs(row_step[1]) <= tolerance) {
        count_x = rows;
        step_x = row_step[0];
        count_y = columns;
        step_y = column_step[1];
    } else {
        return false;
    }
    const double fill = cell_fill_fraction(painter.scene, painter.fill_fraction_memo, child);
    const PixelGrid grid = pixel_grid(canvas);
    const long double pixel_area = (long double)grid.width * grid.height;
    const double element_width = element.max[0] - element.min[0];
    const double element_height = element.max[1] - element.min[1];

    // Row coverage times column coverage equals the summed area over all element pairs: three
    // columns of 0.5 and two rows of 0.5 inside a pixel give 1.5 × 1 = 6 × 0.25.
    for (uint32_t y = 0; y < canvas.height; ++y) {
        const double py0 = grid.y0 + double(y) * grid.height;
        const long double cover_y = lattice_coverage(count_y, py0, py0 + grid.height, element.min[1], element_height, step_y);
        if (!(cover_y > 0.0L)) continue;
        for (uint32_t x = 0; x < canvas.width; ++x) {
            const double px0 = grid.x0 + double(x) * grid.width;
            const long double cover_x =
                lattice_coverage(count_x, px0, px0 + grid.width, element.min[0], element_width, step_x);
            if (!(cover_x > 0.0L)) continue;
            // Overlapping elements are counted repeatedly, so the ratio can pass 1 and is capped.
            // Each pixel is blended once for the whole lattice.
            const double opacity = std::min(1.0, std::max(density_min_opacity, double(cover_x * cover_y * fill / pixel_area)));
            raster_blend_pixel(canvas, x, y, colour, opacity);
        }
    }
    painter.pixel_visits += canvas_pixels;
    return true;
}

}  // namespace tessel
