// `_electrical_route`: routes metal nets over a mesh built from the arguments, with the multi-net
// or the bundle router.
#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "electrical/bundle_routing.hpp"
#include "electrical/electrical_mesh.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/electrical_run.hpp"
#include "python/electrical/electrical_functions.hpp"
#include "python/electrical/electrical_route_args.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/signal_watch.hpp"
#include "python/routing/obstacle_polygons.hpp"

namespace veltrix {

namespace {

// A pair of points as the routing area, corners kept in the order given.
bool parse_bounds(PyObject* object, tessel::Box2i& box) {
    if (!PyTuple_Check(object) || PyTuple_GET_SIZE(object) != 2) {
        PyErr_SetString(PyExc_TypeError, "'bounds' must be a tuple of two points.");
        return false;
    }
    return parse_grid_vector(PyTuple_GET_ITEM(object, 0), "bounds", true, box.min) &&
           parse_grid_vector(PyTuple_GET_ITEM(object, 1), "bounds", true, box.max);
}

}  // namespace

PyObject* electrical_route_function(PyObject*, PositionalArguments args) {
    PyObject* rules_object = nullptr;
    PyObject* obstacles_object = nullptr;
    PyObject* vias_object = nullptr;
    PyObject* nets_object = nullptr;
    PyObject* bounds_object = nullptr;
    int depth = 0;
    int iterations = 0;
    int bundle = 0;
    int diagonal = 0;
    int allow_partial = 0;
    int join_connected = 0;
    if (!PyArg_ParseTuple(args, "OOOOOiiiiii:_electrical_route", &rules_object, &obstacles_object, &vias_object,
                          &nets_object, &bounds_object, &depth, &iterations, &bundle, &diagonal, &allow_partial,
                          &join_connected))
        return nullptr;
    // Layers are (layer, datatype) pairs here: no names are known.
    const tessel::Technology& technology = component_technology(nullptr);
    std::vector<tessel::ElectricalRule> rules;
    if (!parse_routing_rules(rules_object, technology, rules)) return nullptr;

    // One collector for the whole call; each warning is issued once.
    tessel::ErrorHandler errors;
    std::size_t issued = 0;
    std::vector<tessel::ElectricalNet> nets;
    if (!parse_electrical_nets(nets_object, rules, technology, nets)) return nullptr;
    tessel::Box2i bounds;
    if (!parse_bounds(bounds_object, bounds)) return nullptr;

    // A negative depth wraps to a large unsigned value and fails the mesh's depth check.
    tessel::ElectricalMesh mesh(rules, bounds, static_cast<uint32_t>(depth), errors);
    if (propagate_errors(errors, issued)) return nullptr;
    std::vector<std::vector<tessel::Polygon>> obstacles;
    if (!parse_electrical_obstacles(obstacles_object, rules, nets, obstacles, errors, issued)) return nullptr;
    for (std::size_t rule = 0; rule < rules.size(); ++rule) {
        mesh.add_obstacles(rules[rule].layer, obstacles[rule], errors);
        if (propagate_errors(errors, issued)) return nullptr;
    }
    for (const tessel::ElectricalNet& net : nets) {
        mesh.add_target(net.start[0], net.start[1], errors);
        mesh.add_target(net.end[0], net.end[1], errors);
        if (propagate_errors(errors, issued)) return nullptr;
    }
    mesh.build(errors);
    if (propagate_errors(errors, issued)) return nullptr;

    std::vector<tessel::ElectricalVia> vias;
    if (!parse_electrical_vias(vias_object, rules.size(), vias)) return nullptr;
    // The router reads no configuration: the grid is read here, under the interpreter lock.
    tessel::ElectricalRouter router(mesh, std::move(vias), diagonal != 0, tessel::global_config.grid, errors);
    if (propagate_errors(errors, issued)) return nullptr;

    // The lock stays held; the router asks between its steps whether Ctrl-C was pressed.
    SignalWatch signals;
    router.interrupted = [&signals] { return signals(); };
    std::vector<tessel::ElectricalRoute> routes;
    if (bundle != 0)
        tessel::route_electrical_bundle(routes, router, nets, errors);
    else
        tessel::route_electrical_nets(routes, router, nets, iterations, allow_partial != 0, join_connected != 0,
                                      errors);
    if (signals.raised()) return nullptr;  // the handler's exception is pending
    if (propagate_errors(errors, issued)) return nullptr;

    std::vector<int64_t> groups(nets.size());
    for (std::size_t n = 0; n < nets.size(); ++n) groups[n] = router.group_of(n);
    return electrical_routes_object(routes, groups);
}

}  // namespace veltrix
