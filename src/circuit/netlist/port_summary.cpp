// The port connectivity summary of a component, served from the port-summary cache and computed by
// reference-port matching on a miss.
#include "circuit/netlist/port_summary.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include "circuit/netlist/netlist_caches.hpp"
#include "core/error_handler.hpp"

namespace tessel {

std::shared_ptr<const PortConnectivitySummary> get_port_connectivity_summary(const Component& component,
                                                                             const Netlist& netlist,
                                                                             ErrorHandler& errors, bool* key_failed,
                                                                             const std::string& key, bool key_valid) {
    // Read before anything else: a clear after this point keeps the summary computed here uncached.
    const uint64_t generation = port_summary_cache.current_generation();
    if (!key_valid) {
        if (key_failed) *key_failed = true;
    } else if (std::shared_ptr<const PortConnectivitySummary> cached = port_summary_cache.find(key)) {
        return cached;
    }

    auto summary = std::make_shared<PortConnectivitySummary>();
    ErrorHandler own;
    match_reference_ports(*summary, component, netlist.instances, own);
    // Only the error travels; the warnings a netlist reports are the summary's own.
    if (own.has_error()) {
        errors.error(own.message);
        return nullptr;
    }
    if (!key_valid) return summary;
    return port_summary_cache.insert(key, std::move(summary), generation);
}

}  // namespace tessel
