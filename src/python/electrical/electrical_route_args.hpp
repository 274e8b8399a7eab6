// The argument converters and the result conversion of `_electrical_route`.
#pragma once

#include <Python.h>

#include <vector>

#include "electrical/electrical_records.hpp"

namespace tessel {
class Technology;
struct ErrorHandler;
}  // namespace tessel

namespace veltrix {

// The via kinds argument: a sequence of (joined layers, metal layers, footprint x, footprint y)
// tuples; each layer list a sequence of rule indices below `rule_count`. False with a Python error
// pending.
bool parse_electrical_vias(PyObject* object, std::size_t rule_count, std::vector<tessel::ElectricalVia>& vias);

// The nets argument: a sequence of (start, start rule, end, end rule, own metal, start joinable,
// end joinable, via cost) tuples. Joinable conductors off their end's rule layer are skipped;
// accepted ones also become own metal. Each structure's outline reports its own errors. False
// with a Python error pending.
bool parse_electrical_nets(PyObject* object, const std::vector<tessel::ElectricalRule>& rules,
                           const tessel::Technology& technology, std::vector<tessel::ElectricalNet>& nets);

// The obstacles argument: one entry per rule, collected on that rule's layer, with every net's own
// metal on the rule cut out of the obstacles it touches. False with a Python error pending.
bool parse_electrical_obstacles(PyObject* object, const std::vector<tessel::ElectricalRule>& rules,
                                const std::vector<tessel::ElectricalNet>& nets,
                                std::vector<std::vector<tessel::Polygon>>& obstacles, tessel::ErrorHandler& errors,
                                std::size_t& issued);

// The routes as a new list, one item per net: None for an unrouted net, else (group, [(rule,
// [(x, y), ...]), ...], [((x, y), via), ...]) in user units.
PyObject* electrical_routes_object(const std::vector<tessel::ElectricalRoute>& routes,
                                   const std::vector<int64_t>& group_of_net);

}  // namespace veltrix
