// Results of the module's read-only connectivity calls for trees known to be unchanged: found by the
// component and the options, and served while no layout object has changed since they were made,
// without writing the tree's key again.
#pragma once

#include <cstdint>
#include <memory>

#include "circuit/netlist/connectivity.hpp"

namespace tessel {

struct CachedNetlist;
struct ErrorHandler;

// Both return what their unwatched forms return for the same arguments (`checked_extraction`,
// `cached_netlist`), with the same warnings raised on `errors`. A result is reused when the change
// count (core/mutation_epoch.hpp) has not moved since its tree was keyed, the component is the same
// object, the grid and tolerance are the same, every component's port-map flag reads as it did,
// and no object of the tree was keyed by its stored form (those trees are keyed on every call).
// Only callers all of whose changes to layout objects are announced may use them: the module's
// read-only entry points are.
std::shared_ptr<const ExtractionResult> watched_extraction(const std::shared_ptr<const Component>& component,
                                                           const ConnectivityOptions& options, ErrorHandler& errors,
                                                           bool* key_failed);

std::shared_ptr<const CachedNetlist> watched_netlist(const std::shared_ptr<const Component>& component,
                                                     ErrorHandler& errors, bool report_warnings,
                                                     bool include_virtual_connections,
                                                     const ConnectivityOptions& options, bool* key_failed,
                                                     bool* shared);

// Applied with the netlist caches' own (netlist_caches.hpp).
void set_watched_result_capacity(int64_t capacity);
void clear_watched_results();

}  // namespace tessel
