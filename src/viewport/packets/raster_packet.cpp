// The raster packet: one content rectangle of the viewer's viewport drawn from a scene into RGBA pixels.
#include "viewport/packets/raster_packet.hpp"

#include <cmath>
#include <utility>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/error_handler.hpp"
#include "viewport/packets/raster_compositing.hpp"
#include "viewport/packets/raster_request.hpp"
#include "viewport/packets/raster_traversal.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

const char* check_request(double x0, double y0, double x1, double y1, uint64_t content_width,
                          uint64_t content_height, uint64_t viewport_width, uint64_t viewport_height, uint64_t px,
                          uint64_t py, double dpr, uint32_t display_mode, uint64_t max_depth,
                          uint64_t hidden_layer_count) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !(x0 < x1) ||
        !(y0 < y1)) {
        return "Viewport raster bounds must be finite and ordered.";
    }
    const auto in = [](uint64_t value, uint64_t high) { return value >= 1 && value <= high; };
    if (!in(content_width, raster_max_content_side) || !in(content_height, raster_max_content_side) ||
        !in(viewport_width, raster_max_viewport_side) || !in(viewport_height, raster_max_viewport_side) ||
        px > viewport_width || py > viewport_height || viewport_width - px < content_width ||
        viewport_height - py < content_height) {
        return "Viewport raster dimensions are outside the supported range.";
    }
    if (!std::isfinite(dpr) || !(dpr > 0.0) || !(dpr <= raster_max_dpr)) {
        return "Viewport raster DPR must be finite and in (0, 2].";
    }
    if (display_mode > uint32_t(raster_display_hatched)) return "Viewport raster display mode is invalid.";
    if (max_depth > raster_max_depth) return "Viewport raster depth exceeds the supported range.";
    if (hidden_layer_count > raster_max_hidden_layers) {
        return "Viewport raster hidden layer count exceeds the supported range.";
    }
    return nullptr;
}

const char* transform_message(RasterTransformStatus status) {
    switch (status) {
        case RasterTransformStatus::not_finite:
            return "Viewport raster transform exceeds the finite range.";
        case RasterTransformStatus::not_ordered:
            return "Viewport raster transform is not ordered.";
        case RasterTransformStatus::stroke_not_finite:
            return "Viewport raster stroke transform exceeds the finite range.";
        case RasterTransformStatus::ok:
            break;
    }
    return nullptr;
}

void report(ErrorHandler& errors, const char* message) {
    if (!errors.has_error()) set_error_noexcept(errors, message);
}

}  // namespace

std::vector<uint8_t> write_raster_packet(const ViewportScene& scene, uint64_t generation, uint64_t content_width,
                                         uint64_t content_height, uint64_t viewport_width, double x0, double y0,
                                         double x1, double y1, double effective_dpr, uint64_t viewport_height,
                                         uint64_t viewport_pixel_x, uint64_t viewport_pixel_y, uint32_t display_mode,
                                         uint64_t max_depth, std::span<const Layer> hidden_layers,
                                         const VisibilityFilters& visibility, ErrorHandler& errors) {
    try {
        if (!scene.check_sidecar_file(errors)) return {};
        // Two opposite corners in either order, as a query takes them; equal ones span no pixel.
        if (x1 < x0) std::swap(x0, x1);
        if (y1 < y0) std::swap(y0, y1);
        const char* message = check_request(x0, y0, x1, y1, content_width, content_height, viewport_width,
                                            viewport_height, viewport_pixel_x, viewport_pixel_y, effective_dpr,
                                            display_mode, max_depth, hidden_layers.size());
        if (message != nullptr) {
            report(errors, message);
            return {};
        }
        ResolvedVisibility resolved;
        if (!resolve_visibility(scene, visibility, resolved, errors)) return {};
        RasterTransform transform;
        const RasterTransformStatus status =
            make_raster_transform(x0, y0, x1, y1, viewport_width, viewport_height, content_width, content_height,
                                  viewport_pixel_x, viewport_pixel_y, effective_dpr, transform);
        if (status != RasterTransformStatus::ok) {
            report(errors, transform_message(status));
            return {};
        }

        // The coverage table alone is a few kilobytes: kept off the caller's stack.
        auto context = std::make_unique<RasterContext>();
        init_raster_context(*context, scene, resolved, transform, int(display_mode), max_depth, hidden_layers);
        raster_traverse(*context);
        if (!scene.check_sidecar_file(errors)) return {};
        return finish_raster_packet(*context, generation, errors);
    } catch (const std::length_error&) {
        report(errors, "Viewport raster allocation exceeds the native container limit.");
    } catch (const std::bad_alloc&) {
        report(errors, "Unable to allocate viewport raster storage.");
    }
    return {};
}

}  // namespace tessel
