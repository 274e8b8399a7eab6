// `_route_length`: the length of a route component on the layer its arguments or ports choose.
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/port_spec.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/routing/obstacle_polygons.hpp"
#include "python/routing/route_measure_functions.hpp"
#include "routing/route_measures.hpp"

namespace veltrix {

// The work is in choosing the layer: an explicit layer wins, then the given port specification,
// then the route's own. `layer` and `use_layer` travel together to `route_length`; when
// `use_layer` is false, the value in `layer` is not a choice and must not be read as one.
PyObject* route_length_function(PyObject*, PositionalArguments args) {
    PyObject* component_object = nullptr;
    PyObject* layer_object = nullptr;
    PyObject* spec_object = nullptr;
    if (!PyArg_ParseTuple(args, "OOO:_route_length", &component_object, &layer_object, &spec_object)) return nullptr;
    if (!PyObject_TypeCheck(component_object, component_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'component' must be a Component instance.");
        return nullptr;
    }
    std::shared_ptr<tessel::Component> component = component_from_object(component_object);
    if (!component) return nullptr;

    tessel::Layer layer;
    bool use_layer = false;
    if (layer_object != Py_None) {
        // A given layer decides alone: the port specification is not even looked at.
        layer = parse_layer(layer_object, component_technology(component), "layer", true);
        // The layer comes back by value, so failure shows only as a pending exception.
        if (PyErr_Occurred()) return nullptr;
        use_layer = true;
    } else {
        std::shared_ptr<tessel::PortSpec> spec;
        if (spec_object == Py_None) {
            spec = tessel::route_port_spec(*component);
        } else if (PyObject_TypeCheck(spec_object, port_spec_type())) {
            // `core_of` is tested before the `core` field is read directly, so an object without a
            // usable core ends the call here.
            if (!core_of<PortSpecObject>(spec_object)) return nullptr;
            spec = as<PortSpecObject>(spec_object)->core;
        } else {
            PyErr_SetString(PyExc_TypeError, "Argument 'port_spec' must be a PortSpec instance.");
            return nullptr;
        }
        // Both ways of finding a specification meet here. The return value says whether a layer
        // was chosen, and the layer itself is written through the second argument.
        use_layer = tessel::route_layer(spec, layer);
    }

    const int64_t grid = tessel::grid_settings().grid;
    tessel::ErrorHandler errors;
    const double length = tessel::route_length(*component, use_layer, layer, grid, errors);
    // The collector is examined before the number is used; once an exception is pending, the
    // computed length is dropped.
    if (propagate_errors(errors)) return nullptr;
    return PyFloat_FromDouble(length);
}

}  // namespace veltrix
