// What a component holds, from Python: adding and removing structures, labels and references, the
// content views, and the gathers through the hierarchy.
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/component_query_types.hpp"
#include "layout/label.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/technology.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/content_lists.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/structures/label_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/reference_type.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::Component;

Component* core(PyObject* self) { return core_of<ComponentObject>(self); }

constexpr const char* unprocessable_argument =
    "Argument %zd cannot be processed: arguments must be 2D structures, labels, references, components, layer "
    "tuples, or layer names from this component's technology.";
constexpr const char* unprocessable_item =
    "Arguments must be 2D structures, labels, references, components, layer tuples, or layer names from this "
    "component's technology.";

// The messages of the cycle checks: for direct arguments and for items drawn from an iterator.
struct CycleMessages {
    const char* reference;
    const char* component;
};
constexpr CycleMessages argument_cycle = {"Adding this reference would create a dependency cycle.",
                                          "Adding this component would create a dependency cycle."};
constexpr CycleMessages item_cycle = {"Adding reference would create a dependency cycle.",
                                      "Adding component would create a dependency cycle."};

// A reference to `target` may be stored in `owner` unless it would close a cycle. A reference
// without a component passes.
bool passes_cycle_check(const Component& owner, const Component* target, const char* message) {
    if (!target || owner.may_reference(*target)) return true;
    PyErr_SetString(PyExc_RuntimeError, message);
    return false;
}

enum class Added { yes, no, failed };

// One argument or iterator item of `add`: a structure, label, reference, component or layer.
// `no` (with no Python error of its own) when it is none of them.
Added add_one(Component& c, PyObject* object, tessel::Layer& layer, const CycleMessages& messages) {
    if (auto structure = structure_from_object(object)) {
        c.structures[layer].push_back(std::move(structure));
        return Added::yes;
    }
    if (PyObject_TypeCheck(object, label_type())) {
        auto* label = core_of<LabelObject>(object);
        if (!label) return Added::failed;
        c.labels[layer].push_back(as<LabelObject>(object)->core);
        return Added::yes;
    }
    if (PyObject_TypeCheck(object, reference_type())) {
        auto* reference = core_of<ReferenceObject>(object);
        if (!reference) return Added::failed;
        if (!passes_cycle_check(c, reference->component.get(), messages.reference)) return Added::failed;
        c.references.push_back(as<ReferenceObject>(object)->core);
        return Added::yes;
    }
    if (PyObject_TypeCheck(object, component_type())) {
        auto component = component_from_object(object);
        if (!component) return Added::failed;
        if (!passes_cycle_check(c, component.get(), messages.component)) return Added::failed;
        c.references.push_back(std::make_shared<tessel::Reference>(std::move(component)));
        return Added::yes;
    }
    if (try_parse_layer(object, c.technology.get(), layer)) return Added::yes;
    PyErr_Clear();  // a failed layer test gives way to the rejection of the argument
    return Added::no;
}

// Items of a remove call, collected before anything is removed.
struct Removal {
    Component::IdentitySet<tessel::Structure> structures;
    Component::IdentitySet<tessel::Label> labels;
    Component::IdentitySet<tessel::Reference> references;

    enum class Kind { taken, unknown, failed };

    Kind take(PyObject* object) {
        if (auto structure = structure_from_object(object)) {
            structures.insert(std::move(structure));
            return Kind::taken;
        }
        if (PyObject_TypeCheck(object, label_type())) {
            if (!core_of<LabelObject>(object)) return Kind::failed;
            labels.insert(as<LabelObject>(object)->core);
            return Kind::taken;
        }
        if (PyObject_TypeCheck(object, reference_type())) {
            if (!core_of<ReferenceObject>(object)) return Kind::failed;
            references.insert(as<ReferenceObject>(object)->core);
            return Kind::taken;
        }
        return Kind::unknown;
    }
};

