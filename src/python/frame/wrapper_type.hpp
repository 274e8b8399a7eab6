// The one way to make the module's type objects: a description of the slots a type has, filled into
// a PyTypeObject by `make_type`, and `wrapper_type` for the types whose record is a `Wrapper`.
#pragma once

#include <Python.h>

#include "python/frame/errors.hpp"
#include "python/frame/read_only_entries.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

// What a type object holds. Members left null are left to PyType_Ready (inherited from the base or
// from object); members are named after the slots they fill, in the order designated initialisers
// must follow. A type with no `new_object` and object as its base cannot be instantiated from
// Python. Two slots follow from others: a type that compares but names no hash is unhashable (as
// Python makes a class with __eq__ and no __hash__), and a type with `traverse` is collected
// (Py_TPFLAGS_HAVE_GC, freed by PyObject_GC_Del). A `vectorcall_offset` sets
// Py_TPFLAGS_HAVE_VECTORCALL and, unless `call` is given, calls through PyVectorcall_Call.
// Entry points are handed over as the interpreter will call them: wrap them in `guarded<>` unless
// they cannot throw.
struct TypeDescription {
    const char* name = nullptr;    // tp_name, "veltrix.X"
    const char* doc = nullptr;     // tp_doc; a leading "X(...)\n--\n\n" is the text signature
    Py_ssize_t basic_size = 0;     // tp_basicsize
    unsigned long flags = 0;       // added to Py_TPFLAGS_DEFAULT (BASETYPE for subclassable types)
    PyTypeObject* base = nullptr;  // tp_base; object when null
    newfunc new_object = nullptr;
    initproc init = nullptr;
    destructor dealloc = nullptr;
    reprfunc repr = nullptr;
    reprfunc str = nullptr;
    richcmpfunc richcompare = nullptr;
    hashfunc hash = nullptr;
    getattrofunc getattro = nullptr;
    setattrofunc setattro = nullptr;
    getiterfunc iter = nullptr;
    iternextfunc iternext = nullptr;
    ternaryfunc call = nullptr;
    Py_ssize_t vectorcall_offset = 0;
    PyNumberMethods* number = nullptr;    // not owned; lives as long as the type
    PyMappingMethods* mapping = nullptr;  // not owned; lives as long as the type
    traverseproc traverse = nullptr;
    inquiry clear = nullptr;
    Py_ssize_t weaklist_offset = 0;  // offset of a PyObject* weak reference list in the record
    PyMethodDef* methods = nullptr;  // sentinel-terminated, lives as long as the type
    PyGetSetDef* getset = nullptr;   // sentinel-terminated, lives as long as the type
};

// The type object of a description, not yet readied.
PyTypeObject make_type(const TypeDescription& description);

// A type whose record is `Object` (a `Wrapper` of a core object) gets, for the members its
// description leaves null: the record's size, `wrapper_new` and `wrapper_dealloc`, and repr and
// str from the core object's `to_string`.
template <typename Object>
PyTypeObject wrapper_type(TypeDescription description) {
    if (!description.basic_size) description.basic_size = sizeof(Object);
    if (!description.new_object) description.new_object = guarded<&wrapper_new<Object>>;
    if (!description.dealloc) {
        description.dealloc = guarded<&wrapper_dealloc<Object>>;
        // Dropping a wrapper leaves its core object, and every tree holding it, as they were; were
        // it counted as a change, freeing a result's wrappers would void the cached results.
        note_read_only_entry(reinterpret_cast<const void*>(description.dealloc));
    }
    if (!description.repr) description.repr = guarded<&wrapper_repr<Object>>;
    if (!description.str) description.str = guarded<&wrapper_str<Object>>;
    return make_type(description);
}

// == and != of a wrapper type by a core equality `Equal(const Core&, const Core&)`.
template <typename Object, auto Equal>
inline constexpr richcmpfunc compared_by = guarded<&wrapper_richcompare<Object, Equal>>;

}  // namespace veltrix
