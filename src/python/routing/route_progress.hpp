// The progress display of `_route_auto`: one self-overwriting line on the process's standard output.
#pragma once

#include "routing/batch_router_progress.hpp"

namespace veltrix {

// A callback for the batch router, to be called with the interpreter lock held on the routing
// thread. It gives the lock up while it writes and sleeps 10 ms after each line, so that other
// Python threads (a notebook's output handling) get to run; it touches no Python object.
tessel::BatchRouterProgressCallback route_progress_callback();

}  // namespace veltrix