// The names of `skip_components`: components by their current name, or texts.
bool parse_skip_components(PyObject* object, tessel::NameSet& out) {
    if (!object) return true;
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) {
        PyErr_SetString(PyExc_TypeError, "Argument 'skip_components' must be an iterable of components or names.");
        return false;
    }
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (PyObject_TypeCheck(item.borrow(), component_type())) {
            auto* component = core_of<ComponentObject>(item.borrow());
            if (!component) return false;
            out.insert(component->name);
        } else if (PyUnicode_Check(item.borrow())) {
            std::string name;
            if (!utf8_text(item.borrow(), name)) return false;
            out.insert(std::move(name));
        } else {
            PyErr_SetString(PyExc_TypeError, "All 'skip_components' items must be a Component instance or a string.");
            return false;
        }
    }
    return !PyErr_Occurred();
}

struct GatherArgs {
    bool has_layer = false;
    tessel::Layer layer;
    int32_t depth = -1;
    tessel::NameSet skip;
};

bool parse_gather_args(const Component& c, PyObject* args, PyObject* kwargs, const char* format, GatherArgs& out) {
    static const char* keywords[] = {"layer", "depth", "skip_components", nullptr};
    PyObject *layer_object = nullptr, *skip_object = nullptr;
    long depth = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &layer_object, &depth,
                                     &skip_object))
        return false;
    // Depths beyond the int32 range mean the same as the nearest end: every level or none below.
    out.depth = depth < INT32_MIN ? INT32_MIN : depth > INT32_MAX ? INT32_MAX : int32_t(depth);
    if (!is_none(layer_object)) {
        out.layer = parse_layer(layer_object, *c.technology, "layer", true);
        if (PyErr_Occurred()) return false;
        out.has_layer = true;
    }
    return parse_skip_components(skip_object, out.skip);
}

}  // namespace

PyObject* component_add(PyObject* self, PositionalArguments args) {
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::Layer layer{0, 0};
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* argument = PyTuple_GET_ITEM(args, i);
        Added added = add_one(*c, argument, layer, argument_cycle);
        if (added == Added::failed) return nullptr;
        if (added == Added::yes) continue;
        if (!PyIter_Check(argument)) {
            PyErr_Format(PyExc_TypeError, unprocessable_argument, i);
            return nullptr;
        }
        while (PyRef item{PyIter_Next(argument)}) {
            added = add_one(*c, item.borrow(), layer, item_cycle);
            if (added == Added::failed) return nullptr;
            if (added == Added::no) {
                PyErr_SetString(PyExc_TypeError, unprocessable_item);
                return nullptr;
            }
        }
        if (PyErr_Occurred()) return nullptr;
    }
    return Py_NewRef(self);
}

PyObject* component_add_reference(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"reference", nullptr};
    PyObject* object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:add_reference", const_cast<char**>(keywords), &object))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    if (PyObject_TypeCheck(object, reference_type())) {
        auto* reference = core_of<ReferenceObject>(object);
        if (!reference) return nullptr;
        if (!passes_cycle_check(*c, reference->component.get(), argument_cycle.reference)) return nullptr;
        c->references.push_back(as<ReferenceObject>(object)->core);
        return Py_NewRef(object);
    }
    if (PyObject_TypeCheck(object, component_type())) {
        auto component = component_from_object(object);
        if (!component) return nullptr;
        if (!passes_cycle_check(*c, component.get(), argument_cycle.component)) return nullptr;
        auto reference = std::make_shared<tessel::Reference>(std::move(component));
        c->references.push_back(reference);
        return get_reference_object(reference);
    }
    PyErr_SetString(PyExc_TypeError, "'reference' must be an instance of Reference or Component.");
    return nullptr;
}

