// Argument and array conversion: points, real and complex lists, 3-vectors, file names and lengths in
// integer units.
#include "python/frame/convert.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/allocation_failure.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Tells the list walks whether the one-step array route is worth trying. Arrays of Python objects,
// strings or dates give false, as do arrays of another rank, and are then read item by item like a
// plain sequence.
bool numeric_array(PyObject* object, int dimensions) {
    if (!PyArray_Check(object)) return false;
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    if (PyArray_NDIM(array) != dimensions) return false;
    return PyArray_ISBOOL(array) || PyArray_ISINTEGER(array) || PyArray_ISFLOAT(array) ||
           PyArray_ISCOMPLEX(array);
}

// Converts with NumPy's safe casting to a C-contiguous aligned array of the element type; null
// (error cleared) when NumPy refuses.
PyRef convert_array(PyObject* object, int type, int dimensions) {
    // Gives a new reference, which PyArray_FromAny below steals whether it succeeds or fails, so
    // descr must not be released or used again after that call.
    PyArray_Descr* descr = PyArray_DescrFromType(type);
    if (!descr) {
        PyErr_Clear();
        return {};
    }
    // The minimum and maximum rank are both `dimensions`, so the result has exactly that rank.
    // Without NPY_ARRAY_FORCECAST NumPy refuses lossy casts, such as complex to double or float to
    // int64. The contiguous, aligned layout is what lets callers copy the data with one memcpy.
    PyRef array(PyArray_FromAny(object, descr, dimensions, dimensions, NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED,
                                nullptr));
    // A refusal is not final: callers go on to read the items one by one, and that route must
    // start with no exception pending.
    if (!array) PyErr_Clear();
    return array;
}

// An array with one or more dimensions is no scalar, though NumPy may turn a one-element array
// such as [5.0] into a number. The item converters test this first so that a nested array is
// reported as such; a zero-dimensional array passes as a number.
bool is_array_with_dimensions(PyObject* item) {
    return PyArray_Check(item) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(item)) >= 1;
}

}  // namespace

bool utf8_view(PyObject* str, std::string_view& out) {
    Py_ssize_t size = 0;
    // The buffer belongs to the str object, which caches it, so nothing is freed here and the view
    // dies with the object. Taking the size explicitly keeps text after an embedded NUL.
    const char* text = PyUnicode_AsUTF8AndSize(str, &size);
    if (!text) return false;
    out = std::string_view(text, static_cast<std::size_t>(size));
    return true;
}

bool utf8_text(PyObject* str, std::string& out) {
    std::string_view view;
    if (!utf8_view(str, view)) return false;
    out.assign(view);
    return true;
}

PyObject* text_object(std::string_view text) {
    return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

// The check runs on the view before the copy, so `out` is unchanged when the text is refused. For
// "a\0b" a reader that stops at the first NUL would see just "a", which is why this raises
// instead.
bool utf8_text_without_nul(PyObject* str, std::string& out) {
    std::string_view view;
    if (!utf8_view(str, view)) return false;
    if (tessel::holds_nul(view)) {
        PyErr_SetString(PyExc_ValueError, tessel::embedded_nul_message);
        return false;
    }
    out.assign(view);
    return true;
}

// True means the caller must return its empty result at once, in both cases: with a TypeError
// pending when the argument is required, with none when it is optional. A null pointer counts as
// None, so an omitted argument takes the same path.
bool reject_none(PyObject* object, const char* name, bool required) {
    if (!is_none(object)) return false;
    if (required) PyErr_Format(PyExc_TypeError, "'%s' cannot be 'None'.", name);
    return true;
}

namespace {

// The N numbers of a sequence of exactly N items into `result`; on failure a Python error is set
// (TypeError for the wrong shape, RuntimeError naming the item that is no number) and `result` holds
// the items read before it.
template <std::size_t N, typename Vector>
void read_number_sequence(PyObject* object, const char* name, Vector& result) {
    if (!PySequence_Check(object) || PySequence_Size(object) != Py_ssize_t(N)) {
        // PySequence_Size may have failed with an error of its own; it is dropped so that a wrong
        // type, a wrong length and a failed length query give the same TypeError.
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence of %zu numbers.", name, N);
        return;
    }
    for (Py_ssize_t i = 0; i < Py_ssize_t(N); ++i) {
        PyRef item(PySequence_GetItem(object, i));
        // The exception raised by the sequence itself stays pending here, unlike a failed number
        // conversion, which gets a new message.
        if (!item) return;
        double value = PyFloat_AsDouble(item.borrow());
        // -1.0 is both a legitimate value and the failure mark of PyFloat_AsDouble, so the pending
        // exception decides. The same pattern recurs in the converters below.
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Error parsing item '%s[%zu]'.", name, std::size_t(i));
            return;
        }
        result[static_cast<std::size_t>(i)] = value;
    }
}

}  // namespace

