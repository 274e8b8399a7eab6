// `_route_auto`: routes every net of the call with the batch router and builds the successful routes
// into the component, which changes only when the whole call succeeds.
#include <Python.h>

#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "python/frame/py_ref.hpp"
#include "python/routing/route_auto_arguments.hpp"
#include "python/routing/route_auto_result.hpp"
#include "python/routing/route_auto_setup.hpp"
#include "python/routing/route_functions.hpp"
#include "python/routing/py_route_group_matching.hpp"
#include "routing/batch_router_result.hpp"
#include "routing/route_builder.hpp"
#include "routing/router_result.hpp"

namespace veltrix {

PyObject* route_auto_function(PyObject*, PositionalArguments args) {
    RouteAutoRequest request;
    if (!parse_route_auto_arguments(args, request)) return nullptr;
    RouteAutoSetup setup;
    if (!prepare_route_auto(request, setup)) return nullptr;

    setup.batch->order_nets(request.net_reorder);
    // Failed nets are results, not errors; a pending Python error comes from a factory or from a
    // signal handler (Ctrl-C), which stopped the run: nothing of it is kept.
    tessel::BatchRouterResult summary = setup.batch->route_all();
    if (PyErr_Occurred()) return nullptr;

    // Building inserts crossings and straightens ends in the working copy only, so without groups
    // the dictionary reports the routes as they were found.
    std::vector<tessel::OpticalRouterResult> working = summary.routes;
    const bool no_groups = request.matching.empty();
    PyRef matching;
    if (!no_groups) {
        // Ends are straightened once, before matching, so that matching measures the routes that
        // will be built; the build then leaves them alone.
        if (request.refine) {
            setup.builder.straighten_route_ends(working, setup.router->port_names, setup.errors);
            if (PyErr_Occurred() || setup.report()) return nullptr;
        }
        matching = PyRef(match_route_groups(working, request, setup));
        if (!matching || setup.report()) return nullptr;
        summary.routes = working;
    }
    tessel::RouteAdditions additions;
    const bool staged = tessel::stage_route_sections(setup.builder, *request.component, working,
                                                     setup.router->port_names, additions, setup.errors, no_groups);
    if (PyErr_Occurred() || setup.report()) return nullptr;
    if (!staged) {
        // A section factory may fail without saying why; the call must not report success then.
        PyErr_SetString(PyExc_RuntimeError, "Routes could not be built.");
        return nullptr;
    }

    PyRef result(route_result_dict(summary));
    if (!result) return nullptr;
    if (matching && !set_item_stealing(result.borrow(), "matching", matching.release())) return nullptr;
    // Last, so that no failure of the call leaves part of the routes in the component.
    additions.commit(*request.component);
    return result.release();
}

}  // namespace veltrix
