// Matching an ordered fan of built routes by re-laying every route as a ride along a bus outside
// the fan, all routes or none.
#pragma once

#include <memory>
#include <vector>

#include "matching/splice_records.hpp"

namespace tessel {

class Reference;
struct ErrorHandler;

// The reference lists of the entries' routes as they were before their stubs went in; an empty
// list for an entry that got none.
using SavedRouteReferences = std::vector<std::vector<std::shared_ptr<Reference>>>;

// Re-lays every route of `entries` (route order) as a bus ride planned for the fan of their end
// ports "P0" and "P1", tunes each bus level until the route measures the common target, and checks
// the group for collisions and the spacing floor. True with the routes changed, the stubs in the
// entries and a "ride_bus T=..." note in `state`; false with every route put back. `target` is
// written once the plan succeeded, whatever happens next. Errors (the interruption, failing
// checks) are left in `errors`.
bool match_ride_bus(std::vector<SpliceEntry>& entries, SpliceState& state, const SpliceContext& context,
                    double& target, ErrorHandler& errors);

// Puts back every route a bus ride may have changed: parametric routes through the context's
// `restore` (whether or not they were reshaped), replaced routes by their saved references (the
// stub cleared). `saved` is indexed like `entries`; missing lists read as empty.
void restore_ride_bus_routes(std::vector<SpliceEntry>& entries, const SpliceContext& context,
                             const SavedRouteReferences& saved);

}  // namespace tessel
