// Matching routes that run side by side along one axis with nested detours at one common place.
#pragma once

#include <cstddef>
#include <vector>

#include "matching/splice_records.hpp"

namespace tessel {

// Matches the members of `cluster` (indices into `entries`); returns how many now meet their
// targets within the tolerance. Members it cannot place join the state's deferred list.
int match_cluster(const std::vector<std::size_t>& cluster, std::vector<SpliceEntry>& entries, SpliceState& state,
                  const SpliceContext& context);

}  // namespace tessel
