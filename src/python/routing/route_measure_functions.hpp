// Module functions that measure finished routes: `_route_length` and `_route_collisions`.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

inline constexpr const char* route_length_doc = "_route_length(*args)\n--\n\nInternal use.";
inline constexpr const char* route_collisions_doc = "_route_collisions(*args)\n--\n\nInternal use.";

// _route_length(component, layer, port_spec): the route's path length in µm on `layer`, else on the
// main layer of `port_spec` (or of the route's own port specification), else the largest over its
// layers.
PyObject* route_length_function(PyObject* module, PositionalArguments args);
// _route_collisions(routes, obstacles, collision_layers, spacing): (overlaps with obstacles,
// overlaps between routes), two lists of new Polygons.
PyObject* route_collisions_function(PyObject* module, PositionalArguments args);

}  // namespace veltrix
