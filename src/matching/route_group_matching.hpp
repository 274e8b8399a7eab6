// Matching the lengths of one group of an auto-routing job's router results, in place.
#pragma once

#include <cstddef>
#include <vector>

#include "matching/group_match_context.hpp"

namespace tessel {

class PathLengthMatching;
struct ErrorHandler;
struct OpticalRouterResult;

// Lengthens the short routes of the group (`members`: result indices, in group order) until each
// reaches its target within the group's tolerance, keeping the group's bend contract, and fills
// `report` per group position. A group that misses is put back as it was and says why in the
// report's notes; refusals are never errors. Errors (measurement, targets, footprints, insert
// application) end the call and stay in `errors`; changes committed before then stay in `results`.
// `spec.strict` is not read: what a refusal of a strict group means is the caller's decision.
void match_route_group(GroupMatchReport& report, std::vector<OpticalRouterResult>& results,
                       const std::vector<std::size_t>& members, const PathLengthMatching& spec,
                       GroupMatchContext& context, ErrorHandler& errors);

}  // namespace tessel
