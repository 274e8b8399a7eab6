// The GDSII properties of a core object as (attribute, value) pairs, in the order they were added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/properties.hpp"

namespace tessel::test_support {

using GdsPropertyPairs = std::vector<std::pair<int64_t, std::string>>;

// Empty when there are no properties or none under "S_GDS_PROPERTY".
inline GdsPropertyPairs gds_properties(const std::shared_ptr<Properties>& properties) {
    GdsPropertyPairs out;
    if (!properties) return out;
    const PropertyValues* values = properties->entries.find("S_GDS_PROPERTY");
    if (!values) return out;
    for (const auto& value : *values) {
        const auto& pair = std::get<PropertyArray>(value);
        out.emplace_back(std::get<int64_t>(pair[0]), std::get<std::string>(pair[1]));
    }
    return out;
}

}  // namespace tessel::test_support
