// The process-wide netlist caches (extraction results, port summaries and the netlists built from
// them) and the operations on them that the module exposes.
#pragma once

#include <cstdint>
#include <utility>

#include "circuit/netlist/connectivity.hpp"
#include "circuit/netlist/netlist_cache.hpp"

namespace tessel {

struct CachedNetlist;
struct PortConnectivitySummary;

extern NetlistCache<ExtractionResult> connectivity_cache;
extern NetlistCache<PortConnectivitySummary> port_summary_cache;
// Netlists keyed by the analyses of the two caches above: a derived cache that never serves
// anything those two would not, so it takes no part in the sizes.
extern NetlistCache<CachedNetlist> netlist_result_cache;

// Each applied to the connectivity cache, then to the port summary cache, then to the netlist
// result cache, then to the watched results (circuit/netlist/watched_results.hpp); no lock spans two.
void set_netlist_cache_capacity(int64_t capacity);
// (connectivity cache size, port summary cache size), each read on its own.
std::pair<uint64_t, uint64_t> netlist_cache_sizes();
void clear_netlist_caches();

}  // namespace tessel
