// Conversion of layout area, circle and path elements into staged viewport geometry events.
#include "viewport/scene/layout_geometry.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "core/point_runs.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/circle.hpp"
#include "layout/path.hpp"
#include "viewport/scene/geometry_encoding.hpp"

namespace tessel {

namespace {

// Turns polygons, circles and paths into a common event holding an outline, layer, source type and
// tag, which `append_geometry` then stages. Each element is first scaled to scene units; polygons
// are then snapped to the grid, circles keep their scaled centre and radius, and paths off the
// grid are refused. Range checks run before outlines are built, in 128-bit arithmetic where sums
// could leave int64. A false return goes with an abandoned element, while a degenerate polygon
// only warns and returns true.
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

// The parameter is 128 bits wide so that callers can test a sum before narrowing it; the operands
// must be widened before the arithmetic, not after.
bool fits(__int128 v) { return v >= int64_min && v <= int64_max; }

bool scale(ViewportSceneBuilder& builder, int64_t value, const std::string& what, int64_t& out) {
    return builder.scale_to_scene(value, what, out);
}

// Stops at the first coordinate that cannot be scaled, leaving `out` at full size but only partly
// converted, so callers drop it on false.
bool scale_points(ViewportSceneBuilder& builder, const layout::PointList& points, const std::string& what,
                  std::vector<Vector2i>& out) {
    out.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!scale(builder, points[i][0], what, out[i][0]) || !scale(builder, points[i][1], what, out[i][1]))
            return false;
    return true;
}

// A step of 1 or less accepts every value, which also keeps zero out of the remainder. Negative
// values work too, as -10 % 5 is 0.
bool is_multiple(int64_t v, int64_t step) { return step <= 1 || v % step == 0; }

}  // namespace

std::optional<int64_t> snap_to_grid(int64_t v, int64_t grid) {
    const int64_t g = std::max<int64_t>(grid, 1);
    // The common case, a coordinate already on the grid, costs one remainder.
    if (v % g == 0) return v;
    const __int128 h = g / 2;
    // Division truncates toward zero, so each sign needs its own bias. With grid 10, 15 gives 20 /
    // 10 = 2 and snaps to 20, while -15 gives -19 / 10 = -1 and snaps to -10; -16 gives -20 / 10 =
    // -2 and snaps to -20. The sums are 128-bit because `v + h` may pass the int64 limits.
    const __int128 q = v > 0 ? (__int128(v) + h) / g : (__int128(v) - h + 1) / g;
    const __int128 snapped = q * g;
    if (!fits(snapped)) return std::nullopt;
    return int64_t(snapped);
}

bool circle_bounds_fit(int64_t cx, int64_t cy, int64_t r, ErrorHandler& errors) {
    const __int128 radius = r;
    // `radius` is 128-bit, so each sum is widened before it is computed and cannot overflow.
    if (fits(cx - radius) && fits(cx + radius) && fits(cy - radius) && fits(cy + radius)) return true;
    errors.error("layout circle bounds exceed the coordinate range");
    return false;
}

