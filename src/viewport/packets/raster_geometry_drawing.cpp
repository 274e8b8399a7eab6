// Geometry occurrences of a raster request drawn into per-layer fill and outline coverage.
#include "viewport/packets/raster_geometry_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/units.hpp"
#include "viewport/packets/raster_request.hpp"
#include "viewport/sidecar/geometry_element_cursor.hpp"
#include "viewport/sidecar/scene_record_reader.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

Vector2d apply(const Affine2& t, double x, double y) {
    return {{t.a * x + t.b * y + t.tx, t.c * x + t.d * y + t.ty}};
}

bool is_identity(const Affine2& t) { return t == Affine2{}; }

// Where `raster_mark_sample` puts the centre of `bounds` (scene units) under the identity, found
// with multiplications instead of its two extended and two plain divisions. The sample follows
// from ⌊2u⌋ per axis, u being the centre in grid cells; the estimate of 2u here is within 10^-14
// of a cell (relative to the coordinates' size) of the exact one, so whenever it lies farther
// than 10^-9 from a whole number both floors agree. Nearer than that, or for sums that leave 64
// bits or estimates that are not small finite numbers, it is undecided and the exact path runs.
enum class CenterSample { found, outside, undecided };

CenterSample identity_center_sample(const RasterGrid& grid, const Box2i& bounds, uint64_t& bx, uint64_t& by) {
    int64_t sum[2];
    if (__builtin_add_overflow(bounds.min[0], bounds.max[0], &sum[0]) ||
        __builtin_add_overflow(bounds.min[1], bounds.max[1], &sum[1])) {
        return CenterSample::undecided;
    }
    const double origin[2] = {grid.origin_x, grid.origin_y};
    const double scale[2] = {grid.inverse_cell_width, grid.inverse_cell_height};
    const double first[2] = {double(grid.first_column), double(grid.first_row)};
    const double limit[2] = {double(grid.columns) + 2.0, double(grid.rows) + 2.0};
    double floors[2];
    for (int a = 0; a < 2; ++a) {
        const double c = double(sum[a]) * 5e-6;  // micrometres
        const double t = 2.0 * ((c - origin[a]) * scale[a]);
        constexpr double largest = 1125899906842624.0;  // 2^50
        if (!(std::fabs(t) < largest)) return CenterSample::undecided;
        const double k = std::floor(t);
        const double margin = 2e-9 * (1.0 + (std::fabs(c) + std::fabs(origin[a])) * scale[a]);
        if (!(t - k > margin) || !(k + 1.0 - t > margin)) return CenterSample::undecided;
        floors[a] = k;
    }
    // Both axes are finite before either is found outside, as in `raster_mark_sample`.
    uint64_t out[2];
    for (int a = 0; a < 2; ++a) {
        const double cell = std::floor(floors[a] * 0.5);
        const double index = cell - first[a] + 1.0;
        if (index < 0.0 || index >= limit[a]) return CenterSample::outside;
        out[a] = 2 * uint64_t(index) + (floors[a] - 2.0 * cell == 1.0 ? 1 : 0);
    }
    bx = out[0];
    by = out[1];
    return CenterSample::found;
}

// Whether both extents of `bounds` (scene units), as the identity case of drawing computes them in
// extended precision, are certainly finite, not negative and below one pixel of `sx` × `sy`
// micrometres: a test in plain doubles whose margin of 10^-12 dwarfs the few roundings between
// it and the exact quotient, so that only extents within that margin of a pixel take the exact
// path. Most geometries of a dense file are decided here.
bool clearly_under_a_pixel(const Box2i& bounds, double sx, double sy) {
    constexpr double margin = 1.0 - 1e-12;
    constexpr int64_t exact = int64_t(1) << 53;  // differences below convert to double exactly
    int64_t dx = 0;
    int64_t dy = 0;
    if (__builtin_sub_overflow(bounds.max[0], bounds.min[0], &dx) ||
        __builtin_sub_overflow(bounds.max[1], bounds.min[1], &dy) || dx < 0 || dy < 0 || dx >= exact || dy >= exact) {
        return false;
    }
    return double(dx) < sx * units_per_user_length * margin && double(dy) < sy * units_per_user_length * margin;
}

// A failed element read: a mapped scene has flagged itself; in memory the data is bad.
bool element_read_failed(RasterContext& context) {
    if (context.scene->sidecar_valid()) context.coverage.budget.flags |= viewport_flag_invalid;
    return false;
}

struct SampleRect {
    uint64_t x0, x1, y0, y1;  // half-open
};

