// Python containers of component contents: layer maps as dictionaries keyed by (layer, datatype)
// in ascending layer order, and lists of the Python objects of components, structures, labels and
// references.
// Each builder returns a new reference, or null with the Python error after releasing what it made.
#pragma once

#include <Python.h>

#include <map>
#include <memory>
#include <vector>

#include "core/layer.hpp"

namespace tessel {
class Component;
class Label;
class Reference;
class Structure;
}  // namespace tessel

namespace veltrix {

PyObject* components_to_list(const std::vector<std::shared_ptr<tessel::Component>>& components);
PyObject* structures_to_list(const std::vector<std::shared_ptr<tessel::Structure>>& structures);
PyObject* labels_to_list(const std::vector<std::shared_ptr<tessel::Label>>& labels);
PyObject* references_to_list(const std::vector<std::shared_ptr<tessel::Reference>>& references);
PyObject* structure_map_to_dict(const std::map<tessel::Layer, std::vector<std::shared_ptr<tessel::Structure>>>& map);
PyObject* label_map_to_dict(const std::map<tessel::Layer, std::vector<std::shared_ptr<tessel::Label>>>& map);

}  // namespace veltrix
