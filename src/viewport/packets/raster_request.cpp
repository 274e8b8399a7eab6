// The state of one raster request: its pixel and sample geometry, counters, budget, flags and stacks.
#include "viewport/packets/raster_request.hpp"

#include <algorithm>
#include <cmath>

#include "viewport/packets/raster_request_record.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Turns a request into the numbers the walk and the drawing share, and keeps that walk within its
// limits. The transform is made first; the context set-up copies it into grid form, sorts the
// hidden layers and sets the byte count to its base. From then on traversal, summary and memo
// spend one budget through the counting and charging functions, which set a flag and return false
// at a limit. Set-up therefore comes before counting, charging and hidden-layer lookups.
RasterTransformStatus make_raster_transform(const RasterRequest& request, RasterTransform& transform) {
    const auto [x0, y0, x1, y1] = ordered_corners(request.window);
    const uint64_t content_width = request.content.width;
    const uint64_t content_height = request.content.height;
    const uint64_t px = request.viewport_pixel_x;
    const uint64_t py = request.viewport_pixel_y;
    const double dpr = request.effective_dpr;
    const double width = x1 - x0;
    const double height = y1 - y0;
    // A window 100 wide over 200 viewport pixels gives sx = 0.5. With px = 10 and 20 content
    // columns, the content runs from x0 + 5 to x0 + 15, the grid from x0 + 4.5 to x0 + 15.5, and
    // scale_x is 4. At dpr 1 the half-width is 0.6875 pixels, so the stroke box adds 0.34375 on
    // each side.
    const double sx = width / double(request.viewport.width);
    const double sy = height / double(request.viewport.height);
    const double low_x = double(px) * sx;
    const double low_y = double(py) * sy;
    // Scaling the summed pixel index, instead of adding a width to low_x, gives this edge the same
    // value as the low edge of a neighbouring request that starts at px + content_width in the
    // same window and viewport.
    const double high_x = double(px + content_width) * sx;
    const double high_y = double(py + content_height) * sy;
    const double content_x0 = x0 + low_x;
    const double content_y0 = y0 + low_y;
    const double content_x1 = x0 + high_x;
    const double content_y1 = y0 + high_y;
    const double grid_x0 = content_x0 - sx;
    const double grid_y0 = content_y0 - sy;
    const double grid_x1 = content_x1 + sx;
    const double grid_y1 = content_y1 + sy;
    const double scale_x = 2.0 / sx;
    const double scale_y = 2.0 / sy;
    const double h = raster_stroke_half_width(dpr);
    const double half_x = h * sx;
    const double half_y = h * sy;
    for (const double value : {width, height, sx, sy, low_x, low_y, high_x, high_y, content_x0, content_y0,
                               content_x1, content_y1, grid_x0, grid_y0, grid_x1, grid_y1, scale_x, scale_y, half_x,
                               half_y}) {
        if (!std::isfinite(value)) return RasterTransformStatus::not_finite;
    }
    // Finite terms can still collapse: far from the origin a small pixel is lost in rounding and
    // content_x1 may equal content_x0.
    if (!(sx > 0.0 && sy > 0.0 && content_x1 > content_x0 && content_y1 > content_y0 && grid_x1 > grid_x0 &&
          grid_y1 > grid_y0 && scale_x > 0.0 && scale_y > 0.0)) {
        return RasterTransformStatus::not_ordered;
    }
    const Box2d stroke{{grid_x0 - half_x, grid_y0 - half_y}, {grid_x1 + half_x, grid_y1 + half_y}};
    for (const double value : {stroke.min[0], stroke.min[1], stroke.max[0], stroke.max[1]}) {
        if (!std::isfinite(value)) return RasterTransformStatus::stroke_not_finite;
    }
    if (!(stroke.max[0] > stroke.min[0] && stroke.max[1] > stroke.min[1])) {
        return RasterTransformStatus::stroke_not_finite;
    }
    // Nothing is written before the last test, so a failed call leaves the caller's transform as
    // it was.
    transform.x0 = x0;
    transform.y0 = y0;
    transform.x1 = x1;
    transform.y1 = y1;
    transform.grid = {{grid_x0, grid_y0}, {grid_x1, grid_y1}};
    transform.stroke = stroke;
    transform.sx = sx;
    transform.sy = sy;
    transform.sample_scale_x = scale_x;
    transform.sample_scale_y = scale_y;
    transform.dpr = dpr;
    transform.grid_width = uint32_t(content_width + 2);
    transform.grid_height = uint32_t(content_height + 2);
    transform.content_width = uint32_t(content_width);
    transform.content_height = uint32_t(content_height);
    transform.px = uint32_t(px);
    transform.py = uint32_t(py);
    return RasterTransformStatus::ok;
}

