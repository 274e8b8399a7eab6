// Proxy boxes: coloured boxes a query sends in place of content it does not carry in detail.
#include <algorithm>

#include "viewport/packets/query_walk.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

void add_proxy_box(ViewportQueryState& state, uint64_t cell, int64_t layer, uint32_t kind, const Box2d& box) {
    const ViewportScene& scene = *state.scene;
    if (!scene.sidecar_valid() || layer < 0 || uint64_t(layer) >= scene.layers.size()) return;
    const Box2d& window = state.window;
    const double x0 = std::max(window.min[0], box.min[0]);
    const double x1 = std::min(window.max[0], box.max[0]);
    if (!(x0 < x1)) return;
    const double y0 = std::max(window.min[1], box.min[1]);
    const double y1 = std::min(window.max[1], box.max[1]);
    if (!(y0 < y1)) return;
    const auto& c = scene.layers[uint64_t(layer)].color;
    const uint32_t colour = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
    const Box2d clipped{{{x0, y0}}, {{x1, y1}}};
    auto& boxes = state.proxy_boxes;
    if (state.filters_active) {
        // With filters every box matters to what the viewer hides; one that cannot be kept ends the query.
        if (boxes.size() >= viewport_max_proxy_boxes) {
            state.aborted = true;
            return;
        }
        boxes.push_back({uint32_t(cell), kind, clipped, colour});
        return;
    }
    if (boxes.size() < viewport_max_proxy_boxes - 1) {
        boxes.push_back({uint32_t(cell), kind, clipped, colour});
        return;
    }
    if (state.overflow_proxy_index < 0) {
        state.overflow_proxy_index = int64_t(boxes.size());
        boxes.push_back({viewport_overflow_proxy_cell, viewport_proxy_occurrence, clipped, colour});
        return;
    }
    ViewportProxyBox& overflow = boxes[uint64_t(state.overflow_proxy_index)];
    overflow.box = box_union(overflow.box, clipped);
}

DensityPainter query_density_painter(ViewportQueryState& state) {
    return DensityPainter{*state.scene, state.density, state.pixel_visits, state.fill_fraction_memo};
}

}  // namespace tessel
