// Module functions of electrical routing and the argument converter that they share.
#pragma once

#include <Python.h>

#include <vector>

#include "electrical/electrical_records.hpp"
#include "python/frame/positional_arguments.hpp"

namespace tessel {
class Technology;
}

namespace veltrix {

inline constexpr const char* electrical_mesh_doc = "_electrical_mesh(*args)\n--\n\nInternal use.";

// The routing rules argument: a sequence of (layer, width, spacing) tuples, the layer read with
// `parse_layer` (name "rules") against `technology`, width and spacing as lengths rounded to the
// nearest unit. Rules keep the order of the sequence. False with a Python error pending, at the
// first item that fails (TypeError "'rules' must be a sequence.", or "Each routing rule must be a
// tuple (layer, width, spacing)." for an item that is not a tuple).
bool parse_routing_rules(PyObject* object, const tessel::Technology& technology,
                         std::vector<tessel::ElectricalRule>& rules);

// _electrical_mesh(component, rules, targets, depth): the leaf cells of the routing mesh over the
// component's metal, as a list of {"bounds": ((x0, y0), (x1, y1)), "depth": int, "target": bool}.
PyObject* electrical_mesh_function(PyObject* module, PositionalArguments args);

inline constexpr const char* electrical_route_doc = "_electrical_route(*args)\n--\n\nInternal use.";

// _electrical_route(rules, obstacles, vias, nets, bounds, depth, iterations, bundle, diagonal,
// allow_partial, join_connected): one item per net, None when it was not routed, else (group,
// [(rule, [(x, y), ...]), ...], [((x, y), via), ...]) in user units.
PyObject* electrical_route_function(PyObject* module, PositionalArguments args);

}  // namespace veltrix
