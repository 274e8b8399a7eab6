// Building the routers, the factories and the route builder of one `_route_auto` call.
#include "python/routing/route_auto_setup.hpp"

#include <utility>

#include "core/global_config.hpp"
#include "python/frame/errors.hpp"
#include "python/routing/route_progress.hpp"

namespace veltrix {

bool RouteAutoSetup::report() { return propagate_errors(errors, issued_warnings); }

// Steps depend on one another: the factories need their caches, the batch router needs the
// finished router, and nets go into the finished batch router. After a false return the setup is
// only partly filled, so `batch` may still be null and the builder may hold none of the request's
// values.
bool prepare_route_auto(const RouteAutoRequest& request, RouteAutoSetup& setup) {
    // Read under the interpreter lock once, so that no routing step reads the configuration.
    const tessel::GridSettings settings = tessel::grid_settings();

    setup.straight_cache = std::make_shared<RouteFactoryCache>();
    // This cache serves both the factory the builder uses and the provider the router asks. An
    // S-bend of the same length, offset and port specification object is therefore built by one
    // Python call, whichever side asks first.
    setup.s_bend_cache = std::make_shared<RouteFactoryCache>();
    setup.straight_factory = make_straight_factory(request.straight_fn, request.straight_kwargs, setup.straight_cache);
    setup.s_bend_factory = make_s_bend_factory(request.s_bend_fn, request.s_bend_kwargs, setup.s_bend_cache);
    tessel::SBendProvider provider = make_s_bend_provider(request.s_bend_fn, request.s_bend_kwargs, setup.s_bend_cache,
                                                          request.route_spec, request.radius, settings.grid);

    setup.router = std::make_unique<tessel::OpticalRouter>(
        request.bend, request.bend45, request.crossing, std::move(provider), request.occupancy_level,
        request.step_cost, request.bend90_cost, request.bend45_cost, request.crossing_cost, request.occupancy_cost,
        request.axis_occupancy_cost, request.grid_size, request.max_iterations, request.collision_layers,
        request.collision_offset, request.search_margin, request.s_bends, setup.errors, settings);
    // Python factories leave their failure as a pending exception and write nothing to the
    // collector, so both places are looked at.
    if (PyErr_Occurred() || setup.report()) return false;
    // The callback holds a reference into `setup`, so `setup` must stay at the same address for as
    // long as the router can call it.
    setup.router->interrupted = [&signals = setup.signals] { return signals(); };

    for (const tessel::Polygon& obstacle : request.obstacles) {
        setup.router->add_obstacle(obstacle, setup.errors);
        if (setup.report()) return false;
    }

    tessel::BatchRouterProgressCallback progress;
    if (request.show_progress) progress = route_progress_callback();
    // The batch router gets a bare pointer to the router. `RouteAutoSetup` declares `batch` after
    // `router`, so the batch router is destroyed first.
    setup.batch = std::make_unique<tessel::BatchRouter>(setup.router.get(), request.batch_option,
                                                        request.max_reroute_rounds, request.reroute_history_cost,
                                                        setup.s_bend_factory, std::move(progress));
    for (const RouteNetRequest& net : request.nets) {
        setup.batch->add_net(net[0], net[1], setup.errors);
        if (setup.report()) return false;
    }

    tessel::RouteBuilder& builder = setup.builder;
    builder.inner_model = request.inner_model;
    builder.straight_factory = setup.straight_factory;
    builder.s_bend_factory = setup.s_bend_factory;
    builder.obstacles = request.obstacles;
    builder.collision_layers = request.collision_layers;
    builder.collision_offset = request.collision_offset;
    builder.straighten_ends = request.refine;
    // The same settings snapshot the router received, so routing and building work on one grid
    // even if the global configuration changes in between.
    builder.geometry_settings = settings;
    return true;
}

}  // namespace veltrix
