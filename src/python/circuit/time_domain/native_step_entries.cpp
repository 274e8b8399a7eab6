// The native step entries the extension hands out: their tuple class and the shares of cores they
// hold.
#include "python/circuit/time_domain/native_step_entries.hpp"

#include <utility>

#include "python/frame/module_state.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

constexpr const char* core_share_name = "veltrix.core_share";

void release_core_share(PyObject* capsule) {
    delete static_cast<std::shared_ptr<const void>*>(PyCapsule_GetPointer(capsule, core_share_name));
}

}  // namespace

// A tuple subclass, so that every reader of plain tuples takes it, with the owner in its instance
// dict.
PyObject* make_native_step_entry_type() {
    PyRef dict(Py_BuildValue("{s:s,s:s}", "__module__", "veltrix", "__doc__",
                             "Native step protocol entry (address, context, state, cstate) that keeps its context's "
                             "owner alive."));
    if (!dict) return nullptr;
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s(O)O", "_NativeStepEntry",
                                 reinterpret_cast<PyObject*>(&PyTuple_Type), dict.borrow());
}

bool is_native_step_entry(PyObject* object) {
    PyObject* type = module_state().native_step_entry_type;
    return type && PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(type));
}

PyObject* make_owned_native_entry(void* function, void* context, PyObject* owner, PyObject* state,
                                  PyObject* cstate) {
    PyObject* type = module_state().native_step_entry_type;
    PyRef items(Py_BuildValue("((NNOO))", PyLong_FromVoidPtr(function), PyLong_FromVoidPtr(context), state,
                              cstate));
    if (!items) return nullptr;
    PyRef entry(PyObject_Call(type, items.borrow(), nullptr));
    if (!entry || PyObject_SetAttrString(entry.borrow(), "_owner", owner) < 0) return nullptr;
    return entry.release();
}

PyObject* make_core_share(std::shared_ptr<const void> core) {
    auto* share = new std::shared_ptr<const void>(std::move(core));
    PyObject* capsule = PyCapsule_New(share, core_share_name, &release_core_share);
    if (!capsule) delete share;
    return capsule;
}

}  // namespace veltrix
