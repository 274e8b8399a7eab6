// A layout layer: (layer number, datatype), ordered by number then datatype.
#pragma once

#include <compare>
#include <cstdint>

namespace tessel {

struct Layer {
    uint32_t layer = 0;
    uint32_t datatype = 0;
    friend constexpr auto operator<=>(const Layer&, const Layer&) = default;
};

}  // namespace tessel
