// The copy trio of components and references, whose core copies take the same two flags: `copy`
// (deep, copy_technology), `__copy__` (neither) and `__deepcopy__` (both, through the caller's
// memo). A failed copy raises RuntimeError `failure` unless a Python error is pending already.
#pragma once

#include <Python.h>

#include <memory>
#include <utility>

#include "core/copy_memo.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

template <typename Object, auto wrap, const char* failure>
struct HierarchyCopies {
    template <typename Copy>
    static PyObject* result(Copy copy) {
        if (!copy) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, failure);
            return nullptr;
        }
        return wrap(copy);
    }

    static PyObject* copy(PyObject* self, PyObject* args, PyObject* kwargs) {
        static const char* keywords[] = {"deep", "copy_technology", nullptr};
        int deep = 0, copy_technology = 0;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|pp:copy", const_cast<char**>(keywords), &deep,
                                         &copy_technology))
            return nullptr;
        auto* core = core_of<Object>(self);
        if (!core) return nullptr;
        tessel::CopyMemo memo;
        return result(core->copy(deep != 0, copy_technology != 0, memo));
    }

    static PyObject* shallow_copy(PyObject* self) {
        auto* core = core_of<Object>(self);
        if (!core) return nullptr;
        tessel::CopyMemo memo;
        return result(core->copy(false, false, memo));
    }

    static PyObject* deep_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
        PyRef memo(parse_deepcopy_memo(args, kwargs));
        if (!memo) return nullptr;
        auto* core = core_of<Object>(self);
        if (!core) return nullptr;
        tessel::CopyMemo copy_memo;
        copy_memo.python_memo = memo.borrow();
        auto copy = core->copy(true, true, copy_memo);
        if (!copy) drop_python_entry(copy_memo, self);
        return result(std::move(copy));
    }
};

}  // namespace veltrix
