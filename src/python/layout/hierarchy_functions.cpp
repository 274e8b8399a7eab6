// find_top_level and set_unique_names.
#include "python/layout/hierarchy_functions.hpp"

#include <memory>
#include <unordered_set>
#include <vector>

#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/content_lists.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

using ComponentPointer = std::shared_ptr<tessel::Component>;

// Instances of Python subclasses of the component type are accepted as well.
bool is_component(PyObject* object) { return PyObject_TypeCheck(object, component_type()); }

// Each argument is a component or an iterator over components; everything is examined before the
// caller acts. False with a Python error pending.
bool collect_component_arguments(PyObject* args, std::vector<ComponentPointer>& out) {
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* argument = PyTuple_GET_ITEM(args, i);
        if (is_component(argument)) {
            // This tests for a usable core before the shared pointer is copied out. Storing the
            // shared pointer, not the Python object, keeps each component alive even after an
            // iterator's item is released.
            if (!core_of<ComponentObject>(argument)) return false;
            out.push_back(as<ComponentObject>(argument)->core);
            continue;
        }
        // The test asks for an iterator, not just an iterable: a generator or `iter(items)` is
        // accepted, while a plain list is refused with this message.
        if (!PyIter_Check(argument)) {
            PyErr_Format(PyExc_TypeError, "Argument %zd is not a 'Component' instance.", i);
            return false;
        }
        while (PyObject* raw = PyIter_Next(argument)) {
            PyRef item(raw);
            if (!is_component(item.borrow())) {
                PyErr_SetString(PyExc_TypeError, "Item in iterable is not a 'Component' instance.");
                return false;
            }
            if (!core_of<ComponentObject>(item.borrow())) return false;
            out.push_back(as<ComponentObject>(item.borrow())->core);
        }
        // `PyIter_Next` returns null both at the end and on an error, so only the pending error
        // tells an exhausted iterator from a failed one.
        if (PyErr_Occurred()) return false;
    }
    return true;
}

}  // namespace

PyObject* find_top_level_function(PyObject*, PositionalArguments args) {
    std::vector<ComponentPointer> given;
    if (!collect_component_arguments(args, given)) return nullptr;
    // Identity set in first-given order.
    std::vector<ComponentPointer> members;
    // `insert` reports true only for a new pointer, so the arguments A, B, A leave A, B in
    // `members`.
    std::unordered_set<const tessel::Component*> seen;
    for (const ComponentPointer& component : given)
        if (seen.insert(component.get()).second) members.push_back(component);
    // Only direct references count. Given A, B and C where A references B, the result is A and C;
    // a link that runs through a component not among the arguments is not followed.
    std::unordered_set<const tessel::Component*> referenced;
    for (const ComponentPointer& component : members)
        for (const auto& reference : component->references)
            if (reference && reference->component) referenced.insert(reference->component.get());
    std::vector<ComponentPointer> top;
    for (const ComponentPointer& component : members)
        if (!referenced.count(component.get())) top.push_back(component);
    return components_to_list(top);
}

PyObject* set_unique_names_function(PyObject*, PositionalArguments args) {
    std::vector<ComponentPointer> given;
    if (!collect_component_arguments(args, given)) return nullptr;
    // Repeated arguments are passed on as they came; no identity set is built here.
    return components_to_list(tessel::assign_unique_names(given));
}

}  // namespace veltrix