// A complex number is taken apart directly, so 3+4j gives (3, 4); other objects need exactly two
// items. After a failure the returned vector may be partly filled, so callers have to test for a
// pending exception before using it.
tessel::Vector2d parse_vector2(PyObject* object, const char* name, bool required) {
    tessel::Vector2d result;
    if (reject_none(object, name, required)) return result;
    if (PyComplex_Check(object)) {
        result[0] = PyComplex_RealAsDouble(object);
        result[1] = PyComplex_ImagAsDouble(object);
        return result;
    }
    read_number_sequence<2>(object, name, result);
    return result;
}

namespace {

// Makes a ValueError that names the shape an argument must have the cause of the pending error,
// for a 2-D array whose rows have the wrong length: the rows fail one by one, and the error of the
// first row alone would not say why.
void add_shape_cause(PyObject* array, const char* name, std::size_t columns) {
    // Takes the pending exception out of the interpreter, because the calls below must not run
    // with one set. This function then owns it, and both exits hand it back through
    // PyErr_SetRaisedException, which steals the reference; hence release().
    PyRef error(PyErr_GetRaisedException());
    auto* a = reinterpret_cast<PyArrayObject*>(array);
    PyRef text(PyUnicode_FromFormat("'%s' must be an array of shape (N, %zu); the array given has shape (%zd, %zd).",
                                    name, columns, Py_ssize_t(PyArray_DIM(a, 0)), Py_ssize_t(PyArray_DIM(a, 1))));
    PyRef cause(text ? PyObject_CallOneArg(PyExc_ValueError, text.borrow()) : nullptr);
    if (!cause) {
        // No cause could be made; the row's error stays the one raised.
        PyErr_Clear();
        PyErr_SetRaisedException(error.release());
        return;
    }
    PyException_SetCause(error.borrow(), cause.release());  // steals the cause
    PyErr_SetRaisedException(error.release());
}

// The shared walk of N-column lists: a 2-D numeric array converted in one step when NumPy casts it
// safely to the element type and it has N columns, else any sequence row by row (`row` parses one
// item and leaves a Python error pending on failure). A 2-D array with another number of columns
// fails at its first row, with the expected shape as the cause.
template <typename T, std::size_t N, typename Row>
std::vector<std::array<T, N>> parse_row_list(PyObject* object, const char* name, bool required, int array_type,
                                             Row row) {
    std::vector<std::array<T, N>> result;
    if (reject_none(object, name, required)) return result;
    // Measured on the original object before any conversion and kept for the row loop, where it
    // decides whether a failed row gets the shape as its cause. An array of shape (0, 3) read as
    // 2-vectors has no row to fail, so it gives an empty list without an error.
    const bool wrong_columns =
        numeric_array(object, 2) && PyArray_DIM(reinterpret_cast<PyArrayObject*>(object), 1) != npy_intp(N);
    if (numeric_array(object, 2)) {
        // When the cast is refused or the column count differs, control falls through to the row
        // loop, which either reads the rows singly or names the one that fails.
        PyRef array = convert_array(object, array_type, 2);
        if (array) {
            auto* a = reinterpret_cast<PyArrayObject*>(array.borrow());
            if (PyArray_DIM(a, 1) == static_cast<npy_intp>(N)) {
                auto rows = static_cast<std::size_t>(PyArray_DIM(a, 0));
                result.resize(rows);
                // The array is contiguous and each std::array<T, N> holds N adjacent values, so
                // the rows line up: 4 rows of 3 doubles are 4 × 24 = 96 bytes. The test on `rows`
                // avoids passing memcpy the null pointer an empty vector may have.
                if (rows) std::memcpy(result.data(), PyArray_DATA(a), rows * sizeof(std::array<T, N>));
                return result;
            }
        }
    }
    if (!PySequence_Check(object)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence.", name);
        return result;
    }
    Py_ssize_t size = PySequence_Size(object);
    // A negative size means the object's length query raised; that exception is left pending for
    // the caller.
    if (size < 0) return result;
    result.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(object, i));
        if (!item) return result;
        std::array<T, N> value = row(item.borrow());
        // The row parser returns a plain value, so the pending exception is the sole sign of
        // failure. This also means that no exception may be pending on entry, or the first good
        // row would be reported as bad.
        if (PyErr_Occurred()) {
            // The row's own message was made with an empty name and is replaced by one giving the
            // argument and index, such as 'points[2]' for the third row.
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Error parsing item '%s[%zd]'.", name, i);
            // Must follow the PyErr_Format above, since it attaches the cause to the exception
            // that is pending at this point.
            if (wrong_columns) add_shape_cause(object, name, N);
            return result;
        }
        result.push_back(value);
    }
    return result;
}

}  // namespace

