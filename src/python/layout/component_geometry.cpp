// Layer editing and measurements of a component from Python: filters and remaps of layers, bounds,
// centre, size, convex hull and slice profiles.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/component_query_types.hpp"
#include "python/structures/bound_attributes.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/media_args.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::Component;

Component* core(PyObject* self) { return core_of<ComponentObject>(self); }

// The layers of an iterable argument; `not_iterable` is the TypeError text for anything else.
bool parse_layer_filter(PyObject* object, const Component& c, const char* not_iterable, tessel::LayerSet& out) {
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) {
        PyErr_SetString(PyExc_TypeError, not_iterable);
        return false;
    }
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        tessel::Layer layer = parse_layer(item.borrow(), *c.technology, "", true);
        if (PyErr_Occurred()) {
            PyErr_SetString(PyExc_RuntimeError,
                            "All items in 'layers' must be sequences of 2 non-negative integers or existing layer "
                            "names.");
            return false;
        }
        out.insert(layer);
    }
    return !PyErr_Occurred();
}

// An optional filter of `bounds` and `convex_hull`: null for None.
bool parse_optional_filter(PyObject* object, const Component& c, tessel::LayerSet& storage,
                           const tessel::LayerSet*& filter) {
    filter = nullptr;
    if (is_none(object)) return true;
    if (!parse_layer_filter(object, c, "Argument 'layers' must be an iterable of layers or None.", storage))
        return false;
    filter = &storage;
    return true;
}

using FilterOperation = void (Component::*)(const tessel::LayerSet&, bool, bool);

PyObject* filter(PyObject* self, PyObject* args, PyObject* kwargs, const char* format, FilterOperation operation) {
    static const char* keywords[] = {"layers", "keep", "include_dependencies", nullptr};
    PyObject* layers_object = nullptr;
    int keep = 0, include_dependencies = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &layers_object, &keep,
                                     &include_dependencies))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::LayerSet layers;
    if (!parse_layer_filter(layers_object, *c, "Argument 'layers' must be an iterable of layers.", layers))
        return nullptr;
    (c->*operation)(layers, keep != 0, include_dependencies != 0);
    return Py_NewRef(self);
}

using RemapOperation = void (Component::*)(const tessel::LayerMap&, bool);

PyObject* remap(PyObject* self, PyObject* args, PyObject* kwargs, const char* format, RemapOperation operation) {
    static const char* keywords[] = {"layer_map", "include_dependencies", nullptr};
    PyObject* map_object = nullptr;
    int include_dependencies = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &map_object,
                                     &include_dependencies))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    if (!PyDict_Check(map_object)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'layer_map' must be a dictionary.");
        return nullptr;
    }
    tessel::LayerMap map;
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(map_object, &position, &key, &value)) {
        const tessel::Layer from = parse_layer(key, *c->technology, "layer_map keys", true);
        if (PyErr_Occurred()) return nullptr;
        const tessel::Layer to = parse_layer(value, *c->technology, "layer_map[...]", true);
        if (PyErr_Occurred()) return nullptr;
        map[from] = to;  // a later key naming the same layer wins
    }
    (c->*operation)(map, include_dependencies != 0);
    return Py_NewRef(self);
}

// The bounds with fresh memo tables; false with the report raised.
bool measure(const Component& c, bool include_ports, bool include_labels, const tessel::LayerSet* layers,
             tessel::Box2i& box) {
    tessel::BoundsMemo bounds_memo;
    tessel::HullMemo hull_memo;
    tessel::ErrorHandler errors;
    box = c.bounds(include_ports, include_labels, layers, bounds_memo, hull_memo, errors);
    return !propagate_errors(errors);
}

bool parse_two_flags(PyObject* args, PyObject* kwargs, const char* format, bool& include_ports,
                     bool& include_labels) {
    static const char* keywords[] = {"include_ports", "include_labels", nullptr};
    int ports = 1, labels = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &ports, &labels))
        return false;
    include_ports = ports != 0;
    include_labels = labels != 0;
    return true;
}

// The bounds over all layers with the two parsed flags, handed on as `convert` makes them.
PyObject* measured(PyObject* self, PyObject* args, PyObject* kwargs, const char* format,
                   PyObject* (*convert)(const tessel::Box2i&)) {
    bool include_ports, include_labels;
    if (!parse_two_flags(args, kwargs, format, include_ports, include_labels)) return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::Box2i box;
    if (!measure(*c, include_ports, include_labels, nullptr, box)) return nullptr;
    return convert(box);
}

}  // namespace