PyObject* component_remove(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* c = core(self);
    if (!c) return nullptr;
    bool has_layer = false;
    tessel::Layer layer;
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        if (PyDict_GET_SIZE(kwargs) > 1) {
            PyErr_SetString(PyExc_TypeError, "'remove()' expects only 1 keyword argument.");
            return nullptr;
        }
        PyObject* value = PyDict_GetItemString(kwargs, "layer");  // borrowed
        if (!value) {
            PyErr_SetString(PyExc_TypeError, "'remove()' expects only 'layer' keyword argument.");
            return nullptr;
        }
        if (value != Py_None) {
            layer = parse_layer(value, *c->technology, "layer", true);
            if (PyErr_Occurred()) return nullptr;
            has_layer = true;
        }
    }
    Removal removal;
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* argument = PyTuple_GET_ITEM(args, i);
        Removal::Kind kind = removal.take(argument);
        if (kind == Removal::Kind::failed) return nullptr;
        if (kind == Removal::Kind::taken) continue;
        if (!PyIter_Check(argument)) {
            PyErr_Format(PyExc_TypeError, "Argument %zd cannot be removed from a 2D component.", i);
            return nullptr;
        }
        while (PyRef item{PyIter_Next(argument)}) {
            kind = removal.take(item.borrow());
            if (kind == Removal::Kind::failed) return nullptr;
            if (kind == Removal::Kind::unknown) {
                PyErr_SetString(PyExc_TypeError, "Object cannot be removed from a 2D component.");
                return nullptr;
            }
        }
        if (PyErr_Occurred()) return nullptr;
    }
    if (!removal.structures.empty()) {
        if (has_layer)
            c->remove_structures_on_layer(removal.structures, layer);
        else
            c->remove_structures(removal.structures);
    }
    if (!removal.labels.empty()) {
        if (has_layer)
            c->remove_labels_on_layer(removal.labels, layer);
        else
            c->remove_labels(removal.labels);
    }
    if (!removal.references.empty()) c->remove_references(removal.references);
    return Py_NewRef(self);
}

PyObject* component_get_structures(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* c = core(self);
    if (!c) return nullptr;
    GatherArgs a;
    if (!parse_gather_args(*c, args, kwargs, "|OlO:get_structures", a)) return nullptr;
    tessel::ErrorHandler errors;
    if (a.has_layer) {
        tessel::StructureList found;
        c->get_structures_on_layer(found, a.layer, a.depth, a.skip, errors);
        if (propagate_errors(errors)) return nullptr;
        return structures_to_list(found);
    }
    tessel::StructuresByLayer found;
    c->get_structures_by_layer(found, a.depth, a.skip, errors);
    if (propagate_errors(errors)) return nullptr;
    return structure_map_to_dict(found);
}

PyObject* component_get_labels(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* c = core(self);
    if (!c) return nullptr;
    GatherArgs a;
    if (!parse_gather_args(*c, args, kwargs, "|OlO:get_labels", a)) return nullptr;
    tessel::ErrorHandler errors;
    if (a.has_layer) {
        tessel::LabelList found;
        c->get_labels_on_layer(found, a.layer, a.depth, a.skip, errors);
        if (propagate_errors(errors)) return nullptr;
        return labels_to_list(found);
    }
    tessel::LabelsByLayer found;
    c->get_labels_by_layer(found, a.depth, a.skip, errors);
    if (propagate_errors(errors)) return nullptr;
    return label_map_to_dict(found);
}

PyObject* component_layers(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"include_dependencies", "include_structures", "include_labels", nullptr};
    int include_dependencies = 0, include_structures = 1, include_labels = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ppp:layers", const_cast<char**>(keywords), &include_dependencies,
                                     &include_structures, &include_labels))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    std::set<tessel::Layer> found;
    if (include_dependencies) {
        for (const tessel::Layer& layer : c->layers(include_structures != 0, include_labels != 0)) found.insert(layer);
    } else {
        if (include_structures)
            for (const auto& entry : c->structures) found.insert(entry.first);
        if (include_labels)
            for (const auto& entry : c->labels) found.insert(entry.first);
    }
    PyRef set(PySet_New(nullptr));
    if (!set) return nullptr;
    for (const tessel::Layer& layer : found) {
        PyRef tuple(layer_to_tuple(layer));
        if (!tuple || PySet_Add(set.borrow(), tuple.borrow()) < 0) return nullptr;
    }
    return set.release();
}

PyObject* component_structures_getter(PyObject* self, void*) {
    auto* c = core(self);
    return c ? structure_map_to_dict(c->structures) : nullptr;
}

PyObject* component_labels_getter(PyObject* self, void*) {
    auto* c = core(self);
    return c ? label_map_to_dict(c->labels) : nullptr;
}

PyObject* component_references_getter(PyObject* self, void*) {
    auto* c = core(self);
    return c ? references_to_list(c->references) : nullptr;
}

}  // namespace veltrix
