// Store-type codes of every stored object kind; the codes are written into files.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessel {

enum class StoreType : uint8_t {
    Void = 0,
    Store = 1,
    Properties = 2,
    RandomVariable = 3,
    Expression = 4,
    Native = 5,
    Medium = 6,
    LayerSpec = 7,
    MaskSpec = 8,
    ExtrusionSpec = 9,
    PortSpec = 10,
    Technology = 11,
    Rectangle = 12,
    Circle = 13,
    Polygon = 14,
    Path = 15,
    Polyhedron = 16,
    Extruded = 17,
    ConstructiveSolid = 18,
    Label = 19,
    Port = 20,
    FiberPort = 21,
    GaussianPort = 22,
    Terminal = 23,
    Model = 24,
    Reference = 25,
    Component = 26,
    SMatrix = 27,
    PoleResidueMatrix = 28,
    TimeDomainModel = 29,
    TimeSeries = 30,
    TimeStepper = 31,
    Interpolator = 32,
    ZMatrix = 33,
    YMatrix = 34,
    MNAMatrix = 35,
    PathLengthMatching = 36,
};

inline constexpr int store_type_count = 37;

// Name of a store type as shown in messages and text forms; "" for codes above 36.
std::string_view store_type_name(StoreType type);
inline std::string_view store_type_name(uint8_t code) { return store_type_name(StoreType(code)); }

}  // namespace tessel
