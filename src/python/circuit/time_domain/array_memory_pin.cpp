// The owner of an array's memory, and the weak reference that keeps NumPy from resizing it.
#include "python/circuit/time_domain/array_memory_pin.hpp"

#include "python/frame/numpy_api.hpp"

namespace veltrix {

PyRef memory_owner(PyObject* array) {
    PyObject* owner = array;
    for (;;) {
        PyObject* base = PyArray_BASE(reinterpret_cast<PyArrayObject*>(owner));
        if (!base || !PyArray_Check(base)) break;
        owner = base;
    }
    return PyRef::borrowed(owner);
}

bool pin_memory(PyObject* owner, PyRef& pin) {
    if (!PyArray_CHKFLAGS(reinterpret_cast<PyArrayObject*>(owner), NPY_ARRAY_OWNDATA)) return true;
    pin = PyRef(PyWeakref_NewRef(owner, nullptr));
    return bool(pin);
}

}  // namespace veltrix
