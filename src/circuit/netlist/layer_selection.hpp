// Which layers of an extraction conduct, which conducting layers connect to each other and which
// carry device markers, from the component's technology and the extraction options.
#pragma once

#include "circuit/netlist/connectivity.hpp"

namespace tessel {

class Technology;
struct ErrorHandler;

enum class LayerFlag { conductive, device_marker };

// The layer of every layer specification of the technology with that flag set.
SortedLayerSet flagged_layers(const Technology& technology, LayerFlag flag);
// The explicit conductive layers, or the technology's conductive layers and both layers of every
// connected pair; less the excluded layers.
SortedLayerSet effective_conductive_layers(const Component& component, const ConnectivityOptions& options);
// The pairs of the options (or the technology) between two effective conductive layers, normalised,
// less the excluded connections; none without a technology.
LayerPairSet selected_layer_pairs(const Component& component, const ConnectivityOptions& options,
                                  const SortedLayerSet& conductive);
// The explicit device layers, or the technology's device-marker layers.
SortedLayerSet extraction_device_layers(const Component& component, const ConnectivityOptions& options);
// False, after reporting the first device layer that also conducts, when there is one.
bool check_device_layers(const SortedLayerSet& device, const SortedLayerSet& conductive, ErrorHandler& errors);

}  // namespace tessel
