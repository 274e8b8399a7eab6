// Layer specifications: what a technology says about one layer (numbers, description, drawing
// style, electrical role and minimum dimensions), with the default colour rule of new layers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base_type.hpp"
#include "core/layer.hpp"
#include "layout/color.hpp"

namespace tessel {

class CopyMemo;

// Fill pattern used to draw a layer. Values above 15 can come only from damaged stored data; they
// are kept as read.
enum class LayerPattern : uint32_t {
    solid = 0,
    hollow = 1,
    backslash = 2,
    double_backslash = 3,
    slash = 4,
    double_slash = 5,
    vertical = 6,
    double_vertical = 7,
    horizontal = 8,
    double_horizontal = 9,
    cross = 10,
    double_cross = 11,
    plus = 12,
    double_plus = 13,
    dots = 14,
    dense_dots = 15,
};

inline constexpr uint32_t layer_pattern_count = 16;

// The pattern's name in text and JSON forms ("solid", "hollow", "\\", "\\\\", "/", "//", "|", "||",
// "-", "=", "x", "xx", "+", "++", ".", ":"); empty for values above 15.
std::string_view layer_pattern_name(LayerPattern pattern);
// The pattern of a name; false (and `pattern` unchanged) when no pattern has that name.
bool layer_pattern_from_name(std::string_view name, LayerPattern& pattern);

// The colour of a layer drawn without a given colour, as an RGBA value (`color_to_rgba32`). The
// index picks the hue (0 blue, 1 red, 2 yellow, 3 purple, 4 green, 5 orange, 6 cyan, 7 magenta,
// 8 grey, taken modulo 9); a negative index takes it from the layer number. Lightness and
// saturation vary with layer number + datatype; alpha is always 24.
uint32_t default_layer_color(const Layer& layer, int32_t color_index);

// Store type 7. A plain record: every operation reads the public fields. Lengths in grid units.
class LayerSpec : public BaseType {
public:
    // The state readers start from: layer (0, 0), no description, colour bytes 0, solid, no flags,
    // no minimum dimensions.
    LayerSpec() : BaseType(StoreType::LayerSpec) {}
    LayerSpec(Layer layer, std::string description, Color color, LayerPattern pattern, bool conductive = false,
              bool device_marker = false, int64_t min_width = 0, int64_t min_spacing = 0);
    LayerSpec(const LayerSpec&) = default;
    ~LayerSpec() override = default;

    // repr: LayerSpec(layer=(1, 0), description="...", color="#rrggbbaa", pattern="...",
    // conductive=False, device_marker=False[, min_width=w][, min_spacing=s]) with the minimum
    // dimensions in user units, written only when set; short form "LayerSpec (1, 0)". The
    // description is written unescaped.
    std::string to_string(bool repr) const override;

    // Every field equal; properties and identity take no part.
    friend bool operator==(const LayerSpec& a, const LayerSpec& b);

    // Deep copy inside a running copy: a specification already copied through `memo` yields that
    // same copy; otherwise a new one with every field and a deep copy of the properties.
    static std::shared_ptr<LayerSpec> copy(const LayerSpec& source, CopyMemo& memo);

    Layer layer;
    std::string description;
    Color color{};
    LayerPattern pattern = LayerPattern::solid;
    bool conductive = false;     // conducting geometry for connectivity extraction
    bool device_marker = false;  // marks devices; removed from the conductors beneath it
    int64_t min_width = 0;       // 0 or less: no minimum
    int64_t min_spacing = 0;     // 0 or less: no minimum
};

}  // namespace tessel
