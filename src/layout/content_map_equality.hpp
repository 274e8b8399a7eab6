// Equality of the keyed content of components (and of anything else keyed the same way): ports,
// 3D ports and terminals by name, structures and labels by layer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/layer.hpp"

namespace tessel {

class Label;
class Port;
class Port3D;
class Structure;
class Terminal;

// Each is true when both maps have the same keys in the same order and, key by key, both objects
// are null or both are present and equal by their own equality (ports: centre, bend radius, flags,
// direction modulo 360 and specifications; 3D ports: centre, input vector within 1e-16 and mode;
// terminals: routing layer and structures, two missing structures counting as equal).
bool port_maps_equal(const std::map<std::string, std::shared_ptr<Port>>& a,
                     const std::map<std::string, std::shared_ptr<Port>>& b);
bool port3d_maps_equal(const std::map<std::string, std::shared_ptr<Port3D>>& a,
                       const std::map<std::string, std::shared_ptr<Port3D>>& b);
bool terminal_maps_equal(const std::map<std::string, std::shared_ptr<Terminal>>& a,
                         const std::map<std::string, std::shared_ptr<Terminal>>& b);

// True when both maps have the same layers in the same order and, layer by layer, lists of the same
// length whose elements, in list order, are both null or both present and equal (structures by
// `structures_equal`, labels by label equality). Order within a layer matters.
bool structure_maps_equal(const std::map<Layer, std::vector<std::shared_ptr<Structure>>>& a,
                          const std::map<Layer, std::vector<std::shared_ptr<Structure>>>& b);
bool label_maps_equal(const std::map<Layer, std::vector<std::shared_ptr<Label>>>& a,
                      const std::map<Layer, std::vector<std::shared_ptr<Label>>>& b);

}  // namespace tessel
