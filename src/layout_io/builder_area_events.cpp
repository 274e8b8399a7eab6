// The layout builder's area events (polygons, boxes, circles) and the structures made from a
// geometry key.
#include <limits>

#include <boost/multiprecision/cpp_int.hpp>

#include "core/properties.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/circle.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

using int128 = __int128;
using boost::multiprecision::int256_t;

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

const std::string center_label = "OASIS circle center";
const std::string radius_label = "OASIS circle radius";

// Callers form sums and differences of 64-bit coordinates in 128 bits, where they cannot overflow,
// and ask here whether the result may be narrowed again.
bool fits_int64(int128 value) { return value >= int64_min && value <= int64_max; }

// Coordinate by coordinate: the defaulted comparison of the coordinate arrays goes through a call
// to memcmp, which costs more than the comparison itself on every vertex of a load.
bool same_point(const Vector2i& a, const Vector2i& b) { return a[0] == b[0] && a[1] == b[1]; }

// Without a copy the structure shares the key's Properties object, so a later change through
// either one shows in both. A key without properties gives null either way.
std::shared_ptr<Properties> key_properties(const GeometryKey& key, bool copy_properties) {
    if (!copy_properties) return key.properties;
    return key.properties ? Properties::copy(*key.properties) : nullptr;
}

}  // namespace

// Compacts in place: points[0, kept) is the result so far, and each vertex is compared with the
// last kept one, not with its neighbour in the input. The outline is closed implicitly, so a last
// vertex equal to the first goes too. A A B B A becomes A B A and then A B. One removal at the end
// is enough, because kept neighbours differ.
void remove_repeated_vertices(std::vector<Vector2i>& points) {
    if (points.size() < 2) return;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (!same_point(points[i], points[kept - 1])) points[kept++] = points[i];
    }
    points.resize(kept);
    if (points.size() >= 2 && same_point(points.back(), points.front())) points.pop_back();
}

// The value is taken by copy, so a caller may pass the same variable as v and out. On false, out
// keeps its old value.
bool snap_coordinate(int64_t v, int64_t grid, int64_t& out) {
    if (grid <= 0) return false;
    const int128 g = grid;
    const int128 h = g / 2;
    const int128 q = v > 0 ? (int128(v) + h) / g : (int128(v) - h + 1) / g;
    const int128 snapped = q * g;
    // Near the ends of the range the chosen multiple can lie outside 64 bits: with grid 10,
    // int64_max (ending in 807) would go to a value ending in 810, which is refused.
    if (!fits_int64(snapped)) return false;
    out = static_cast<int64_t>(snapped);
    return true;
}

// Gives one form to outlines that differ in position, starting vertex or direction: the walk
// starts at the vertex with the smallest x, then the smallest y, and is stored relative to it.
// (5,5) (8,5) (8,7) (5,7) is walked backward, as (5,7) sorts before (8,5), and gives (0,0) (0,2)
// (3,2) (3,0) with origin (5,5). The two vectors must be different objects, since relative is
// cleared before points is read. On failure relative is empty and origin unchanged.
bool canonical_outline(const std::vector<Vector2i>& points, std::vector<Vector2i>& relative, Vector2i& origin) {
    const std::size_t n = points.size();
    relative.clear();
    if (n == 0) {
        origin = Vector2i{0, 0};
        return true;
    }
    std::size_t m = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (points[i][0] < points[m][0] || (points[i][0] == points[m][0] && points[i][1] < points[m][1])) m = i;
    }
    // Forward runs m, m+1, ...; backward m, m-1, ...; the lexicographically smaller one wins, the
    // forward one on equality. Indices wrap by one subtraction (a division per vertex otherwise).
    const auto ahead = [m, n](std::size_t step) { return m + step >= n ? m + step - n : m + step; };
    const auto behind = [m, n](std::size_t step) { return step <= m ? m - step : m + n - step; };
    bool backward = false;
    // The first step at which the two walks differ decides the direction. If they never differ,
    // both give the same list and forward stands.
    for (std::size_t step = 1; step < n; ++step) {
        const Vector2i& f = points[ahead(step)];
        const Vector2i& b = points[behind(step)];
        if (same_point(f, b)) continue;
        backward = b[0] < f[0] || (b[0] == f[0] && b[1] < f[1]);
        break;
    }
    relative.reserve(n);
    for (std::size_t step = 0; step < n; ++step) {
        const Vector2i& p = points[backward ? behind(step) : ahead(step)];
        // No dx is negative, as the start has the smallest x, but two 64-bit coordinates can lie
        // almost 2^64 apart, so the difference is taken in 128 bits before it is narrowed.
        const int128 dx = int128(p[0]) - points[m][0];
        const int128 dy = int128(p[1]) - points[m][1];
        if (!fits_int64(dx) || !fits_int64(dy)) {
            relative.clear();
            return false;
        }
        relative.push_back(Vector2i{static_cast<int64_t>(dx), static_cast<int64_t>(dy)});
    }
    origin = points[m];
    return true;
}

