// Names of the store-type codes.
#include "core/store_type.hpp"

#include <array>

namespace tessel {

namespace {
// A name's position is its code, so the order must follow the numbers in StoreType: index 12 holds
// "Rectangle" because Rectangle is 12. Too short a list would still compile and leave empty names
// at the end.
constexpr std::array<std::string_view, store_type_count> names = {
    "Void",          "Store",         "Properties",        "RandomVariable",  "Expression",
    "Native",        "Medium",        "LayerSpec",         "MaskSpec",        "ExtrusionSpec",
    "PortSpec",      "Technology",    "Rectangle",         "Circle",          "Polygon",
    "Path",          "Polyhedron",    "Extruded",          "ConstructiveSolid", "Label",
    "Port",          "FiberPort",     "GaussianPort",      "Terminal",        "Model",
    "Reference",     "Component",     "SMatrix",           "PoleResidueMatrix", "TimeDomainModel",
    "TimeSeries",    "TimeStepper",   "Interpolator",      "ZMatrix",         "YMatrix",
    "MNAMatrix",     "PathLengthMatching",
};
}  // namespace

std::string_view store_type_name(StoreType type) {
    auto code = static_cast<uint8_t>(type);
    // The enum can hold any byte, so code 37 must be caught before indexing.
    return code < names.size() ? names[code] : std::string_view{};
}

}  // namespace tessel
