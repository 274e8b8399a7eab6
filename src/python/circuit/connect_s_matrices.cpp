// `_connect_s_matrices`: the instances' elements and the connections copied into native maps, the
// elimination run without the interpreter lock, the remaining elements handed back as arrays.
#include "python/circuit/connect_s_matrices.hpp"

#include <algorithm>
#include <complex>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "circuit/s_matrix_connection.hpp"
#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/signal_watch.hpp"

namespace veltrix {

namespace {

using tessel::ElementKey;
using tessel::ElementMap;
using tessel::Endpoint;
using tessel::PortConnection;
using Values = std::vector<std::complex<double>>;
// Entries of an ElementMap in the order the dict gave them (keys of a node-based map stay where they are).
using EntryOrder = std::vector<const ElementMap::value_type*>;

bool is_tuple_of(PyObject* object, Py_ssize_t size) { return PyTuple_Check(object) && PyTuple_GET_SIZE(object) == size; }

// An instance index or mode count: a non-negative int, with the interpreter's conversion error.
bool unsigned_item(PyObject* object, uint64_t& out) {
    const unsigned long long value = PyLong_AsUnsignedLongLong(object);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = value;
    return true;
}

// A name, with the interpreter's error for anything but a str.
bool text_item(PyObject* object, std::string& out) { return utf8_text(object, out); }

// (instance, port-mode name)
bool parse_endpoint(PyObject* half, Endpoint& out) {
    if (!is_tuple_of(half, 2)) {
        PyErr_SetString(PyExc_TypeError, "'s_dict' key elements must be 2-tuples.");
        return false;
    }
    return unsigned_item(PyTuple_GET_ITEM(half, 0), out.instance) && text_item(PyTuple_GET_ITEM(half, 1), out.name);
}

bool parse_element_key(PyObject* key, ElementKey& out) {
    if (!is_tuple_of(key, 2)) {
        PyErr_SetString(PyExc_TypeError, "'s_dict' key must be 2-tuples.");
        return false;
    }
    return parse_endpoint(PyTuple_GET_ITEM(key, 0), out.first) && parse_endpoint(PyTuple_GET_ITEM(key, 1), out.second);
}

// A one-dimensional numeric NumPy array as complex values, copied once; false (no error) when NumPy
// cannot convert it safely, so that the items are read one by one instead.
bool numeric_vector(PyObject* object, Values& out) {
    if (!PyArray_Check(object)) return false;
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    if (PyArray_NDIM(array) != 1 ||
        !(PyArray_ISBOOL(array) || PyArray_ISINTEGER(array) || PyArray_ISFLOAT(array) || PyArray_ISCOMPLEX(array)))
        return false;
    PyRef converted(PyArray_FromAny(object, PyArray_DescrFromType(NPY_CDOUBLE), 1, 1,
                                    NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr));
    if (!converted) {
        PyErr_Clear();
        return false;
    }
    auto* data = static_cast<const std::complex<double>*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(converted.borrow())));
    out.assign(data, data + PyArray_DIM(reinterpret_cast<PyArrayObject*>(converted.borrow()), 0));
    return true;
}

// One value: a complex number (or a subclass) by its two parts, anything else as a real number.
bool parse_value(PyObject* item, std::complex<double>& out) {
    if (PyComplex_Check(item)) {
        const Py_complex value = PyComplex_AsCComplex(item);
        if (value.real == -1.0 && PyErr_Occurred()) return false;
        out = {value.real, value.imag};
        return true;
    }
    const double value = PyFloat_AsDouble(item);
    if (value == -1.0 && PyErr_Occurred()) return false;
    out = {value, 0.0};
    return true;
}

// The values of one entry. A numeric NumPy vector is converted in one step; any other sequence item
// by item, stopping at the first that fails.
bool parse_values(PyObject* value, Values& out) {
    if (numeric_vector(value, out)) return true;
    PyRef items(PySequence_Fast(value, "'s_dict' value must be a sequence."));
    if (!items) return false;
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(items.borrow());
    PyObject** item = PySequence_Fast_ITEMS(items.borrow());
    out.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i)
        if (!parse_value(item[i], out[static_cast<std::size_t>(i)])) return false;
    return true;
}

bool parse_elements(PyObject* s_dict, ElementMap& elements, EntryOrder& order, std::size_t& frequencies) {
    elements.max_load_factor(1.0f);
    elements.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(s_dict)));
    bool have_length = false;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(s_dict, &position, &key, &value)) {
        // Conversions may run Python code; the entry stays alive whatever it does to the dict.
        PyRef key_ref = PyRef::borrowed(key), value_ref = PyRef::borrowed(value);
        ElementKey element;
        const bool key_ok = parse_element_key(key, element);
        // The value is looked at even when the key failed: a value that is no sequence is the
        // error reported.
        if (!PySequence_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "'s_dict' value must be a sequence.");
            return false;
        }
        if (!key_ok) return false;
        Values values;
        if (!parse_values(value, values)) return false;
        if (!values.empty() && !have_length) {
            frequencies = values.size();
            have_length = true;
        }
        auto [it, inserted] = elements.try_emplace(std::move(element), std::move(values));
        if (inserted) order.push_back(&*it);
    }
    return true;
}