// Tells whether the outline can be held exactly as a centre and a size. center and size are
// written only for EvenBox::yes. A box from (0,0) to (10,4) gives centre (5,2) and size (10,4);
// one of width 3 gives no, since its centre would fall on a half unit.
CompactTesselBuilder::EvenBox CompactTesselBuilder::even_box(const std::vector<Vector2i>& points, Vector2i& center,
                                                             Vector2i& size) {
    Box2i box;
    if (!as_axis_aligned_box(points, box)) return EvenBox::no;
    const int128 width = int128(box.max[0]) - box.min[0];
    const int128 height = int128(box.max[1]) - box.min[1];
    // Parity is tested before the range, so an odd box that is too wide also answers no; the span
    // test for polygons in structure_from_outline then refuses it.
    if (width % 2 != 0 || height % 2 != 0) return EvenBox::no;
    if (width > int64_max || height > int64_max) return EvenBox::too_large;
    const int64_t w = static_cast<int64_t>(width);
    const int64_t h = static_cast<int64_t>(height);
    // The centre lies between min and max, so this sum cannot overflow once the width and height
    // are known to fit.
    center = Vector2i{box.min[0] + w / 2, box.min[1] + h / 2};
    size = Vector2i{w, h};
    return EvenBox::yes;
}

// Builds the structure of a key moved by (dx, dy) and leaves the key as it was. A circle key takes
// the move as its centre, an outline key has it added to each vertex. out is assigned only on
// success.
bool CompactTesselBuilder::structure_from_key(const GeometryKey& key, int64_t dx, int64_t dy, bool copy_properties,
                                              int64_t grid, ErrorHandler& errors, std::shared_ptr<Structure>& out) {
    std::shared_ptr<Structure> made;
    if (key.circle) {
        // A circle key keeps a single point in shape: the radius in [0] and a vertex count in [1].
        // The count is that of the outline the circle was recognized from, or 0 for a circle
        // event.
        const Vector2i point = key.shape.empty() ? Vector2i{0, 0} : key.shape.front();
        const int64_t r = point[0];
        if (!check_circle_bounds(dx, dy, r, &errors)) return false;
        made = std::make_shared<Circle>(Vector2i{r, r}, Vector2i{0, 0}, Vector2i{dx, dy}, 0.0, 0.0, 0.0,
                                        static_cast<uint32_t>(point[1]));
    } else {
        // The key's own vertices serve until a copy is needed (a move, or a polygon to keep).
        std::vector<Vector2i> moved;
        if (dx != 0 || dy != 0) {
            moved = key.shape;
            if (!translate_outline(moved, dx, dy, errors)) return false;
        }
        const bool translated = dx != 0 || dy != 0;
        // The moved copy belongs to this call, so it is also passed as the vector to take, and a
        // polygon gets its vertices without a second copy. The const key's own vertices are passed
        // with null and are copied if a polygon keeps them.
        if (!structure_from_outline(translated ? moved : key.shape, translated ? &moved : nullptr, grid, errors, made))
            return false;
    }
    made->properties = key_properties(key, copy_properties);
    out = std::move(made);
    return true;
}

