// What one `_route_auto` call builds before it routes: the Python section factories over their
// caches, the grid router holding the obstacles, the batch router holding the nets, and the route
// builder. The run then only orders the nets, routes them and builds the routes.
#pragma once

#include <cstddef>
#include <memory>

#include "core/error_handler.hpp"
#include "python/frame/signal_watch.hpp"
#include "python/routing/route_auto_arguments.hpp"
#include "python/routing/route_section_factories.hpp"
#include "routing/batch_router.hpp"
#include "routing/optical_router.hpp"
#include "routing/route_builder.hpp"
#include "routing/section_factories.hpp"

namespace veltrix {

// Lives for one call, on the calling thread with the interpreter lock held. The router is held by
// pointer because the batch router points to it. The factories borrow the Python functions and
// their keyword dictionaries from the call's arguments.
struct RouteAutoSetup {
    std::shared_ptr<RouteFactoryCache> straight_cache;
    std::shared_ptr<RouteFactoryCache> s_bend_cache;  // shared by both S-bend factories
    tessel::StraightFactory straight_factory;
    tessel::SBendFactory s_bend_factory;
    std::unique_ptr<tessel::OpticalRouter> router;
    std::unique_ptr<tessel::BatchRouter> batch;
    tessel::RouteBuilder builder;
    // The one collector of the run. It is reported at every step that may have filled it; its
    // warnings are issued once each, the first `issued_warnings` of them already.
    tessel::ErrorHandler errors;
    std::size_t issued_warnings = 0;
    // Asked by the router while it routes (the lock is held throughout): Ctrl-C, or a factory's
    // exception, stops the run.
    SignalWatch signals;

    // Reports the collector (`propagate_errors`); true when a Python exception is pending.
    bool report();
};

// Builds everything in the order of the call: factories, router (fails when the bends or the
// crossing are refused), obstacles (stopping at the first refused), progress line, batch router,
// nets (stopping at the first refused), builder. False with the Python exception pending.
bool prepare_route_auto(const RouteAutoRequest& request, RouteAutoSetup& setup);

}  // namespace veltrix