// Scales, snaps, then classifies the outline as circle, rectangle or plain polygon. Snapping has
// to come first, because it decides which points coincide and whether the sides are axis-aligned.
bool LayoutGeometryConversion::add_polygon(ViewportSceneBuilder& builder, std::size_t cell, bool rectangle,
                                           Layer layer, const layout::PointList& points,
                                           const layout::LayoutRepetition& repetition, uint64_t source_offset) {
    static const std::string what = "layout area coordinate";
    ErrorHandler& errors = *builder.errors;
    ViewportGeometryEvent event;
    if (!scale_points(builder, points, what, event.points)) return false;
    for (Vector2i& p : event.points)
        for (int axis = 0; axis < 2; ++axis) {
            const std::optional<int64_t> snapped = snap_to_grid(p[axis], builder.settings.grid);
            if (!snapped) {
                errors.error("layout area snapping exceeds the coordinate range");
                return false;
            }
            p[axis] = *snapped;
        }
    event.layer = layer;
    event.tag = source_offset;
    event.source_type = viewport_source_polygon;
    bool circle = false;
    if (!rectangle) {
        // Snapping can merge neighbours: on grid 10, x values 11 and 13 both become 10. Repeats
        // are therefore removed only now, and the vertex count is tested after that.
        remove_repeated_points(event.points);
        if (event.points.size() < 3) {
            errors.warning("layout polygon with fewer than three vertices was skipped");
            // Returns true so that the skipped polygon does not count as a failure to the caller;
            // nothing is staged and its layer is not recorded as used.
            return true;
        }
        int64_t radius = 0;
        Vector2i center{0, 0};
        // A recognised circle keeps its points in the event beside the centre and radius, and no
        // longer takes the rectangle test below.
        if (recognize_circle(event.points, builder.settings, radius, center)) {
            if (!circle_bounds_fit(center[0], center[1], radius, errors)) return false;
            circle = true;
            event.circle = true;
            event.center = center;
            event.radius = radius;
            event.vertex_count = uint32_t(std::min<std::size_t>(event.points.size(), UINT32_MAX));
            event.source_type = viewport_source_circle;
        }
    }
    Box2i box;
    if (!circle && as_axis_aligned_box(event.points, box)) {
        // Equal lowest bits mean an even difference, so both sides are even and the box centre
        // falls on whole coordinates. A box from (0, 0) to (10, 7) has an odd height and stays a
        // polygon. Comparing bits avoids a subtraction that could overflow.
        const bool even = ((box.min[0] ^ box.max[0]) & 1) == 0 && ((box.min[1] ^ box.max[1]) & 1) == 0;
        event.source_type = even ? viewport_source_rectangle : viewport_source_polygon;
    }
    return append_geometry(builder, cell, event, repetition);
}

// Builds the outline from the scaled centre and radius without snapping either. The bounds test
// precedes the outline, so the full extent of the circle is known to fit int64 by then.
bool LayoutGeometryConversion::add_circle(ViewportSceneBuilder& builder, std::size_t cell, Layer layer,
                                          int64_t center_x, int64_t center_y, int64_t radius,
                                          const layout::LayoutRepetition& repetition, uint64_t source_offset) {
    static const std::string center_what = "OASIS circle center";
    static const std::string radius_what = "OASIS circle radius";
    ErrorHandler& errors = *builder.errors;
    ViewportGeometryEvent event;
    if (!scale(builder, center_x, center_what, event.center[0]) ||
        !scale(builder, center_y, center_what, event.center[1]))
        return false;
    if (radius < 0) {
        errors.error("OASIS circle radius exceeds the supported range");
        return false;
    }
    if (!scale(builder, radius, radius_what, event.radius)) return false;
    if (!circle_bounds_fit(event.center[0], event.center[1], event.radius, errors)) return false;
    const Circle shape(Vector2i{event.radius, event.radius}, Vector2i{0, 0}, event.center, 0.0, 0.0, 0.0, 0);
    Polygon outline = shape.to_polygon(errors);
    // `to_polygon` reports trouble through the collector, so its result is used only after this
    // check.
    if (errors.has_error()) return false;
    event.layer = layer;
    event.source_type = viewport_source_circle;
    event.points = std::move(outline.vertices);
    event.circle = true;
    event.tag = source_offset;
    return append_geometry(builder, cell, event, repetition);
}

