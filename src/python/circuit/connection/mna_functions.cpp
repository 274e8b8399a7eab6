// The MNA assembly module functions: argument conversion, the core assembly, the node map as a dict.
#include "python/circuit/connection/mna_functions.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "circuit/connection/mna_assembly.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/network/terminal_matrix_types.hpp"

namespace veltrix {

namespace {

// Python arguments are converted to core MNA types, the core assembly runs, and the matrix is
// wrapped for return. The netlist path reads the matrices first, because their count bounds the
// instance indices in the connections; it then resolves the nets into a node map and aliases,
// which the assembly takes together with the matrices. The component path passes a component,
// frequencies and optional model arguments to the core. Parsing helpers report failure as false
// with a Python exception pending, while core errors gather in an `ErrorHandler` that is turned
// into an exception after each core call.
constexpr char group_separator = '\x1d';

// The matrices and their terminal lists; false with a Python exception pending.
bool parse_matrices(PyObject* object, std::vector<std::shared_ptr<tessel::MNAMatrix>>& matrices,
                    std::vector<std::vector<std::string>>& terminals) {
    // The item pointers below are borrowed through `sequence`, so it has to outlive the loop.
    PyRef sequence(PySequence_Fast(object, "Argument 'matrices' must be a sequence."));
    if (!sequence) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence.borrow());
    PyObject** items = PySequence_Fast_ITEMS(sequence.borrow());
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!PyObject_TypeCheck(items[i], mna_matrix_type())) {
            PyErr_SetString(PyExc_TypeError, "Argument 'matrices' must contain 'MNAMatrix' items.");
            return false;
        }
        std::shared_ptr<tessel::MNAMatrix> matrix = mna_matrix_from_object(items[i]);
        if (!matrix) return false;
        // The names are taken before the move empties `matrix`. Both vectors grow together, so
        // position i in each describes instance i.
        terminals.push_back(matrix->terminal_names());
        matrices.push_back(std::move(matrix));
    }
    return true;
}

// One (index or None, terminal name) member; false with a Python exception pending.
bool parse_member(PyObject* object, Py_ssize_t instance_count, tessel::MnaTerminal& member) {
    // A non-sequence and a failed size query both give -1, and the query's own exception is
    // cleared below, so every wrong shape ends in the same TypeError. A two-character string such
    // as "ab" passes here and fails later, as "a" is no integer.
    const Py_ssize_t size = PySequence_Check(object) ? PySequence_Size(object) : -1;
    if (size != 2) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "Each connection member must be a '(index, terminal_name)' sequence.");
        return false;
    }
    PyRef index(PySequence_GetItem(object, 0));
    if (!index) return false;
    PyRef name(PySequence_GetItem(object, 1));
    if (!name) return false;
    if (!PyUnicode_Check(name.borrow())) {
        PyErr_SetString(PyExc_TypeError, "Terminal names must be strings.");
        return false;
    }
    // The name is converted before the index is looked at because the boundary branch inspects its
    // text.
    if (!utf8_text(name.borrow(), member.terminal)) return false;
    if (index.borrow() == Py_None) {
        if (member.terminal.find(group_separator) != std::string::npos) {
            PyErr_SetString(PyExc_ValueError,
                            "A boundary terminal name may not contain the group separator control character (\\x1d).");
            return false;
        }
        // None has no position among the matrices, so this marker stands in for it;
        // `node_map_to_dict` turns it back into None.
        member.instance = tessel::mna_boundary_index;
        return true;
    }
    // Any object with `__index__` is accepted, so True counts as 1 while 1.0 is a TypeError. An
    // integer too large for Py_ssize_t raises OverflowError instead of being clipped.
    const Py_ssize_t value = PyNumber_AsSsize_t(index.borrow(), PyExc_OverflowError);
    // -1 is also a legitimate conversion result, so only a pending exception marks failure; a real
    // -1 goes on to the range check.
    if (value == -1 && PyErr_Occurred()) return false;
    // Negative indices do not count from the end. With three matrices 0 to 2 pass, and with none
    // only None members can.
    if (value < 0 || value >= instance_count) {
        PyErr_SetString(PyExc_IndexError, "Connection refers to an invalid instance.");
        return false;
    }
    member.instance = static_cast<uint64_t>(value);
    return true;
}

// Each connection becomes one net, in input order and with its members in order; an empty
// connection yields an empty net. On failure `nets` stays partly filled, and the caller discards
// it.
bool parse_connections(PyObject* object, Py_ssize_t instance_count, std::vector<tessel::MnaNet>& nets) {
    PyRef connections(PySequence_Fast(object, "Argument 'connections' must be a sequence."));
    if (!connections) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(connections.borrow());
    PyObject** items = PySequence_Fast_ITEMS(connections.borrow());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef connection(PySequence_Fast(items[i], "Each connection must be a sequence."));
        if (!connection) return false;
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(connection.borrow());
        PyObject** members = PySequence_Fast_ITEMS(connection.borrow());
        // This reference holds for the whole inner loop because `nets` grows only on the next
        // outer pass.
        tessel::MnaNet& net = nets.emplace_back();
        for (Py_ssize_t k = 0; k < size; ++k) {
            if (!parse_member(members[k], instance_count, net.emplace_back())) return false;
        }
    }
    return true;
}

