// The bridge between core deep copies and Python's copy.deepcopy: the memo of a `__deepcopy__` call
// travels into the core copy, and the core objects already copied are entered into the memo of
// every Python-level copy made inside it, so that shared objects stay shared across the boundary.
#pragma once

#include <Python.h>

#include <array>
#include <memory>

#include "core/copy_memo.hpp"
#include "python/frame/py_ref.hpp"

namespace tessel {
class BaseType;
}

namespace veltrix {

// The memo argument of a `__deepcopy__(memo=None)` call: a new reference to the given dict, or to a
// new empty one for None; null with TypeError "Deepcopy memo must be a dictionary." (or the
// argument parser's error).
PyObject* parse_deepcopy_memo(PyObject* args, PyObject* kwargs);

// copy.deepcopy(value) when `memo` is null, else copy.deepcopy(value, memo) with a dict memo. New
// reference, or null with the Python error.
PyObject* python_deepcopy(PyObject* value, PyObject* memo);

// The Python object of a copy of one bridged kind: a new reference; null without an error to leave
// the copy out of the memo, null with an error to fail.
using CopyObjectFinder = PyObject* (*)(const std::shared_ptr<tessel::BaseType>& copy);
using CopyObjectFinders = std::array<CopyObjectFinder, tessel::bridged_kind_count>;

// The memo for a Python-level copy inside a core copy (new reference): the memo's own
// `python_memo` when set (the entries go into it and stay), else a new dict. Every recorded copy of
// the bridged kinds whose source has a Python object is entered as id(source object) -> copy's
// Python object, kinds in order, then in recording order. Null with a Python error on failure.
PyObject* build_python_memo(const tessel::CopyMemo& memo);
// The same with a table of finders of one's own (the module's table has a row for every bridged
// kind whose Python type exists).
PyObject* build_python_memo(const tessel::CopyMemo& memo, const CopyObjectFinders& finders);

// Removes the entry of `object` (borrowed, may be null) from the memo's `python_memo`: the clean-up
// of a failed copy. Leaves the pending exception, if any, exactly as it was.
void drop_python_entry(const tessel::CopyMemo& memo, PyObject* object);

// copy.deepcopy(value, build_python_memo(memo)): new reference, or null with the Python error.
PyObject* deepcopy_through_memo(PyObject* value, const tessel::CopyMemo& memo);

// Installs, for the life of the scope, a memo built by `build_python_memo` as the copy memo's
// `python_memo` (when `install` is true and the build succeeds), and puts the previous one back at
// the end. A failed build leaves its error pending and installs nothing; callers that asked for
// installation test `installed()`.
class PythonMemoScope {
public:
    PythonMemoScope(tessel::CopyMemo& memo, bool install);
    ~PythonMemoScope();
    PythonMemoScope(const PythonMemoScope&) = delete;
    PythonMemoScope& operator=(const PythonMemoScope&) = delete;

    // The installed memo (borrowed), null when none.
    PyObject* installed() const { return installed_.borrow(); }

private:
    tessel::CopyMemo& memo_;
    PyObject* previous_;  // borrowed, as in the copy memo
    PyRef installed_;
};

}  // namespace veltrix
