// Colours of drawn layers: four bytes red, green, blue, alpha.
#pragma once

#include <array>
#include <cstdint>

namespace tessel {

// Red, green, blue, alpha, 0 to 255 each.
using Color = std::array<uint8_t, 4>;

// The colour as one 32-bit value: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
constexpr uint32_t color_to_rgba32(const Color& color) {
    return uint32_t(color[0]) | uint32_t(color[1]) << 8 | uint32_t(color[2]) << 16 | uint32_t(color[3]) << 24;
}

constexpr Color color_from_rgba32(uint32_t value) {
    return Color{uint8_t(value & 0xFF), uint8_t(value >> 8 & 0xFF), uint8_t(value >> 16 & 0xFF),
                 uint8_t(value >> 24 & 0xFF)};
}

}  // namespace tessel