// Arrays of real numbers with two columns are copied in one step, while lists may mix complex
// numbers and pairs, as each row goes through `parse_vector2`. On failure the rows before the bad
// one are still returned, with the exception pending.
std::vector<tessel::Vector2d> parse_vector2_sequence(PyObject* object, const char* name, bool required) {
    auto rows = parse_row_list<double, 2>(object, name, required, NPY_DOUBLE, [](PyObject* item) {
        tessel::Vector2d point = parse_vector2(item, "", true);
        return std::array<double, 2>{point[0], point[1]};
    });
    // The rows are copied value by value into the vector type, so nothing here depends on its
    // memory layout matching std::array.
    std::vector<tessel::Vector2d> result(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) result[i] = {{rows[i][0], rows[i][1]}};
    return result;
}

std::vector<std::vector<tessel::Vector2d>> parse_vector2_sequence_list(PyObject* object, const char* name,
                                                                       bool required) {
    std::vector<std::vector<tessel::Vector2d>> result;
    if (reject_none(object, name, required)) return result;
    if (!PySequence_Check(object)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence type object.", name);
        return result;
    }
    Py_ssize_t size = PySequence_Size(object);
    if (size < 0) return result;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(object, i));
        if (!item) return result;
        // Read with an empty name and as required: a None ring is an error even if the outer
        // argument is optional. The message below replaces the inner one, so it names the ring but
        // not the point inside it.
        auto ring = parse_vector2_sequence(item.borrow(), "", true);
        if (PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Error parsing item '%s[%zd]'.", name, i);
            return result;
        }
        result.push_back(std::move(ring));
    }
    return result;
}

