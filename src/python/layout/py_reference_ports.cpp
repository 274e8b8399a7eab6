// Ports and terminals of a reference from Python: as each lattice element places them, by name
// or all of them, the lookup by name, and the connection of a reference to a port.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"
#include "layout/terminal.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/reference_methods.hpp"
#include "python/layout/reference_type.hpp"
#include "python/layout/terminal_type.hpp"

namespace veltrix {

namespace {

using tessel::Reference;

// Answers Python calls for the ports and terminals a reference places, and moves a reference onto
// a port. The getters ask the lattice whether it can be expanded, collect values from the core and
// wrap a shared copy of each, through one append helper per kind and, when no name is given, a
// helper that fills a dictionary. The copies are made for the call, so two calls return different
// objects. `reference_connect` is the one call here meant to change the reference itself.
Reference* core(PyObject* self) { return core_of<ReferenceObject>(self); }

// Appends a new Python object per placed value (each a fresh shared copy).
template <typename Value, PyObject* (*wrap)(const std::shared_ptr<Value>&)>
bool append_values(PyObject* list, const std::vector<Value>& values) {
    for (const Value& value : values) {
        // PyList_Append adds a reference of its own, so the one held here is released at the end
        // of each turn.
        PyRef object(wrap(std::make_shared<Value>(value)));
        if (!object || PyList_Append(list, object.borrow()) < 0) return false;
    }
    return true;
}

bool append_ports(PyObject* list, const std::vector<tessel::Port>& ports) {
    return append_values<tessel::Port, &get_port_object>(list, ports);
}

bool append_ports3d(PyObject* list, const std::vector<tessel::Port3D>& ports) {
    return append_values<tessel::Port3D, &get_port3d_object>(list, ports);
}

bool append_terminals(PyObject* list, const std::vector<tessel::Terminal>& terminals) {
    return append_values<tessel::Terminal, &get_terminal_object>(list, terminals);
}

// The map is ordered, so a dictionary filled from it gets its names in sorted order: "P0" comes
// before "P1" however they were added.
template <typename Value>
using NamedValues = std::map<std::string, std::vector<Value>>;

// name -> list of placed objects, for every name of the map.
template <typename Value>
bool fill_named(PyObject* dict, const NamedValues<Value>& named, bool (*append)(PyObject*, const std::vector<Value>&)) {
    for (const auto& [name, values] : named) {
        PyRef list(PyList_New(0));
        if (!list || !append(list.borrow(), values)) return false;
        // The dictionary takes its own reference to the list; on a failure the caller's PyRef
        // drops the half-filled dictionary.
        if (PyDict_SetItemString(dict, name.c_str(), list.borrow()) < 0) return false;
    }
    return true;
}

}  // namespace

// With a name the result is a list, without one a dictionary of lists. The `z` format maps None to
// a null pointer, so get_ports(None) equals get_ports().
PyObject* reference_get_ports(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"port_name", nullptr};
    const char* name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|z:get_ports", const_cast<char**>(keywords), &name))
        return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    tessel::ErrorHandler errors;
    // The lattice is tested before any element is placed, and its reported error becomes the
    // Python exception.
    if (!r->repetition.expandable(errors) && propagate_errors(errors)) return nullptr;
    if (name) {
        PyRef list(PyList_New(0));
        if (!list) return nullptr;
        std::vector<tessel::Port> planar = r->get_port(name);
        // Planar ports win: 3D ports are looked up only if the name gives no planar one. A name
        // found in neither gives an empty list, not an exception.
        if (!planar.empty()) return append_ports(list.borrow(), planar) ? list.release() : nullptr;
        return append_ports3d(list.borrow(), r->get_port3d(name)) ? list.release() : nullptr;
    }
    PyRef dict(PyDict_New());
    if (!dict || !fill_named<tessel::Port>(dict.borrow(), r->get_ports(), &append_ports) ||
        !fill_named<tessel::Port3D>(dict.borrow(), r->get_ports3d(), &append_ports3d))
        return nullptr;
    return dict.release();
}

PyObject* reference_get_terminals(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"terminal_name", nullptr};
    const char* name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|z:get_terminals", const_cast<char**>(keywords), &name))
        return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    tessel::ErrorHandler errors;
    if (!r->repetition.expandable(errors) && propagate_errors(errors)) return nullptr;
    if (name) {
        std::vector<tessel::Terminal> terminals = r->get_terminal(name, errors);
        // Errors are raised before a list exists, so terminals gathered up to a failure are not
        // returned.
        if (propagate_errors(errors)) return nullptr;
        PyRef list(PyList_New(0));
        if (!list || !append_terminals(list.borrow(), terminals)) return nullptr;
        return list.release();
    }
    NamedValues<tessel::Terminal> terminals = r->get_terminals(errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef dict(PyDict_New());
    if (!dict || !fill_named<tessel::Terminal>(dict.borrow(), terminals, &append_terminals)) return nullptr;
    return dict.release();
}

PyObject* reference_connect(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"port_name", "to_port", "repetition_index", nullptr};
    const char* name = nullptr;
    PyObject* to_port = nullptr;
    long long index = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sO|L:connect", const_cast<char**>(keywords), &name, &to_port,
                                     &index))
        return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    // The check comes before core_of, which reads the object as a port wrapper; subclasses of Port
    // pass too.
    if (!PyObject_TypeCheck(to_port, port_type())) {
        PyErr_SetString(PyExc_TypeError, "'to_port' must be an instance of Port");
        return nullptr;
    }
    auto* target = core_of<PortObject>(to_port);
    if (!target) return nullptr;
    tessel::ErrorHandler errors;
    // A negative index reads as a huge unsigned one and is refused as past the lattice.
    r->connect(name, *target, uint64_t(index), errors);
    if (propagate_errors(errors)) return nullptr;
    return Py_NewRef(self);
}

// Serves `reference[name]`. Unlike get_ports, which stops at planar ports, it joins all three
// kinds under the name, so one planar port and one terminal give a list of two, the port first.
PyObject* reference_subscript(PyObject* self, PyObject* key) {
    if (!PyUnicode_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "Indexing key must be a port or terminal name string.");
        return nullptr;
    }
    auto* r = core(self);
    if (!r) return nullptr;
    std::string name;
    if (!utf8_text(key, name)) return nullptr;
    tessel::ErrorHandler errors;
    if (!r->repetition.expandable(errors) && propagate_errors(errors)) return nullptr;
    std::vector<tessel::Terminal> terminals = r->get_terminal(name, errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef list(PyList_New(0));
    if (!list || !append_ports(list.borrow(), r->get_port(name)) || !append_ports3d(list.borrow(), r->get_port3d(name)) ||
        !append_terminals(list.borrow(), terminals))
        return nullptr;
    // A single match is returned bare, with a reference of its own since the list is about to go;
    // an unknown name gives an empty list, not a KeyError.
    if (PyList_GET_SIZE(list.borrow()) == 1) return Py_NewRef(PyList_GET_ITEM(list.borrow(), 0));
    return list.release();
}

}  // namespace veltrix
