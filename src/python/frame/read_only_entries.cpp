// The reviewed table of read-only entry points and the addresses found for it.
#include "python/frame/read_only_entries.hpp"

#include <cstring>
#include <unordered_set>

#include "core/mutation_epoch.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

struct ReadOnlyMember {
    const char* type;  // tp_name
    const char* member;
};

// Each member here must change no layout object, hand out no view that can change one, and read
// only what the tree's cache key covers. Python code that it runs (warnings) goes through entry
// points of its own. Keep it short: every addition is a review.
constexpr ReadOnlyMember table[] = {
    {"veltrix.Component", "extract_connectivity"},
    {"veltrix.Component", "get_netlist"},
};

// Filled while the module starts, read afterwards: both under the interpreter lock.
std::unordered_set<const void*>& noted() {
    static auto* entries = new std::unordered_set<const void*>();
    return *entries;
}

bool listed(const char* type_name, const char* member) {
    for (const ReadOnlyMember& entry : table)
        if (std::strcmp(entry.type, type_name) == 0 && std::strcmp(entry.member, member) == 0) return true;
    return false;
}

}  // namespace

void note_read_only_members(const char* type_name, const PyMethodDef* methods, const PyGetSetDef* getset) {
    if (!type_name) return;
    for (const PyMethodDef* method = methods; method && method->ml_name; ++method)
        if (listed(type_name, method->ml_name)) note_read_only_entry(reinterpret_cast<const void*>(method->ml_meth));
    for (const PyGetSetDef* entry = getset; entry && entry->name; ++entry)
        if (entry->get && listed(type_name, entry->name))
            note_read_only_entry(reinterpret_cast<const void*>(entry->get));
}

void note_read_only_entry(const void* function) { noted().insert(function); }

bool read_only_entry(const void* function) noexcept { return noted().count(function) != 0; }

PyObject* mutation_epoch_function(PyObject*) {
    return PyLong_FromUnsignedLongLong(tessel::mutation_epoch());
}

PyObject* read_only_entries_function(PyObject*) {
    PyRef names(PyTuple_New(Py_ssize_t(std::size(table))));
    if (!names) return nullptr;
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const char* type = std::strrchr(table[i].type, '.');
        PyObject* text = PyUnicode_FromFormat("%s.%s", type ? type + 1 : table[i].type, table[i].member);
        if (!text) return nullptr;
        PyTuple_SET_ITEM(names.borrow(), Py_ssize_t(i), text);  // steals
    }
    return names.release();
}

}  // namespace veltrix
