// Netlists through the netlist result cache: the key made of the shared analyses found for the
// component, and the warnings of the build kept for every later hit.
#include "circuit/netlist/cached_netlist.hpp"

#include <cstdint>
#include <utility>

#include "circuit/netlist/cached_extraction.hpp"
#include "circuit/netlist/hierarchy_key.hpp"
#include "circuit/netlist/layer_selection.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "circuit/netlist/port_summary.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"

namespace tessel {

namespace {

// Declared links are no part of the hierarchy keys, so a netlist that reads them is never shared.
bool shareable(const Component& component, bool include_virtual_connections) {
    return !include_virtual_connections ||
           (component.virtual_connections.empty() && component.virtual_nets.empty());
}

void append_address(std::string& key, const void* object) {
    append_key_u64(key, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)));
}

std::string netlist_key(const Component& component, const NetlistSources& sources, bool report_warnings,
                        bool include_virtual_connections, const ConnectivityOptions& options) {
    std::string key;
    append_address(key, &component);
    append_address(key, sources.summary.get());
    append_address(key, sources.extraction.get());
    key.push_back(report_warnings ? 1 : 0);
    key.push_back(include_virtual_connections ? 1 : 0);
    append_connectivity_option_key(key, options);
    return key;
}

// Both keys of the tree in one walk; false when either cannot be formed.
bool form_keys(const Component& component, const ConnectivityOptions& options, NetlistKeys& keys,
               TreeKeyWitness* witness) {
    if (!hierarchy_cache_keys(component, keys.summary, keys.extraction, witness)) return false;
    append_connectivity_option_key(keys.extraction, options);
    return true;
}

// The analyses `get_netlist` would take from the caches now, without computing any; false when one
// of them is not cached.
bool find_sources(const Component& component, const ConnectivityOptions& options, const NetlistKeys& keys,
                  NetlistSources& sources) {
    sources.summary = port_summary_cache.find(keys.summary);
    if (!sources.summary) return false;
    if (effective_conductive_layers(component, options).empty()) return true;
    sources.extraction = connectivity_cache.find(keys.extraction);
    return sources.extraction != nullptr;
}

void raise_warnings(const std::vector<std::string>& warnings, ErrorHandler& errors) {
    for (const std::string& warning : warnings) errors.warning(warning);
}

}  // namespace

std::shared_ptr<const CachedNetlist> cached_netlist(const Component& component, ErrorHandler& errors,
                                                    bool report_warnings, bool include_virtual_connections,
                                                    const ConnectivityOptions& options, bool* key_failed,
                                                    bool* shared, TreeKeyWitness* witness) {
    if (shared) *shared = false;
    // The generation is read first, so a clear during the build leaves the netlist uncached.
    const uint64_t generation = netlist_result_cache.current_generation();
    const bool share = shareable(component, include_virtual_connections);
    // Formed once: a miss builds under the same keys, so the tree is walked for them only here.
    NetlistKeys keys;
    const bool keyed = share && form_keys(component, options, keys, witness);
    if (keyed) {
        NetlistSources sources;
        if (find_sources(component, options, keys, sources)) {
            const std::string key =
                netlist_key(component, sources, report_warnings, include_virtual_connections, options);
            if (std::shared_ptr<const CachedNetlist> hit = netlist_result_cache.find(key)) {
                raise_warnings(hit->warnings, errors);
                if (shared) *shared = true;
                return hit;
            }
        }
    }

    auto built = std::make_shared<CachedNetlist>();
    ErrorHandler local;
    bool keyless = false;
    get_netlist(built->netlist, component, local, report_warnings, include_virtual_connections, options, &keyless,
                built->sources, keyed ? &keys : nullptr);
    if (keyless && key_failed) *key_failed = true;
    raise_warnings(local.warnings, errors);
    if (local.has_error()) {
        errors.error(local.message);
        return nullptr;
    }
    built->warnings = std::move(local.warnings);
    if (!share || keyless || !built->sources.summary) return built;
    const std::string key =
        netlist_key(component, built->sources, report_warnings, include_virtual_connections, options);
    return netlist_result_cache.insert(key, std::move(built), generation, shared);
}

}  // namespace tessel