// Samples whose centres lie in [lo, hi): [⌈lo − 0.5⌉, ⌈hi − 0.5⌉) clipped to [0, n].
void sample_interval(double lo, double hi, uint64_t n, uint64_t& first, uint64_t& end) {
    const double a = std::max(0.0, std::ceil(lo - 0.5));
    const double b = std::min(double(n), std::ceil(hi - 0.5));
    first = a >= double(n) ? n : uint64_t(a);
    end = b <= 0.0 ? 0 : uint64_t(b);
}

// Sets the fill bits of `rect` a word at a time; each word visited is one mark and one work unit.
bool fill_rectangle(RasterContext& context, RasterCoverageLayer& entry, const SampleRect& rect) {
    RasterCoverage& coverage = context.coverage;
    ViewportBudget& budget = coverage.budget;
    if (entry.fill.size() != coverage.words_per_bitset) return raster_fail(context, viewport_flag_invalid);
    for (uint64_t row = rect.y0; row < rect.y1; ++row) {
        const uint64_t base = row * coverage.words_per_row;
        for (uint64_t word = rect.x0 / 32; word <= (rect.x1 - 1) / 32; ++word) {
            if (budget.mark_count >= viewport_mark_limit) return raster_fail(context, viewport_flag_sample_limit);
            ++budget.mark_count;
            count_work(budget);
            const uint64_t from = std::max(rect.x0, word * 32) - word * 32;
            const uint64_t to = std::min(rect.x1, word * 32 + 32) - word * 32;  // exclusive, 1..32
            const uint32_t high = to == 32 ? ~uint32_t(0) : (uint32_t(1) << to) - 1;
            const uint32_t low = (uint32_t(1) << from) - 1;
            entry.fill[base + word] |= high & ~low;
        }
    }
    return true;
}

struct SamplePoint {
    double x, y;
};

// Fills the samples whose centres lie inside the triangle, a centre on an edge going to the
// triangle for which that edge is a tie edge, so that two triangles sharing an edge mark each
// sample on it once. `painted` is set when a sample was inside.
bool fill_triangle(RasterContext& context, RasterCoverageLayer& entry, SamplePoint q[3], bool& painted) {
    const double o = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x);
    if (!std::isfinite(o)) return raster_fail(context, viewport_flag_invalid);
    if (o == 0.0) return true;
    if (o > 0.0) std::swap(q[1], q[2]);
    const RasterCoverage& coverage = context.coverage;
    uint64_t column_first = 0, column_last = 0, row_first = 0, row_last = 0;
    if (!raster_pixel_span(coverage.bit_width, std::min({q[0].x, q[1].x, q[2].x}), std::max({q[0].x, q[1].x, q[2].x}),
                           column_first, column_last) ||
        !raster_pixel_span(coverage.bit_height, std::min({q[0].y, q[1].y, q[2].y}),
                           std::max({q[0].y, q[1].y, q[2].y}), row_first, row_last)) {
        return true;
    }
    struct Edge {
        SamplePoint a, b;
        bool tie;
    };
    const auto make_edge = [](SamplePoint a, SamplePoint b) {
        const double dy = b.y - a.y;
        return Edge{a, b, dy < 0.0 || (dy == 0.0 && b.x - a.x < 0.0)};
    };
    const Edge edges[3] = {make_edge(q[0], q[2]), make_edge(q[2], q[1]), make_edge(q[1], q[0])};
    ViewportBudget& budget = context.coverage.budget;
    for (uint64_t j = row_first; j <= row_last; ++j) {
        const double py = double(j) + 0.5;
        // Only the columns the triangle can cover in this row are tested, so a few large triangles
        // cost their area, not that of their bounding boxes. Each sloped edge bounds the row on one
        // side, at the column where its edge function changes sign; the bound is widened by a
        // sample and a relative margin well beyond the rounding of this estimate and of the exact
        // test below, which alone decides. A horizontal edge lies on the first or last row, which
        // the row span already keeps to.
        double low = -std::numeric_limits<double>::infinity();
        double high = std::numeric_limits<double>::infinity();
        for (const Edge& e : edges) {
            const double dy = e.b.y - e.a.y;
            if (dy == 0.0) continue;
            const double crossing = e.a.x + (py - e.a.y) * ((e.b.x - e.a.x) / dy);
            if (!std::isfinite(crossing)) continue;
            const double margin = 1.0 + 1e-9 * (std::fabs(e.a.x) + std::fabs(e.b.x) + std::fabs(e.a.y) +
                                                 std::fabs(e.b.y) + std::fabs(crossing) + py);
            if (dy > 0.0) {
                high = std::min(high, crossing + margin);
            } else {
                low = std::max(low, crossing - margin);
            }
        }
        const double from = std::max(double(column_first), std::ceil(low - 0.5));
        const double to = std::min(double(column_last), std::floor(high - 0.5));
        if (!(from <= to)) continue;
        for (uint64_t k = uint64_t(from); k <= uint64_t(to); ++k) {
            if (context.triangle_tests >= viewport_test_limit) return raster_fail(context, viewport_flag_sample_limit);
            ++context.triangle_tests;
            count_work(budget);
            const double px = double(k) + 0.5;
            bool inside = true;
            for (const Edge& e : edges) {
                // Taken from the same endpoint whichever way the edge runs, so that the two triangles
                // of a shared edge see exactly opposite sides and a centre on it goes to one of them.
                const SegmentSide side = segment_side({{px, py}}, {{e.a.x, e.a.y}}, {{e.b.x, e.b.y}});
                if (!std::isfinite(side.cross)) return raster_fail(context, viewport_flag_invalid);
                if (!(side.side > 0 || (side.side == 0 && e.tie))) {
                    inside = false;
                    break;
                }
            }
            if (!inside) continue;
            painted = true;
            if (!raster_mark_bit(context.coverage, entry.fill, k, j)) return false;
        }
    }
    return true;
}

