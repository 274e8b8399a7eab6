// The owned, optional object fields of Python-backed records: replaced and compared one way.
#pragma once

#include <Python.h>

namespace veltrix {

// Stores `object` (stolen, may be null) in an owned field and only then releases the old value, so
// that code run by the release finds the field already holding the new one (Py_XSETREF).
inline void replace_field(PyObject*& field, PyObject* object) noexcept { Py_XSETREF(field, object); }

// Python equality of two optional fields: two absent fields are equal, an absent and a present one
// are not, and a comparison that raises counts as unequal (the error is cleared).
inline bool same_object(PyObject* a, PyObject* b) {
    if (!a || !b) return !a && !b;
    int result = PyObject_RichCompareBool(a, b, Py_EQ);
    if (result < 0) {
        PyErr_Clear();
        return false;
    }
    return result == 1;
}

}  // namespace veltrix
