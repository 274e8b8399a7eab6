// Layer specifications: pattern names, the default colour rule, equality, copies and text forms.
#include "layout/layer_spec.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"

namespace tessel {

namespace {

// Maps layer patterns to names and back through one table, derives a default colour from the layer
// numbers, and gives layer specifications their equality, memoised copy and text form. The table
// is indexed by the pattern's numeric value, so its order must follow the enumeration; the text
// form reads names from it too.
constexpr std::array<std::string_view, layer_pattern_count> pattern_names = {
    "solid", "hollow", "\\", "\\\\", "/", "//", "|", "||", "-", "=", "x", "xx", "+", "++", ".", ":",
};

// Hue / 60 degrees by colour index: blue, red, yellow, purple, green, orange, cyan, magenta, and
// -1 for grey (no hue).
constexpr std::array<float, 9> hues = {3.5f, 0.0f, 11.0f / 12.0f, 4.5f, 1.5f, 0.5f, 35.0f / 12.0f, 16.0f / 3.0f, -1.0f};

// Scales to 256 steps and truncates, so 0.5 gives 128. The range is tested before the cast because
// converting an out-of-range float to an integer is undefined; a full 1.0 reaches 256 and becomes
// 255.
uint8_t color_channel(float component, float offset) {
    const float value = (component + offset) * 256.0f;
    if (value < 0.0f) return 0;
    if (value >= 256.0f) return 255;
    return static_cast<uint8_t>(value);
}

}  // namespace

std::string_view layer_pattern_name(LayerPattern pattern) {
    // As an unsigned number a negative value turns large, so one comparison rejects both ends.
    const auto value = static_cast<uint32_t>(pattern);
    return value < layer_pattern_count ? pattern_names[value] : std::string_view();
}

bool layer_pattern_from_name(std::string_view name, LayerPattern& pattern) {
    for (uint32_t value = 0; value < layer_pattern_count; ++value) {
        if (pattern_names[value] == name) {
            pattern = LayerPattern(value);
            return true;
        }
    }
    return false;
}

// The index picks the hue; the sum of layer and datatype picks lightness and saturation. Layer 1,
// datatype 0 with a negative index gives hue 0, lightness 0.55, saturation 1 and chroma 0.9, hence
// the channels 255, 25, 25.
uint32_t default_layer_color(const Layer& layer, int32_t color_index) {
    // An HSL colour with the arithmetic of the original single-precision rule, so that stored
    // colours of layers made before stay the same.
    const uint32_t index = (color_index >= 0 ? static_cast<uint32_t>(color_index) : layer.layer) % 9;
    const float h = hues[index];
    const auto g = static_cast<int32_t>(layer.layer + layer.datatype);  // wraps modulo 2^32
    // For non-negative g the lightness is 0.3, 0.55 or 0.8 and the saturation 0.4 or 1, repeating
    // every six sums.
    const float lightness = static_cast<float>(double(0.3f) + 0.25 * double(g % 3));
    const float saturation = h < 0.0f ? 0.0f : 0.4f + 0.6f * static_cast<float>(g % 2);
    // Computed in double and rounded to float at each step. Other rounding could carry a channel
    // across a whole number before truncation and change the colour.
    const auto chroma =
        static_cast<float>(double(saturation) * (1.0 - std::fabs(2.0 * double(lightness) - 1.0)));
    const auto x = static_cast<float>(double(chroma) * (1.0 - std::fabs(std::fmod(double(h), 2.0) - 1.0)));
    float r = 0, gr = 0, b = 0;
    // Grey, with hue -1, also lands here; its zero saturation makes chroma and x zero, so all
    // three channels equal the lightness.
    if (h < 1.0f) {
        r = chroma, gr = x;
    } else if (h < 2.0f) {
        r = x, gr = chroma;
    } else if (h < 3.0f) {
        gr = chroma, b = x;
    } else if (h < 4.0f) {
        gr = x, b = chroma;
    } else if (h < 5.0f) {
        r = x, b = chroma;
    } else {
        r = chroma, b = x;
    }
    // Shifts the channels so that the largest and smallest lie evenly around the lightness.
    const auto m = static_cast<float>(double(lightness) - double(chroma) / 2.0);
    return color_to_rgba32(Color{color_channel(r, m), color_channel(gr, m), color_channel(b, m), 24});
}

LayerSpec::LayerSpec(Layer l, std::string d, Color c, LayerPattern p, bool is_conductive, bool is_device_marker,
                     int64_t width, int64_t spacing)
    : BaseType(StoreType::LayerSpec),
      layer(l),
      description(std::move(d)),
      color(c),
      pattern(p),
      conductive(is_conductive),
      device_marker(is_device_marker),
      min_width(width),
      min_spacing(spacing) {}

bool operator==(const LayerSpec& a, const LayerSpec& b) {
    // Compares the specification's own fields; the properties and identity of the base take no
    // part.
    return a.layer == b.layer && a.color == b.color && a.pattern == b.pattern && a.description == b.description &&
           a.conductive == b.conductive && a.device_marker == b.device_marker && a.min_width == b.min_width &&
           a.min_spacing == b.min_spacing;
}

std::shared_ptr<LayerSpec> LayerSpec::copy(const LayerSpec& source, CopyMemo& memo) {
    // Asking the memo first keeps a specification shared by several owners shared among their
    // copies.
    if (auto existing = memo.find(&source)) return existing;
    auto result = std::make_shared<LayerSpec>(source);  // a new identity with copied properties
    memo.insert(&source, result);
    return result;
}

std::string LayerSpec::to_string(bool repr) const {
    const std::string pair = layer_pair_text(layer);
    if (!repr) return "LayerSpec " + pair;
    // Holds the hash sign, eight hex digits and the terminator exactly.
    char hex[10];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x%02x", color[0], color[1], color[2], color[3]);
    std::string text = "LayerSpec(layer=" + pair + ", description=\"" + description + "\", color=\"" + hex +
                       "\", pattern=\"" + std::string(layer_pattern_name(pattern)) +
                       "\", conductive=" + (conductive ? "True" : "False") +
                       ", device_marker=" + (device_marker ? "True" : "False");
    // Limits of zero or less are left out of the text.
    if (min_width > 0) text += ", min_width=" + format_number(double(min_width) / units_per_user_length);
    if (min_spacing > 0) text += ", min_spacing=" + format_number(double(min_spacing) / units_per_user_length);
    return text + ")";
}

}  // namespace tessel