SamplePoint to_samples(const RasterContext& context, const Vector2d& world) {
    const RasterTransform& t = context.transform;
    return {(world[0] - t.grid.min[0]) * t.sample_scale_x, (world[1] - t.grid.min[1]) * t.sample_scale_y};
}

// The fill phase; `painted` tells whether any sample was filled (else the centre dot stands in).
bool fill_geometry(RasterContext& context, RasterCoverageLayer& entry, GeometryElementCursor& cursor,
                   const ViewportGeometryRecord& geometry, const Affine2& transform, const Box2d& world,
                   bool& painted) {
    const bool axis_preserving = (transform.b == 0.0 && transform.c == 0.0) || (transform.a == 0.0 && transform.d == 0.0);
    if (geometry.quad_coded && axis_preserving) {
        const SamplePoint low = to_samples(context, world.min);
        const SamplePoint high = to_samples(context, world.max);
        for (const double value : {low.x, low.y, high.x, high.y}) {
            if (!std::isfinite(value)) return raster_fail(context, viewport_flag_invalid);
        }
        SampleRect rect{};
        sample_interval(low.x, high.x, context.coverage.bit_width, rect.x0, rect.x1);
        sample_interval(low.y, high.y, context.coverage.bit_height, rect.y0, rect.y1);
        if (low.x >= high.x || low.y >= high.y || rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return true;
        painted = true;
        return fill_rectangle(context, entry, rect);
    }
    const ViewportRange range = geometry.triangle_range;
    for (uint64_t i = 0; i < range.count; ++i) {
        const ViewportTriangle triangle = cursor.triangle(range.first + i);
        SamplePoint q[3];
        for (int v = 0; v < 3; ++v) {
            const Vector2d vertex = cursor.mesh_vertex(triangle[v]);
            q[v] = to_samples(context,
                              apply(transform, vertex[0] / units_per_user_length, vertex[1] / units_per_user_length));
        }
        if (!cursor.ok()) return element_read_failed(context);
        for (const SamplePoint& p : q) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return raster_fail(context, viewport_flag_invalid);
        }
        if (!fill_triangle(context, entry, q, painted)) return false;
    }
    return true;
}

bool stroke(RasterContext& context, RasterCoverageLayer& entry, const Vector2d& a, const Vector2d& b) {
    return raster_stroke_segment(context.coverage, entry, a[0], a[1], b[0], b[1]);
}

