// Module functions that route many nets at once (`_route_auto`), lay Manhattan waveguide routes
// (`_route`) and compute their vertices (`_manhatan_path`).
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

inline constexpr const char* route_auto_doc = "_route_auto(*args)\n--\n\nInternal use.";
inline constexpr const char* route_doc = "_route(*args)\n--\n\nInternal use.";
inline constexpr const char* manhatan_path_doc = "_manhatan_path(*args)\n--\n\nInternal use.";

// _route_auto(33 arguments): the result dictionary; the successful routes are built into the
// component, which receives nothing when the call fails.
PyObject* route_auto_function(PyObject* module, PositionalArguments args);
// _route(component, radius, waypoints, straight_fn, straight_kwargs, bend_fn, bend_kwargs, s_bend_fn,
// s_bend_kwargs): the component itself, holding the route's sections; nothing is added to it when
// the route fails.
PyObject* route_function(PyObject* module, PositionalArguments args);
// _manhatan_path(center1, center2, start_axis, end_axis, waypoints): float64 array of shape (n, 2).
PyObject* manhatan_path_function(PyObject* module, PositionalArguments args);

}  // namespace veltrix
