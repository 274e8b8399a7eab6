// `veltrix.PortSpec`: the members every wrapper type shares (properties, identifier, texts,
// comparison and copies). Port specifications reach Python from technologies and stored data;
// building them from Python is not part of this build, so the type has no constructor.
#include "python/port_spec_type.hpp"

#include "core/copy_memo.hpp"
#include "python/errors.hpp"

namespace veltrix {

namespace {

// Exposes core port specifications to Python as wrapper objects that can be copied, compared and
// printed, but not created by calling the type. All three copy methods end in one function, which
// copies the core object with a fresh memo and wraps the result. The remaining behaviour comes
// from the shared wrapper templates, bound to this type through its slots.
PyObject* port_spec_copy(PyObject* self, PyObject*) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    tessel::CopyMemo memo;
    return get_port_spec_object(tessel::PortSpec::copy(*s, memo));
}

// Takes the extra keyword parameter that its method flags require; the memo that Python passes is
// ignored.
PyObject* port_spec_deepcopy(PyObject* self, PyObject*, PyObject*) { return port_spec_copy(self, nullptr); }

// A named function, because the comparison slot takes it as a template argument.
bool port_specs_equal(const tessel::PortSpec& a, const tessel::PortSpec& b) { return a == b; }

PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<PortSpecObject>>, guarded<&wrapper_set_properties<PortSpecObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<PortSpecObject>>, guarded<&wrapper_set_id<PortSpecObject>>,
     "Internal object ID.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"copy", guarded<&port_spec_copy>, METH_NOARGS,
     "copy(self)\n--\n\nCreate a copy of this port specification.\n\nReturns:\n   PortSpec: New copy."},
    {"__copy__", guarded<&port_spec_copy>, METH_NOARGS, nullptr},
    {"__deepcopy__", reinterpret_cast<PyCFunction>(guarded<&port_spec_deepcopy>), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* port_spec_type() {
    static PyTypeObject type = [] {
        PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
        t.tp_name = "veltrix.PortSpec";
        t.tp_basicsize = sizeof(PortSpecObject);
        t.tp_flags = Py_TPFLAGS_DEFAULT;
        t.tp_doc = "Port specification: the cross-section of a port, as a technology defines it.";
        // No tp_new is set, and a static type deriving directly from object does not inherit one,
        // so calling PortSpec in Python raises TypeError.
        t.tp_dealloc = guarded<&wrapper_dealloc<PortSpecObject>>;
        t.tp_repr = guarded<&wrapper_repr<PortSpecObject>>;
        t.tp_str = guarded<&wrapper_str<PortSpecObject>>;
        t.tp_richcompare = guarded<&wrapper_richcompare<PortSpecObject, &port_specs_equal>>;
        // Properties can be changed and instances compare through the slot above, so they are made
        // unhashable.
        t.tp_hash = PyObject_HashNotImplemented;
        t.tp_methods = methods;
        t.tp_getset = getset;
        return t;
    }();
    return &type;
}

PyObject* get_port_spec_object(const std::shared_ptr<tessel::PortSpec>& spec) {
    return get_or_create_wrapper<PortSpecObject>(port_spec_type(), spec);
}

}  // namespace veltrix
