// The deep-copy bridge: memo arguments, copy.deepcopy calls and the Python memo of core copies.
#include "python/frame/deepcopy_bridge.hpp"

#include "core/base_type.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/reference_type.hpp"
#include "python/solver/solver_table.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

constexpr const char* memo_not_dict = "Deepcopy memo must be a dictionary.";

// How the Python object of a copy is found, by bridged kind in the order of `tessel::CopyKind`.
// A kind whose Python type is not part of this build has no finder yet and its copies are left out
// of the memo; each kind's type fills its row (technologies, components and references through
// their get-or-create functions; models and time steppers through the copy's own Python object,
// else the get-or-create function of their Python-backed class).
PyObject* technology_copy_object(const std::shared_ptr<tessel::BaseType>& copy) {
    return get_technology_object(std::static_pointer_cast<tessel::Technology>(copy));
}

PyObject* component_copy_object(const std::shared_ptr<tessel::BaseType>& copy) {
    return get_component_object(std::static_pointer_cast<tessel::Component>(copy));
}

PyObject* reference_copy_object(const std::shared_ptr<tessel::BaseType>& copy) {
    return get_reference_object(std::static_pointer_cast<tessel::Reference>(copy));
}

// A copied model or time stepper is left out of the memo when it has no Python object.
PyObject* backed_copy_object(const std::shared_ptr<tessel::BaseType>& copy) {
    return copy->python_object ? Py_NewRef(copy->python_object) : nullptr;
}

constexpr CopyObjectFinders copy_object_finders = {
    &technology_copy_object,
    &component_copy_object,
    &reference_copy_object,
    &backed_copy_object,  // models
    &backed_copy_object,  // time steppers
};

PyObject* deepcopy_function() {
    PyObject* function = solvane_modules().deepcopy;
    if (!function) PyErr_SetString(PyExc_RuntimeError, "Module 'copy' is not loaded.");
    return function;
}

}  // namespace

PyObject* parse_deepcopy_memo(PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"memo", nullptr};
    PyObject* memo = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:__deepcopy__", const_cast<char**>(keywords), &memo))
        return nullptr;
    if (memo == Py_None) return PyDict_New();
    if (!PyDict_Check(memo)) {
        PyErr_SetString(PyExc_TypeError, memo_not_dict);
        return nullptr;
    }
    return Py_NewRef(memo);
}

PyObject* python_deepcopy(PyObject* value, PyObject* memo) {
    if (memo && !PyDict_Check(memo)) {
        PyErr_SetString(PyExc_TypeError, memo_not_dict);
        return nullptr;
    }
    PyObject* deepcopy = deepcopy_function();
    if (!deepcopy) return nullptr;
    if (!memo) return PyObject_CallOneArg(deepcopy, value);
    return PyObject_CallFunctionObjArgs(deepcopy, value, memo, nullptr);
}

PyObject* build_python_memo(const tessel::CopyMemo& memo) { return build_python_memo(memo, copy_object_finders); }

PyObject* build_python_memo(const tessel::CopyMemo& memo, const CopyObjectFinders& finders) {
    PyRef result;
    if (memo.python_memo) {
        if (!PyDict_Check(memo.python_memo)) {
            PyErr_SetString(PyExc_TypeError, memo_not_dict);
            return nullptr;
        }
        result = PyRef::borrowed(memo.python_memo);
    } else {
        result = PyRef(PyDict_New());
        if (!result) return nullptr;
    }
    for (std::size_t kind = 0; kind < tessel::bridged_kind_count; ++kind) {
        CopyObjectFinder finder = finders[kind];
        if (!finder) continue;
        for (const auto& entry : memo.entries(tessel::CopyKind(kind))) {
            if (!entry.source->python_object || !entry.copy) continue;
            PyRef copy_object(finder(entry.copy));
            if (!copy_object) {
                if (PyErr_Occurred()) return nullptr;
                continue;
            }
            PyRef key(PyLong_FromVoidPtr(entry.source->python_object));
            if (!key || PyDict_SetItem(result.borrow(), key.borrow(), copy_object.borrow()) < 0) return nullptr;
        }
    }
    return result.release();
}

void drop_python_entry(const tessel::CopyMemo& memo, PyObject* object) {
    if (!object || !memo.python_memo || !PyDict_Check(memo.python_memo)) return;
    PyObject* pending = PyErr_GetRaisedException();
    PyObject* key = PyLong_FromVoidPtr(object);
    if (!key || PyDict_DelItem(memo.python_memo, key) < 0) PyErr_Clear();
    Py_XDECREF(key);
    PyErr_SetRaisedException(pending);
}

PyObject* deepcopy_through_memo(PyObject* value, const tessel::CopyMemo& memo) {
    PyRef python_memo(build_python_memo(memo));
    if (!python_memo) return nullptr;
    return python_deepcopy(value, python_memo.borrow());
}

PythonMemoScope::PythonMemoScope(tessel::CopyMemo& memo, bool install) : memo_(memo), previous_(memo.python_memo) {
    if (!install) return;
    installed_ = PyRef(build_python_memo(memo));
    if (installed_ && PyDict_Check(installed_.borrow())) {
        memo_.python_memo = installed_.borrow();
    } else {
        installed_.reset();
    }
}

PythonMemoScope::~PythonMemoScope() {
    if (installed_) memo_.python_memo = previous_;
}

}  // namespace veltrix
