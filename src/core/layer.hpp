// A layout layer: (layer number, datatype), ordered by number then datatype.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/hash_combine.hpp"

namespace tessel {

struct Layer {
    uint32_t layer = 0;
    uint32_t datatype = 0;
    friend constexpr auto operator<=>(const Layer&, const Layer&) = default;
};

// Hash of a layer for hash maps keyed by layers: the layer number combined with the datatype.
constexpr uint64_t layer_hash(const Layer& layer) {
    uint64_t seed = layer.layer;
    hash_combine(seed, layer.datatype);
    return seed;
}

// "(layer, datatype)" in decimal, as text forms write layers.
inline std::string layer_pair_text(const Layer& layer) {
    std::string text = "(";
    text += std::to_string(layer.layer);
    text += ", ";
    text += std::to_string(layer.datatype);
    text += ")";
    return text;
}

struct LayerHash {
    std::size_t operator()(const Layer& layer) const { return static_cast<std::size_t>(layer_hash(layer)); }
};

}  // namespace tessel
