// The six module functions between S, Y and Z matrices: argument checks, the reference impedances,
// the core conversion and the wrapping of its result.
#include "python/circuit/network/network_conversion_functions.hpp"

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "network/network_conversions.hpp"
#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/network/s_matrix_type.hpp"
#include "python/circuit/network/terminal_matrix_types.hpp"

namespace veltrix {

namespace {

using tessel::ImpedanceMap;

constexpr std::complex<double> default_impedance{50.0, 0.0};

// The core matrix of the argument: TypeError `type_message` for an object of another type,
// RuntimeError "<kind> is null." for one whose `__init__` never ran.
template <typename Core>
std::shared_ptr<Core> matrix_argument(PyObject* object, PyTypeObject* type,
                                      std::shared_ptr<Core> (*from_object)(PyObject*), const char* type_message,
                                      const char* null_message) {
    if (!PyObject_TypeCheck(object, type)) {
        PyErr_SetString(PyExc_TypeError, type_message);
        return nullptr;
    }
    auto matrix = from_object(object);
    if (!matrix) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, null_message);
    }
    return matrix;
}

// One complex number (int, float, complex or anything that converts like them); false with the
// conversion's error pending.
bool complex_value(PyObject* object, std::complex<double>& out) {
    const Py_complex value = PyComplex_AsCComplex(object);
    if (value.real == -1.0 && PyErr_Occurred()) return false;
    out = {value.real, value.imag};
    return true;
}

// The `impedances` argument: absent or None gives 50 ohms to every name, a number gives itself to
// every name, a dict gives exactly its own entries (names it leaves out are reported missing by
// the conversion). False with a TypeError pending.
bool parse_impedances(PyObject* object, const std::vector<std::string>& names, ImpedanceMap& out) {
    if (is_none(object)) {
        for (const std::string& name : names) out[name] = default_impedance;
        return true;
    }
    if (PyDict_Check(object)) {
        // A snapshot of the items: converting the values may run code that changes the dict.
        PyRef items(PyDict_Items(object));
        if (!items) return false;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
            PyObject* item = PyList_GET_ITEM(items.borrow(), i);
            PyObject* key = PyTuple_GET_ITEM(item, 0);
            if (!PyUnicode_Check(key)) {
                PyErr_SetString(PyExc_TypeError, "'impedances' dict keys must be strings (terminal names).");
                return false;
            }
            std::string name;
            if (!utf8_text(key, name)) return false;
            std::complex<double> value;
            if (!complex_value(PyTuple_GET_ITEM(item, 1), value)) {
                PyErr_Clear();
                PyErr_SetString(PyExc_TypeError, "'impedances' dict values must be numbers (float or complex).");
                return false;
            }
            out[std::move(name)] = value;
        }
        return true;
    }
    std::complex<double> value;
    if (!complex_value(object, value)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError,
                        "'impedances' must be a number (float or complex) or a dict mapping terminal names to numbers.");
        return false;
    }
    for (const std::string& name : names) out[name] = value;
    return true;
}

// The core result as a Python object, or null with the core's error raised.
template <typename Core>
PyObject* converted(const std::shared_ptr<Core>& result, const tessel::ErrorHandler& errors,
                    PyObject* (*wrap)(const std::shared_ptr<Core>&)) {
    if (propagate_errors(errors)) return nullptr;
    if (!result) {
        PyErr_SetString(PyExc_RuntimeError, "Conversion produced no matrix.");
        return nullptr;
    }
    return wrap(result);
}

constexpr const char* y_type_message = "'y_matrix' must be a YMatrix instance.";
constexpr const char* z_type_message = "'z_matrix' must be a ZMatrix instance.";
constexpr const char* s_type_message = "'s_matrix' must be an SMatrix instance.";

std::shared_ptr<tessel::YMatrix> y_argument(PyObject* object) {
    return matrix_argument(object, y_matrix_type(), &y_matrix_from_object, y_type_message, "Y matrix is null.");
}

