// Grouping of nets into conductors: nets whose own metal touches on a routing rule, directly or
// through other nets, are one group.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "electrical/electrical_records.hpp"

namespace tessel {

// One group id per net: the smallest net index of its group. Metal items are compared only on
// equal rule indices, first by closed bounding boxes (touching boxes go on), then by
// `polygons_intersect` (touching along an edge or at a corner joins). A net without own metal is a
// group of its own. No errors; reads no configuration.
std::vector<int64_t> group_nets_by_metal(std::span<const ElectricalNet> nets);

}  // namespace tessel
