// The direct field of a scene: per-layer coverage samples over the top cell, in memory or mapped.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

// `width` × `height` f32 samples per plane, in plane, row, column order; plane p covers layer
// record planes[p] (each below the scene's layer count). The samples are either held in `samples`
// or read in place from the field's cache file at `mapped_samples` (little-endian, unaligned;
// null when in memory), which the scene's shared ownership of the field keeps mapped.
struct ViewportDirectField {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t cell = 0;  // the top cell
    Box2i bounds{};  // scene units
    std::vector<uint32_t> planes;
    std::vector<float> samples;
    const uint8_t* mapped_samples = nullptr;
};

}  // namespace tessel