namespace {

// No count can exceed SIZE_MAX, so the null message is never handed to PyErr_SetString.
constexpr ListBound unbounded{SIZE_MAX, nullptr};

// Refuses a list longer than the bound; true when it may be read.
bool within(const ListBound& bound, std::size_t count) {
    if (count <= bound.most) return true;
    PyErr_SetString(PyExc_ValueError, bound.message);
    return false;
}

// Room for `count` values of a list, or an allocation failure that names it.
template <typename T>
void make_room(std::vector<T>& values, std::size_t count, const char* name, bool fill) {
    // The allocation is made in one go before any values are stored, so a shortage can be reported
    // with the argument's name and size. `fill` creates the elements for a memcpy to overwrite;
    // otherwise the vector stays empty and push_back adds them.
    try {
        if (fill)
            values.resize(count);
        else
            values.reserve(count);
    } catch (const std::bad_alloc&) {
        // A C++ exception, not a pending Python one: it passes through the converters here, so
        // their callers must handle both kinds of failure.
        throw tessel::AllocationFailure(tessel::byte_count(count, sizeof(T)),
                                        "'" + std::string(name) + "' (" + std::to_string(count) + " values)");
    }
}

// The shared walk of real and complex lists: a 1-D numeric array converted in one step, or any
// sequence converted item by item (`item` raises its own message and returns false to stop).
template <typename T, typename Item>
std::vector<T> parse_number_list(PyObject* object, const char* name, bool required, int array_type, Item item,
                                 const ListBound& bound) {
    std::vector<T> result;
    if (reject_none(object, name, required)) return result;
    if (numeric_array(object, 1)) {
        // Converting may copy the array (a strided or broadcast one, another element type).
        if (!within(bound, static_cast<std::size_t>(PyArray_DIM(reinterpret_cast<PyArrayObject*>(object), 0))))
            return result;
        // If NumPy refuses the cast, the items are tried one by one below. A complex array asked
        // for as real thus ends in a message naming its first item, not in a NumPy casting error.
        PyRef array = convert_array(object, array_type, 1);
        if (array) {
            auto* a = reinterpret_cast<PyArrayObject*>(array.borrow());
            auto size = static_cast<std::size_t>(PyArray_DIM(a, 0));
            make_room(result, size, name, true);
            if (size) std::memcpy(result.data(), PyArray_DATA(a), size * sizeof(T));
            return result;
        }
    }
    if (!PySequence_Check(object)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence of numbers.", name);
        return result;
    }
    Py_ssize_t size = PySequence_Size(object);
    // The bound is tested here too, because this route also serves lists and other sequences that
    // never passed the array check. The negative size is tested first, as the cast would turn -1
    // into a huge count.
    if (size < 0 || !within(bound, static_cast<std::size_t>(size))) return result;
    make_room(result, static_cast<std::size_t>(size), name, false);
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef element(PySequence_GetItem(object, i));
        if (!element) return result;
        T value{};
        // The item converter has already set its exception, message included, so the walk just
        // stops; the values read so far are returned with it.
        if (!item(element.borrow(), static_cast<std::size_t>(i), value)) return result;
        result.push_back(value);
    }
    return result;
}

}  // namespace

std::vector<double> parse_real_vector(PyObject* object, const char* name, bool required) {
    return parse_number_list<double>(object, name, required, NPY_DOUBLE, [name](PyObject* item, std::size_t index, double& out) {
        // Tested before the conversion, which might accept a one-element array as a number and so
        // flatten a nested list unnoticed.
        if (is_array_with_dimensions(item)) {
            PyErr_Format(PyExc_RuntimeError, "Cannot convert array '%s[%zu]' to number.", name, index);
            return false;
        }
        // NumPy's complex scalars other than complex128 are not Python complex numbers, but their
        // float conversion would silently drop the imaginary part.
        if (PyComplex_Check(item) || PyArray_IsScalar(item, ComplexFloating)) {
            PyErr_Format(PyExc_RuntimeError, "Expected real values. '%s[%zu]' is complex.", name, index);
            return false;
        }
        out = PyFloat_AsDouble(item);
        if (out == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Error parsing item '%s[%zu]'.", name, index);
            return false;
        }
        return true;
    }, unbounded);
}

std::vector<int64_t> parse_integer_vector(PyObject* object, const char* name, bool required) {
    return parse_number_list<int64_t>(object, name, required, NPY_INT64, [name](PyObject* item, std::size_t index, int64_t& out) {
        if (is_array_with_dimensions(item)) {
            PyErr_Format(PyExc_RuntimeError, "Cannot convert array '%s[%zu]' to number.", name, index);
            return false;
        }
        // Takes integers and objects with `__index__`. A value beyond 64 bits, such as 2**63,
        // fails like a non-integer and gets the same message. A uint64 array, which does not cast
        // safely to int64, arrives here item by item and is accepted while its values fit.
        const long long value = PyLong_AsLongLong(item);
        if (value == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Error parsing item '%s[%zu]'.", name, index);
            return false;
        }
        out = int64_t(value);
        return true;
    }, unbounded);
}

