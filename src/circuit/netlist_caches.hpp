// The two process-wide netlist caches (extraction results and port summaries) and the operations
// on both that the module exposes.
#pragma once

#include <cstdint>
#include <utility>

#include "circuit/connectivity.hpp"
#include "circuit/netlist_cache.hpp"

namespace tessel {

struct PortConnectivitySummary;

extern NetlistCache<ExtractionResult> connectivity_cache;
extern NetlistCache<PortConnectivitySummary> port_summary_cache;

// Each applied to the connectivity cache, then to the port summary cache; no lock spans both.
void set_netlist_cache_capacity(int64_t capacity);
// (connectivity cache size, port summary cache size), each read on its own.
std::pair<uint64_t, uint64_t> netlist_cache_sizes();
void clear_netlist_caches();

}  // namespace tessel
