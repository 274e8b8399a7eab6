// `_connect_s_matrices`: the instances' keys and connections converted, the elimination run without
// the interpreter lock over the values where they are, the remaining elements handed back as arrays.
#include "python/circuit/connection/connect_s_matrices.hpp"

#include <algorithm>
#include <complex>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "circuit/connection/s_matrix_connection.hpp"
#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/signal_watch.hpp"

namespace veltrix {

namespace {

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

// One half of a key, (instance, port-mode name), with the name numbered where it is read.
struct NumberedHalf {
    uint64_t instance = 0;
    uint32_t name = 0;
};

bool parse_endpoint(PyObject* half, tessel::ElementInputs& inputs, NumberedHalf& out) {
    if (!is_tuple_of(half, 2)) {
        PyErr_SetString(PyExc_TypeError, "'s_dict' key elements must be 2-tuples.");
        return false;
    }
    std::string_view name;
    if (!unsigned_item(PyTuple_GET_ITEM(half, 0), out.instance) || !utf8_view(PyTuple_GET_ITEM(half, 1), name))
        return false;
    out.name = inputs.name(name);
    return true;
}

bool parse_element_key(PyObject* key, tessel::ElementInputs& inputs, NumberedHalf& first, NumberedHalf& second) {
    if (!is_tuple_of(key, 2)) {
        PyErr_SetString(PyExc_TypeError, "'s_dict' key must be 2-tuples.");
        return false;
    }
    return parse_endpoint(PyTuple_GET_ITEM(key, 0), inputs, first) &&
           parse_endpoint(PyTuple_GET_ITEM(key, 1), inputs, second);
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
    // The common case, taken as the conversion below would take it (the same array), without its
    // search for a cast: a circuit passes thousands of such arrays.
    if (PyArray_TYPE(array) == NPY_CDOUBLE && PyArray_ISNOTSWAPPED(array) && PyArray_ISCARRAY_RO(array))
        return PyRef::borrowed(object);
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
    tessel::ElementInputs elements;
    std::vector<std::size_t> lengths;  // values of each entry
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
    inputs.elements.reserve(entries);
    inputs.lengths.reserve(entries);
    inputs.arrays.reserve(entries);
    bool have_length = false;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(s_dict, &position, &key, &value)) {
        // Conversions may run Python code; the entry stays alive whatever it does to the dict.
        PyRef key_ref = PyRef::borrowed(key), value_ref = PyRef::borrowed(value);
        NumberedHalf first_half, second_half;
        const bool key_ok = parse_element_key(key, inputs.elements, first_half, second_half);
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
        if (inputs.elements.add(first_half.instance, first_half.name, second_half.instance, second_half.name, first))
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
bool check_instances(const tessel::ElementInputs& elements, const std::vector<PortConnection>& connections,
                     uint64_t count) {
    auto check = [count](uint64_t instance) {
        if (instance < count) return true;
        PyErr_Format(PyExc_ValueError, "Instance index %llu must be smaller than 'num_instances' (%llu).",
                     static_cast<unsigned long long>(instance), static_cast<unsigned long long>(count));
        return false;
    };
    for (const tessel::NumberedEntry& entry : elements.entries())
        if (!check(elements.instance(entry.first)) || !check(elements.instance(entry.second))) return false;
    for (const PortConnection& c : connections)
        if (!check(c.instance_a) || !check(c.instance_b)) return false;
    return true;
}

bool check_lengths(const Inputs& inputs, std::size_t frequencies) {
    const tessel::ElementInputs& elements = inputs.elements;
    for (std::size_t i = 0; i < elements.entries().size(); ++i) {
        const std::size_t length = inputs.lengths[i];
        if (length == frequencies) continue;
        const tessel::NumberedEntry& entry = elements.entries()[i];
        PyErr_Format(PyExc_ValueError,
                     "'s_dict' value for ((%llu, '%s'), (%llu, '%s')) has length %zu, but the first non-empty "
                     "value has length %zu: same size expected.",
                     static_cast<unsigned long long>(elements.instance(entry.first)),
                     elements.name_of(entry.first).c_str(), static_cast<unsigned long long>(elements.instance(entry.second)),
                     elements.name_of(entry.second).c_str(), length, frequencies);
        return false;
    }
    return true;
}

// The rank of each port-mode that `entries` name, in the order of (instance, name); others get none.
std::vector<uint32_t> port_mode_ranks(const tessel::ElementInputs& elements,
                                      const std::vector<tessel::NumberedEntry>& entries) {
    constexpr uint32_t unranked = tessel::ElementInputs::absent;
    std::vector<uint32_t> rank(elements.port_modes(), unranked);
    std::vector<uint32_t> named;
    for (const tessel::NumberedEntry& entry : entries)
        for (uint32_t port_mode : {entry.first, entry.second})
            if (rank[port_mode] == unranked) {
                rank[port_mode] = 0;
                named.push_back(port_mode);
            }
    std::sort(named.begin(), named.end(), [&](uint32_t a, uint32_t b) {
        const uint64_t instance_a = elements.instance(a), instance_b = elements.instance(b);
        return instance_a != instance_b ? instance_a < instance_b : elements.name_of(a) < elements.name_of(b);
    });
    for (std::size_t i = 0; i < named.size(); ++i) rank[named[i]] = static_cast<uint32_t>(i);
    return rank;
}

// The remaining entries as a new dict of new arrays, in key order.
PyObject* result_dict(const tessel::ElementInputs& elements, const tessel::ConnectedEntries& connected,
                      std::size_t frequencies) {
    const std::vector<uint32_t> rank = port_mode_ranks(elements, connected.entries);
    std::vector<const tessel::NumberedEntry*> entries;
    entries.reserve(connected.entries.size());
    for (const tessel::NumberedEntry& entry : connected.entries) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [&](const tessel::NumberedEntry* a, const tessel::NumberedEntry* b) {
        return rank[a->first] != rank[b->first] ? rank[a->first] < rank[b->first] : rank[a->second] < rank[b->second];
    });

    PyRef result(PyDict_New());
    if (!result) return nullptr;
    for (const tessel::NumberedEntry* entry : entries) {
        const std::string& first = elements.name_of(entry->first);
        const std::string& second = elements.name_of(entry->second);
        PyRef key_object(Py_BuildValue("(K s#)(K s#)", static_cast<unsigned long long>(elements.instance(entry->first)),
                                       first.data(), static_cast<Py_ssize_t>(first.size()),
                                       static_cast<unsigned long long>(elements.instance(entry->second)),
                                       second.data(), static_cast<Py_ssize_t>(second.size())));
        if (!key_object) return nullptr;
        PyRef array(make_complex_array_of(entry->values, frequencies));
        if (!array || PyDict_SetItem(result.borrow(), key_object.borrow(), array.borrow()) < 0) return nullptr;
    }
    return result.release();
}

}  // namespace

PyObject* connect_s_matrices_function(PyObject*, PositionalArguments args) {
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
    if (!check_instances(inputs.elements, connections, count) || !check_lengths(inputs, frequencies)) return nullptr;

    tessel::ErrorHandler errors;
    SignalWatch signals;
    tessel::ConnectedEntries result;
    without_interpreter_lock([&] {
        result = tessel::connect_elements(inputs.elements, connections, frequencies, errors, std::ref(signals));
    });
    if (signals.raised()) return nullptr;  // the handler's exception is pending
    if (propagate_errors(errors)) return nullptr;
    return result_dict(inputs.elements, result, frequencies);
}

}  // namespace veltrix
