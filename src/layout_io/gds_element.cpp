// The GDSII element being read: reset, names and properties.
#include "layout_io/gds_element.hpp"

#include <unordered_set>

#include "core/properties.hpp"

namespace tessel::layout {

void GdsElement::reset() {
    // Copied from a constant: a fresh temporary, stored and at once read back in wider words,
    // stalls on every element.
    static const GdsElementFields defaults{};
    static_cast<GdsElementFields&>(*this) = defaults;
    points.clear();
    target.clear();
    text_value.clear();
    properties.clear();
}

std::string gds_string(std::span<const uint8_t> payload) {
    std::size_t size = payload.size();
    if (size > 0 && payload[size - 1] == 0) --size;
    return std::string(reinterpret_cast<const char*>(payload.data()), size);
}

PropertiesPtr make_gds_properties(const GdsElement& element) {
    PropertiesPtr result;
    if (element.properties.empty()) return result;
    std::unordered_set<int64_t> taken;
    for (auto it = element.properties.rbegin(); it != element.properties.rend(); ++it) {
        if (!taken.insert(it->first).second) continue;
        BaseType::add_gds_property(result, it->first, it->second);
    }
    return result;
}

}  // namespace tessel::layout
