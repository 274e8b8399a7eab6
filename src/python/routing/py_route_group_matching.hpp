// Length matching of the route groups of one `_route_auto` call, between routing and building.
#pragma once

#include <Python.h>

#include <vector>

#include "python/routing/route_auto_arguments.hpp"
#include "python/routing/route_auto_setup.hpp"
#include "routing/router_result.hpp"

namespace veltrix {

// Matches each group of `request.matching`, in order, on `results` (changed in place: a later group
// sees what an earlier one committed) and returns the list of group report dicts. Null with the
// Python exception set when a group names a net that was not routed, a measure raised or returned
// a non-number, the matcher reported an error, or a strict group ended unmatched (RuntimeError
// carrying its notes). Runs on the calling thread with the interpreter lock held.
PyObject* match_route_groups(std::vector<tessel::OpticalRouterResult>& results, const RouteAutoRequest& request,
                             RouteAutoSetup& setup);

}  // namespace veltrix
