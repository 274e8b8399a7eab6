// PyNative: reference ownership of a held Python value.
#include "python/frame/py_native.hpp"

#include "python/frame/module_state.hpp"

namespace veltrix {

PyNative::PyNative(PyObject* value, Ownership ownership) {
    if (ownership == Ownership::borrow) Py_XINCREF(value);
    python_object = value;
}

PyNative::~PyNative() {
    release_python_reference(python_object);
    python_object = nullptr;
}

std::shared_ptr<tessel::Native> PyNative::from_string(const std::string& text) const {
    PyObject* str = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (!str) return nullptr;
    return make_native(str, Ownership::take);
}

std::shared_ptr<PyNative> make_native(PyObject* value, PyNative::Ownership ownership) {
    if (ownership == PyNative::Ownership::take) {
        // Make sure a failed allocation does not leak the reference handed over.
        try {
            return std::make_shared<PyNative>(value, ownership);
        } catch (...) {
            Py_XDECREF(value);
            throw;
        }
    }
    return std::make_shared<PyNative>(value, ownership);
}

}  // namespace veltrix