// Keys are (index or None, terminal name) tuples, the form in which connection members are passed
// in, and values are node names.
PyObject* node_map_to_dict(const tessel::MnaNodeMap& node_map) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [member, node] : node_map) {
        // `PyRef` takes over a reference, so None needs a new one here, just as the integer object
        // arrives with its own.
        PyRef index(member.instance == tessel::mna_boundary_index ? Py_NewRef(Py_None)
                                                                  : PyLong_FromUnsignedLongLong(member.instance));
        if (!index) return nullptr;
        PyRef terminal(text_object(member.terminal));
        if (!terminal) return nullptr;
        PyRef key(PyTuple_Pack(2, index.borrow(), terminal.borrow()));
        if (!key) return nullptr;
        PyRef value(text_object(node));
        if (!value || PyDict_SetItem(dict.borrow(), key.borrow(), value.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

}  // namespace

// Returns a (matrix, node map dict) tuple.
PyObject* assemble_mna_function(PyObject*, PositionalArguments args) {
    PyObject* matrices_object = nullptr;
    PyObject* connections_object = nullptr;
    if (!PyArg_ParseTuple(args, "OO:_assemble_mna", &matrices_object, &connections_object)) return nullptr;
    std::vector<std::shared_ptr<tessel::MNAMatrix>> matrices;
    std::vector<std::vector<std::string>> terminals;
    if (!parse_matrices(matrices_object, matrices, terminals)) return nullptr;
    std::vector<tessel::MnaNet> nets;
    if (!parse_connections(connections_object, static_cast<Py_ssize_t>(matrices.size()), nets)) return nullptr;

    tessel::ErrorHandler errors;
    tessel::MnaNodeMap node_map;
    tessel::MnaAliasMap aliases;
    const bool resolved = tessel::resolve_net_terminals(nets, terminals, node_map, aliases, errors);
    if (propagate_errors(errors) || !resolved) return nullptr;
    std::shared_ptr<tessel::MNAMatrix> result = tessel::assemble_netlist_mna(matrices, node_map, aliases, errors);
    if (propagate_errors(errors)) return nullptr;
    // Covers a null result for which no error was recorded, so that null is not returned without
    // an exception.
    if (!result) {
        PyErr_SetString(PyExc_RuntimeError, "Failed to assemble the MNA matrix.");
        return nullptr;
    }
    PyRef matrix(get_mna_matrix_object(result));
    if (!matrix) return nullptr;
    PyRef dict(node_map_to_dict(node_map));
    if (!dict) return nullptr;
    // The tuple takes its own references, and the two `PyRef` objects drop theirs on return.
    return PyTuple_Pack(2, matrix.borrow(), dict.borrow());
}

PyObject* assemble_component_mna_function(PyObject*, PositionalArguments args) {
    PyObject* component_object = nullptr;
    PyObject* frequencies_object = nullptr;
    PyObject* kwargs = Py_None;
    if (!PyArg_ParseTuple(args, "OO|O:_assemble_component_mna", &component_object, &frequencies_object, &kwargs))
        return nullptr;
    if (!PyObject_TypeCheck(component_object, component_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'component' must be a 'Component' instance.");
        return nullptr;
    }
    // The exact check also refuses dict subclasses.
    if (kwargs != Py_None && !PyDict_CheckExact(kwargs)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'kwargs' must be a dict or None.");
        return nullptr;
    }
    // The vector comes back by value, so a failed conversion shows only as a pending exception.
    const std::vector<double> frequencies = parse_real_vector(frequencies_object, "frequencies", true);
    if (PyErr_Occurred()) return nullptr;
    std::shared_ptr<tessel::Component> component = component_from_object(component_object);
    if (!component) return nullptr;

    // Python models reach their components through these objects, so they live until the end.
    std::vector<PyRef> referenced;
    for (const std::shared_ptr<tessel::Reference>& reference : component->references) {
        // Empty references and references without a component have no object to keep alive.
        if (!reference || !reference->component) continue;
        PyRef object(get_component_object(reference->component));
        if (!object) return nullptr;
        referenced.push_back(std::move(object));
    }

    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::MNAMatrix> result = tessel::assemble_component_mna(
        component.get(), frequencies, false, kwargs == Py_None ? nullptr : model_arguments(kwargs), errors);
    // A Python exception raised during the assembly is checked first, so that it reaches the
    // caller ahead of errors the core recorded.
    if (PyErr_Occurred()) return nullptr;
    if (propagate_errors(errors)) return nullptr;
    if (!result) {
        PyErr_SetString(PyExc_RuntimeError, "Failed to assemble the component MNA matrix.");
        return nullptr;
    }
    return get_mna_matrix_object(result);
}

}  // namespace veltrix
