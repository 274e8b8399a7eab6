// `_connect_s_matrices`: the instances' keys and connections converted, the elimination run without
// the interpreter lock over the values where they are, the remaining elements handed back as arrays.
#include "python/circuit/connect_s_matrices.hpp"

#include <algorithm>
#include <complex>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_set>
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
using tessel::Endpoint;
using tessel::PortConnection;
using Values = std::vector<std::complex<double>>;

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

// A one-dimensional numeric NumPy array as a complex128, C-contiguous, aligned array: the array
// itself when it is one already, otherwise a new converted copy. Null (no error) when NumPy cannot
// convert it safely, so that the items are read one by one instead.
PyRef complex_vector(PyObject* object) {
    if (!PyArray_Check(object)) return PyRef();
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    if (PyArray_NDIM(array) != 1 ||
        !(PyArray_ISBOOL(array) || PyArray_ISINTEGER(array) || PyArray_ISFLOAT(array) || PyArray_ISCOMPLEX(array)))
        return PyRef();
    PyRef converted(PyArray_FromAny(object, PyArray_DescrFromType(NPY_CDOUBLE), 1, 1,
                                    NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr));
    if (!converted) PyErr_Clear();
    return converted;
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

// The entries of `s_dict`, each key once with the values of its first occurrence, in dict order.
// Values are read in place: from the NumPy arrays in `arrays`, or from the vectors in `lists` for any
// other sequence. The elimination reads the arrays with the interpreter lock released, and only
// reads them. That is safe: each is complex128, C-contiguous and aligned, and the reference held here
// keeps it alive and its memory where it is, since NumPy refuses to resize an array that other
// references point to (only `resize(refcheck=False)` from another thread during the call could, and
// it is documented as unsafe). Its values are not held still, though: another thread writing into an
// input array during the call may change the result, as with any NumPy function that releases the
// lock. Every other array, and every vector, is a copy only this call knows.
struct Inputs {
    std::vector<tessel::ElementView> views;
    std::vector<std::size_t> lengths;  // values of each view
    std::vector<PyRef> arrays;
    std::vector<Values> lists;  // a vector's values stay where they are when the vector moves
};

// The values of one entry. A numeric NumPy vector is taken as a whole; any other sequence item by
// item, stopping at the first that fails.
bool parse_values(PyObject* value, Inputs& inputs, const std::complex<double>*& first, std::size_t& size) {
    if (PyRef array = complex_vector(value)) {
        auto* data = reinterpret_cast<PyArrayObject*>(array.borrow());
        first = static_cast<const std::complex<double>*>(PyArray_DATA(data));
        size = static_cast<std::size_t>(PyArray_DIM(data, 0));
        inputs.arrays.push_back(std::move(array));
        return true;
    }
    PyRef items(PySequence_Fast(value, "'s_dict' value must be a sequence."));
    if (!items) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
    PyObject** item = PySequence_Fast_ITEMS(items.borrow());
    Values values(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i)
        if (!parse_value(item[i], values[static_cast<std::size_t>(i)])) return false;
    first = values.data();
    size = values.size();
    inputs.lists.push_back(std::move(values));
    return true;
}

bool parse_elements(PyObject* s_dict, Inputs& inputs, std::size_t& frequencies) {
    const auto entries = static_cast<std::size_t>(PyDict_GET_SIZE(s_dict));
    std::unordered_set<ElementKey, tessel::ElementKeyHash> seen;
    seen.max_load_factor(1.0f);
    seen.reserve(entries);
    inputs.views.reserve(entries);
    inputs.lengths.reserve(entries);
    inputs.arrays.reserve(entries);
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
        const std::complex<double>* first = nullptr;
        std::size_t size = 0;
        if (!parse_values(value, inputs, first, size)) return false;
        if (size > 0 && !have_length) {
            frequencies = size;
            have_length = true;
        }
        if (!seen.insert(element).second) continue;
        inputs.views.push_back({std::move(element), first});
        inputs.lengths.push_back(size);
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
bool check_instances(const std::vector<tessel::ElementView>& elements, const std::vector<PortConnection>& connections,
                     uint64_t count) {
    auto check = [count](uint64_t instance) {
        if (instance < count) return true;
        PyErr_Format(PyExc_ValueError, "Instance index %llu must be smaller than 'num_instances' (%llu).",
                     static_cast<unsigned long long>(instance), static_cast<unsigned long long>(count));
        return false;
    };
    for (const tessel::ElementView& entry : elements)
        if (!check(entry.key.first.instance) || !check(entry.key.second.instance)) return false;
    for (const PortConnection& c : connections)
        if (!check(c.instance_a) || !check(c.instance_b)) return false;
    return true;
}

bool check_lengths(const Inputs& inputs, std::size_t frequencies) {
    for (std::size_t i = 0; i < inputs.views.size(); ++i) {
        const ElementKey& key = inputs.views[i].key;
        const std::size_t length = inputs.lengths[i];
        if (length == frequencies) continue;
        PyErr_Format(PyExc_ValueError,
                     "'s_dict' value for ((%llu, '%s'), (%llu, '%s')) has length %zu, but the first non-empty "
                     "value has length %zu: same size expected.",
                     static_cast<unsigned long long>(key.first.instance), key.first.name.c_str(),
                     static_cast<unsigned long long>(key.second.instance), key.second.name.c_str(), length,
                     frequencies);
        return false;
    }
    return true;
}

bool key_less(const ElementKey& a, const ElementKey& b) {
    return std::tie(a.first.instance, a.first.name, a.second.instance, a.second.name) <
           std::tie(b.first.instance, b.first.name, b.second.instance, b.second.name);
}

// The remaining entries as a new dict of new arrays, in key order.
PyObject* result_dict(const tessel::ConnectedElements& elements, std::size_t frequencies) {
    std::vector<const std::pair<ElementKey, const std::complex<double>*>*> entries;
    entries.reserve(elements.entries.size());
    for (const auto& entry : elements.entries) entries.push_back(&entry);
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
        PyRef array(make_complex_array_of(entry->second, frequencies));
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
    Inputs inputs;
    std::size_t frequencies = 0;
    if (!parse_elements(s_dict, inputs, frequencies)) return nullptr;
    std::vector<PortConnection> connections;
    if (!parse_connections(PyTuple_GET_ITEM(args, 1), connections)) return nullptr;
    const unsigned long long count = PyLong_AsUnsignedLongLong(PyTuple_GET_ITEM(args, 2));
    if (count == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_SetString(PyExc_TypeError, "Argument 'num_instances' must be a non-negative integer.");
        return nullptr;
    }
    if (!check_instances(inputs.views, connections, count) || !check_lengths(inputs, frequencies)) return nullptr;

    tessel::ErrorHandler errors;
    SignalWatch signals;
    tessel::ConnectedElements result;
    without_interpreter_lock([&] {
        result = tessel::connect_element_views(inputs.views, connections, frequencies, errors, std::ref(signals));
    });
    if (signals.raised()) return nullptr;  // the handler's exception is pending
    if (propagate_errors(errors)) return nullptr;
    return result_dict(result, frequencies);
}

}  // namespace veltrix
