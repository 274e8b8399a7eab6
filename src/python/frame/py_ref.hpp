// Move-only owner of one strong Python reference, so error paths need no release ladders.
#pragma once

#include <Python.h>

#include <utility>

namespace veltrix {

class PyRef {
public:
    PyRef() = default;
    // Takes over a new reference (may be null).
    explicit PyRef(PyObject* owned) : object_(owned) {}
    // Adds a reference to a borrowed object.
    static PyRef borrowed(PyObject* object) {
        Py_XINCREF(object);
        return PyRef(object);
    }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PyRef& operator=(PyRef&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    ~PyRef() { Py_XDECREF(object_); }

    PyObject* borrow() const { return object_; }
    // Gives the reference to the caller.
    PyObject* release() { return std::exchange(object_, nullptr); }
    // A new reference for the caller, keeping ours.
    PyObject* new_reference() const {
        Py_XINCREF(object_);
        return object_;
    }
    void reset(PyObject* owned = nullptr) {
        PyObject* old = std::exchange(object_, owned);
        Py_XDECREF(old);
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

}  // namespace veltrix
