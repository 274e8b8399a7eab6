// The technology: a fabrication process's named layers, extrusion recipe, port cross-sections,
// electrically connected layer pairs and background media.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "core/layer.hpp"
#include "core/media.hpp"

namespace tessel {

class CopyMemo;
class ExtrusionSpec;
class LayerSpec;
class ParametricData;
class PortSpec;

// Two layers whose geometry connects; the smaller layer first.
using LayerConnection = std::pair<Layer, Layer>;

// Store type 11. The technology owns its containers; the specifications, media and parametric
// data are shared, so one specification may also be held by ports, components or wrappers. Maps
// are ordered byte-wise by name. The layer and port maps may hold null entries only when a caller
// put them there; every operation tolerates them.
class Technology : public BaseType {
public:
    Technology() : BaseType(StoreType::Technology) {}
    ~Technology() override;

    // The stored `trq_id` when set, otherwise the identity text.
    std::string id() const override;
    // str: the name ("Unnamed technology" when empty), then a blank and the version when there is
    // one. repr: Technology(name="...", version="...", layers={"NAME": <LayerSpec repr>, ...},
    // extrusion_specs=[...], ports={...}, connected_layers={((1, 0), (2, 0)), ...},
    // background_medium=<media repr>), texts unescaped.
    std::string to_string(bool repr) const override;

    // Same name and version, layer specifications equal field by field under the same names, equal
    // port specifications under the same names, the same connections, equal background media,
    // equal extrusion specifications in the same order, and equal parametric data (errors of its
    // comparison count as inequality). `trq_id`, identity and properties take no part.
    friend bool operator==(const Technology& a, const Technology& b);

    // Deep copy: layer, extrusion and port specifications through the memo, the background media
    // copied, the parametric data copied deeply. The copy is recorded before its members are
    // copied. Null when the parametric data cannot be copied (its memo entry is taken back then).
    static std::shared_ptr<Technology> copy(const Technology& source, CopyMemo& memo);

    // Takes the contents of `updated` (a technology made again by the parametric function) and
    // gives it this one's. Specification objects under names (or extrusion positions) that both
    // have stay where they are and exchange their contents, so holders of them see the new values;
    // the others move between the two. `trq_id`, identity and wrapper stay.
    void update(Technology& updated);

    // The connection of two layers with the smaller first; false when they are the same layer.
    static bool make_connection(const Layer& a, const Layer& b, LayerConnection& connection);
    // Adds the connection of two layers; false (nothing added) when they are the same layer.
    bool add_connection(const Layer& a, const Layer& b);

    std::string trq_id;  // identifier text set from outside; empty unless set
    std::string name;
    std::string version;
    std::map<std::string, std::shared_ptr<LayerSpec>> layers;
    std::vector<std::shared_ptr<ExtrusionSpec>> extrusion_specs;
    std::map<std::string, std::shared_ptr<PortSpec>> ports;
    std::set<LayerConnection> connected_layers;
    Media background_medium;
    std::shared_ptr<ParametricData> parametric_data;  // null unless made by a parametric function
};

}  // namespace tessel
