// Queries of ports and terminals by name patterns from Python, on components and references.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "core/name_pattern.hpp"
#include "layout/component.hpp"
#include "layout/query_item.hpp"
#include "layout/reference.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/reference_methods.hpp"
#include "python/layout/reference_type.hpp"
#include "python/layout/terminal_type.hpp"

namespace veltrix {

namespace {

// Turns the positional arguments of a Python `query` call into a list of query steps, runs them on
// the core object behind `self`, and hands the matches back as Python objects. Components and
// references share one template, so both accept the same arguments and return the same shapes.
// Parsing finishes before the core is asked, and errors reported by the core end the call before a
// match is wrapped.
constexpr const char* unprocessable = "Argument %zd cannot be processed: expected a string%s, or 'None'.";

// The steps of a query: a str is a whole-name pattern, an int after a str picks one numbered match
// (negative: all), None searches every depth (consecutive Nones count once).
bool parse_query_items(PyObject* args, std::vector<tessel::QueryItem>& items) {
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    bool index_allowed = false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* argument = PyTuple_GET_ITEM(args, i);
        if (argument == Py_None) {
            if (items.empty() || !items.back().is_any_depth()) items.push_back(tessel::QueryItem::any_depth());
            index_allowed = false;
        } else if (PyUnicode_Check(argument)) {
            Py_ssize_t size = 0;
            const char* text = PyUnicode_AsUTF8AndSize(argument, &size);
            if (!text) return false;
            std::string_view pattern(text, std::size_t(size));
            // A pattern ends at its first NUL character: "ab", NUL, "cd" is searched as "ab".
            // Without one, find gives npos and the whole text stays.
            pattern = pattern.substr(0, pattern.find('\0'));
            std::string refusal;
            std::optional<tessel::QueryItem> item = tessel::QueryItem::named(pattern, -1, &refusal);
            if (!item) {
                PyErr_SetString(PyExc_ValueError, refusal.c_str());
                return false;
            }
            items.push_back(std::move(*item));
            index_allowed = true;
        } else if (PyLong_Check(argument) && index_allowed) {
            const long long index = PyLong_AsLongLong(argument);
            if (index == -1 && PyErr_Occurred()) return false;
            // The number belongs to the str pushed just before, which index_allowed guarantees is
            // the last item. All negative numbers become -1, so -7 means every match, while 2
            // stays 2.
            items.back().index = index < 0 ? -1 : index;
            // A second number in a row is refused: ("P.*", 0, 1) fails with "Argument 2 cannot be
            // processed", counting from zero.
            index_allowed = false;
        } else {
            PyErr_Format(PyExc_TypeError, unprocessable, i,
                         index_allowed && !PyLong_Check(argument) ? ", an integer" : "");
            return false;
        }
    }
    return true;
}

// One object alone, or the list of all: planar ports, 3D ports, then terminals.
PyObject* query_result(const tessel::QueryResults& found) {
    const std::size_t total = found.ports.size() + found.ports3d.size() + found.terminals.size();
    PyRef list(PyList_New(Py_ssize_t(total)));
    if (!list) return nullptr;
    Py_ssize_t index = 0;
    for (const auto& port : found.ports) {
        PyObject* object = get_port_object(port);
        if (!object) return nullptr;
        // The list takes over the new reference, so none is released here; slots still empty on an
        // early return are null, which list deallocation accepts.
        PyList_SET_ITEM(list.borrow(), index++, object);
    }
    for (const auto& port : found.ports3d) {
        PyObject* object = get_port3d_object(port);
        if (!object) return nullptr;
        PyList_SET_ITEM(list.borrow(), index++, object);
    }
    for (const auto& terminal : found.terminals) {
        PyObject* object = get_terminal_object(terminal);
        if (!object) return nullptr;
        PyList_SET_ITEM(list.borrow(), index++, object);
    }
    // The list drops its own reference on return, so the single object needs one more. No match at
    // all gives the empty list, not None.
    if (total == 1) return Py_NewRef(PyList_GET_ITEM(list.borrow(), 0));
    return list.release();
}

template <typename Object>
PyObject* run_query(PyObject* self, PyObject* args) {
    auto* target = core_of<Object>(self);
    if (!target) return nullptr;
    std::vector<tessel::QueryItem> items;
    if (!parse_query_items(args, items)) return nullptr;
    tessel::QueryResults found;
    // A call without arguments never reaches the core and ends in an empty list.
    if (!items.empty()) {
        tessel::ErrorHandler errors;
        target->query(items, found, errors);
        if (propagate_errors(errors)) return nullptr;
    }
    return query_result(found);
}

}  // namespace

PyObject* component_query(PyObject* self, PositionalArguments args) { return run_query<ComponentObject>(self, args); }

PyObject* reference_query(PyObject* self, PositionalArguments args) { return run_query<ReferenceObject>(self, args); }

}  // namespace veltrix