// Like structure_from_key, but for a key that is no longer needed: the vertices are moved in place
// and may be handed to the polygon. After success key.shape must not be used as the key's outline,
// since it is either translated or moved from. After failure it holds its old vertices. Circles
// and keys with properties take the copying path, which leaves the key untouched.
bool CompactTesselBuilder::structure_from_spent_key(GeometryKey& key, int64_t dx, int64_t dy, int64_t grid,
                                                    ErrorHandler& errors, std::shared_ptr<Structure>& out) {
    if (key.circle || key.properties) return structure_from_key(key, dx, dy, true, grid, errors, out);
    if (!translate_outline(key.shape, dx, dy, errors)) return false;
    std::shared_ptr<Structure> made;
    // The same vector is passed as the outline and as the one to take. That works because
    // structure_from_outline takes it only after its last test and its last read of points, so on
    // failure the vertices are still there to be moved back.
    if (!structure_from_outline(key.shape, &key.shape, grid, errors, made)) {
        // Every vertex was moved within the range, so moving them back is exact.
        for (Vector2i& p : key.shape) p = Vector2i{p[0] - dx, p[1] - dy};
        return false;
    }
    out = std::move(made);
    return true;
}

// All vertices are tested before the first one is changed, so a refused move leaves the whole
// outline as it was. structure_from_spent_key relies on this when it returns at once on failure.
bool CompactTesselBuilder::translate_outline(std::vector<Vector2i>& points, int64_t dx, int64_t dy,
                                             ErrorHandler& errors) {
    for (const Vector2i& p : points) {
        if (!fits_int64(int128(p[0]) + dx) || !fits_int64(int128(p[1]) + dy)) {
            errors.error("layout area translation exceeds the coordinate range");
            return false;
        }
    }
    for (Vector2i& p : points) p = Vector2i{p[0] + dx, p[1] + dy};
    return true;
}

// Makes a rectangle where the box allows it and a polygon otherwise. take is null or points to a
// vector with the same vertices, which the polygon then empties; a rectangle leaves it alone. On
// failure neither made nor the vector has been changed.
bool CompactTesselBuilder::structure_from_outline(const std::vector<Vector2i>& points, std::vector<Vector2i>* take,
                                                  int64_t grid, ErrorHandler& errors,
                                                  std::shared_ptr<Structure>& made) {
    // A box of odd width or height has no centre on the grid and stays a polygon.
    Vector2i center;
    Vector2i size;
    const EvenBox box = even_box(points, center, size);
    if (box == EvenBox::too_large) {
        errors.error("layout rectangle span exceeds the coordinate range");
        return false;
    }
    if (box == EvenBox::yes) {
        made = std::make_shared<Rectangle>(center, size, 0.0);
    } else {
        if (!points.empty()) {
            int64_t min_x = points[0][0], max_x = min_x, min_y = points[0][1], max_y = min_y;
            for (const Vector2i& p : points) {
                min_x = std::min(min_x, p[0]);
                max_x = std::max(max_x, p[0]);
                min_y = std::min(min_y, p[1]);
                max_y = std::max(max_y, p[1]);
            }
            // The limit on the span comes before the area loop because the term bound stated there
            // holds only for differences below 2^63.
            if (int128(max_x) - min_x > int64_max || int128(max_y) - min_y > int64_max) {
                errors.error("layout polygon span exceeds the coordinate range");
                return false;
            }
        }
        if (points.size() >= 3) {
            // Shoelace terms relative to the first vertex; within the span bound each term is
            // below 2^127, the sum is kept in 256 bits and bounded by 2^128 - 1.
            static const int256_t area_bound = (int256_t(1) << 128) - 1;
            const Vector2i& p0 = points[0];
            int256_t sum = 0;
            // The outline is treated as a fan of triangles around the first vertex; the terms that
            // include p0 itself are zero, hence the start at 2. The sum is twice the signed area:
            // (0,0) (4,0) (4,3) gives 4*3 - 0*4 = 12 for an area of 6.
            for (std::size_t k = 2; k < points.size(); ++k) {
                const int256_t ax = int256_t(points[k - 1][0]) - p0[0];
                const int256_t ay = int256_t(points[k - 1][1]) - p0[1];
                const int256_t bx = int256_t(points[k][0]) - p0[0];
                const int256_t by = int256_t(points[k][1]) - p0[1];
                const int256_t term = ax * by - ay * bx;
                sum += term;
                // Terms of opposite sign can cancel, so each term and each running sum is tested.
                // An outline is therefore refused as soon as a partial sum passes the bound, even
                // if later terms would bring it back.
                if (abs(term) > area_bound || abs(sum) > area_bound) {
                    errors.error("layout polygon exceeds the supported area range");
                    return false;
                }
            }
        }
        auto polygon = std::make_shared<Polygon>();
        if (take) {
            polygon->vertices = std::move(*take);
        } else {
            polygon->vertices = points;
        }
        polygon->snap_to_grid(grid);
        polygon->normalize();
        made = std::move(polygon);
    }
    return true;
}

