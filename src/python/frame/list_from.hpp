// New Python lists, pairs and dicts made item by item from C++ values, for results handed back.
#pragma once

#include <Python.h>

#include <iterator>

#include "python/frame/py_ref.hpp"

namespace veltrix {

// make(item) for every item, in order; `make` returns a new reference, or null with a Python error
// set, in which case the list made so far is released and null returned.
template <typename Items, typename Make>
PyObject* list_from(const Items& items, Make make) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
    if (!list) return nullptr;
    Py_ssize_t index = 0;
    for (const auto& item : items) {
        PyObject* object = make(item);
        if (!object) return nullptr;
        PyList_SET_ITEM(list.borrow(), index++, object);  // steals object
    }
    return list.release();
}

// The 2-tuple (make_first(), make_second()); the second is not made when the first fails. Both
// return new references, or null with a Python error set.
template <typename MakeFirst, typename MakeSecond>
PyObject* pair_of(MakeFirst make_first, MakeSecond make_second) {
    PyRef first(make_first());
    if (!first) return nullptr;
    PyRef second(make_second());
    if (!second) return nullptr;
    return PyTuple_Pack(2, first.borrow(), second.borrow());
}

// {make_key(key): make_value(value)} for every entry, in the map's order; null with a Python error
// set when an entry cannot be made.
template <typename Map, typename MakeKey, typename MakeValue>
PyObject* dict_from(const Map& map, MakeKey make_key, MakeValue make_value) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [key, value] : map) {
        PyRef key_object(make_key(key));
        if (!key_object) return nullptr;
        PyRef value_object(make_value(value));
        if (!value_object || PyDict_SetItem(dict.borrow(), key_object.borrow(), value_object.borrow()) < 0)
            return nullptr;
    }
    return dict.release();
}

}  // namespace veltrix
