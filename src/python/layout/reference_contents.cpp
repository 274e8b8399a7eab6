// What a reference shows of its component from Python: its lattice elements as single references,
// the placed structures and labels, and the component made of one placed element.
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/component_query_types.hpp"
#include "layout/reference.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/content_lists.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/layer_args.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/reference_methods.hpp"
#include "python/layout/reference_type.hpp"

namespace veltrix {

namespace {

using tessel::Reference;

// Gives Python the contents of a reference: its lattice elements, the structures and labels it
// places, and a new component made of one element. The functions unwrap the core reference, let
// the core do the geometry with an error handler, turn reported errors into an exception and only
// then wrap the result. The structure and label getters share one argument parser, whose result
// decides between a list for one layer and a dictionary by layer.
Reference* core(PyObject* self) { return core_of<ReferenceObject>(self); }

// The referenced component, which layer names and gathers need.
tessel::Component* component_of(const Reference& r) {
    // Returns a borrowed pointer that the reference keeps alive; null comes with the exception
    // already set, so callers just return.
    if (!r.component) PyErr_SetString(PyExc_RuntimeError, "Reference is missing a component.");
    return r.component.get();
}

// `layer` has meaning only when `has_layer` is true; None and an omitted argument both leave it
// false.
struct GatherArgs {
    bool has_layer = false;
    tessel::Layer layer;
    int32_t depth = -1;
};

// The format differs between callers only in the name after the colon, which Python puts in
// argument errors; its `|Ol` must match the keywords.
bool parse_gather_args(const Reference& r, PyObject* args, PyObject* kwargs, const char* format, GatherArgs& out) {
    static const char* keywords[] = {"layer", "depth", nullptr};
    PyObject* layer_object = nullptr;
    long depth = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &layer_object, &depth))
        return false;
    // Clamping keeps the sign and size of a large depth: where long has 64 bits, a plain cast
    // would turn 4294967296 into 0, while this gives 2147483647.
    out.depth = depth < INT32_MIN ? INT32_MIN : depth > INT32_MAX ? INT32_MAX : int32_t(depth);
    if (layer_object && layer_object != Py_None) {
        // The component is needed only for its technology, which resolves the layer, so a call
        // without a layer passes here even with no component.
        const tessel::Component* component = component_of(r);
        if (!component) return false;
        out.layer = parse_layer(layer_object, *component->technology, "layer", true);
        // parse_layer returns a plain value, so a failure shows only in the pending exception.
        if (PyErr_Occurred()) return false;
        out.has_layer = true;
    }
    return true;
}

}  // namespace

PyObject* reference_get_repetition(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"repetition_index", nullptr};
    long long index = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|L:get_repetition", const_cast<char**>(keywords), &index))
        return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    // Zero or more picks one element and returns a single reference; the default -1, like other
    // negatives, returns the list of all.
    if (index >= 0) {
        tessel::ErrorHandler errors;
        Reference element = r->get_repetition(uint64_t(index), errors);
        if (propagate_errors(errors)) return nullptr;
        return get_reference_object(std::make_shared<Reference>(std::move(element)));
    }
    tessel::ErrorHandler errors;
    if (!r->repetition.expandable(errors) && propagate_errors(errors)) return nullptr;
    std::vector<std::shared_ptr<Reference>> elements;
    for (Reference& element : r->get_repetitions()) elements.push_back(std::make_shared<Reference>(std::move(element)));
    return references_to_list(elements);
}

PyObject* reference_get_structures(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* r = core(self);
    if (!r) return nullptr;
    GatherArgs a;
    if (!parse_gather_args(*r, args, kwargs, "|Ol:get_structures", a)) return nullptr;
    const tessel::NameSet none;
    tessel::ErrorHandler errors;
    if (a.has_layer) {
        tessel::StructureList found;
        r->get_structures_on_layer(found, a.layer, a.depth, none, errors);
        if (propagate_errors(errors)) return nullptr;
        return structures_to_list(found);
    }
    tessel::StructuresByLayer found;
    r->get_structures_by_layer(found, a.depth, none, errors);
    if (propagate_errors(errors)) return nullptr;
    return structure_map_to_dict(found);
}

PyObject* reference_get_labels(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* r = core(self);
    if (!r) return nullptr;
    GatherArgs a;
    if (!parse_gather_args(*r, args, kwargs, "|Ol:get_labels", a)) return nullptr;
    const tessel::NameSet none;
    tessel::ErrorHandler errors;
    if (a.has_layer) {
        tessel::LabelList found;
        r->get_labels_on_layer(found, a.layer, a.depth, none, errors);
        if (propagate_errors(errors)) return nullptr;
        return labels_to_list(found);
    }
    tessel::LabelsByLayer found;
    r->get_labels_by_layer(found, a.depth, none, errors);
    if (propagate_errors(errors)) return nullptr;
    return label_map_to_dict(found);
}

PyObject* reference_transformed_component(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"name", "repetition_index", nullptr};
    const char* name = nullptr;
    long long index = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|L:transformed_component", const_cast<char**>(keywords), &name,
                                     &index))
        return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    // Refused before the cast, since -1 as uint64_t would be 18446744073709551615; here a negative
    // does not mean all, as it does in get_repetition.
    if (index < 0) {
        PyErr_SetString(PyExc_ValueError, "'repetition_index' cannot be negative.");
        return nullptr;
    }
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::Component> made = r->transformed_component(name, uint64_t(index), errors);
    if (propagate_errors(errors)) return nullptr;
    // Reported errors are raised first; a null result without one is taken to mean that there was
    // no component to transform.
    if (!made) {
        PyErr_SetString(PyExc_RuntimeError, "Reference is missing a component.");
        return nullptr;
    }
    return get_component_object(made);
}

}  // namespace veltrix
