// Turning layout geometry into routing grid cells: collision polygons of a placed reference,
// rasterisation of polygons onto a cell box, and the cells a reference occupies.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/error_handler.hpp"
#include "layout/component_query_types.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/reference.hpp"
#include "routing/optical_router.hpp"
#include "routing/route_boxes.hpp"

namespace tessel {

namespace {

// Smallest and largest coordinate on `axis` over every outline vertex, folded into lo and hi.
void vertex_extent(const std::vector<Polygon>& polygons, int axis, int64_t& lo, int64_t& hi) {
    // Each vertex only widens the span, so with no polygons lo and hi come back as passed in.
    // Callers seed them inverted and rely on that to recognise an empty set.
    for (const Polygon& p : polygons) {
        for (const Vector2i& v : p.vertices) {
            lo = std::min(lo, v[axis]);
            hi = std::max(hi, v[axis]);
        }
        for (const Ring& hole : p.holes) {
            for (const Vector2i& v : hole) {
                lo = std::min(lo, v[axis]);
                hi = std::max(hi, v[axis]);
            }
        }
    }
}

// (a + b) / 2 truncated toward zero, without overflowing.
int64_t midpoint(int64_t a, int64_t b) { return static_cast<int64_t>((__int128(a) + b) / 2); }

}  // namespace

// Without configured collision layers one unfiltered query supplies the polygons. Otherwise each
// layer is queried in turn and the results are appended unmerged, so polygons from different
// layers may overlap. Errors don't stop the loop; the caller has to check the handler before using
// the result.
std::vector<Polygon> OpticalRouter::reference_collision_polygons(const Reference& reference,
                                                                 ErrorHandler& errors) const {
    const NameSet skip;
    if (collision_layers.empty()) return reference.layer_polygons(false, Layer{}, -1, skip, errors);
    std::vector<Polygon> result;
    for (const Layer& layer : collision_layers) {
        std::vector<Polygon> on_layer = reference.layer_polygons(true, layer, -1, skip, errors);
        result.insert(result.end(), std::make_move_iterator(on_layer.begin()), std::make_move_iterator(on_layer.end()));
    }
    return result;
}

// Returns one bit per cell, row by row from box.min, so cell (x, y) sits at (y - min y) * width +
// (x - min x). A first pass fills each row between the outermost polygon points in it, and a
// second clears whatever lies outside each column's extent. An inverted box or an error gives an
// empty vector.
std::vector<bool> OpticalRouter::rasterize(const std::vector<Polygon>& polygons, const CellBox& box,
                                           ErrorHandler& errors) const {
    // Widened first, because the difference of two int32 ends can need 33 bits.
    const int64_t width = int64_t(box.max[0]) - box.min[0] + 1;
    const int64_t height = int64_t(box.max[1]) - box.min[1] + 1;
    if (width <= 0 || height <= 0) return {};
    // Dividing avoids the product, which could overflow int64 when both sides are near 2^32.
    if (width > max_raster_cells / height) {
        errors.error("Polygon raster would cover more than " + std::to_string(max_raster_cells) +
                     " grid cells; use a larger 'grid_size'.");
        return {};
    }
    const int64_t h = grid_size / 2;
    // The strips reach half a cell beyond the box; their edges must be database coordinates.
    for (int axis = 0; axis < 2; ++axis) {
        int64_t lo = 0;
        int64_t hi = 0;
        // The last subtraction reuses lo only to prove that the full strip length, hi - lo, fits
        // in int64 as well.
        if (__builtin_mul_overflow(int64_t(box.min[axis]), grid_size, &lo) ||
            __builtin_mul_overflow(int64_t(box.max[axis]), grid_size, &hi) ||
            __builtin_sub_overflow(lo, h, &lo) || __builtin_add_overflow(hi, h, &hi) ||
            __builtin_sub_overflow(hi, lo, &lo)) {
            errors.error("Layout coordinates lie beyond the routing grid range.");
            return {};
        }
    }
    std::vector<bool> bits(static_cast<std::size_t>(width * height), false);
    if (polygons.empty()) return bits;

    const int64_t x0 = to_coordinate(box.min[0]);
    const int64_t x1 = to_coordinate(box.max[0]);
    const int64_t y0 = to_coordinate(box.min[1]);
    const int64_t y1 = to_coordinate(box.max[1]);
    // The strip's corners are taken exactly: snapped to the layout grid, the half-cell edges of a
    // grid_size near that grid would move by a whole cell. Step 1 leaves every coordinate alone.
    auto strip = [&](Vector2i centre, Vector2i size) {
        // An odd size puts its extra unit on the low side, so opposite edges stay exactly size
        // apart: centre 10 with size 5 gives 7 and 12.
        const int64_t left = centre[0] - (size[0] + 1) / 2;
        const int64_t bottom = centre[1] - (size[1] + 1) / 2;
        const int64_t right = centre[0] + size[0] / 2;
        const int64_t top = centre[1] + size[1] / 2;
        PolygonRings rings{Ring{{{left, bottom}}, {{right, bottom}}, {{right, top}}, {{left, top}}}, {}};
        std::vector<Polygon> shape{Polygon(std::move(rings), 1)};
        return boolean_polygons(shape, polygons, boolean_intersection, geometry_settings);
    };

    // The counter is 64 bits wide so that it can step past a box.max of INT32_MAX and end the
    // loop.
    for (int64_t y = box.min[1]; y <= box.max[1]; ++y) {
        std::vector<Polygon> cut = strip({{midpoint(x0, x1), to_coordinate(int32_t(y))}},
                                         {{std::llabs((x1 + h) - (x0 - h)), std::llabs(2 * h)}});
        // The span starts inverted and an empty cut leaves it so. With grid_size 10 and columns 0
        // to 3, lo is 35 and hi is -5, giving first 4 and last 0, and no bit is set.
        int64_t lo = x1 + h;
        int64_t hi = x0 - h;
        vertex_extent(cut, 0, lo, hi);
        // Clamping keeps the index inside this row, since a point on the strip's upper end rounds
        // into the next cell: with grid_size 10, 34 is in cell 3 but 35 in cell 4.
        int64_t first = std::max<int64_t>(box.min[0], to_cell(lo));
        int64_t last = std::min<int64_t>(box.max[0], to_cell(hi));
        std::size_t row = static_cast<std::size_t>((y - box.min[1]) * width);
        for (int64_t x = first; x <= last; ++x) bits[row + static_cast<std::size_t>(x - box.min[0])] = true;
    }
    // This pass only clears bits, so it must follow the row pass. In a U open at the top, the rows
    // fill the gap between the arms and the columns empty it again down to the base. An enclosed
    // hole stays filled, as both spans reach across it.
    for (int64_t x = box.min[0]; x <= box.max[0]; ++x) {
        std::vector<Polygon> cut = strip({{to_coordinate(int32_t(x)), midpoint(y0, y1)}},
                                         {{std::llabs(2 * h), std::llabs((y1 + h) - (y0 - h))}});
        int64_t lo = y1 + h;
        int64_t hi = y0 - h;
        vertex_extent(cut, 1, lo, hi);
        // For a column without geometry the inverted span puts below past above, and the two loops
        // together clear it.
        int64_t below = std::max<int64_t>(box.min[1], to_cell(lo));
        int64_t above = std::min<int64_t>(box.max[1], to_cell(hi));
        std::size_t column = static_cast<std::size_t>(x - box.min[0]);
        for (int64_t y = box.min[1]; y < below; ++y)
            bits[static_cast<std::size_t>((y - box.min[1]) * width) + column] = false;
        for (int64_t y = above + 1; y <= box.max[1]; ++y)
            bits[static_cast<std::size_t>((y - box.min[1]) * width) + column] = false;
    }
    return bits;
}

// Collects the raster cells of the collision polygons, then one cell for every port. A port over a
// polygon can repeat a cell already listed, and the returned count includes such duplicates.
int64_t OpticalRouter::reference_cells(const Reference& reference, std::vector<Cell>& cells) const {
    cells.clear();
    // Reports end in this local handler. The caller sees only 0 and an empty list, the same as for
    // a reference with neither ports nor polygons.
    ErrorHandler errors;
    const auto ports = reference.get_ports();
    std::optional<Box<int64_t, 2>> box;
    // Only the first placement of each port name enlarges the box.
    for (const auto& [name, placed] : ports)
        if (!placed.empty()) grow(box, Box<int64_t, 2>{placed.front().center, placed.front().center});
    std::vector<Polygon> polygons = reference_collision_polygons(reference, errors);
    if (errors.has_error()) return 0;
    for (const Polygon& p : polygons) grow(box, p.bounds());
    if (!box) return 0;
    CellBox cell_box;
    if (!checked_cell_box(*box, cell_box, errors)) return 0;
    if (!polygons.empty()) {
        std::vector<bool> bits = rasterize(polygons, cell_box, errors);
        if (errors.has_error()) return 0;
        // Undoes the row-by-row order: with width 4, bit 6 is column 2 of row 1, so a box starting
        // at (10, 20) gives cell (12, 21).
        const int64_t width = int64_t(cell_box.max[0]) - cell_box.min[0] + 1;
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[i])
                cells.push_back(Cell{{static_cast<int32_t>(cell_box.min[0] + int64_t(i) % width),
                                      static_cast<int32_t>(cell_box.min[1] + int64_t(i) / width)}});
    }
    // Later repetition elements may lie outside the box, so each port is checked on its own.
    for (const auto& [name, placed] : ports) {
        for (const Port& port : placed) {
            CellBox at;
            if (!checked_cell_box(Box<int64_t, 2>{port.center, port.center}, at, errors)) {
                // Raster cells and earlier ports are already in the list, so it is emptied to
                // avoid handing back a partial result.
                cells.clear();
                return 0;
            }
            // The box is a single point, so its min and max cells are equal.
            cells.push_back(at.min);
        }
    }
    return static_cast<int64_t>(cells.size());
}

}  // namespace tessel
