// The Python forms of the few most recent shared netlist results, so that a call served by the
// netlist caches copies containers instead of converting every member again. Used with the
// interpreter lock held only.
#pragma once

#include <Python.h>

#include <memory>
#include <utility>
#include <vector>

namespace tessel {
class Reference;
}

namespace veltrix {

// Reference wrappers that a stored form holds, each with the core reference it must still wrap when
// the form is used again (a wrapper can be given another core object by calling its initialiser).
using WrapperCores = std::vector<std::pair<PyObject*, const tessel::Reference*>>;

// The form stored for `source` (borrowed), or null when there is none or a wrapper it holds no
// longer wraps the core object it wrapped when stored (the entry is then dropped). With
// `companion`, also what the caller stored beside the form.
PyObject* find_result_form(const std::shared_ptr<const void>& source,
                           std::shared_ptr<const void>* companion = nullptr);
// Stores a new reference to `form` for `source`, which the entry keeps alive so that no other
// result can take its address, and the caller's own `companion` data derived from `source`; drops
// the least recently used entry past a small fixed number.
void keep_result_form(std::shared_ptr<const void> source, PyObject* form, WrapperCores wrappers,
                      std::shared_ptr<const void> companion = {});
// Drops every stored form (the netlist caches were cleared).
void clear_result_forms();

// A new list holding a new shallow copy of every list in `list` (items that are not lists are
// shared), so that a caller changing either level leaves `list` as it was.
PyObject* copy_list_of_lists(PyObject* list);

}  // namespace veltrix
