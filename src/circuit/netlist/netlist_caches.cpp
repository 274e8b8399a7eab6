/*
 * Defines the process-wide caches and applies capacity changes and clearing to each in turn,
 * ending with the watched results, which are kept elsewhere.
 */
#include "circuit/netlist/netlist_caches.hpp"

#include "circuit/netlist/cached_netlist.hpp"
#include "circuit/netlist/port_summary.hpp"
#include "circuit/netlist/watched_results.hpp"

namespace tessel {

NetlistCache<ExtractionResult> connectivity_cache;
NetlistCache<PortConnectivitySummary> port_summary_cache;
NetlistCache<CachedNetlist> netlist_result_cache;

// In these three caches a capacity of zero or less stops eviction; lowering 64 to 10 drops 54
// entries from a full cache at once.
void set_netlist_cache_capacity(int64_t capacity) {
    connectivity_cache.set_capacity(capacity);
    port_summary_cache.set_capacity(capacity);
    netlist_result_cache.set_capacity(capacity);
    set_watched_result_capacity(capacity);
}

std::pair<uint64_t, uint64_t> netlist_cache_sizes() {
    const uint64_t connectivity = connectivity_cache.size();
    return {connectivity, port_summary_cache.size()};
}

void clear_netlist_caches() {
    connectivity_cache.clear();
    port_summary_cache.clear();
    netlist_result_cache.clear();
    clear_watched_results();
}

}  // namespace tessel
