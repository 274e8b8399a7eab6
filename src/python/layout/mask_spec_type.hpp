// `veltrix.MaskSpec`: the Python face of a mask specification tree, with the operand converters
// that its constructor, setters and operators share.
#pragma once

#include <Python.h>

#include <memory>
#include <unordered_set>
#include <vector>

#include "core/layer.hpp"
#include "layout/mask_spec.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using MaskSpecObject = Wrapper<tessel::MaskSpec>;
using LayerHashSet = std::unordered_set<tessel::Layer, tessel::LayerHash>;

PyTypeObject* mask_spec_type();

// The one live wrapper of a core mask specification (new reference), made on first need.
PyObject* get_mask_spec_object(const std::shared_ptr<tessel::MaskSpec>& spec);

// A MaskSpec instance gives a copy of its tree; anything else is read as a layer (a pair, or a
// layer name of the default technology) and gives a layer leaf. The caller tests for a pending
// Python error.
tessel::MaskSpec mask_spec_from_object(PyObject* object);

// A MaskSpec or layer as one operand, or an iterable of those. TypeError "Operands must be either a
// layer, a MaskSpec, or an iterable of those." or "All items in 'operands' must be MaskSpec
// instances or layers." (the list then empty).
std::vector<tessel::MaskSpec> parse_mask_operands(PyObject* object);

// Masks made from Python are refused deeper than `tessel::mask_nesting_limit` levels, as the stored
// forms refuse them (the core walks masks recursively). RuntimeError when too deep.
bool check_mask_depth(const tessel::MaskSpec& mask);

// Every layer named by a layer leaf of the tree, added to `layers` (no recursion).
void collect_mask_layers(const tessel::MaskSpec& mask, LayerHashSet& layers);
// A new Python set of (layer, datatype) tuples.
PyObject* layer_set_object(const LayerHashSet& layers);

// Number slots of the type (mask_spec_operators.cpp): + union, - difference, * intersection,
// ^ symmetric difference, ** dilation, unary - inversion.
PyNumberMethods* mask_spec_number_methods();
// MaskSpec.parse(expression, technology=None) and MaskSpec.format(layer_names=None,
// technology=None).
PyObject* mask_spec_parse(PyObject* type, PyObject* args, PyObject* kwargs);
PyObject* mask_spec_format(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
