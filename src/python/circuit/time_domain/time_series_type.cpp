// `veltrix.TimeSeries`: construction from a dict of sample sequences, subscripts by key and by time
// index, concatenation with +, comparison, copies and the array views.
#include "python/circuit/time_domain/time_series_type.hpp"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

using tessel::TimeSeries;
using Samples = std::vector<std::complex<double>>;

// The core series, held for the length of a call whose conversions may run Python code.
std::shared_ptr<TimeSeries> held(PyObject* self) {
    return core_of<TimeSeriesObject>(self) ? as<TimeSeriesObject>(self)->core : nullptr;
}

// The samples of row `row`; a key past the stored rows has none, so it reads as zeros.
Samples row_samples(const TimeSeries& series, int64_t row) {
    Samples out(std::size_t(series.length()));
    if (row < series.rows())
        for (int64_t c = 0; c < series.length(); ++c) out[std::size_t(c)] = series.at(row, c);
    return out;
}

PyObject* key_object(const std::string& key) {
    return PyUnicode_DecodeUTF8(key.data(), Py_ssize_t(key.size()), "strict");
}

std::complex<double> sample_or_zero(const TimeSeries& series, int64_t row, int64_t column) {
    return row < series.rows() ? series.at(row, column) : std::complex<double>();
}

// --- construction --------------------------------------------------------------------------------

// The new series is made on its own and installed only when every entry was read, so a failed call
// leaves a live object as it was.
int time_series_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"values", "time_step", "time_index", nullptr};
    PyObject* values = nullptr;
    double time_step = 0;
    long long time_index = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Od|L:TimeSeries", const_cast<char**>(keywords), &values,
                                     &time_step, &time_index))
        return -1;
    if (!PyDict_Check(values)) {
        PyErr_SetString(PyExc_TypeError, "'values' must be a dictionary mapping port names to sequences of values.");
        return -1;
    }
    // A snapshot of the items: converting them may run code that changes the dict.
    PyRef items(PyDict_Items(values));
    if (!items) return -1;
    // Every key is padded to the longest sequence, so each may hold at most the bound's share of a
    // row per key: a few long ones among many keys ask for more than they hold. Each length is
    // checked against it before its values are converted.
    const std::size_t rows = std::max<std::size_t>(std::size_t(PyList_GET_SIZE(items.borrow())), 1);
    char too_long[128];
    std::snprintf(too_long, sizeof too_long, "Argument 'values' would make a time series of more than %lld samples.",
                  static_cast<long long>(TimeSeries::max_samples));
    const ListBound bound{std::size_t(TimeSeries::max_samples) / rows, too_long};
    std::unordered_map<std::string, Samples> samples;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.borrow(), i);
        PyObject* key = PyTuple_GET_ITEM(item, 0);
        if (!PyUnicode_Check(key)) {
            PyErr_SetString(PyExc_TypeError, "Keys in 'values' must be strings.");
            return -1;
        }
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
        if (!utf8) return -1;
        std::string name(utf8, std::size_t(size));
        const std::string label = "values['" + name + "']";
        Samples sequence = parse_complex_vector(PyTuple_GET_ITEM(item, 1), label.c_str(), true, bound);
        if (PyErr_Occurred()) return -1;
        samples.insert_or_assign(std::move(name), std::move(sequence));
    }
    auto series = std::make_shared<TimeSeries>(samples, int64_t(time_index), time_step);
    wrapper_install<TimeSeriesObject>(self, std::move(series));
    return 0;
}

// --- mapping protocol ----------------------------------------------------------------------------

Py_ssize_t time_series_length(PyObject* self) {
    auto series = held(self);
    return series ? Py_ssize_t(series->length()) : -1;
}

PyObject* samples_of_key(const TimeSeries& series, PyObject* key) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
    if (!utf8) return nullptr;
    const std::string_view name(utf8, std::size_t(size));
    for (std::size_t r = 0; r < series.keys.size(); ++r)
        if (series.keys[r] == name) return make_complex_array(row_samples(series, int64_t(r)));
    PyErr_SetString(PyExc_TypeError, "Key not found in TimeSeries.");
    return nullptr;
}