// Validates everything in scene units first, then lets `Path` build the outline. The extensions
// count only for path type 4; for other types they are neither scaled nor checked.
bool LayoutGeometryConversion::add_path(ViewportSceneBuilder& builder, std::size_t cell, Layer layer,
                                        const layout::PointList& points, int64_t width, bool width_scales,
                                        uint32_t path_type, int64_t begin_extension, int64_t end_extension,
                                        const layout::LayoutRepetition& repetition, uint64_t source_offset) {
    static const std::string width_what = "layout path width";
    static const std::string point_what = "layout path coordinate";
    static const std::string begin_what = "layout path begin extension";
    static const std::string end_what = "layout path end extension";
    ErrorHandler& errors = *builder.errors;
    int64_t scaled_width = 0;
    if (!scale(builder, width, width_what, scaled_width)) return false;
    std::vector<Vector2i> vertices;
    if (!scale_points(builder, points, point_what, vertices)) return false;
    if (vertices.empty()) {
        errors.error("layout path has no coordinates");
        return false;
    }
    int64_t begin = 0, end = 0;
    if (path_type == 4 &&
        (!scale(builder, begin_extension, begin_what, begin) || !scale(builder, end_extension, end_what, end)))
        return false;

    // The outline reaches at most a width (or the larger extension) beyond the vertices' box.
    const __int128 reach = __int128(scaled_width) + (path_type == 4 ? std::max(begin, end) : 0);
    for (int axis = 0; axis < 2; ++axis) {
        const auto [low, high] = std::minmax_element(vertices.begin(), vertices.end(),
                                                     [axis](const Vector2i& a, const Vector2i& b) {
                                                         return a[axis] < b[axis];
                                                     });
        const __int128 min = (*low)[axis], max = (*high)[axis];
        // The span needs its own test: a minimum of -6e18 and a maximum of 6e18 each fit int64,
        // but their difference of 1.2e19 does not.
        if (max - min > int64_max || min - reach < int64_min || max + reach > int64_max) {
            errors.error("layout path geometry exceeds the coordinate range");
            return false;
        }
    }

    const int64_t grid = builder.settings.grid;
    // With grid 10 the half grid is 5: a width of 20 passes and 25 is refused, while a vertex at
    // 15 passes and one at 12 is refused.
    const int64_t half = std::max<int64_t>(grid / 2, 1);
    // For grids up to 3 the half grid is 1, which divides everything, so the half-grid tests could
    // not fail and are skipped.
    const bool check_half = grid > 3;
    if (!is_multiple(scaled_width, grid) ||
        (check_half && path_type == 4 && (!is_multiple(begin, half) || !is_multiple(end, half)))) {
        errors.error("layout path width or extension is not representable on the configured Path grid");
        return false;
    }
    if (check_half)
        for (const Vector2i& v : vertices)
            if (!is_multiple(v[0], half) || !is_multiple(v[1], half)) {
                errors.error("layout path coordinate is not representable on the configured Path grid");
                return false;
            }

    // Caps are fractions of the width, not lengths. For type 4, an extension of 50 on a width of
    // 200 becomes 0.25. A zero width skips the division and leaves both caps at 0, as do types not
    // handled here.
    std::array<double, 2> caps{0.0, 0.0};
    std::array<bool, 2> round{false, false};
    if (path_type == 1) {
        round = {true, true};
    } else if (path_type == 2) {
        caps = {0.5, 0.5};
    } else if (path_type == 4 && scaled_width != 0) {
        caps = {double(begin) / double(scaled_width), double(end) / double(scaled_width)};
    }
    Path path(builder.settings, vertices.front(), scaled_width, 0, caps, round, width_scales);
    // The first vertex is already the start point given to `Path`, so only the remaining ones go
    // to `segment`; a path of one vertex passes an empty list.
    vertices.erase(vertices.begin());
    path.segment(std::move(vertices), false, false, 1.0, 0, 10000, nullptr, nullptr, errors);
    if (errors.has_error()) return false;
    Polygon outline = path.to_polygon(errors);
    if (errors.has_error()) return false;

    ViewportGeometryEvent event;
    event.layer = layer;
    event.source_type = viewport_source_path;
    event.points = std::move(outline.vertices);
    event.tag = source_offset;
    return append_geometry(builder, cell, event, repetition);
}

// Without a repetition the event goes straight to `cell` in list 0. Otherwise it is staged once,
// in a new holder cell in list 1, and a placement in `cell` carries the repetition, so a thousand
// instances still cost one record. In that case `cell` must already index `builder.cells`.
bool LayoutGeometryConversion::append_geometry(ViewportSceneBuilder& builder, uint64_t cell,
                                               ViewportGeometryEvent& event,
                                               const layout::LayoutRepetition& repetition) {
    builder.used_layers.insert(event.layer);
    if (repetition.kind == layout::LayoutRepetition::none)
        return staging.stage(cell, event, 0, builder.settings, *builder.errors);
    const uint64_t holder = builder.add_synthetic_cell(ViewportSceneBuilder::synthetic_geometry_prefix);
    if (!staging.stage(holder, event, 1, builder.settings, *builder.errors)) return false;
    ViewportSceneBuilder::PlacementRecord placement;
    placement.child_cell = holder;
    placement.placement.parent_cell = cell;
    // Staging consumed the event's points, but its tag is still read here, giving the placement
    // the same source offset as the geometry.
    placement.placement.tag = event.tag;
    // The placement joins the parent only after its conversion succeeds, so `cell` never holds a
    // half-converted one.
    if (!builder.convert_placement(0, 0, repetition, placement)) return false;
    builder.cells[cell].placements.push_back(std::move(placement));
    return true;
}

}  // namespace tessel
