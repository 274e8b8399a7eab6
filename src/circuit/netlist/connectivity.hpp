// Records of one connectivity extraction: its options, the conductor, device-marker and terminal
// pieces gathered for it, net members, and the result shared through the connectivity cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/layer.hpp"
#include "core/vector.hpp"
#include "layout/polygon.hpp"

namespace tessel {

class Component;

// Layer sets iterate by layer number, then datatype.
using SortedLayerSet = std::set<Layer>;

// A pair of distinct layers, the smaller first: the same type as a technology's layer connection,
// so its `connected_layers` is a pair set as it stands.
using LayerPair = std::pair<Layer, Layer>;

// The normalised pair of two layers; none for a layer paired with itself.
std::optional<LayerPair> make_layer_pair(const Layer& a, const Layer& b);

using LayerPairSet = std::set<LayerPair>;

// Components compared by identity.
using ComponentSet = std::unordered_set<std::shared_ptr<Component>>;

struct ConnectivityOptions {
    // Absent and present-but-empty are different requests.
    std::optional<SortedLayerSet> conductive_layers;
    std::optional<LayerPairSet> connected_layers;
    std::optional<SortedLayerSet> device_layers;
    SortedLayerSet excluded_layers;
    LayerPairSet excluded_layer_connections;
    bool connect_by_abutment = true;
    ComponentSet black_boxes;
    ComponentSet conductive_components;
};

// One terminal of a net: of the extracted component itself (reference index -1) or of one
// repetition element of one of its references; `port` names the port owning the terminal.
struct NetMember {
    int64_t reference_index = -1;
    std::string terminal;
    uint64_t repetition = 0;
    std::string port;

    // The component's own terminals first, then by reference, repetition, terminal and port
    // (names byte by byte, a prefix first).
    bool operator<(const NetMember& other) const;
    friend bool operator==(const NetMember&, const NetMember&) = default;
};

using Net = std::vector<NetMember>;

struct LayeredPolygon {
    Layer layer;
    Polygon polygon;
};

// A piece of conductor or of device marker in the extracted component's coordinates.
struct ConductorPolygon {
    Layer layer;
    Polygon polygon;
    Box2i bounds;  // of the outer ring, inclusive
    bool is_rectangle = false;
};

// A terminal shape to attach to the conductor it touches; a shape without area is tested as its
// box centre.
struct TerminalProbe {
    Layer layer;
    Polygon shape;
    Box2i bounds;
    bool is_rectangle = false;
    bool zero_area = false;
    Vector2i center;
    NetMember member;
};

// Never changed once built: the connectivity cache shares one result between callers.
struct ExtractionResult {
    std::vector<Net> nets;
    // One conductor list per net when conductors were asked for, else empty.
    std::vector<std::vector<LayeredPolygon>> net_conductors;
    // Distinct warning texts in the order first issued, replayed on cache hits.
    std::vector<std::string> warnings;
};

// Net a before net b when a's first member precedes b's.
bool net_precedes(const Net& a, const Net& b);

// True when the polygon has no holes and its outer ring is exactly the four corners of `bounds`,
// in any order (a box of zero width or height never qualifies).
bool polygon_is_rectangle(const Polygon& polygon, const Box2i& bounds);

}  // namespace tessel
