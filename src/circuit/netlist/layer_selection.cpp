// The conductive, connected and device layers of one extraction.
#include "circuit/netlist/layer_selection.hpp"

#include <string>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/layer_spec.hpp"
#include "layout/technology.hpp"

namespace tessel {

namespace {

// The options' pairs when given, else the technology's; null without either.
const LayerPairSet* pair_source(const Component& component, const ConnectivityOptions& options) {
    // A set that is given but empty still counts as given and hides the technology's pairs. The
    // pointer refers into `options` or the technology, so it must not outlive them.
    if (options.connected_layers) return &*options.connected_layers;
    if (component.technology) return &component.technology->connected_layers;
    return nullptr;
}

}  // namespace

SortedLayerSet flagged_layers(const Technology& technology, LayerFlag flag) {
    SortedLayerSet result;
    // Several specifications may name the same layer: one with the flag set is enough to include
    // it, and the set holds it once.
    for (const auto& [name, spec] : technology.layers) {
        if (!spec) continue;
        const bool set = flag == LayerFlag::conductive ? spec->conductive : spec->device_marker;
        if (set) result.insert(spec->layer);
    }
    return result;
}

SortedLayerSet effective_conductive_layers(const Component& component, const ConnectivityOptions& options) {
    SortedLayerSet result;
    // An explicit set is taken as it is, without the layers of connected pairs. With conductive
    // {A} and a pair (A, B), B stays out and `selected_layer_pairs` then drops the pair.
    if (options.conductive_layers) {
        result = *options.conductive_layers;
    } else if (component.technology) {
        // The technology exists in this branch, so `pair_source` cannot return null for the loop
        // below.
        result = flagged_layers(*component.technology, LayerFlag::conductive);
        // Every listed pair counts here, also those the excluded connections disable later.
        for (const auto& [a, b] : *pair_source(component, options)) {
            result.insert(a);
            result.insert(b);
        }
    }
    // Erasing comes last so that an exclusion also beats an explicit layer or one added through a
    // pair.
    for (const Layer& layer : options.excluded_layers) result.erase(layer);
    return result;
}

LayerPairSet selected_layer_pairs(const Component& component, const ConnectivityOptions& options,
                                  const SortedLayerSet& conductive) {
    LayerPairSet result;
    // This also guards the dereference below; without a technology even the options' own pairs are
    // ignored.
    if (!component.technology) return result;
    for (const auto& [a, b] : *pair_source(component, options)) {
        if (!conductive.contains(a) || !conductive.contains(b)) continue;
        const auto pair = make_layer_pair(a, b);
        // The lookup uses the normalised pair, so an exclusion takes effect only when stored in
        // that form.
        if (!pair || options.excluded_layer_connections.contains(*pair)) continue;
        result.insert(*pair);
    }
    return result;
}

SortedLayerSet extraction_device_layers(const Component& component, const ConnectivityOptions& options) {
    // An explicit empty set turns device markers off, whatever the technology flags.
    if (options.device_layers) return *options.device_layers;
    if (component.technology) return flagged_layers(*component.technology, LayerFlag::device_marker);
    return {};
}

bool check_device_layers(const SortedLayerSet& device, const SortedLayerSet& conductive, ErrorHandler& errors) {
    for (const Layer& layer : device) {
        if (!conductive.contains(layer)) continue;
        // An error already recorded is kept, but the overlap still gives false, on which
        // `extract_nets` stops.
        if (!errors.has_error())
            errors.error("Layer " + layer_pair_text(layer) +
                         " is both conductive and a device layer. A device marker removes the conductor "
                         "beneath it, so it cannot be a conductor itself.");
        return false;
    }
    return true;
}

}  // namespace tessel
