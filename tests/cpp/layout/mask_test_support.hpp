// Small makers of mask specifications shared by the mask tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "layout/mask_spec.hpp"

namespace tessel::mask_test_support {

inline MaskSpec layer(uint32_t number, uint32_t datatype = 0) { return MaskSpec::layer_mask(Layer{number, datatype}); }

// The operation constructor (which simplifies).
inline MaskSpec node(std::vector<MaskSpec> first, std::vector<MaskSpec> second, BooleanOperation operation,
                     int64_t dilation = 0, Vector2i translation = {}) {
    return MaskSpec(std::move(first), std::move(second), operation, dilation, translation);
}

// A node with its fields set directly, not simplified.
inline MaskSpec raw_node(std::vector<MaskSpec> first, std::vector<MaskSpec> second, BooleanOperation operation,
                         int64_t dilation = 0, Vector2i translation = {}) {
    MaskSpec spec;
    spec.operand1 = std::move(first);
    spec.operand2 = std::move(second);
    spec.operation = operation;
    spec.dilation = dilation;
    spec.translation = translation;
    return spec;
}

// A chain of intersections `depth` levels deep: ((((1, 0) * (2, 0)) * (3, 0)) ...).
inline MaskSpec nested(int depth) {
    MaskSpec spec = layer(1);
    for (int level = 1; level < depth; ++level) {
        std::vector<MaskSpec> first;
        first.push_back(std::move(spec));
        spec = raw_node(std::move(first), {layer(uint32_t(level) + 1)}, boolean_intersection);
    }
    return spec;
}

}  // namespace tessel::mask_test_support
