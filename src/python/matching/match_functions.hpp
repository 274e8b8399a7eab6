// Module functions that expose path-length matching to the package's Python matching code: the
// planning steps (insert formulas and corners, targets, the bus ride, the bend census) and the
// geometric matcher.
#pragma once

#include <Python.h>

#include "matching/insert_formulas.hpp"
#include "python/frame/positional_arguments.hpp"

namespace veltrix {

inline constexpr const char* match_insert_doc = "_match_insert(*args)\n--\n\nInternal use.";
inline constexpr const char* match_resolve_targets_doc = "_match_resolve_targets(*args)\n--\n\nInternal use.";
inline constexpr const char* match_corners_doc = "_match_corners(*args)\n--\n\nInternal use.";
inline constexpr const char* match_ride_bus_doc = "_match_ride_bus(*args)\n--\n\nInternal use.";
inline constexpr const char* match_census_plan_doc = "_match_census_plan(*args)\n--\n\nInternal use.";
inline constexpr const char* match_geometry_doc = "_match_geometry(*args)\n--\n\nInternal use.";

// The bends of an insert as the planner functions describe them: one straight index for both axes,
// used through their mean.
inline tessel::InsertGeometry planner_geometry(double bend_length, double radius, double index) {
    return {bend_length, radius, index, index, -1};
}

// _match_insert(kind, quantity, value, count, bend_length, radius, index): the depth that adds
// `value` ("depth") or the length a depth of `value` adds ("delta"), as a float.
PyObject* match_insert_function(PyObject* module, PositionalArguments args);
// _match_resolve_targets(lengths, target, offsets): one target per net as a tuple of floats;
// ValueError when the targets or offsets do not fit the nets.
PyObject* match_resolve_targets_function(PyObject* module, PositionalArguments args);
// _match_corners(kind, from, to, position, width, depth, axis, count, gap): the corner points (um)
// of a trombone or staircase insert, from `from` to `to` inclusive.
PyObject* match_corners_function(PyObject* module, PositionalArguments args);
// _match_ride_bus(nets, target, spacing, bend_length, radius, index=1.0): the plan and the fan as a
// dict, or None when the (source, goal) pairs of `nets` do not form an ordered fan.
PyObject* match_ride_bus_function(PyObject* module, PositionalArguments args);
// _match_census_plan(lengths, bend_counts, bend_length, radius, index, tolerance): the common bend
// count and target as a dict.
PyObject* match_census_plan_function(PyObject* module, PositionalArguments args);
// _match_geometry(routes, targets, radius, parametric, host, obstacles, measure, make_section,
// reshape, restore, tolerance, straight_index, spacing, bends, census_index, min_gap): matches the
// lengths of built route components in place, calling the four callables back; the outcome as a
// dict {"handled", "notes", "targets", "added_bends", "bend_census", "changed"}.
PyObject* match_geometry_function(PyObject* module, PositionalArguments args);

}  // namespace veltrix
