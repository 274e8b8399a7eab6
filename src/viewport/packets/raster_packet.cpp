// The raster packet: one content rectangle of the viewer's viewport drawn from a scene into RGBA pixels.
#include "viewport/packets/raster_packet.hpp"

#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/error_handler.hpp"
#include "viewport/packets/raster_compositing.hpp"
#include "viewport/packets/raster_request.hpp"
#include "viewport/packets/raster_request_record.hpp"
#include "viewport/packets/raster_traversal.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// The request's own checks, in a fixed order so that the first failing one names the fault; null
// when it passes them all.
const char* check_request(const RasterRequest& request) {
    // After ordering, the strict comparisons below refuse just a window without extent: x corners
    // 10 and 4 become 4 and 10 and pass, while 4 and 4 fail.
    const RasterWindow w = ordered_corners(request.window);
    if (!std::isfinite(w.x0) || !std::isfinite(w.y0) || !std::isfinite(w.x1) || !std::isfinite(w.y1) ||
        !(w.x0 < w.x1) || !(w.y0 < w.y1)) {
        return "Viewport raster bounds must be finite and ordered.";
    }
    if (!raster_dimensions_fit(request)) return raster_dimensions_message;
    const double dpr = request.effective_dpr;
    if (!std::isfinite(dpr) || !(dpr > 0.0) || !(dpr <= raster_max_dpr)) {
        return "Viewport raster DPR must be finite and in (0, 2].";
    }
    // The enum can arrive holding a number that names no mode. The unsigned cast lets one
    // comparison refuse both ends, since -1 becomes 4294967295.
    if (uint32_t(request.display_mode) > uint32_t(RasterDisplayMode::hatched)) {
        return "Viewport raster display mode is invalid.";
    }
    if (!raster_depth_fits(request)) return raster_depth_message;
    if (request.hidden_layers.size() > raster_max_hidden_layers) {
        return "Viewport raster hidden layer count exceeds the supported range.";
    }
    return nullptr;
}

// A null result stands for ok alone, and the caller asks for a message just when the status is
// something else.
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

// Keeps an error already recorded, so a specific message from an earlier step is not replaced by a
// general one.
void report(ErrorHandler& errors, const char* message) {
    if (!errors.has_error()) set_error_noexcept(errors, message);
}

}  // namespace

std::vector<uint8_t> write_raster_packet(const ViewportScene& scene, const RasterRequest& request,
                                         ErrorHandler& errors) {
    // Declared outside the try block so that it is destroyed last on every return, after the
    // handlers below have reported and the context is gone.
    const ViewportRequestEnd end{scene, errors};
    try {
        if (!scene.check_sidecar_file(errors)) return {};
        const char* message = check_request(request);
        if (message != nullptr) {
            report(errors, message);
            return {};
        }
        ResolvedVisibility resolved;
        if (!resolve_visibility(scene, request.visibility, resolved, errors)) return {};
        RasterTransform transform;
        // Finite corners do not ensure a finite transform: a window from -1e308 to 1e308 passes
        // the checks above, yet its width overflows a double.
        const RasterTransformStatus status = make_raster_transform(request, transform);
        if (status != RasterTransformStatus::ok) {
            report(errors, transform_message(status));
            return {};
        }

        // The coverage table alone is a few kilobytes: kept off the caller's stack.
        auto context = std::make_unique<RasterContext>();
        // The resolved visibility and the transform are declared before the context, so they
        // outlive it.
        init_raster_context(*context, scene, resolved, transform, request);
        // A drawing stopped by a limit is not an error here: its flag stays in the context, from
        // which the packet is still finished.
        raster_traverse(*context);
        // Checked again because the traversal has read the scene since the first check; on failure
        // everything drawn is dropped.
        if (!scene.check_sidecar_file(errors)) return {};
        return finish_raster_packet(*context, request.generation, errors);
    } catch (const std::length_error&) {
        report(errors, "Viewport raster allocation exceeds the native container limit.");
    } catch (const std::bad_alloc&) {
        // Unwinding has already freed the context and its coverage when this runs.
        report(errors, "Unable to allocate viewport raster storage.");
    }
    return {};
}

}  // namespace tessel