// An absolute time index: the samples of every key at that time.
PyObject* samples_at_time(const TimeSeries& series, PyObject* key) {
    const long long index = PyLong_AsLongLong(key);
    if (index == -1 && PyErr_Occurred()) {
        PyErr_SetString(PyExc_TypeError, "TimeSeries keys must be strings or integers.");
        return nullptr;
    }
    int64_t column = 0;
    if (__builtin_sub_overflow(int64_t(index), series.time_index, &column) || column < 0 ||
        column >= series.length()) {
        // The end of a series at the top of the 64-bit range is told as the largest index.
        int64_t end = 0;
        if (__builtin_add_overflow(series.time_index, series.length(), &end)) end = INT64_MAX;
        PyErr_Format(PyExc_IndexError, "TimeSeries index out of range (index >= %lld and index < %lld).",
                     (long long)series.time_index, (long long)end);
        return nullptr;
    }
    PyRef result(PyDict_New());
    if (!result) return nullptr;
    for (std::size_t r = 0; r < series.keys.size(); ++r) {
        const std::complex<double> sample = sample_or_zero(series, int64_t(r), column);
        PyRef name(key_object(series.keys[r]));
        PyRef value(PyComplex_FromDoubles(sample.real(), sample.imag()));
        if (!name || !value || PyDict_SetItem(result.borrow(), name.borrow(), value.borrow()) < 0) return nullptr;
    }
    return result.release();
}

PyObject* time_series_subscript(PyObject* self, PyObject* key) {
    auto series = held(self);
    if (!series) return nullptr;
    return PyUnicode_Check(key) ? samples_of_key(*series, key) : samples_at_time(*series, key);
}

PyMappingMethods mapping = {
    .mp_length = guarded<&time_series_length>,
    .mp_subscript = guarded<&time_series_subscript>,
    .mp_ass_subscript = nullptr,
};

// --- number protocol -----------------------------------------------------------------------------

// The integer 0 (False included), which sum() starts from.
bool is_integer_zero(PyObject* object) {
    if (!PyLong_Check(object)) return false;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (value == -1 && PyErr_Occurred()) PyErr_Clear();
    return value == 0 && overflow == 0;
}

// The operand itself, once it is known to hold a series: an uninitialised one must fail here too.
PyObject* same_series(PyObject* operand) { return held(operand) ? Py_NewRef(operand) : nullptr; }

PyObject* time_series_add(PyObject* a, PyObject* b) {
    if (is_integer_zero(b)) return same_series(a);
    if (is_integer_zero(a)) return same_series(b);
    if (!PyObject_TypeCheck(a, time_series_type()) || !PyObject_TypeCheck(b, time_series_type())) {
        PyErr_SetString(PyExc_RuntimeError, "Operation can only be performed between TimeSeries objects.");
        return nullptr;
    }
    auto first = held(a);
    if (!first) return nullptr;
    auto second = held(b);
    if (!second) return nullptr;
    tessel::ErrorHandler errors;
    auto joined = TimeSeries::concatenate(*first, *second, errors);
    // The time-grid warning may be turned into an error by the warning filters.
    if (propagate_errors(errors)) return nullptr;
    return get_time_series_object(joined);
}

PyNumberMethods number = {
    .nb_add = guarded<&time_series_add>,
};

// --- methods and attributes ----------------------------------------------------------------------

// Samples, keys, time step and index copied, the properties deep-copied, a new identity.
PyObject* time_series_copy(PyObject* self) {
    auto series = held(self);
    return series ? get_time_series_object(std::make_shared<TimeSeries>(*series)) : nullptr;
}

// The memo is neither read nor updated: a copy holds nothing that could be shared.
PyObject* time_series_deepcopy(PyObject* self, PyObject*, PyObject*) { return time_series_copy(self); }

PyObject* time_series_get_values(PyObject* self, void*) {
    auto series = held(self);
    if (!series) return nullptr;
    PyRef result(PyDict_New());
    if (!result) return nullptr;
    for (std::size_t r = 0; r < series->keys.size(); ++r) {
        PyRef name(key_object(series->keys[r]));
        PyRef samples(make_complex_array(row_samples(*series, int64_t(r))));
        if (!name || !samples || PyDict_SetItem(result.borrow(), name.borrow(), samples.borrow()) < 0)
            return nullptr;
    }
    return result.release();
}

// The column-major storage is a C-ordered (length x rows) array: one block copy.
PyObject* time_series_get_raw_data(PyObject* self, void*) {
    auto series = held(self);
    if (!series) return nullptr;
    PyRef keys(PyList_New(Py_ssize_t(series->keys.size())));
    if (!keys) return nullptr;
    for (std::size_t r = 0; r < series->keys.size(); ++r) {
        PyObject* name = key_object(series->keys[r]);
        if (!name) return nullptr;
        PyList_SET_ITEM(keys.borrow(), Py_ssize_t(r), name);  // steals
    }
    const Py_ssize_t shape[2] = {Py_ssize_t(series->length()), Py_ssize_t(series->rows())};
    PyRef array(make_array(2, shape, NPY_CDOUBLE));
    if (!array) return nullptr;
    if (!series->values.empty())
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.borrow())), series->values.data(),
                    series->values.size() * sizeof(std::complex<double>));
    return PyTuple_Pack(2, keys.borrow(), array.borrow());
}

