// Matching a whole group to one bend count and one target, all or nothing.
#pragma once

#include <vector>

#include "matching/splice_records.hpp"

namespace tessel {

struct ErrorHandler;

MatchOutcome match_census(std::vector<SpliceEntry>& entries, SpliceState& state, const SpliceContext& context,
                          ErrorHandler& errors);

}  // namespace tessel