// Expands the repetition into separate polygons, each passing through add_one_polygon. Expansion
// stops at the first failure, and copies added before it stay in the builder.
bool CompactTesselBuilder::add_polygon(std::size_t cell, bool rectangle, Layer layer, const PointList& points,
                                       const LayoutRepetition& repetition, const PropertiesPtr& properties,
                                       uint64_t /*source_offset*/) {
    const std::size_t n = points.size();
    const uint32_t kind = repetition.kind;
    if (kind == LayoutRepetition::none) return add_one_polygon(cell, rectangle, layer, points, properties);

    // At most 2^24 vertices are emitted per event (an empty outline cannot be repeated).
    if (n == 0 || instance_count(repetition) > expansion_bound / n) {
        errors->error("layout expanded point count exceeds the configured bound");
        return false;
    }
    if (kind == LayoutRepetition::explicit_offsets) {
        if (repetition.offsets.empty()) {
            errors->error("layout repetition has no origin");
            return false;
        }
        // Only the listed offsets are emitted. The outline at its own position appears only if the
        // list holds a zero offset.
        for (const Vector2i& offset : repetition.offsets) {
            if (!emit_translated_copy(cell, rectangle, layer, points, properties, offset)) return false;
        }
        return true;
    }
    if (repetition.columns == 0 || repetition.rows == 0) return true;
    if (!rectangle && n <= 2 && kind == LayoutRepetition::lattice) {
        // Such an outline is skipped with a warning; its corner copies are enough to check the range.
        std::vector<uint32_t> corner_columns{0};
        // A single column has the same first and last index, so it is listed once; otherwise its
        // corner copies would be counted twice.
        if (repetition.columns > 1) corner_columns.push_back(repetition.columns - 1);
        std::vector<uint32_t> corner_rows{0};
        if (repetition.rows > 1) corner_rows.push_back(repetition.rows - 1);
        for (const uint32_t i : corner_columns) {
            for (const uint32_t j : corner_rows) {
                Vector2i offset;
                if (!repetition_offset(repetition, i, j, offset)) return false;
                if (!emit_translated_copy(cell, rectangle, layer, points, properties, offset)) return false;
            }
        }
        // The copies between the corners are skipped as theirs were.
        const uint64_t corners = corner_columns.size() * corner_rows.size();
        // Each corner copy has already counted itself as skipped in add_one_polygon. A 1000 by
        // 1000 lattice makes 4 such calls and adds the other 999996 here. The layer test matches
        // the one in add_one_polygon, which counts nothing on an unselected layer.
        if (layer_selected(layer) && instance_count(repetition) > corners)
            count_skipped_polygon(cell, layer, instance_count(repetition) - corners);
        return true;
    }
    for (uint32_t i = 0; i < repetition.columns; ++i) {
        for (uint32_t j = 0; j < repetition.rows; ++j) {
            Vector2i offset;
            if (!repetition_offset(repetition, i, j, offset)) return false;
            if (!emit_translated_copy(cell, rectangle, layer, points, properties, offset)) return false;
        }
    }
    return true;
}

