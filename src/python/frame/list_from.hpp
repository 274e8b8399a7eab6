// New Python lists, tuples, pairs and dicts made item by item from C++ values, for results handed back.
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

// The same as a tuple.
template <typename Items, typename Make>
PyObject* tuple_from(const Items& items, Make make) {
    PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(std::size(items))));
    if (!tuple) return nullptr;
    Py_ssize_t index = 0;
    for (const auto& item : items) {
        PyObject* object = make(item);
        if (!object) return nullptr;
        PyTuple_SET_ITEM(tuple.borrow(), index++, object);  // steals object
    }
    return tuple.release();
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

// The tuple (make()...) of items made one after the other; an item is made only when every item
// before it was, so no Python call runs with an error pending.
template <typename... Make>
PyObject* tuple_of(Make... make) {
    PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(sizeof...(Make))));
    if (!tuple) return nullptr;
    Py_ssize_t index = 0;
    auto put = [&tuple, &index](auto& made) {
        PyObject* item = made();
        if (!item) return false;
        PyTuple_SET_ITEM(tuple.borrow(), index++, item);  // steals item
        return true;
    };
    if (!(put(make) && ...)) return nullptr;
    return tuple.release();
}

// One entry of `dict_of`: a text key and the maker of its value (a new reference or null).
template <typename Make>
struct DictItem {
    const char* key;
    Make make;
};

// {key: make()} for every item, in order, each made only once the entries before it are set.
template <typename... Make>
PyObject* dict_of(DictItem<Make>... items) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    auto put = [&dict](auto& item) {
        PyRef value(item.make());
        return value && PyDict_SetItemString(dict.borrow(), item.key, value.borrow()) == 0;
    };
    if (!(put(items) && ...)) return nullptr;
    return dict.release();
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