PyObject* time_series_get_time_step(PyObject* self, void*) {
    auto series = held(self);
    return series ? PyFloat_FromDouble(series->time_step) : nullptr;
}

PyObject* time_series_get_time_index(PyObject* self, void*) {
    auto series = held(self);
    return series ? PyLong_FromLongLong(series->time_index) : nullptr;
}

int time_series_set_time_index(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "time_index")) return -1;
    auto series = held(self);
    if (!series) return -1;
    const long long index = PyLong_AsLongLong(value);
    if (index == -1 && PyErr_Occurred()) return -1;
    series->time_index = int64_t(index);
    return 0;
}

// The index sum is formed exactly before it becomes a double, so it cannot wrap at the range's end.
PyObject* time_series_get_times(PyObject* self, void*) {
    auto series = held(self);
    if (!series) return nullptr;
    std::vector<double> times(std::size_t(series->length()));
    for (std::size_t i = 0; i < times.size(); ++i)
        times[i] = double(__int128(series->time_index) + __int128(i)) * series->time_step;
    return make_real_array(times);
}

PyMethodDef methods[] = {
    method_row<&time_series_copy>("copy",
        "copy(self)\n--\n\nCreate a copy of this time_series.\n\nReturns:\n    New copy."),
    method_row<&time_series_copy>("__copy__", nullptr),
    method_row<&time_series_deepcopy>("__deepcopy__", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"values", guarded<&time_series_get_values>, nullptr,
     "dict[str, ndarray]: Values in the time series (read only).", nullptr},
    {"_raw_data", guarded<&time_series_get_raw_data>, nullptr,
     "tuple[list[str], ndarray]: Values as a matrix (read only).", nullptr},
    {"time_step", guarded<&time_series_get_time_step>, nullptr, "float: Time step dt in the time series (read only).",
     nullptr},
    {"time_index", guarded<&time_series_get_time_index>, guarded<&time_series_set_time_index>,
     "int: Starting index in the time series.", nullptr},
    {"times", guarded<&time_series_get_times>, nullptr, "ndarray: Times in the time series (read only).", nullptr},
    {"properties", guarded<&wrapper_get_properties<TimeSeriesObject>>,
     guarded<&wrapper_set_properties<TimeSeriesObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<TimeSeriesObject>>, guarded<&wrapper_set_id<TimeSeriesObject>>,
     "Internal object ID.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

bool time_series_equal(const TimeSeries& a, const TimeSeries& b) { return TimeSeries::equal(a, b); }

constexpr const char* documentation =
    "TimeSeries(values, time_step, time_index=0)\n--\n\n"
    "Time series data.\n\n"
    "Args:\n"
    "    values (dict[str, Sequence[complex]]): Values as a dictionary mapping names to the sequence of values "
    "at consecutive time steps.\n"
    "    time_step (float): Time step between consecutive values.\n"
    "    time_index (int): Starting index: the series starts at time t = time_index * time_step.\n\n"
    "Example:\n"
    "    >>> ts = vx.TimeSeries({\"P0@0\": [0, 1, 2, 3], \"T1\": [-1, -2, -3]}, 1e-10, 5)\n"
    "    >>> ts[\"T1\"]  # missing values are filled with zeros\n"
    "    array([-1.+0.j, -2.+0.j, -3.+0.j,  0.+0.j])\n"
    "    >>> ts[6]  # the second sample: time index 5 is the first\n"
    "    {'P0@0': (1+0j), 'T1': (-2+0j)}\n";

}  // namespace

PyTypeObject* time_series_type() {
    static PyTypeObject type = wrapper_type<TimeSeriesObject>({
        .name = "veltrix.TimeSeries",
        .doc = documentation,
        .init = guarded<&time_series_init>,
        .richcompare = compared_by<TimeSeriesObject, &time_series_equal>,
        .number = &number,
        .mapping = &mapping,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_time_series_object(const std::shared_ptr<tessel::TimeSeries>& series) {
    return get_or_create_wrapper<TimeSeriesObject>(time_series_type(), series);
}

}  // namespace veltrix
