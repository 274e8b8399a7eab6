// Layer specifications: the default colour rule, pattern names, equality, memoised copies and the
// two text forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/copy_memo.hpp"
#include "core/properties.hpp"
#include "layout/layer_spec.hpp"

namespace tessel::test_layer_spec {
namespace {

TEST(LayerSpec, DefaultLayerColorValues) {
    struct Case {
        Layer layer;
        int32_t index;
        Color expected;
    };
    const Case cases[] = {
        // A red channel of exactly 1.0 becomes 256 and is clamped.
        {{1, 0}, -1, {255, 25, 25, 24}},
        {{0, 0}, -1, {46, 76, 107, 24}},
        {{0, 0}, 8, {76, 76, 76, 24}},
        {{3, 5}, 4, {204, 225, 184, 24}},
        // Grey has equal channels, by layer sum modulo 3.
        {{1, 0}, 8, {140, 140, 140, 24}},
        {{1, 1}, 8, {204, 204, 204, 24}},
        // An index of 9 or more wraps (9 is 0, 10 is 1); a negative index takes the layer number.
        {{0, 0}, 9, {46, 76, 107, 24}},
        {{1, 0}, 10, {255, 25, 25, 24}},
        {{10, 0}, -1, {186, 94, 94, 24}},  // red (10 modulo 9), lighter: g modulo 3 is 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layer.layer) + "/" + std::to_string(c.layer.datatype) + " index " +
                     std::to_string(c.index));
        const uint32_t rgba = default_layer_color(c.layer, c.index);
        EXPECT_EQ(color_from_rgba32(rgba), c.expected);
        EXPECT_EQ(rgba >> 24, 24u);
    }
    EXPECT_EQ(default_layer_color({1, 0}, -1), 0x181919FFu);  // red in the low byte
}

TEST(LayerSpec, DefaultLayerColorWithNegativeLayerSum) {
    // A layer sum that wraps to a negative signed value gives negative remainders: lightness
    // 0.3 - 0.25 or 0.3 - 0.5, saturation 0.4 - 0.6 for odd sums; channels are clamped to bytes.
    struct Case {
        Layer layer;
        int32_t index;
        Color expected;
    };
    const Case cases[] = {
        {{0x80000000u, 1}, 0, {15, 12, 10, 24}},  // g = -2^31 + 1: lightness 0.05, saturation -0.2
        {{0x80000000u, 1}, 3, {12, 15, 10, 24}},
        {{0xFFFFFFFFu, 0}, 8, {12, 12, 12, 24}},  // g = -1: grey at lightness 0.05
        {{0xFFFFFFFEu, 0}, 8, {0, 0, 0, 24}},     // g = -2: lightness -0.2, every channel clamped
        {{0x80000000u, 0}, 1, {0, 0, 0, 24}},     // g = -2^31: lightness -0.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layer.layer) + "/" + std::to_string(c.layer.datatype));
        EXPECT_EQ(color_from_rgba32(default_layer_color(c.layer, c.index)), c.expected);
    }
}

TEST(LayerSpec, PatternNames) {
    const char* names[] = {"solid", "hollow", "\\", "\\\\", "/", "//", "|", "||",
                           "-",     "=",      "x",  "xx",   "+", "++", ".", ":"};
    for (uint32_t value = 0; value < layer_pattern_count; ++value) {
        EXPECT_EQ(layer_pattern_name(LayerPattern(value)), names[value]);
        LayerPattern read = LayerPattern::solid;
        EXPECT_TRUE(layer_pattern_from_name(names[value], read));
        EXPECT_EQ(read, LayerPattern(value));
    }
    EXPECT_EQ(layer_pattern_name(LayerPattern(16)), "");
    LayerPattern unchanged = LayerPattern::dots;
    EXPECT_FALSE(layer_pattern_from_name("dots", unchanged));
    EXPECT_EQ(unchanged, LayerPattern::dots);
}

TEST(LayerSpec, TextForms) {
    LayerSpec spec({1, 2}, "Waveguide \"core\"", {109, 181, 221, 24}, LayerPattern::slash);
    EXPECT_EQ(spec.to_string(false), "LayerSpec (1, 2)");
    EXPECT_EQ(spec.to_string(true),
              "LayerSpec(layer=(1, 2), description=\"Waveguide \"core\"\", color=\"#6db5dd18\", pattern=\"/\", "
              "conductive=False, device_marker=False)");
    spec.conductive = true;
    spec.device_marker = true;
    spec.min_width = 150000;
    spec.min_spacing = 25;
    spec.pattern = LayerPattern::double_backslash;
    EXPECT_EQ(spec.to_string(true),
              "LayerSpec(layer=(1, 2), description=\"Waveguide \"core\"\", color=\"#6db5dd18\", pattern=\"\\\\\", "
              "conductive=True, device_marker=True, min_width=1.5, min_spacing=0.00025)");
    // A minimum of 0 or less is not set; a pattern beyond the table has no name.
    spec.min_width = 0;
    spec.min_spacing = -5;
    spec.pattern = LayerPattern(40);
    EXPECT_EQ(spec.to_string(true),
              "LayerSpec(layer=(1, 2), description=\"Waveguide \"core\"\", color=\"#6db5dd18\", pattern=\"\", "
              "conductive=True, device_marker=True)");
}

TEST(LayerSpec, EqualityIgnoresPropertiesAndIdentity) {
    const LayerSpec a({1, 0}, "clad", {1, 2, 3, 4}, LayerPattern::dots, false, true, 10, 20);
    LayerSpec b = a;
    BaseType::add_gds_property(b.properties, 1, "one");
    EXPECT_TRUE(a == b);
    auto differs = [&](auto change) {
        LayerSpec c = a;
        change(c);
        return !(a == c);
    };
    EXPECT_TRUE(differs([](LayerSpec& c) { c.color[3] = 5; }));
    EXPECT_TRUE(differs([](LayerSpec& c) { c.layer.datatype = 1; }));
    EXPECT_TRUE(differs([](LayerSpec& c) { c.description = "core"; }));
    EXPECT_TRUE(differs([](LayerSpec& c) { c.pattern = LayerPattern::solid; }));
    EXPECT_TRUE(differs([](LayerSpec& c) { c.conductive = true; }));
    EXPECT_TRUE(differs([](LayerSpec& c) { c.device_marker = false; }));
    EXPECT_TRUE(differs([](LayerSpec& c) { c.min_width = 11; }));
    EXPECT_TRUE(differs([](LayerSpec& c) { c.min_spacing = 21; }));
}

TEST(LayerSpec, CopyThroughMemo) {
    LayerSpec source({3, 1}, "slab", {1, 2, 3, 4}, LayerPattern::dense_dots, true, false, 7, 8);
    BaseType::add_gds_property(source.properties, 2, "two");
    source.ensure_id();
    CopyMemo memo;
    auto copy = LayerSpec::copy(source, memo);
    ASSERT_TRUE(copy);
    EXPECT_EQ(LayerSpec::copy(source, memo), copy);
    EXPECT_TRUE(*copy == source);
    EXPECT_EQ(copy->store_type, StoreType::LayerSpec);
    EXPECT_FALSE(copy->has_id());
    ASSERT_TRUE(copy->properties);
    EXPECT_NE(copy->properties, source.properties);
    EXPECT_EQ(*copy->properties, *source.properties);
    CopyMemo other;
    EXPECT_NE(LayerSpec::copy(source, other), copy);
}

}  // namespace
}  // namespace tessel::test_layer_spec