std::vector<std::complex<double>> parse_complex_vector(PyObject* object, const char* name, bool required) {
    return parse_complex_vector(object, name, required, unbounded);
}

std::vector<std::complex<double>> parse_complex_vector(PyObject* object, const char* name, bool required,
                                                       const ListBound& bound) {
    return parse_number_list<std::complex<double>>(
        object, name, required, NPY_CDOUBLE, [name](PyObject* item, std::size_t index, std::complex<double>& out) {
            if (is_array_with_dimensions(item)) {
                PyErr_Format(PyExc_RuntimeError, "Cannot convert array '%s[%zu]' to complex number.", name, index);
                return false;
            }
            Py_complex value = PyComplex_AsCComplex(item);
            // On failure the real part is -1.0, so testing that part and the pending exception is
            // enough; -1+2j is read normally.
            if (value.real == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                PyErr_Format(PyExc_RuntimeError, "Error parsing item '%s[%zu]'.", name, index);
                return false;
            }
            out = {value.real, value.imag};
            return true;
        },
        bound);
}

std::vector<double> parse_real_sequence(PyObject* object, const char* name, bool required) {
    if (reject_none(object, name, required)) return {};
    // NumPy arrays also pass PyNumber_Check, so they are excluded here and read as lists. A plain
    // 2.5 becomes the one-element list {2.5}.
    if (PyNumber_Check(object) && !PyArray_Check(object)) {
        double value = PyFloat_AsDouble(object);
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Unable to get value from '%s'.", name);
            return {};
        }
        return {value};
    }
    return parse_real_vector(object, name, required);
}

tessel::Vector3d parse_vector3(PyObject* object, const char* name, bool required) {
    tessel::Vector3d result;
    if (reject_none(object, name, required)) return result;
    read_number_sequence<3>(object, name, result);
    return result;
}

std::vector<tessel::Vector3d> parse_vector3_sequence(PyObject* object, const char* name, bool required) {
    // The lambda marks each row as required, so a None inside the list is an error, and leaves the
    // name empty because `parse_row_list` writes the final message.
    auto rows = parse_row_list<double, 3>(object, name, required, NPY_DOUBLE, [](PyObject* item) {
        tessel::Vector3d point = parse_vector3(item, "", true);
        return std::array<double, 3>{point[0], point[1], point[2]};
    });
    std::vector<tessel::Vector3d> result(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) result[i] = {{rows[i][0], rows[i][1], rows[i][2]}};
    return result;
}

std::array<uint64_t, 3> parse_index3(PyObject* object, const char* name, bool required) {
    std::array<uint64_t, 3> result{};
    if (reject_none(object, name, required)) return result;
    if (!PySequence_Check(object) || PySequence_Size(object) != 3) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence of %zu numbers.", name, std::size_t(3));
        return result;
    }
    // Stops at the first bad item, with the entries after it still zero; the pending exception,
    // not the values, tells the caller of the failure.
    for (Py_ssize_t i = 0; i < 3; ++i) {
        PyRef item(PySequence_GetItem(object, i));
        if (!item) return result;
        // The index protocol takes NumPy integer scalars (rows of signed arrays) and refuses floats.
        PyRef integer(PyNumber_Index(item.borrow()));
        // A negative integer raises in this conversion and is reported below as a bad item. The
        // largest 64-bit value equals the failure mark, so it is refused only when an exception is
        // pending. If the index step failed, the 0 is a placeholder that is not stored.
        unsigned long long value = integer ? PyLong_AsUnsignedLongLong(integer.borrow()) : 0;
        if (!integer || (value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Error parsing item '%s[%zu]'.", name, std::size_t(i));
            return result;
        }
        result[static_cast<std::size_t>(i)] = value;
    }
    return result;
}

// Unsigned and boolean arrays with three columns cast safely and are copied at once. A signed
// array does not cast safely to uint64, so its rows go through `parse_index3`, which accepts (0,
// 1, 2) and rejects (0, -1, 2).
std::vector<std::array<uint64_t, 3>> parse_index3_sequence(PyObject* object, const char* name, bool required) {
    return parse_row_list<uint64_t, 3>(object, name, required, NPY_UINT64,
                                       [](PyObject* item) { return parse_index3(item, "", true); });
}