// The offset is applied in the file's units, before scaling. Each copy is then scaled and snapped
// by itself, so the distances between copies can differ slightly where the offset does not land on
// the grid.
bool CompactTesselBuilder::emit_translated_copy(std::size_t cell, bool rectangle, Layer layer, const PointList& points,
                                                const PropertiesPtr& properties, const Vector2i& offset) {
    PointList moved;
    if (!translate_points(points, offset, moved)) return false;
    return add_one_polygon(cell, rectangle, layer, moved, properties);
}

bool CompactTesselBuilder::add_one_polygon(std::size_t cell, bool rectangle, Layer layer, const PointList& points,
                                           const PropertiesPtr& properties) {
    // An unselected layer is left before any other test, so its polygons succeed silently even
    // with a bad cell index or grid.
    if (!layer_selected(layer)) return true;
    if (!valid_cell(cell)) return false;
    // area_key takes remainders by the grid, so a zero must be stopped here.
    if (settings.grid <= 0) {
        errors->error("layout snapping grid is not positive");
        return false;
    }
    // The key only lives until its structure is made or its group found (a new group takes its
    // vertices): one key serves every polygon of the load, so that no vertex list is allocated per
    // shape.
    GeometryKey& key = scratch_key_;
    // The key still holds the values of the previous polygon, so each field is set again. circle
    // matters most: area_key sets it to true for a recognized circle but does not set it back.
    key.rectangle = rectangle;
    key.circle = false;
    key.layer = layer;
    key.properties = properties;
    Vector2i origin{0, 0};
    switch (area_key(rectangle, points, grid_takes_fast_values(), false, key, origin)) {
        case AreaKey::refused: return false;
        case AreaKey::too_few:
            // Boxes arrive with their four corners; a box without them is skipped like a polygon.
            count_skipped_polygon(cell, layer);
            return true;
        case AreaKey::made: break;
    }
    if (compact) {
        const bool grouped = add_compact_geometry(cell, std::move(key), origin);
        // The scratch key outlives this call. Without the reset it would keep the last polygon's
        // properties alive until the next polygon arrives.
        key.properties.reset();
        return grouped;
    }
    const bool added = add_structure(cell, key, origin[0], origin[1]);
    key.properties.reset();
    return added;
}

// The answer is kept until the factor or the grid changes. Factor 10 on grid 5 gives true, factor
// 1 on grid 5 false. A factor of 0 means that there is no fast scaling and must not pass, though
// its remainder is 0. The grid is tested before it divides.
bool CompactTesselBuilder::grid_takes_fast_values() {
    // A whole factor that is a multiple of the grid lands every fast-scaled value on the grid: those
    // values skip the division of the grid test.
    if (on_grid_factor_ != fast_factor || on_grid_grid_ != settings.grid) {
        on_grid_factor_ = fast_factor;
        on_grid_grid_ = settings.grid;
        fast_on_grid_ = fast_factor != 0 && settings.grid > 0 && fast_factor % settings.grid == 0;
    }
    return fast_on_grid_;
}

