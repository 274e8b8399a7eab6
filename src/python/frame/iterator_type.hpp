// `_Iterator`: an iterator over a snapshot list of texts.
#pragma once

#include <Python.h>

#include <memory>
#include <string>
#include <vector>

namespace veltrix {

struct IteratorObject {
    PyObject_HEAD
    Py_ssize_t index;
    std::unique_ptr<std::vector<std::string>> items;  // UTF-8 texts; null before initialisation
};

PyTypeObject* iterator_type();

// A fresh iterator with an empty list (new reference); the maker appends to `items`.
IteratorObject* make_iterator();

}  // namespace veltrix
