// In-process cache keys of a component tree: everything connectivity and port matching read, in
// raw bytes, with shared components and port specifications written once.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "persistence/cache_keys.hpp"

namespace tessel {

class Component;

struct CacheKeyMemo {
    // Keyed by object address.
    std::unordered_map<uint64_t, uint64_t> component_ordinals;
    std::unordered_set<uint64_t> in_progress;
    // Port specifications in order of first sight; the ordinals that `BaseType::append_cache_key`
    // reads and extends, with the writer of a specification's stored bytes.
    CacheKeyOrdinals shared_ids = cache_key_ordinals();
};

// What a tree's key read beyond the fields of core objects, which change only through announced
// changes (core/mutation_epoch.hpp): the port-map flag of each component's active model (a model
// defined in Python reads it from its keyword arguments), and whether any object, or a port's
// specification, was keyed by its stored form (which parts defined in Python write themselves).
struct TreeKeyWitness {
    // Each component of the tree once, in order of first sight, with the flag its key holds.
    std::vector<std::pair<const Component*, bool>> port_map_flags;
    bool stored_forms = false;
    // Set when the walk formed the key; the rest is meaningless otherwise.
    bool formed = false;
};

// The port-map flag of the component's active electrical model, as its cache key holds it.
bool port_map_flag(const Component& component);

// Appends the key of the component's tree to `key`; false when none can be formed (a reference
// cycle, or an object whose stored form cannot be made), and the partial key is then meaningless.
// `witness`, when given, is filled in the same walk.
bool hierarchy_cache_key(const Component& component, std::string& key, bool include_structures,
                         TreeKeyWitness* witness = nullptr);
// Both keys of `hierarchy_cache_key` in one walk of the tree: `plain` without structures and
// `structured` with them, each appended to. False when either cannot be formed.
bool hierarchy_cache_keys(const Component& component, std::string& plain, std::string& structured,
                          TreeKeyWitness* witness = nullptr);
// One component's part and, depth first, the parts of the components its references place
// (written once, then by ordinal). Walks with an explicit stack, so any nesting depth is keyed; a
// component met again while its part is open is a cycle and gives false. Components leave
// `memo.in_progress` on every return.
bool append_component_cache_key(const Component& component, std::string& key, CacheKeyMemo& memo,
                                bool include_structures);

}  // namespace tessel
