// Whether a change to a matching group's router results keeps the group's minimum gap between
// routes.
#pragma once

#include <cstddef>
#include <vector>

namespace tessel {

struct ErrorHandler;
struct GroupMatchContext;
struct OpticalRouterResult;

// Compares the group's results as they stand (`before`) with a trial copy holding the change
// (`after`), both indexed by result index; `group` lists the group's result indices and `changed`
// those the change touched. Tested with the context's spacing-floor builder (half the gap on each
// side of a route): every changed route against the other routes of the group, then, when two or
// more changed, the changed routes against each other. True when the change may be committed, and
// always without a spacing floor; false on a violation or an error (then in `errors`).
bool keeps_spacing_floor(const std::vector<OpticalRouterResult>& before, const std::vector<OpticalRouterResult>& after,
                         const std::vector<std::size_t>& group, const std::vector<std::size_t>& changed,
                         const GroupMatchContext& context, ErrorHandler& errors);

}  // namespace tessel
