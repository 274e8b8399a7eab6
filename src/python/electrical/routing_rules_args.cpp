// The routing rules argument of the electrical routing functions.
#include <cstdint>

#include "python/electrical/electrical_functions.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/layer_args.hpp"

namespace veltrix {

// Appends to `rules` without clearing it. After a failure the rules before the bad one are still
// in the vector, so the caller must drop it on false.
bool parse_routing_rules(PyObject* object, const tessel::Technology& technology,
                         std::vector<tessel::ElectricalRule>& rules) {
    // Accepts other iterables too by copying them into a list; `items` must outlive the loop,
    // because the entries are borrowed from it.
    PyRef items(PySequence_Fast(object, "'rules' must be a sequence."));
    if (!items) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
    rules.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.borrow(), i);  // borrowed
        // The tuple parser would raise SystemError for a list; say what is expected instead.
        if (!PyTuple_Check(item)) {
            PyErr_SetString(PyExc_TypeError, "Each routing rule must be a tuple (layer, width, spacing).");
            return false;
        }
        PyObject* layer_object = nullptr;
        double width = 0;
        double spacing = 0;
        if (!PyArg_ParseTuple(item, "Odd", &layer_object, &width, &spacing)) return false;
        tessel::ElectricalRule rule;
        rule.layer = parse_layer(layer_object, technology, "rules", true);
        // parse_layer returns the layer by value, so a pending exception is the only sign of
        // failure. An exception already pending on entry would be taken for one.
        if (PyErr_Occurred()) return false;
        if (!to_integer_lengths({{width, &rule.width}, {spacing, &rule.spacing}})) return false;
        rules.push_back(rule);
    }
    return true;
}

}  // namespace veltrix
