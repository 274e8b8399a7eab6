// Netlists shared through a process-wide cache under the shared analyses they were built from, so
// a repeated `get_netlist` neither numbers the instances again nor joins the nets again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "circuit/netlist/netlist.hpp"

namespace tessel {

struct TreeKeyWitness;

// Never changed once built: the cache shares one netlist between callers.
struct CachedNetlist {
    Netlist netlist;
    // Distinct warning texts in the order first issued, raised again on every hit.
    std::vector<std::string> warnings;
    // Held so that no other analysis can take their addresses, which the cache key holds.
    NetlistSources sources;
};

// The netlist of `get_netlist` for the same arguments, with its warnings raised on `errors`; null
// after an error (copied into `errors`). A hit needs the port summary and the extraction that the
// component's keys find in their caches now to be the ones the netlist was built from, so a change
// anywhere in the tree, a clear or an eviction of either makes it a miss. A component whose
// declared virtual connections or nets take part is built afresh on every call, as is one whose
// keys cannot be formed (`key_failed` is then set). `shared`, when given, tells whether the result
// is the one the cache holds, so that what callers keep for it serves later calls too; a netlist
// built afresh, or left uncached by a clear during its build, is never handed out again. `witness`,
// when given, is filled while the tree is keyed (never for a component built afresh every call).
std::shared_ptr<const CachedNetlist> cached_netlist(const Component& component, ErrorHandler& errors,
                                                    bool report_warnings, bool include_virtual_connections,
                                                    const ConnectivityOptions& options, bool* key_failed,
                                                    bool* shared, TreeKeyWitness* witness = nullptr);

}  // namespace tessel
