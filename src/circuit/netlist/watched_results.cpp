// The caches of results served while the change count stands still, and the checks a hit makes.
#include "circuit/netlist/watched_results.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "circuit/netlist/cached_extraction.hpp"
#include "circuit/netlist/cached_netlist.hpp"
#include "circuit/netlist/hierarchy_key.hpp"
#include "circuit/netlist/netlist_cache.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "circuit/netlist/port_summary.hpp"
#include "core/cache_key_bytes.hpp"
#include "core/error_handler.hpp"
#include "core/error_parts.hpp"
#include "core/global_config.hpp"
#include "core/mutation_epoch.hpp"
#include "layout/component.hpp"

namespace tessel {

namespace {

// What must read the same for a result to be served again.
struct TreeWatch {
    std::weak_ptr<const Component> top;
    uint64_t epoch = 0;
    GridSettings grid;
    std::vector<std::pair<const Component*, bool>> port_map_flags;
};

struct WatchedExtraction {
    TreeWatch watch;
    std::shared_ptr<const ExtractionResult> result;
    // Every warning of the call, its checks' and the extraction's, in the order raised.
    std::vector<std::string> warnings;
};

struct WatchedNetlist {
    TreeWatch watch;
    std::shared_ptr<const CachedNetlist> netlist;
};

NetlistCache<WatchedExtraction> extraction_watch;
NetlistCache<WatchedNetlist> netlist_watch;

// The count and the settings read before the tree is: a change after this point makes the result
// made from them stale the moment it is stored.
struct Observation {
    uint64_t epoch = mutation_epoch();
    GridSettings grid = grid_settings();
};

// The component by address (the watch tells whether it is the same object), the kind of call and
// its switches, then the options as the connectivity cache keys them.
std::string watch_key(const Component& component, uint8_t kind, bool first, bool second,
                      const ConnectivityOptions& options) {
    std::string key;
    append_key_u64(key, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&component)));
    key.push_back(static_cast<char>(kind));
    key.push_back(first ? 1 : 0);
    key.push_back(second ? 1 : 0);
    append_connectivity_option_key(key, options);
    return key;
}

bool current(const TreeWatch& watch, const Component& component, const Observation& now) {
    if (watch.epoch != now.epoch || watch.grid.grid != now.grid.grid || watch.grid.tolerance != now.grid.tolerance)
        return false;
    // Held for the flags below: the components they name are reachable from it while nothing changed.
    const std::shared_ptr<const Component> top = watch.top.lock();
    if (top.get() != &component) return false;
    for (const auto& [member, flag] : watch.port_map_flags)
        if (port_map_flag(*member) != flag) return false;
    return true;
}

TreeWatch make_watch(const std::shared_ptr<const Component>& component, const Observation& seen,
                     TreeKeyWitness& witness) {
    return TreeWatch{component, seen.epoch, seen.grid, std::move(witness.port_map_flags)};
}

}  // namespace

std::shared_ptr<const ExtractionResult> watched_extraction(const std::shared_ptr<const Component>& component,
                                                           const ConnectivityOptions& options, ErrorHandler& errors,
                                                           bool* key_failed) {
    const uint64_t generation = extraction_watch.current_generation();
    const Observation now;
    const std::string key = watch_key(*component, 0, false, false, options);
    if (const auto hit = extraction_watch.find(key); hit && current(hit->watch, *component, now)) {
        // Used again as a lookup of its key would use it: the caches evict by the same recency
        // whether or not the tree was keyed again.
        connectivity_cache.touch(hit->result.get());
        for (const std::string& warning : hit->warnings) errors.warning(warning);
        return hit->result;
    }
    ErrorHandler local;
    bool keyless = false;
    TreeKeyWitness witness;
    std::shared_ptr<const ExtractionResult> result = checked_extraction(*component, options, local, &keyless, &witness);
    pass_on_reports(local, errors);
    if (keyless && key_failed) *key_failed = true;
    if (result && !keyless && !local.has_error() && witness.formed && !witness.stored_forms) {
        auto watched = std::make_shared<WatchedExtraction>();
        watched->watch = make_watch(component, now, witness);
        watched->result = result;
        watched->warnings = std::move(local.warnings);
        extraction_watch.replace(key, std::move(watched), generation);
    }
    return result;
}

std::shared_ptr<const CachedNetlist> watched_netlist(const std::shared_ptr<const Component>& component,
                                                     ErrorHandler& errors, bool report_warnings,
                                                     bool include_virtual_connections,
                                                     const ConnectivityOptions& options, bool* key_failed,
                                                     bool* shared) {
    const uint64_t generation = netlist_watch.current_generation();
    const Observation now;
    const std::string key = watch_key(*component, 1, report_warnings, include_virtual_connections, options);
    if (const auto hit = netlist_watch.find(key); hit && current(hit->watch, *component, now)) {
        // What a hit of the netlist cache would have found, marked as just used in the same order.
        const NetlistSources& sources = hit->netlist->sources;
        port_summary_cache.touch(sources.summary.get());
        if (sources.extraction) connectivity_cache.touch(sources.extraction.get());
        netlist_result_cache.touch(hit->netlist.get());
        for (const std::string& warning : hit->netlist->warnings) errors.warning(warning);
        if (shared) *shared = true;
        return hit->netlist;
    }
    bool held = false;
    TreeKeyWitness witness;
    std::shared_ptr<const CachedNetlist> netlist = cached_netlist(
        *component, errors, report_warnings, include_virtual_connections, options, key_failed, &held, &witness);
    if (shared) *shared = held;
    // Held by the netlist cache means keyed, shareable and built without an error.
    if (held && witness.formed && !witness.stored_forms) {
        auto watched = std::make_shared<WatchedNetlist>();
        watched->watch = make_watch(component, now, witness);
        watched->netlist = netlist;
        netlist_watch.replace(key, std::move(watched), generation);
    }
    return netlist;
}

void set_watched_result_capacity(int64_t capacity) {
    extraction_watch.set_capacity(capacity);
    netlist_watch.set_capacity(capacity);
}

void clear_watched_results() {
    extraction_watch.clear();
    netlist_watch.clear();
}

}  // namespace tessel