PyObject* component_filter_layers(PyObject* self, PyObject* args, PyObject* kwargs) {
    return filter(self, args, kwargs, "Op|p:filter_layers", &Component::filter_layers);
}

PyObject* component_filter_label_layers(PyObject* self, PyObject* args, PyObject* kwargs) {
    return filter(self, args, kwargs, "Op|p:filter_label_layers", &Component::filter_label_layers);
}

PyObject* component_remap_layers(PyObject* self, PyObject* args, PyObject* kwargs) {
    return remap(self, args, kwargs, "O|p:remap_layers", &Component::remap_layers);
}

PyObject* component_remap_label_layers(PyObject* self, PyObject* args, PyObject* kwargs) {
    return remap(self, args, kwargs, "O|p:remap_label_layers", &Component::remap_label_layers);
}

PyObject* component_bounds(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"include_ports", "include_labels", "layers", nullptr};
    int include_ports = 1, include_labels = 1;
    PyObject* layers_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ppO:bounds", const_cast<char**>(keywords), &include_ports,
                                     &include_labels, &layers_object))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::LayerSet storage;
    const tessel::LayerSet* layers = nullptr;
    if (!parse_optional_filter(layers_object, *c, storage, layers)) return nullptr;
    tessel::Box2i box;
    if (!measure(*c, include_ports != 0, include_labels != 0, layers, box)) return nullptr;
    return new_bounds_tuple(box);
}

PyObject* component_center(PyObject* self, PyObject* args, PyObject* kwargs) {
    return measured(self, args, kwargs, "|pp:center", &box_center_array);
}

PyObject* component_size(PyObject* self, PyObject* args, PyObject* kwargs) {
    return measured(self, args, kwargs, "|pp:size", &box_size_array);
}

PyObject* component_convex_hull(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"include_labels", "layers", nullptr};
    int include_labels = 1;
    PyObject* layers_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|pO:convex_hull", const_cast<char**>(keywords), &include_labels,
                                     &layers_object))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::LayerSet storage;
    const tessel::LayerSet* layers = nullptr;
    if (!parse_optional_filter(layers_object, *c, storage, layers)) return nullptr;
    tessel::HullMemo hull_memo;
    tessel::ErrorHandler errors;
    std::vector<tessel::Vector2i> hull = c->convex_hull(include_labels != 0, layers, hull_memo, errors);
    if (propagate_errors(errors)) return nullptr;
    return make_points_array(hull);
}

PyObject* component_slice_profile(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"axis", "center", "length", "depth", nullptr};
    const char* axis_text = nullptr;
    PyObject *center_object = nullptr, *length_object = nullptr;
    long depth = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sO|Ol:slice_profile", const_cast<char**>(keywords), &axis_text,
                                     &center_object, &length_object, &depth))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    const std::string_view axis_name(axis_text);
    if (axis_name != "x" && axis_name != "y") {
        PyErr_SetString(PyExc_ValueError, "Argument 'axis' must be one of 'x' or 'y'.");
        return nullptr;
    }
    const int axis = axis_name == "x" ? 0 : 1;
    tessel::Vector2i center{};
    if (!parse_grid_vector(center_object, "center", true, center)) return nullptr;
    int64_t length = 0;
    if (is_none(length_object)) {
        // The longest segment whose ends stay representable around the centre.
        const int64_t along = center[axis == 0 ? 1 : 0];
        length = along == std::numeric_limits<int64_t>::min() ? 0
                                                              : std::numeric_limits<int64_t>::max() - std::abs(along);
    } else if (!parse_length(length_object, length)) {
        return nullptr;
    }
    const int32_t levels = depth < INT32_MIN ? INT32_MIN : depth > INT32_MAX ? INT32_MAX : int32_t(depth);
    tessel::ErrorHandler errors;
    std::vector<tessel::SliceProfileEntry> entries = c->slice_profile(axis, center, length, levels, errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef list(PyList_New(Py_ssize_t(entries.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PyObject* item = path_profile_to_tuple(entries[i].width, entries[i].offset, entries[i].layer);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);
    }
    return list.release();
}

}  // namespace veltrix
