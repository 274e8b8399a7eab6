// A new Python list made item by item from a C++ sequence, for results handed back as lists.
#pragma once

#include <Python.h>

#include <iterator>

#include "python/py_ref.hpp"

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

}  // namespace veltrix
