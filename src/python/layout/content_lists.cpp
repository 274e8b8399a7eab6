// Python containers of component contents.
#include "python/layout/content_lists.hpp"

#include "layout/label.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "python/structures/label_type.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/reference_type.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

// The wrapping function is a template argument, so one loop serves all four kinds of content. It
// must return a new reference, because PyList_SET_ITEM takes that reference over.
template <typename Item, PyObject* (*wrap)(const std::shared_ptr<Item>&)>
PyObject* objects_to_list(const std::vector<std::shared_ptr<Item>>& items) {
    PyRef list(PyList_New(Py_ssize_t(items.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* object = wrap(items[i]);
        // On failure the holder releases the list with the objects stored so far; CPython accepts
        // the slots that are still null.
        if (!object) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), object);
    }
    return list.release();
}

template <typename Item, PyObject* (*to_list)(const std::vector<std::shared_ptr<Item>>&)>
PyObject* layer_map_to_dict(const std::map<tessel::Layer, std::vector<std::shared_ptr<Item>>>& map) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    // std::map runs through its keys in ascending order and a Python dictionary keeps the order of
    // insertion, so the layers come out sorted. A layer with an empty vector still gets an entry,
    // with an empty list.
    for (const auto& [layer, items] : map) {
        PyRef key(layer_to_tuple(layer));
        if (!key) return nullptr;
        PyRef list(to_list(items));
        // Unlike the list macro above, PyDict_SetItem does not take over its arguments, so key and
        // list stay in their holders and are released after each pass.
        if (!list || PyDict_SetItem(dict.borrow(), key.borrow(), list.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

}  // namespace

PyObject* components_to_list(const std::vector<std::shared_ptr<tessel::Component>>& components) {
    return objects_to_list<tessel::Component, get_component_object>(components);
}

PyObject* structures_to_list(const std::vector<std::shared_ptr<tessel::Structure>>& structures) {
    return objects_to_list<tessel::Structure, &get_structure_object>(structures);
}

PyObject* labels_to_list(const std::vector<std::shared_ptr<tessel::Label>>& labels) {
    return objects_to_list<tessel::Label, &get_label_object>(labels);
}

PyObject* references_to_list(const std::vector<std::shared_ptr<tessel::Reference>>& references) {
    return objects_to_list<tessel::Reference, &get_reference_object>(references);
}

PyObject* structure_map_to_dict(const std::map<tessel::Layer, std::vector<std::shared_ptr<tessel::Structure>>>& map) {
    return layer_map_to_dict<tessel::Structure, &structures_to_list>(map);
}

PyObject* label_map_to_dict(const std::map<tessel::Layer, std::vector<std::shared_ptr<tessel::Label>>>& map) {
    return layer_map_to_dict<tessel::Label, &labels_to_list>(map);
}

}  // namespace veltrix
