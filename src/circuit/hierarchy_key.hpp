// In-process cache keys of a component tree: everything connectivity and port matching read, in
// raw bytes, with shared components and port specifications written once.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tessel {

class Component;

struct CacheKeyMemo {
    // Keyed by object address.
    std::unordered_map<uint64_t, uint64_t> component_ordinals;
    std::unordered_set<uint64_t> in_progress;
    std::unordered_map<uint64_t, uint64_t> shared_ids;
};

// Appends the key of the component's tree to `key`; false when none can be formed (a reference
// cycle, or an object whose stored form cannot be made), and the partial key is then meaningless.
bool hierarchy_cache_key(const Component& component, std::string& key, bool include_structures);
// One component's part, recursing through its references.
bool append_component_cache_key(const Component& component, std::string& key, CacheKeyMemo& memo,
                                bool include_structures);

}  // namespace tessel