bool outline_geometry(RasterContext& context, RasterCoverageLayer& entry, GeometryElementCursor& cursor,
                      const ViewportGeometryRecord& geometry, const Affine2& transform, const Box2d& bounds) {
    if (geometry.quad_coded) {
        const Vector2d corners[4] = {apply(transform, bounds.min[0], bounds.min[1]),
                                     apply(transform, bounds.max[0], bounds.min[1]),
                                     apply(transform, bounds.max[0], bounds.max[1]),
                                     apply(transform, bounds.min[0], bounds.max[1])};
        for (int i = 0; i < 4; ++i) {
            if (!stroke(context, entry, corners[i], corners[(i + 1) % 4])) return false;
        }
        return true;
    }
    const ViewportRange range = geometry.edge_range;
    for (uint64_t i = 0; i < range.count; ++i) {
        const ViewportEdge edge = cursor.edge(range.first + i);
        const Vector2d a = cursor.mesh_vertex(edge[0]);
        const Vector2d b = cursor.mesh_vertex(edge[1]);
        if (!cursor.ok()) return element_read_failed(context);
        if (!stroke(context, entry, apply(transform, a[0] / units_per_user_length, a[1] / units_per_user_length),
                    apply(transform, b[0] / units_per_user_length, b[1] / units_per_user_length))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool raster_draw_geometry_head(RasterContext& context, uint64_t layer_index, const Box2i& geometry_bounds,
                               const Affine2& transform, const Box2d& local_stroke, bool& done) {
    done = true;
    if (!context.head_layer_known || layer_index != context.head_layer) {
        const ViewportScene& scene = *context.scene;
        if (layer_index >= scene.layers.size()) return raster_fail(context, viewport_flag_invalid);
        context.head_layer = layer_index;
        context.head_layer_known = true;
        context.head_layer_hidden = raster_layer_hidden(context, scene.layers[layer_index].layer);
        context.head_entry = nullptr;
    }
    if (context.head_layer_hidden) return true;
    const Box2d bounds = box_to_microns(geometry_bounds);
    if (!raster_boxes_meet(bounds, local_stroke)) return true;
    // The identity maps every finite coordinate onto itself exactly (no -0 arises from scene
    // units), so the flat case skips the corner arithmetic; the box of the corners is then the
    // bounds, put in order.
    const bool identity = is_identity(transform);
    Box2d world = bounds;
    if (identity) {
        for (int a = 0; a < 2; ++a) {
            world.min[a] = std::min(bounds.min[a], bounds.max[a]);
            world.max[a] = std::max(bounds.min[a], bounds.max[a]);
        }
    } else {
        world = transform_box(bounds, transform);
    }
    if (!is_valid_box(world)) return raster_fail(context, viewport_flag_invalid);
    if (context.head_entry == nullptr) {
        context.head_entry = raster_coverage_layer(context.coverage, layer_index);
        if (context.head_entry == nullptr) return false;
    }
    RasterCoverageLayer* entry = context.head_entry;

    const RasterTransform& raster = context.transform;
    double w = 0.0;
    double h = 0.0;
    if (identity && clearly_under_a_pixel(geometry_bounds, raster.sx, raster.sy)) {
        w = h = 0.0;  // only their being finite, not negative and below 1 matters from here on
    } else if (identity) {
        // Exact extents: the difference of two large scene coordinates loses nothing in long double.
        w = double((long double)geometry_bounds.max[0] - (long double)geometry_bounds.min[0]) /
            (long double)units_per_user_length / raster.sx;
        h = double((long double)geometry_bounds.max[1] - (long double)geometry_bounds.min[1]) /
            (long double)units_per_user_length / raster.sy;
    } else {
        w = (world.max[0] - world.min[0]) / raster.sx;
        h = (world.max[1] - world.min[1]) / raster.sy;
    }
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0.0 || h < 0.0) return raster_fail(context, viewport_flag_invalid);
    if (w < 1.0 && h < 1.0) {
        const bool fill = context.display_mode == RasterDisplayMode::filled;
        if (identity) {
            uint64_t bx = 0;
            uint64_t by = 0;
            switch (identity_center_sample(context.grid, geometry_bounds, bx, by)) {
                case CenterSample::outside: return true;
                case CenterSample::found:
                    return (!fill || raster_mark_bit(context.coverage, entry->fill, bx, by)) &&
                           raster_mark_bit(context.coverage, entry->outline, bx, by);
                case CenterSample::undecided: break;
            }
        }
        const Vector2d center_local = box_center_microns(geometry_bounds);
        const Vector2d center = identity ? center_local : apply(transform, center_local[0], center_local[1]);
        return raster_mark_sample(context.coverage, *entry, context.display_mode == RasterDisplayMode::filled, true,
                                  center[0], center[1]);
    }
    done = false;
    return true;
}

namespace {

// What the head leaves to do once its checks passed (the layer is in the scene and its coverage
// entry is the head's): the geometry's triangles and edges.
bool draw_geometry_elements(RasterContext& context, uint64_t index, const ViewportGeometryRecord& geometry,
                            const Affine2& transform) {
    const ViewportScene& scene = *context.scene;
    if (geometry.layer != context.head_layer || context.head_entry == nullptr)
        return raster_fail(context, viewport_flag_invalid);
    const ViewportLayerRecord& layer = scene.layers[geometry.layer];
    RasterCoverageLayer* entry = context.head_entry;
    const Box2d bounds = box_to_microns(geometry.bounds);
    const Box2d world = transform_box(bounds, transform);
    const Vector2d center_local = box_center_microns(geometry.bounds);
    const Vector2d center = apply(transform, center_local[0], center_local[1]);

    GeometryElementCursor cursor(scene, index, geometry);
    if (raster_mode_fills(context.display_mode, layer.pattern)) {
        bool painted = false;
        if (!fill_geometry(context, *entry, cursor, geometry, transform, world, painted)) return false;
        if (!painted && !raster_mark_sample(context.coverage, *entry, true, false, center[0], center[1])) return false;
    }
    return outline_geometry(context, *entry, cursor, geometry, transform, bounds);
}

}  // namespace

bool raster_draw_geometry(RasterContext& context, uint64_t index, const ViewportGeometryRecord& geometry,
                          const Affine2& transform, const Box2d& local_stroke) {
    bool done = true;
    if (!raster_draw_geometry_head(context, geometry.layer, geometry.bounds, transform, local_stroke, done)) return false;
    if (done) return true;
    return draw_geometry_elements(context, index, geometry, transform);
}

bool raster_draw_geometry_at(RasterContext& context, SceneRecordReader& reader, uint64_t index,
                             const Affine2& transform, const Box2d& local_stroke) {
    const ViewportScene& scene = *context.scene;
    // Most geometries of a dense cell are settled by their layer and bounds (hidden, outside, or
    // one dot); only the others pay for their whole record and elements.
    if (!context.whole_records) {
        ViewportGeometryHead head;
        if (!reader.geometry_head(index, head)) return false;
        bool done = true;
        if (!raster_draw_geometry_head(context, head.layer, head.bounds, transform, local_stroke, done)) return false;
        if (done) return true;
        // The head has been drawn from the same bytes: only the elements remain.
        const ViewportGeometryRecord record = scene.geometry_record(index);
        if (!scene.sidecar_valid()) return false;
        return draw_geometry_elements(context, index, record, transform);
    }
    const ViewportGeometryRecord record = scene.geometry_record(index);
    if (!scene.sidecar_valid()) return false;
    return raster_draw_geometry(context, index, record, transform, local_stroke);
}

bool raster_draw_bucket_chain(RasterContext& context, SceneRecordReader& reader, const ViewportCellRecord& cell,
                              const Affine2& transform, const Box2d& local_stroke, std::vector<uint64_t>& visited,
                              int64_t first) {
    const ViewportScene& scene = *context.scene;
    const ViewportRange range = cell.geometry_range;
    // A chain longer than the cell's geometry must revisit an entry: a damaged chain cannot loop.
    uint64_t links_left = scene.spatial_entry_count();
    // The chain is gathered a few new geometries ahead of the drawing, their heads prefetched, so
    // that the memory of many scattered records is awaited together rather than one at a time.
    // Gathering reads no entry a plain walk would not have read by then but those already at
    // hand, and a bad entry fails only after the geometries before it are drawn, so what is drawn,
    // counted and flagged stays the same.
    constexpr int batch_size = 16;
    uint64_t batch[batch_size];
    int64_t entry_index = first;
    while (entry_index != -1) {
        int count = 0;
        bool bad_entry = false;
        while (entry_index != -1 && count < batch_size) {
            if (entry_index < 0 || links_left == 0) {
                bad_entry = true;
                break;
            }
            ViewportSpatialEntry entry;
            if (count == 0) {
                if (!reader.spatial_entry(uint64_t(entry_index), entry)) return false;
            } else if (!reader.peek_spatial_entry(uint64_t(entry_index), entry)) {
                break;
            }
            --links_left;
            const uint64_t g = entry.geometry;
            if (g < range.first || g - range.first >= range.count || (g - range.first) / 64 >= visited.size()) {
                bad_entry = true;
                break;
            }
            entry_index = entry.next;
            const uint64_t bit = g - range.first;
            const uint64_t mask = uint64_t(1) << (bit % 64);
            if (visited[bit / 64] & mask) continue;
            visited[bit / 64] |= mask;
            batch[count++] = g;
            reader.prefetch_geometry_head(g);
        }
        for (int i = 0; i < count; ++i) {
            if (!raster_count_visit(context)) return false;
            if (!raster_draw_geometry_at(context, reader, batch[i], transform, local_stroke)) return false;
        }
        if (bad_entry) return raster_fail(context, viewport_flag_invalid);
    }
    return true;
}

}  // namespace tessel
