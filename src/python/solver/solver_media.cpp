// Media made by the solver package for default technologies.
#include "python/solver/solver_media.hpp"

#include "python/frame/py_ref.hpp"
#include "python/solver/solver_table.hpp"

namespace veltrix {

namespace {

// Looks up library media and makes constant ones from entries of the shared module table. Both
// functions pass the entries they need through one check first, which turns a null entry into a
// RuntimeError instead of a call on a null pointer.
bool loaded(PyObject* entry) {
    if (!entry) PyErr_SetString(PyExc_RuntimeError, "The solver package is not loaded.");
    return entry != nullptr;
}

}  // namespace

PyObject* material_library_item(const char* material, const char* variant) {
    PyObject* library = solvane_modules().material_library;
    if (!loaded(library)) return nullptr;
    PyRef item(PyMapping_GetItemString(library, material));
    if (!item) return nullptr;
    // PyMapping_Check accepts whatever supports subscripting, lists and strings included; those
    // pass here and fail in the lookup below with its own error.
    if (!PyMapping_Check(item.borrow())) {
        PyErr_SetString(PyExc_TypeError, "Material item is not a mapping object.");
        return nullptr;
    }
    return PyMapping_GetItemString(item.borrow(), variant);
}

PyObject* make_permittivity_medium(double permittivity) {
    const SolvaneModuleTable& table = solvane_modules();
    if (!loaded(table.constant_medium) || !loaded(table.empty_tuple)) return nullptr;
    PyRef value(PyFloat_FromDouble(permittivity));
    if (!value) return nullptr;
    PyRef kwargs(PyDict_New());
    if (!kwargs || PyDict_SetItemString(kwargs.borrow(), "permittivity", value.borrow()) < 0) return nullptr;
    return PyObject_Call(table.constant_medium, table.empty_tuple, kwargs.borrow());
}

}  // namespace veltrix