bool file_path(PyObject* object, std::string& out) {
    PyObject* converted = nullptr;
    if (!PyUnicode_FSConverter(object, &converted)) return false;
    // Takes ownership of the new bytes object, so it is released on return; the raw pointer stays
    // usable below while `bytes` lives. The path is copied out before that.
    PyRef bytes(converted);  // a new bytes object
    out.assign(PyBytes_AS_STRING(converted), static_cast<std::size_t>(PyBytes_GET_SIZE(converted)));
    return true;
}

int file_path_argument(PyObject* object, void* out) {
    std::string path;
    // Follows the "O&" convention: 0 means failure with an exception pending, 1 success. The
    // optional is assigned after the conversion has succeeded, so a failed one leaves it as it
    // was.
    if (!file_path(object, path)) return 0;
    *static_cast<std::optional<std::string>*>(out) = std::move(path);
    return 1;
}

bool to_integer_length(double value, int64_t& out, LengthRounding rounding, const LengthMessages& messages) {
    // With 100000 units to a user length, 1.5 becomes 150000. The scaling is done in floating
    // point, so even a finite input can overflow to infinity, and the finite and range checks
    // apply to the product.
    const double scaled = value * tessel::units_per_user_length;
    tessel::Rounding result = tessel::Rounding::ok;
    // The rules part for negative values: -7.6 units become -8 with `nearest`, but -7.6 + 0.5 =
    // -7.1 is cut to -7 with `add_half_truncate`. Both give 8 for 7.6.
    switch (rounding) {
        case LengthRounding::nearest: result = tessel::round_to_int64(scaled, out); break;
        case LengthRounding::add_half_truncate: result = tessel::add_half_and_truncate_to_int64(scaled, out); break;
    }
    switch (result) {
        case tessel::Rounding::ok: return true;
        case tessel::Rounding::not_finite:
            PyErr_SetString(PyExc_ValueError, messages.not_finite);
            return false;
        case tessel::Rounding::out_of_range:
            PyErr_SetString(PyExc_OverflowError, messages.out_of_range);
            return false;
    }
    return false;
}

bool to_integer_lengths(const std::vector<double>& values, std::vector<int64_t>& out) {
    // Sized before the conversion so each value is written in place. When a value fails, the
    // entries before it are already converted and the rest are not, so `out` is not to be used
    // after false.
    out.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!to_integer_length(values[i], out[i])) return false;
    return true;
}

// Each target pointer must be valid. Targets ahead of the failing pair have already been
// overwritten when this returns false.
bool to_integer_lengths(std::initializer_list<std::pair<double, int64_t*>> lengths) {
    for (const auto& [value, out] : lengths)
        if (!to_integer_length(value, *out)) return false;
    return true;
}

bool to_integer_point(const tessel::Vector2d& point, tessel::Vector2i& out) {
    // The second coordinate is not tried once the first has failed, which keeps the first
    // exception; if the second fails, out[0] has already been written.
    return to_integer_length(point[0], out[0]) && to_integer_length(point[1], out[1]);
}

bool to_integer_points(const std::vector<tessel::Vector2d>& points, std::vector<tessel::Vector2i>& out) {
    // Earlier contents are dropped but the capacity is kept for reuse. After a failure `out` holds
    // the points that came before the bad one.
    out.clear();
    out.reserve(points.size());
    for (const auto& p : points) {
        tessel::Vector2i q;
        if (!to_integer_point(p, q)) return false;
        out.push_back(q);
    }
    return true;
}

bool to_integer_points3(const std::vector<tessel::Vector3d>& points, std::vector<tessel::Vector3i>& out) {
    out.clear();
    out.reserve(points.size());
    for (const auto& p : points) {
        tessel::Vector3i q;
        for (std::size_t i = 0; i < 3; ++i)
            if (!to_integer_length(p[i], q[i])) return false;
        out.push_back(q);
    }
    return true;
}

