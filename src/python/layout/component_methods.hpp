// Methods of `veltrix.Component` that live outside component_type.cpp, grouped by file; the type's
// one method table lists them.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// component_contents.cpp
PyObject* component_add(PyObject* self, PositionalArguments args);
// kwargs is null when the Python caller gave no keywords, while args is a tuple even when it is
// empty. An implementation can hand both to PyArg_ParseTupleAndKeywords as they come, but must
// test kwargs before reading it in any other way.
PyObject* component_add_reference(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_remove(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_get_structures(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_get_labels(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_layers(PyObject* self, PyObject* args, PyObject* kwargs);
// The unnamed second parameter is the closure slot of PyGetSetDef. The attribute table in
// component_type.cpp puts nullptr there, so it carries nothing. The table also gives this
// attribute no setter, which makes it read only in Python.
PyObject* component_structures_getter(PyObject* self, void*);
PyObject* component_labels_getter(PyObject* self, void*);
PyObject* component_references_getter(PyObject* self, void*);

// component_geometry.cpp
PyObject* component_filter_layers(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_filter_label_layers(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_remap_layers(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_remap_label_layers(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_bounds(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_center(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_size(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_convex_hull(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_slice_profile(PyObject* self, PyObject* args, PyObject* kwargs);

// component_virtual.cpp
PyObject* component_add_virtual_connection(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_remove_virtual_connection(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_add_virtual_connection_by_instance(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_remove_virtual_connection_by_instance(PyObject* self, PyObject* args, PyObject* kwargs);
// A method without arguments takes self alone. The method table passes this shape, the
// PositionalArguments shape and the args and kwargs shape through the same method_row template, so
// the row does not show which one a function has; look at the declaration.
PyObject* component_invalid_virtual_connections(PyObject* self);
PyObject* component_add_virtual_net(PyObject* self, PositionalArguments args);
PyObject* component_remove_virtual_net(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_remove_virtual_net_member(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_remove_virtual_net_by_instance(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_get_instance_maps(PyObject* self);
PyObject* component_virtual_connections_getter(PyObject* self, void*);
PyObject* component_virtual_connections_by_instance_getter(PyObject* self, void*);
PyObject* component_virtual_nets_getter(PyObject* self, void*);

// component_models.cpp
PyObject* component_models_getter(PyObject* self, void*);
PyObject* component_active_model_getter(PyObject* self, void*);
PyObject* component_active_model_name_getter(PyObject* self, void*);
PyObject* component_add_model(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_remove_model(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_activate_model(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_select_active_model(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_rename_model(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_s_matrix(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_setup_time_stepper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_update(PyObject* self, PyObject* args, PyObject* kwargs);

// component_derived.cpp
PyObject* component_build_mask(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_extrude(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_flatten(PyObject* self);
PyObject* component_set_bounds(PyObject* self, PyObject* args, PyObject* kwargs);

// component_ports.cpp
PyObject* component_add_port(PyObject* self, PyObject* args, PyObject* kwargs);
// Hands back the removed port as a new reference, or None when no port has the name; a missing
// name is not an error.
PyObject* component_remove_port(PyObject* self, PyObject* args, PyObject* kwargs);
// Returns self as a new reference so that Python calls can be chained, as
// component_rename_terminal does.
PyObject* component_rename_port(PyObject* self, PyObject* args, PyObject* kwargs);
// Builds a new dictionary on each call. Adding or deleting keys in the result does not change the
// ports of the component.
PyObject* component_select_ports(PyObject* self, PyObject* args, PyObject* kwargs);
// The result follows the form of the argument, as in component_add_port: a single terminal gives
// one name string, a sequence or dictionary gives a list of names. One terminal inside a list
// therefore gives a list with one name.
PyObject* component_add_terminal(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_remove_terminal(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_rename_terminal(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_ports_getter(PyObject* self, void*);
PyObject* component_terminals_getter(PyObject* self, void*);
// Not a row of the method table: it fills the subscript slot of the mapping table in
// component_type.cpp and so serves component["name"]. That slot must return a new reference, or
// null with a Python error set.
PyObject* component_subscript(PyObject* self, PyObject* key);

// component_connectivity.cpp
PyObject* component_get_netlist(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_extract_connectivity(PyObject* self, PyObject* args, PyObject* kwargs);
// Registered in Python with a leading underscore, as _extract_net_conductors, so a search for the
// Python name has to include it.
PyObject* component_extract_net_conductors(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_disconnected_reference_ports(PyObject* self);
PyObject* component_add_reference_ports(PyObject* self, PyObject* args, PyObject* kwargs);

// component_detect_ports.cpp
PyObject* component_detect_ports(PyObject* self, PyObject* args, PyObject* kwargs);

// component_layout_export.cpp
PyObject* component_write_gds(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* component_write_oas(PyObject* self, PyObject* args, PyObject* kwargs);

// py_component_query.cpp
PyObject* component_query(PyObject* self, PositionalArguments args);

// svg_views.cpp
PyObject* component_repr_svg(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
