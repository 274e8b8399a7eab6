// The GDSII element being read: reset, names and properties.
#include "layout_io/gds_element.hpp"

#include <unordered_set>

#include "core/properties.hpp"

namespace tessel::layout {

void GdsElement::reset() {
    PointList kept = std::move(points);
    kept.clear();
    std::vector<std::pair<int64_t, std::string>> kept_properties = std::move(properties);
    kept_properties.clear();
    *this = GdsElement{};
    points = std::move(kept);
    properties = std::move(kept_properties);
}

std::string gds_string(std::span<const uint8_t> payload) {
    std::size_t size = payload.size();
    if (size > 0 && payload[size - 1] == 0) --size;
    return std::string(reinterpret_cast<const char*>(payload.data()), size);
}

PropertiesPtr make_gds_properties(const GdsElement& element) {
    PropertiesPtr result;
    std::unordered_set<int64_t> taken;
    for (auto it = element.properties.rbegin(); it != element.properties.rend(); ++it) {
        if (!taken.insert(it->first).second) continue;
        BaseType::add_gds_property(result, it->first, it->second);
    }
    return result;
}

}  // namespace tessel::layout