// Scales and snaps the points into key.shape and turns a recognized circle into a circle key. The
// caller sets the other fields, with circle false. A plain outline keeps its absolute coordinates
// and origin (0,0). With quiet set no error is reported, and refused can also mean that only the
// exact scaling could decide. After refused or too_few the contents of key.shape are not usable as
// a key.
CompactTesselBuilder::AreaKey CompactTesselBuilder::area_key(bool rectangle, const PointList& points,
                                                             bool fast_on_grid, bool quiet, GeometryKey& key,
                                                             Vector2i& origin) const {
    const int64_t grid = settings.grid;
    const auto to_grid = [&](int64_t value, int64_t& v) {
        if (!quiet) {
            if (!scale_coordinate(value, coordinate_labels.area, v)) return false;
        } else if (fast_factor == 0 || value < -fast_limit || value > fast_limit ||
                   __builtin_mul_overflow(value, fast_factor, &v)) {
            // The exact scaling, and its messages, are left to the caller's reporting path.
            return false;
        }
        // fast_on_grid says something only about values within the fast limit; larger ones still
        // go through the grid test.
        if (fast_on_grid && value >= -fast_limit && value <= fast_limit) return true;
        if (v % grid != 0 && !snap_coordinate(v, grid, v)) {
            if (!quiet) errors->error("layout area snapping exceeds the coordinate range");
            return false;
        }
        return true;
    };
    // Scaled straight into the key: a vertex built aside and copied in stalls on its two halves.
    key.shape.resize(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (!to_grid(points[k][0], key.shape[k][0]) || !to_grid(points[k][1], key.shape[k][1])) return AreaKey::refused;
    }
    origin = Vector2i{0, 0};
    // This has to follow the snapping, which can bring neighbouring vertices together. A rectangle
    // keeps its corners even when they coincide, so a box that collapses on the grid is not
    // counted as having too few vertices.
    if (!rectangle) remove_repeated_vertices(key.shape);
    if (key.shape.size() < 3) return AreaKey::too_few;
    if (!rectangle) {
        int64_t radius = 0;
        Vector2i center{0, 0};
        // An outline that looks like a circle but fails the bounds is no error: it goes on as a
        // polygon, hence the null error handler.
        if (recognize_circle(key.shape, settings, radius, center) &&
            check_circle_bounds(center[0], center[1], radius, nullptr)) {
            // The count must be read before assign replaces the outline. A circle of radius 500
            // recognized from 64 vertices around (2000,3000) becomes the single point (500,64)
            // with origin (2000,3000).
            const int64_t count = static_cast<int64_t>(key.shape.size());
            key.circle = true;
            key.shape.assign(1, Vector2i{radius, count});
            origin = center;
        }
    }
    return AreaKey::made;
}

// The structure shares the key's properties instead of copying them. Nothing is appended when it
// cannot be made.
bool CompactTesselBuilder::add_structure(std::size_t cell, const GeometryKey& key, int64_t x, int64_t y) {
    std::shared_ptr<Structure> structure;
    if (!structure_from_key(key, x, y, false, settings.grid, *errors, structure)) return false;
    append_structure(cell, key.layer, std::move(structure));
    return true;
}

void CompactTesselBuilder::append_structure(std::size_t cell, Layer layer, std::shared_ptr<Structure>&& structure) {
    structure_list(cell, layer).push_back(std::move(structure));
}

// The cell index must be valid, which add_one_polygon and add_circle test beforehand. The kept
// pointer leads into the component, which the cell holds by shared pointer, so it stays good when
// the vector of cells grows.
std::vector<std::shared_ptr<Structure>>& CompactTesselBuilder::structure_list(std::size_t cell, Layer layer) {
    // Shapes of one cell and layer come in runs: the list of the last one is kept (map nodes stay
    // where they are while others are added).
    if (last_list_ == nullptr || last_list_cell_ != cell || last_list_layer_ != layer) {
        last_list_ = &cells[cell].component->structures[layer];
        last_list_cell_ = cell;
        last_list_layer_ = layer;
    }
    return *last_list_;
}

