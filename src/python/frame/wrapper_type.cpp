// Type objects filled from their descriptions.
#include "python/frame/wrapper_type.hpp"

#include "python/frame/read_only_entries.hpp"

namespace veltrix {

PyTypeObject make_type(const TypeDescription& d) {
    // The type pointer in the header stays null until PyType_Ready fills it in. The struct is
    // returned by value, so it must be in its final place before it is readied, because objects
    // and subtypes then refer to it by address.
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = d.name;
    t.tp_doc = d.doc;
    t.tp_basicsize = d.basic_size;
    t.tp_flags = Py_TPFLAGS_DEFAULT | d.flags;
    t.tp_base = d.base;
    t.tp_new = d.new_object;
    t.tp_init = d.init;
    t.tp_dealloc = d.dealloc;
    t.tp_repr = d.repr;
    t.tp_str = d.str;
    t.tp_richcompare = d.richcompare;
    t.tp_hash = d.hash;
    // Set explicitly rather than left to PyType_Ready, so that a compared type never inherits
    // object's identity hash.
    if (d.richcompare && !d.hash) t.tp_hash = PyObject_HashNotImplemented;
    t.tp_getattro = d.getattro;
    t.tp_setattro = d.setattro;
    t.tp_iter = d.iter;
    t.tp_iternext = d.iternext;
    t.tp_call = d.call;
    // Zero can stand for "no vectorcall", since offset 0 lies in the object header and no record
    // can keep its function pointer there.
    if (d.vectorcall_offset) {
        t.tp_flags |= Py_TPFLAGS_HAVE_VECTORCALL;
        t.tp_vectorcall_offset = d.vectorcall_offset;
        if (!t.tp_call) t.tp_call = PyVectorcall_Call;
    }
    t.tp_as_number = d.number;
    t.tp_as_mapping = d.mapping;
    if (d.traverse) {
        t.tp_flags |= Py_TPFLAGS_HAVE_GC;
        t.tp_traverse = d.traverse;
        t.tp_clear = d.clear;
        // Collected objects are allocated with a collector header in front of them, so they need
        // the matching free function; the plain one would be given the wrong start address.
        t.tp_free = PyObject_GC_Del;
    }
    t.tp_weaklistoffset = d.weaklist_offset;
    t.tp_methods = d.methods;
    t.tp_getset = d.getset;
    note_read_only_members(d.name, d.methods, d.getset);
    return t;
}

}  // namespace veltrix
