// Extraction through the connectivity cache: the key of a component tree and its options, and the
// warnings of the extraction kept in the shared result for every later hit.
#include "circuit/netlist/cached_extraction.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "circuit/netlist/hierarchy_key.hpp"
#include "circuit/netlist/net_extraction.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"

namespace tessel {

namespace {

void append_key_flag(std::string& key, bool value) { key.push_back(value ? 1 : 0); }

void append_layers(std::string& key, const SortedLayerSet& layers) {
    append_key_u64(key, layers.size());
    for (const Layer& layer : layers) append_key_layer(key, layer);
}

void append_pairs(std::string& key, const LayerPairSet& pairs) {
    append_key_u64(key, pairs.size());
    for (const auto& [first, second] : pairs) {
        append_key_layer(key, first);
        append_key_layer(key, second);
    }
}

template <typename Set, typename Append>
void append_optional(std::string& key, const std::optional<Set>& value, Append append) {
    append_key_flag(key, value.has_value());
    if (value) append(key, *value);
}

// Components by address, sorted, so the key does not follow the set's iteration order.
void append_components(std::string& key, const ComponentSet& components) {
    std::vector<uint64_t> addresses;
    addresses.reserve(components.size());
    for (const auto& component : components)
        addresses.push_back(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(component.get())));
    std::sort(addresses.begin(), addresses.end());
    append_key_u64(key, addresses.size());
    for (uint64_t address : addresses) append_key_u64(key, address);
}

// The extraction found under `key`, or else computed and stored there; computed and left
// uncached without a key. `generation` is the cache's, read before the lookup.
std::shared_ptr<const ExtractionResult> extract_through_cache(const std::string* key, uint64_t generation,
                                                              const Component& component,
                                                              const ConnectivityOptions& options,
                                                              ErrorHandler& errors, bool replay_warnings) {
    std::shared_ptr<const ExtractionResult> result;
    if (key) result = connectivity_cache.find(*key);
    if (!result) {
        ErrorHandler local;
        auto computed = std::make_shared<ExtractionResult>();
        extract_nets(*computed, component, options, local, false);
        if (local.has_error()) {
            errors.error(local.message);
            return nullptr;
        }
        computed->warnings = std::move(local.warnings);
        result = std::move(computed);
        if (key) result = connectivity_cache.insert(*key, std::move(result), generation);
    }
    if (replay_warnings) {
        for (const std::string& warning : result->warnings) errors.warning(warning);
    }
    return result;
}

}  // namespace

void append_connectivity_option_key(std::string& key, const ConnectivityOptions& options) {
    append_optional(key, options.conductive_layers, append_layers);
    append_optional(key, options.connected_layers, append_pairs);
    append_optional(key, options.device_layers, append_layers);
    append_layers(key, options.excluded_layers);
    append_pairs(key, options.excluded_layer_connections);
    append_key_flag(key, options.connect_by_abutment);
    append_components(key, options.black_boxes);
    append_components(key, options.conductive_components);
}

std::shared_ptr<const ExtractionResult> cached_extract_nets(const Component& component,
                                                            const ConnectivityOptions& options, ErrorHandler& errors,
                                                            bool replay_warnings, bool* key_failed,
                                                            TreeKeyWitness* witness) {
    // The generation is read before the key, so a clear during the extraction leaves it uncached.
    const uint64_t generation = connectivity_cache.current_generation();
    std::string key;
    const bool keyed = hierarchy_cache_key(component, key, true, witness);
    if (keyed) {
        append_connectivity_option_key(key, options);
    } else if (key_failed) {
        *key_failed = true;
    }
    return extract_through_cache(keyed ? &key : nullptr, generation, component, options, errors, replay_warnings);
}

std::shared_ptr<const ExtractionResult> cached_extract_nets(const std::string& key, const Component& component,
                                                            const ConnectivityOptions& options, ErrorHandler& errors,
                                                            bool replay_warnings) {
    // A clear between forming the key and this point leaves nothing stale: the key holds no
    // result, only the tree and options it stands for.
    return extract_through_cache(&key, connectivity_cache.current_generation(), component, options, errors,
                                 replay_warnings);
}

}  // namespace tessel