bool CompactTesselBuilder::valid_cell(std::size_t cell) {
    if (cell < cells.size()) return true;
    errors->error("layout element outside a cell");
    return false;
}

// A repeated circle is expanded first, and each instance comes back here without a repetition, so
// scaling and bounds are applied to each centre separately.
bool CompactTesselBuilder::add_circle(std::size_t cell, Layer layer, int64_t center_x, int64_t center_y,
                                      int64_t radius, const LayoutRepetition& repetition,
                                      const PropertiesPtr& properties, uint64_t /*source_offset*/) {
    if (repetition.kind != LayoutRepetition::none) {
        if (instance_count(repetition) > expansion_bound) {
            errors->error("layout repetition count exceeds the configured bound");
            return false;
        }
        auto instance = [&](const Vector2i& offset) {
            int64_t x = 0;
            int64_t y = 0;
            // The sum is formed in cpp_int, so a centre and an offset that together leave the
            // 64-bit range are reported instead of wrapping.
            if (!to_int64_coordinate(*errors, cpp_int(center_x) + offset[0], x, "layout repeated x coordinate") ||
                !to_int64_coordinate(*errors, cpp_int(center_y) + offset[1], y, "layout repeated y coordinate"))
                return false;
            return add_circle_instance(cell, layer, x, y, radius, properties);
        };
        return expand_repetition(repetition, instance);
    }
    if (!layer_selected(layer)) return true;
    if (!valid_cell(cell)) return false;
    int64_t cx = 0;
    int64_t cy = 0;
    if (!scale_coordinate(center_x, center_label, cx) || !scale_coordinate(center_y, center_label, cy))
        return false;
    if (radius < 0) {
        // The reader's unsigned radius of 2^63 or more.
        errors->error("OASIS circle radius exceeds the supported range");
        return false;
    }
    int64_t r = 0;
    if (!scale_coordinate(radius, radius_label, r)) return false;
    if (!check_circle_bounds(cx, cy, r, errors)) return false;
    GeometryKey key;
    key.circle = true;
    key.layer = layer;
    // The 0 marks a circle that came as a circle and not from an outline with a vertex count. The
    // centre is kept out of the key and passed as its origin.
    key.shape.assign(1, Vector2i{r, 0});
    key.properties = properties;
    if (compact) return add_compact_geometry(cell, std::move(key), Vector2i{cx, cy});
    return add_structure(cell, key, cx, cy);
}

bool CompactTesselBuilder::add_circle_instance(std::size_t cell, Layer layer, int64_t center_x, int64_t center_y,
                                               int64_t radius, const PropertiesPtr& properties) {
    // This relies on a default LayoutRepetition having the kind none; any other kind would make
    // add_circle expand again.
    return add_circle(cell, layer, center_x, center_y, radius, LayoutRepetition{}, properties, 0);
}

// Calls instance for each offset, column by column, and stops at the first false. The caller must
// have limited the instance count and handled the kind none. A lattice without columns or rows
// calls nothing and succeeds.
bool CompactTesselBuilder::expand_repetition(const LayoutRepetition& repetition,
                                             const std::function<bool(const Vector2i&)>& instance) {
    if (repetition.kind == LayoutRepetition::explicit_offsets) {
        if (repetition.offsets.empty()) {
            errors->error("layout repetition has no origin");
            return false;
        }
        for (const Vector2i& offset : repetition.offsets) {
            if (!instance(offset)) return false;
        }
        return true;
    }
    for (uint32_t i = 0; i < repetition.columns; ++i) {
        for (uint32_t j = 0; j < repetition.rows; ++j) {
            Vector2i offset;
            if (!repetition_offset(repetition, i, j, offset)) return false;
            if (!instance(offset)) return false;
        }
    }
    return true;
}

}  // namespace tessel::layout
