// `veltrix.Technology`: the Python face of a technology, with the readers of its tables that the
// constructor, the setters and the editing methods share.
#pragma once

#include <Python.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "layout/technology.hpp"
#include "python/frame/wrapper.hpp"

namespace tessel {
class ExtrusionSpec;
class LayerSpec;
class PortSpec;
}  // namespace tessel

namespace veltrix {

using TechnologyObject = Wrapper<tessel::Technology>;

PyTypeObject* technology_type();

// The one live wrapper of a core technology (new reference), made on first need.
PyObject* get_technology_object(const std::shared_ptr<tessel::Technology>& technology);

// Readers of the technology's tables. Each leaves a Python error pending on failure and returns
// what it read before it; callers drop the partial result.
// A mapping of names to LayerSpec (PortSpec) objects; the first entry of a name wins.
std::map<std::string, std::shared_ptr<tessel::LayerSpec>> parse_layer_specs(PyObject* value);
std::map<std::string, std::shared_ptr<tessel::PortSpec>> parse_port_specs(PyObject* value);
// An iterable of ExtrusionSpec objects, in order.
std::vector<std::shared_ptr<tessel::ExtrusionSpec>> parse_extrusion_specs(PyObject* value);
// An iterable of layer pairs, names resolved in `technology`; each pair with the smaller layer
// first, repeats collapsed. A value not given (null) is the empty set.
std::set<tessel::LayerConnection> parse_connected_layers(PyObject* value, const tessel::Technology& technology);

// A new technology sharing the specifications, media and containers' contents of `source`, with a
// copy of its properties and parametric data and a new identity. Null with a Python error when the
// parametric data cannot be copied.
std::shared_ptr<tessel::Technology> copy_technology_shallow(const tessel::Technology& source);

// The editing methods (technology_editing.cpp).
PyObject* technology_insert_extrusion_spec(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* technology_pop_extrusion_spec(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* technology_add_layer(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* technology_remove_layer(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* technology_add_port(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* technology_remove_port(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* technology_add_connection(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* technology_remove_connection(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* technology_get_background_medium(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* technology_update(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
