// The texts under which a viewport scene's record codes are shown to Python.
#include <array>

#include "viewport/scene/viewport_records.hpp"

namespace tessel {

std::string_view viewport_source_type_text(int32_t source_type) {
    static constexpr std::array<std::string_view, 4> texts = {"rectangle", "circle", "polygon", "path"};
    if (source_type < 0 || source_type >= int32_t(texts.size())) return "unknown";
    return texts[std::size_t(source_type)];
}

std::string_view viewport_anchor_text(uint32_t anchor) {
    // Codes 3 and 7 would be a fourth horizontal position, which anchors do not have.
    static constexpr std::array<std::string_view, 11> texts = {"NW", "N", "NE", "", "W", "O",
                                                               "E",  "",  "SW", "S", "SE"};
    return anchor < texts.size() ? texts[anchor] : std::string_view();
}

std::string_view viewport_port_kind_text(uint32_t kind) {
    static constexpr std::array<std::string_view, 3> texts = {"planar", "gaussian", "fiber"};
    return kind < texts.size() ? texts[kind] : std::string_view("unknown");
}

}  // namespace tessel