// Scene and visibility are kept as pointers and must outlive the context; the transform is copied.
// The stacks, geometry_visits and memo_entries are not touched, so the context is expected to hold
// its defaults still.
void init_raster_context(RasterContext& context, const ViewportScene& scene, const ResolvedVisibility& visibility,
                         const RasterTransform& transform, const RasterRequest& request) {
    context.scene = &scene;
    context.visibility = &visibility;
    context.transform = transform;
    context.display_mode = request.display_mode;
    context.max_depth = request.max_depth;

    RasterGrid& grid = context.grid;
    grid.origin_x = transform.x0;
    grid.origin_y = transform.y0;
    grid.cell_width = transform.sx;
    grid.cell_height = transform.sy;
    grid.inverse_cell_width = 1.0 / transform.sx;
    grid.inverse_cell_height = 1.0 / transform.sy;
    grid.first_column = transform.px;
    grid.first_row = transform.py;
    grid.columns = transform.content_width;
    grid.rows = transform.content_height;
    grid.bit_origin_x = transform.grid.min[0];
    grid.bit_origin_y = transform.grid.min[1];
    grid.bit_scale_x = transform.sample_scale_x;
    grid.bit_scale_y = transform.sample_scale_y;
    grid.stroke_radius = transform.dpr;
    raster_coverage_init(context.coverage, scene, grid, request.display_mode);
    // Assigned after the coverage set-up, so it replaces whatever byte count that call left.
    context.coverage.budget.bytes_used = raster_context_base_bytes;

    context.hidden_layers.assign(request.hidden_layers.begin(), request.hidden_layers.end());
    std::sort(context.hidden_layers.begin(), context.hidden_layers.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first: B, A, B becomes
    // A, B.
    context.hidden_layers.erase(std::unique(context.hidden_layers.begin(), context.hidden_layers.end()),
                                context.hidden_layers.end());
    // Lets take_element put off the subtree summary when no scene layer is hidden; a hidden layer
    // the scene does not have leaves this false.
    context.scene_layer_hidden = false;
    for (const ViewportLayerRecord& layer : scene.layers) {
        if (raster_layer_hidden(context, layer.layer)) {
            context.scene_layer_hidden = true;
            break;
        }
    }
}

// A binary search, valid only once init_raster_context has sorted the list.
bool raster_layer_hidden(const RasterContext& context, const Layer& layer) {
    return std::binary_search(context.hidden_layers.begin(), context.hidden_layers.end(), layer);
}

bool raster_count_step(RasterContext& context) {
    ViewportBudget& budget = context.coverage.budget;
    if (budget.probe_count >= viewport_probe_limit) {
        budget.flags |= viewport_flag_probe_limit;
        return false;
    }
    ++budget.probe_count;
    count_work(budget);
    return true;
}

bool raster_count_visit(RasterContext& context) {
    ViewportBudget& budget = context.coverage.budget;
    if (context.geometry_visits >= raster_geometry_visit_limit) {
        budget.flags |= raster_flag_visit_limit;
        return false;
    }
    ++context.geometry_visits;
    count_work(budget);
    return true;
}

bool raster_charge(RasterContext& context, uint64_t bytes) {
    ViewportBudget& budget = context.coverage.budget;
    // Compares with the bytes left, since adding first could wrap for a huge request. The first
    // test keeps that subtraction from wrapping in turn. With 100 bytes left, a charge of 100
    // passes and one of 101 fails.
    if (budget.bytes_used > viewport_byte_limit || bytes > viewport_byte_limit - budget.bytes_used) {
        budget.flags |= viewport_flag_invalid;
        return false;
    }
    budget.bytes_used += bytes;
    return true;
}

}  // namespace tessel
