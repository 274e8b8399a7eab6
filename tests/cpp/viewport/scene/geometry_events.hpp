// Geometry events as the layout conversion hands them to the staging, for the viewport tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/layer.hpp"
#include "core/vector.hpp"
#include "viewport/scene/geometry_encoding.hpp"

namespace tessel::test_support {

// A polygon event (source type 2) of one ring on `layer`.
inline ViewportGeometryEvent polygon_event(Layer layer, std::vector<Vector2i> ring, uint64_t tag = 0) {
    ViewportGeometryEvent event;
    event.layer = layer;
    event.source_type = 2;
    event.points = std::move(ring);
    event.tag = tag;
    return event;
}

}  // namespace tessel::test_support
