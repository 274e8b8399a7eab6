// `load_snp`: the Touchstone reader's dense layout as NumPy arrays.
#include "python/io/touchstone_functions.hpp"

#include <complex>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "network/s_matrix.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

// Reads a Touchstone file into C++ vectors, checks that their sizes agree, and copies them into
// new NumPy arrays returned as a tuple. Reader errors become Python exceptions before the sizes
// are looked at. The matrix data is copied as one block, so its order in memory is the reader's
// own: frequency first, then row, then column.
PyObject* load_snp_function(PyObject*, PositionalArguments args) {
    std::optional<std::string> path;
    if (!PyArg_ParseTuple(args, "O&:load_snp", file_path_argument, &path)) return nullptr;

    std::vector<std::complex<double>> values;
    std::vector<double> frequencies;
    std::size_t ports = 0;
    tessel::ErrorHandler errors;
    tessel::read_touchstone(path->c_str(), values, frequencies, ports, errors);
    path.reset();
    if (propagate_errors(errors)) return nullptr;
    // The reader gives one N x N record per frequency; anything else is an internal error, never
    // copied out.
    if (values.size() != frequencies.size() * ports * ports) {
        PyErr_SetString(PyExc_SystemError, "load_snp: the Touchstone data does not match its number of ports.");
        return nullptr;
    }

    PyRef frequency_array(make_real_array(frequencies));
    if (!frequency_array) return nullptr;
    const Py_ssize_t shape[3] = {static_cast<Py_ssize_t>(frequencies.size()), static_cast<Py_ssize_t>(ports),
                                 static_cast<Py_ssize_t>(ports)};
    PyRef s_array(make_array(3, shape, NPY_CDOUBLE));
    if (!s_array) return nullptr;
    // With no values, `data()` may be null, which `memcpy` does not allow even for zero bytes. For
    // 3 frequencies and 2 ports, 12 values of 16 bytes are copied, 192 in all.
    if (!values.empty())
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(s_array.borrow())), values.data(),
                    values.size() * sizeof(std::complex<double>));
    // The tuple takes its own references, so both `PyRef`s can let go on return.
    return PyTuple_Pack(2, s_array.borrow(), frequency_array.borrow());
}

}  // namespace veltrix
