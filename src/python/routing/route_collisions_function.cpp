// `_route_collisions`: where route components overlap obstacles and each other, given a spacing.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/geometry/geometry_functions.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/routing/obstacle_polygons.hpp"
#include "python/routing/route_measure_functions.hpp"
#include "routing/route_builder.hpp"
#include "routing/route_measures.hpp"

namespace veltrix {

// Arguments are turned into core values first: layers, then one polygon group per route, then the
// obstacles and the spacing. A single `route_collisions` call compares them, and its two results
// become Python lists. Every failure returns null before the comparison starts, except a failed
// conversion of the results.
PyObject* route_collisions_function(PyObject*, PositionalArguments args) {
    PyObject* routes_object = nullptr;
    PyObject* obstacles = nullptr;
    PyObject* layers_object = nullptr;
    double spacing = 0;
    if (!PyArg_ParseTuple(args, "OOOd:_route_collisions", &routes_object, &obstacles, &layers_object, &spacing))
        return nullptr;
    PyRef routes(PySequence_Fast(routes_object, "'routes' must be a sequence of components."));
    if (!routes) return nullptr;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(routes.borrow());

    // Layer names are those of the first route, when it is a component.
    std::shared_ptr<tessel::Component> first;
    // With no routes, or a first item of another type, `first` stays null and
    // `component_technology` is asked with null. The wrong type is not reported here but in the
    // loop over the routes, after the layers have been parsed.
    if (count > 0 && PyObject_TypeCheck(PySequence_Fast_GET_ITEM(routes.borrow(), 0), component_type())) {
        first = component_from_object(PySequence_Fast_GET_ITEM(routes.borrow(), 0));
        if (!first) return nullptr;
    }
    const tessel::Technology& technology = component_technology(first);
    // None leaves this vector empty, exactly as an empty sequence does, so the later calls cannot
    // tell the two apart.
    std::vector<tessel::Layer> layers;
    if (layers_object != Py_None) {
        PyRef items(PySequence_Fast(layers_object, "'collision_layers' must be a sequence."));
        if (!items) return nullptr;
        // `PySequence_Fast` hands back a list itself, not a copy. The size is therefore read again
        // on each pass, and the item is kept alive by its own reference while it is parsed.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.borrow()); ++i) {
            PyRef item = PyRef::borrowed(PySequence_Fast_GET_ITEM(items.borrow(), i));
            layers.push_back(parse_layer(item.borrow(), technology, "collision_layers", true));
            // `parse_layer` returns a plain layer, so a pending exception is the only sign that it
            // failed.
            if (PyErr_Occurred()) return nullptr;
        }
    }

    // One collector for the whole call, reported after each route and after the obstacles.
    tessel::ErrorHandler errors;
    std::vector<std::vector<tessel::Polygon>> route_polygons;
    route_polygons.reserve(std::size_t(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(routes.borrow(), i);
        if (!PyObject_TypeCheck(item, component_type())) {
            PyErr_SetString(PyExc_TypeError, "Each route must be a Component instance.");
            return nullptr;
        }
        std::shared_ptr<tessel::Component> component = component_from_object(item);
        if (!component) return nullptr;
        // Each route adds one entry, in the order given, which keeps its polygons apart from those
        // of other routes. That grouping is what lets overlaps between routes be found as such.
        route_polygons.push_back(tessel::collision_polygons(*component, layers, errors));
        if (propagate_errors(errors)) return nullptr;
    }
    std::vector<tessel::Polygon> obstacle_polygons;
    if (!collect_obstacle_polygons(obstacles, layers, obstacle_polygons, errors)) {
        // A false result can come with a Python exception already pending or with the reason only
        // in the collector. The collector is reported only in the second case, so a pending
        // exception is not replaced.
        if (!PyErr_Occurred()) propagate_errors(errors);
        return nullptr;
    }
    if (propagate_errors(errors)) return nullptr;

    // A spacing that is not finite or does not fit in 64 bits is refused rather than rounded.
    int64_t clearance = 0;
    if (!to_integer_length(spacing, clearance)) return nullptr;
    const tessel::GridSettings settings = tessel::grid_settings();
    tessel::RouteCollisions found = tessel::route_collisions(route_polygons, obstacle_polygons, clearance, settings);
    PyRef with_obstacles(polygons_to_list(std::move(found.obstacle_overlaps)));
    if (!with_obstacles) return nullptr;
    PyRef between_routes(polygons_to_list(std::move(found.route_overlaps)));
    if (!between_routes) return nullptr;
    // `PyTuple_Pack` takes its own references to both lists. The two `PyRef`s then release theirs,
    // on success and on failure alike.
    return PyTuple_Pack(2, with_obstacles.borrow(), between_routes.borrow());
}

}  // namespace veltrix
