// Stored Python forms of shared netlist results, most recently used last.
#include "python/circuit/netlist/netlist_result_forms.hpp"

#include <algorithm>
#include <cstddef>

#include "python/frame/py_ref.hpp"
#include "python/layout/reference_type.hpp"

namespace veltrix {

namespace {

// Small enough for the linear searches below.
constexpr std::size_t form_capacity = 8;

// `wrappers` holds plain pointers without references of their own, so `form` must keep those
// objects alive as long as the entry exists.
struct FormEntry {
    std::shared_ptr<const void> source;
    PyRef form;
    WrapperCores wrappers;
    std::shared_ptr<const void> companion;
};

// Never destroyed: its references must not be released after the interpreter has finalised.
std::vector<FormEntry>& entries() {
    static auto* stored = new std::vector<FormEntry>();
    return *stored;
}

// Compares addresses only; the stored core pointer is never dereferenced.
bool wrappers_unchanged(const WrapperCores& wrappers) {
    for (const auto& [object, core] : wrappers)
        if (as<ReferenceObject>(object)->core.get() != core) return false;
    return true;
}

}  // namespace

PyObject* find_result_form(const std::shared_ptr<const void>& source, std::shared_ptr<const void>* companion) {
    std::vector<FormEntry>& list = entries();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const FormEntry& entry) { return entry.source == source; });
    if (found == list.end()) return nullptr;
    if (!wrappers_unchanged(found->wrappers)) {
        // Moved out first, so the form is released on return, when the list is already consistent
        // again.
        FormEntry dropped = std::move(*found);
        list.erase(found);
        return nullptr;
    }
    // Moves the hit to the back: [A, B, C] with a hit on A becomes [B, C, A]. `found` then points
    // at B, hence `list.back()` below.
    std::rotate(found, found + 1, list.end());
    if (companion) *companion = list.back().companion;
    return list.back().form.borrow();
}

void keep_result_form(std::shared_ptr<const void> source, PyObject* form, WrapperCores wrappers,
                      std::shared_ptr<const void> companion) {
    std::vector<FormEntry>& list = entries();
    // Entries leave the list before they are released: releasing a form may run code that reaches it.
    std::vector<FormEntry> dropped;
    for (auto it = list.begin(); it != list.end();) {
        if (it->source != source) {
            ++it;
            continue;
        }
        dropped.push_back(std::move(*it));
        it = list.erase(it);
    }
    // Leaves at most seven entries, so the new one makes eight at most.
    while (list.size() >= form_capacity) {
        dropped.push_back(std::move(list.front()));
        list.erase(list.begin());
    }
    list.push_back(FormEntry{std::move(source), PyRef::borrowed(form), std::move(wrappers), std::move(companion)});
}

void clear_result_forms() {
    // The shared list is empty before the first form is released.
    std::vector<FormEntry> dropped;
    dropped.swap(entries());
}

PyObject* copy_list_of_lists(PyObject* list) {
    const Py_ssize_t size = PyList_GET_SIZE(list);
    PyRef copy(PyList_New(size));
    if (!copy) return nullptr;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        PyObject* inner = PyList_Check(item) ? PyList_GetSlice(item, 0, PyList_GET_SIZE(item)) : Py_NewRef(item);
        // Slots not yet filled are null, which the list's deallocation accepts.
        if (!inner) return nullptr;
        // Takes over the reference to `inner`, so it is not released here.
        PyList_SET_ITEM(copy.borrow(), i, inner);
    }
    return copy.release();
}

}  // namespace veltrix