std::shared_ptr<tessel::ZMatrix> z_argument(PyObject* object) {
    return matrix_argument(object, z_matrix_type(), &z_matrix_from_object, z_type_message, "Z matrix is null.");
}

std::shared_ptr<tessel::SMatrix> s_argument(PyObject* object) {
    return matrix_argument(object, s_matrix_type(), &smatrix_from_object, s_type_message, "S matrix is null.");
}

// The names a conversion gives reference impedances to: a Y or Z matrix's terminals, an S matrix's
// ports.
template <typename Tag>
std::vector<std::string> impedance_names(const tessel::TerminalMatrix<Tag>& matrix) {
    return matrix.terminal_names();
}

std::vector<std::string> impedance_names(const tessel::SMatrix& s) {
    return tessel::unique_port_names(s.port_mode_names());
}

// A conversion at reference impedances, `name(<keyword>, impedances=50.0)`: the matrix argument
// (`argument` raises for another type), the impedances given to its names, the core conversion and
// its result wrapped.
template <typename Source, typename Result>
PyObject* impedance_conversion(PyObject* args, PyObject* kwargs, const char* format, const char* keyword,
                               std::shared_ptr<Source> (*argument)(PyObject*),
                               std::shared_ptr<Result> (*convert)(const std::shared_ptr<Source>&,
                                                                  const ImpedanceMap&, tessel::ErrorHandler&),
                               PyObject* (*wrap)(const std::shared_ptr<Result>&)) {
    const char* keywords[] = {keyword, "impedances", nullptr};
    PyObject *object = nullptr, *impedances = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &object, &impedances))
        return nullptr;
    auto matrix = argument(object);
    if (!matrix) return nullptr;
    ImpedanceMap map;
    if (!parse_impedances(impedances, impedance_names(*matrix), map)) return nullptr;
    tessel::ErrorHandler errors;
    return converted(convert(matrix, map, errors), errors, wrap);
}

}  // namespace

PyObject* inverted_y_matrix(const tessel::YMatrix& y) {
    tessel::ErrorHandler errors;
    return converted(tessel::y_to_z_matrix(y, errors), errors, &get_z_matrix_object);
}

PyObject* inverted_z_matrix(const tessel::ZMatrix& z) {
    tessel::ErrorHandler errors;
    return converted(tessel::z_to_y_matrix(z, errors), errors, &get_y_matrix_object);
}

PyObject* y_to_z_matrix_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"y_matrix", nullptr};
    PyObject* object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:y_to_z_matrix", const_cast<char**>(keywords), &object))
        return nullptr;
    auto y = y_argument(object);
    return y ? inverted_y_matrix(*y) : nullptr;
}

PyObject* z_to_y_matrix_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"z_matrix", nullptr};
    PyObject* object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:z_to_y_matrix", const_cast<char**>(keywords), &object))
        return nullptr;
    auto z = z_argument(object);
    return z ? inverted_z_matrix(*z) : nullptr;
}

PyObject* y_to_s_matrix_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return impedance_conversion(args, kwargs, "O|O:y_to_s_matrix", "y_matrix", &y_argument, &tessel::y_to_s_matrix,
                                &get_smatrix_object);
}

PyObject* z_to_s_matrix_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return impedance_conversion(args, kwargs, "O|O:z_to_s_matrix", "z_matrix", &z_argument, &tessel::z_to_s_matrix,
                                &get_smatrix_object);
}

PyObject* s_to_y_matrix_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return impedance_conversion(args, kwargs, "O|O:s_to_y_matrix", "s_matrix", &s_argument, &tessel::s_to_y_matrix,
                                &get_y_matrix_object);
}

PyObject* s_to_z_matrix_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return impedance_conversion(args, kwargs, "O|O:s_to_z_matrix", "s_matrix", &s_argument, &tessel::s_to_z_matrix,
                                &get_z_matrix_object);
}

}  // namespace veltrix
