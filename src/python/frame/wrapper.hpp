// The one wrapper pattern: a Python object holding a shared pointer to its core object, the
// get-or-create rule that gives one core object at most one live wrapper, and the members that
// every wrapper type shares.
// Their type objects are made from descriptions (wrapper_type.hpp).
#pragma once

#include <Python.h>

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/base_type.hpp"

namespace veltrix {

template <typename Core>
struct Wrapper {
    PyObject_HEAD
    std::shared_ptr<Core> core;
};

template <typename Object>
Object* as(PyObject* self) {
    return reinterpret_cast<Object*>(self);
}

// The core object of a wrapper; RuntimeError when the wrapper was never initialised.
template <typename Object>
auto* core_of(PyObject* self) {
    auto* core = as<Object>(self)->core.get();
    if (!core) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return core;
}

// tp_new of wrapper types: the generic allocation with the shared pointer constructed empty.
template <typename Object>
PyObject* wrapper_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self) new (&as<Object>(self)->core) decltype(Object::core)();
    return self;
}

// Installs a new core object in a wrapper (initialisers): the previous core loses its back-link.
template <typename Object, typename Core>
void wrapper_install(PyObject* self, std::shared_ptr<Core> core) {
    auto* object = as<Object>(self);
    if (object->core && object->core->python_object == self) object->core->python_object = nullptr;
    object->core = std::move(core);
    object->core->python_object = self;
}

// The wrapper of a core object: the live one when it exists, else a new one made without running
// the type's constructor, which takes `core` over. Null with a Python error when allocation fails.
template <typename Object, typename Core>
PyObject* get_or_create_wrapper(PyTypeObject* type, std::shared_ptr<Core> core) {
    if (core->python_object) return Py_NewRef(core->python_object);
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    core->python_object = self;
    new (&as<Object>(self)->core) decltype(Object::core)(std::move(core));
    return self;
}

// tp_dealloc of wrapper types: clears the back-link, drops the core, frees the object.
template <typename Object>
void wrapper_dealloc(PyObject* self) {
    auto* object = as<Object>(self);
    if (object->core && object->core->python_object == self) object->core->python_object = nullptr;
    object->core.~shared_ptr();
    Py_TYPE(self)->tp_free(self);
}

template <typename Object>
PyObject* wrapper_repr(PyObject* self) {
    auto* core = core_of<Object>(self);
    if (!core) return nullptr;
    std::string text = core->to_string(true);
    return PyUnicode_FromString(text.c_str());
}

template <typename Object>
PyObject* wrapper_str(PyObject* self) {
    auto* core = core_of<Object>(self);
    if (!core) return nullptr;
    std::string text = core->to_string(false);
    return PyUnicode_FromString(text.c_str());
}

// == and != by a core equality for operands of the same type; NotImplemented otherwise.
template <typename Object, auto Equal>
PyObject* wrapper_richcompare(PyObject* self, PyObject* other, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, Py_TYPE(self)))
        Py_RETURN_NOTIMPLEMENTED;
    auto* a = core_of<Object>(self);
    if (!a) return nullptr;
    auto* b = core_of<Object>(other);
    if (!b) return nullptr;
    bool equal = a == b || Equal(*a, *b);
    return PyBool_FromLong(equal == (op == Py_EQ));
}

// The `properties` and `_id` attributes shared by every stored type.
// Deleting an attribute that has no absent state: TypeError "The '<name>' attribute cannot be
// deleted.". True when the value is a deletion (and the error is set).
bool refuse_deletion(PyObject* value, const char* name);
// A text attribute's new value: the UTF-8 text of a str up to its first NUL. False with the error
// pending (a deletion as `refuse_deletion` raises it, anything but a str as `utf8_view` does).
bool text_value(PyObject* value, const char* name, std::string& out);

PyObject* base_get_properties(tessel::BaseType& core);
int base_set_properties(tessel::BaseType& core, PyObject* value);
PyObject* base_get_id(tessel::BaseType& core);
int base_set_id(tessel::BaseType& core, PyObject* value);
// add_gds_property(attribute, value): parsed as "Ls:set_property"; appends the pair under
// "S_GDS_PROPERTY" of the core object's properties (made when missing). Returns None.
PyObject* base_add_gds_property(tessel::BaseType& core, PyObject* args, PyObject* kwargs);

template <typename Object>
PyObject* wrapper_get_properties(PyObject* self, void*) {
    auto* core = core_of<Object>(self);
    return core ? base_get_properties(*core) : nullptr;
}

template <typename Object>
int wrapper_set_properties(PyObject* self, PyObject* value, void*) {
    auto* core = core_of<Object>(self);
    return core ? base_set_properties(*core, value) : -1;
}

template <typename Object>
PyObject* wrapper_get_id(PyObject* self, void*) {
    auto* core = core_of<Object>(self);
    return core ? base_get_id(*core) : nullptr;
}

template <typename Object>
int wrapper_set_id(PyObject* self, PyObject* value, void*) {
    auto* core = core_of<Object>(self);
    return core ? base_set_id(*core, value) : -1;
}

template <typename Object>
PyObject* wrapper_add_gds_property(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* core = core_of<Object>(self);
    return core ? base_add_gds_property(*core, args, kwargs) : nullptr;
}

}  // namespace veltrix