// ((instance_a, port_a, modes_a), (instance_b, port_b, modes_b)); the mode count is the second half's.
bool parse_connection(PyObject* item, PortConnection& out) {
    if (!is_tuple_of(item, 2)) {
        PyErr_SetString(PyExc_TypeError, "'connections' items must be 2-tuples.");
        return false;
    }
    PyObject* a = PyTuple_GET_ITEM(item, 0);
    PyObject* b = PyTuple_GET_ITEM(item, 1);
    if (!is_tuple_of(a, 3) || !is_tuple_of(b, 3)) {
        PyErr_SetString(PyExc_TypeError, "'connections' must be tuples of 3-tuples.");
        return false;
    }
    uint64_t unused_modes = 0;
    return unsigned_item(PyTuple_GET_ITEM(a, 0), out.instance_a) && text_item(PyTuple_GET_ITEM(a, 1), out.port_a) &&
           unsigned_item(PyTuple_GET_ITEM(a, 2), unused_modes) && unsigned_item(PyTuple_GET_ITEM(b, 0), out.instance_b) &&
           text_item(PyTuple_GET_ITEM(b, 1), out.port_b) && unsigned_item(PyTuple_GET_ITEM(b, 2), out.num_modes);
}

bool parse_connections(PyObject* object, std::vector<PortConnection>& out) {
    if (!PySequence_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'connections' must be a sequence.");
        return false;
    }
    const Py_ssize_t size = PySequence_Size(object);
    if (size < 0) return false;
    out.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(object, i));
        if (!item || !parse_connection(item.borrow(), out[static_cast<std::size_t>(i)])) return false;
    }
    return true;
}

// Every instance index must address the group table, and every entry hold one value per frequency;
// both are settled here, before the lock is released. The first fault in argument order is reported.
bool check_instances(const EntryOrder& elements, const std::vector<PortConnection>& connections, uint64_t count) {
    auto check = [count](uint64_t instance) {
        if (instance < count) return true;
        PyErr_Format(PyExc_ValueError, "Instance index %llu must be smaller than 'num_instances' (%llu).",
                     static_cast<unsigned long long>(instance), static_cast<unsigned long long>(count));
        return false;
    };
    for (const auto* entry : elements)
        if (!check(entry->first.first.instance) || !check(entry->first.second.instance)) return false;
    for (const PortConnection& c : connections)
        if (!check(c.instance_a) || !check(c.instance_b)) return false;
    return true;
}

bool check_lengths(const EntryOrder& elements, std::size_t frequencies) {
    for (const auto* entry : elements) {
        const auto& [key, values] = *entry;
        if (values.size() == frequencies) continue;
        PyErr_Format(PyExc_ValueError,
                     "'s_dict' value for ((%llu, '%s'), (%llu, '%s')) has length %zu, but the first non-empty "
                     "value has length %zu: same size expected.",
                     static_cast<unsigned long long>(key.first.instance), key.first.name.c_str(),
                     static_cast<unsigned long long>(key.second.instance), key.second.name.c_str(), values.size(),
                     frequencies);
        return false;
    }
    return true;
}

bool key_less(const ElementKey& a, const ElementKey& b) {
    return std::tie(a.first.instance, a.first.name, a.second.instance, a.second.name) <
           std::tie(b.first.instance, b.first.name, b.second.instance, b.second.name);
}

// The remaining entries as a new dict, in key order.
PyObject* result_dict(const ElementMap& elements) {
    std::vector<ElementMap::const_pointer> entries;
    entries.reserve(elements.size());
    for (const auto& entry : elements) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return key_less(a->first, b->first); });

    PyRef result(PyDict_New());
    if (!result) return nullptr;
    for (const auto* entry : entries) {
        const ElementKey& key = entry->first;
        PyRef key_object(Py_BuildValue("(K s#)(K s#)", static_cast<unsigned long long>(key.first.instance),
                                       key.first.name.data(), static_cast<Py_ssize_t>(key.first.name.size()),
                                       static_cast<unsigned long long>(key.second.instance), key.second.name.data(),
                                       static_cast<Py_ssize_t>(key.second.name.size())));
        if (!key_object) return nullptr;
        PyRef array(make_complex_array(entry->second));
        if (!array || PyDict_SetItem(result.borrow(), key_object.borrow(), array.borrow()) < 0) return nullptr;
    }
    return result.release();
}

}  // namespace

PyObject* connect_s_matrices_function(PyObject*, PyObject* args) {
    if (PyTuple_GET_SIZE(args) != 3) {
        PyErr_SetString(PyExc_RuntimeError, "Expected 3 arguments.");
        return nullptr;
    }
    PyObject* s_dict = PyTuple_GET_ITEM(args, 0);
    if (!PyDict_Check(s_dict)) {
        PyErr_SetString(PyExc_TypeError, "Argument 's_dict' must be a dictionary.");
        return nullptr;
    }
    ElementMap elements;
    EntryOrder order;
    std::size_t frequencies = 0;
    if (!parse_elements(s_dict, elements, order, frequencies)) return nullptr;
    std::vector<PortConnection> connections;
    if (!parse_connections(PyTuple_GET_ITEM(args, 1), connections)) return nullptr;
    const unsigned long long count = PyLong_AsUnsignedLongLong(PyTuple_GET_ITEM(args, 2));
    if (count == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_SetString(PyExc_TypeError, "Argument 'num_instances' must be a non-negative integer.");
        return nullptr;
    }
    if (!check_instances(order, connections, count) || !check_lengths(order, frequencies)) return nullptr;
    order.clear();  // the elimination moves entries

    tessel::ErrorHandler errors;
    SignalWatch signals;
    without_interpreter_lock([&] {
        tessel::connect_s_matrices(elements, connections, count, frequencies, errors, std::ref(signals));
    });
    if (signals.raised()) return nullptr;  // the handler's exception is pending
    if (propagate_errors(errors)) return nullptr;
    return result_dict(elements);
}

}  // namespace veltrix