bool narrow_length(__int128 value, int64_t& out) {
    // The sum or difference must have been formed in 128 bits by the caller, since a 64-bit one
    // would have overflowed before this test. INT64_MAX + 1 is refused, while INT64_MIN and
    // INT64_MAX themselves fit.
    if (value < INT64_MIN || value > INT64_MAX) {
        PyErr_SetString(PyExc_OverflowError, length_messages.out_of_range);
        return false;
    }
    out = static_cast<int64_t>(value);
    return true;
}

bool parse_length(PyObject* object, int64_t& out, LengthRounding rounding, const LengthMessages& messages) {
    const double value = PyFloat_AsDouble(object);
    // The interpreter's own exception is kept, since there is no argument name here to build a
    // better message from.
    if (value == -1.0 && PyErr_Occurred()) return false;
    return to_integer_length(value, out, rounding, messages);
}

bool parse_grid_vector(PyObject* object, const char* name, bool required, tessel::Vector2i& out) {
    const tessel::Vector2d point = parse_vector2(object, name, required);
    // The exception test must come first: after a failed parse `point` is not meaningful, and
    // converting it could replace the pending error or report success. It also requires that no
    // exception is pending on entry.
    return !PyErr_Occurred() && to_integer_point(point, out);
}

bool parse_grid_points(PyObject* object, const char* name, bool required, std::vector<tessel::Vector2i>& out) {
    const std::vector<tessel::Vector2d> points = parse_vector2_sequence(object, name, required);
    // An optional None gives an empty list and true, so callers cannot tell it from an empty
    // sequence.
    return !PyErr_Occurred() && to_integer_points(points, out);
}

double to_user_length(double units) { return units / tessel::units_per_user_length; }

// Units beyond 2**53 in magnitude may be rounded when they become a double, before the division.
PyObject* length_object(int64_t units) { return PyFloat_FromDouble(to_user_length(double(units))); }

std::vector<tessel::Vector2d> to_real_points(const std::vector<tessel::Vector2i>& points, double factor) {
    std::vector<tessel::Vector2d> out;
    out.reserve(points.size());
    // Multiplies by the caller's factor where `to_user_length` divides. A factor such as 1e-5 has
    // no exact binary form, so the two can differ in the last digit for the same units.
    for (const auto& p : points) out.push_back({{static_cast<double>(p[0]) * factor, static_cast<double>(p[1]) * factor}});
    return out;
}

PyObject* make_array(int dimensions, const Py_ssize_t* shape, int type_number) {
    static_assert(sizeof(npy_intp) == sizeof(Py_ssize_t));
    // The cast drops const because the NumPy API asks for a mutable pointer, though the shape is
    // just read; the assertion above guarantees equal element sizes. The elements are
    // uninitialised, so the caller has to fill them before handing the array to Python.
    PyObject* array = PyArray_SimpleNew(dimensions, const_cast<npy_intp*>(shape), type_number);
    if (!array) {
        // Whatever NumPy raised is replaced, so callers see one MemoryError for each kind of
        // failure, a bad shape included.
        PyErr_Clear();
        PyErr_SetString(PyExc_MemoryError, "Unable to create return array.");
    }
    return array;
}

PyObject* make_complex_array(const std::vector<std::complex<double>>& values) {
    return make_complex_array_of(values.data(), values.size());
}

PyObject* make_complex_array_of(const std::complex<double>* values, std::size_t count) {
    Py_ssize_t size = static_cast<Py_ssize_t>(count);
    PyObject* array = make_array(1, &size, NPY_CDOUBLE);
    // A count of zero gives a valid empty array and skips the copy, so `values` may then be null,
    // as the data pointer of an empty vector can be. A null array is returned as it is, with the
    // MemoryError pending.
    if (array && count > 0)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), values, count * sizeof(std::complex<double>));
    return array;
}

PyObject* make_real_array(const std::vector<double>& values) {
    Py_ssize_t size = static_cast<Py_ssize_t>(values.size());
    PyObject* array = make_array(1, &size, NPY_DOUBLE);
    if (array && !values.empty())
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), values.data(),
                    values.size() * sizeof(double));
    return array;
}

}  // namespace veltrix
