// `GaussianPort.fields`: amplitudes of the port's Gaussian beam at points and frequencies, with
// its normalization coefficients and polarization vectors.
#include "python/solver/gaussian_beam_fields.hpp"

#include <algorithm>
#include <array>
#include <complex>
#include <cstring>
#include <vector>

#include "core/units.hpp"
#include "layout/port3d_gaussian_fields.hpp"
#include "layout/port_mode.hpp"
#include "python/frame/convert.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// One coordinate argument in grid units (not rounded): a number or a sequence, never empty.
bool parse_coordinates(PyObject* object, const char* name, std::vector<double>& out) {
    // Failure of the parser shows as a pending Python error, so that is tested before the
    // emptiness check, which could otherwise replace the real error with its own message.
    out = parse_real_sequence(object, name, true);
    if (PyErr_Occurred()) return false;
    if (out.empty()) {
        PyErr_Format(PyExc_RuntimeError, "Argument '%s' cannot be empty.", name);
        return false;
    }
    for (double& value : out) value *= tessel::units_per_user_length;
    return true;
}

// The copy takes its length from `values`, not from the shape, so `values` must hold exactly
// points × frequencies numbers. Null with the Python error pending when the array cannot be made.
PyObject* amplitude_array(const std::vector<std::complex<double>>& values, std::size_t points, std::size_t frequencies) {
    const Py_ssize_t shape[2] = {Py_ssize_t(points), Py_ssize_t(frequencies)};
    PyObject* array = make_array(2, shape, NPY_CDOUBLE);
    if (array)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), values.data(),
                    values.size() * sizeof(std::complex<double>));
    return array;
}

}  // namespace

// All arguments are parsed and checked before the port's mode is fetched and before anything is
// computed. Every early return leaves a Python error pending.
PyObject* gaussian_port_fields(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"x", "y", "z", "frequency", "medium", nullptr};
    PyObject* coordinate_args[3] = {nullptr, nullptr, nullptr};
    PyObject* frequency_arg = nullptr;
    PyObject* medium_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO|O:fields", const_cast<char**>(keywords), &coordinate_args[0],
                                     &coordinate_args[1], &coordinate_args[2], &frequency_arg, &medium_arg))
        return nullptr;
    static const char* const names[3] = {"x", "y", "z"};
    std::array<std::vector<double>, 3> coordinates;
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (!parse_coordinates(coordinate_args[axis], names[axis], coordinates[axis])) return nullptr;
    // The point count is the first size other than 1 in the order x, y, z. Sizes 1, 1, 5 give 5,
    // and 1, 1, 1 gives 1. Sizes 3, 2, 3 give 3, and the loop below then refuses y. A coordinate
    // of size 1 is accepted beside any count.
    std::size_t count = coordinates[0].size();
    if (count == 1) count = coordinates[1].size();
    if (count == 1) count = coordinates[2].size();
    for (const auto& values : coordinates) {
        if (values.size() != 1 && values.size() != count) {
            PyErr_SetString(PyExc_RuntimeError, "Arguments 'x', 'y', and 'z' must have the same size.");
            return nullptr;
        }
    }
    const std::vector<double> frequencies = parse_real_sequence(frequency_arg, "frequencies", true);
    if (PyErr_Occurred()) return nullptr;
    if (frequencies.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Argument 'frequencies' cannot be empty.");
        return nullptr;
    }
    // A beam has no wavenumber at a frequency or permittivity that is not positive; its fields
    // would be no numbers.
    if (!std::all_of(frequencies.begin(), frequencies.end(), [](double f) { return f > 0; })) {
        // NaN ends up here too, because `f > 0` is false for it.
        PyErr_SetString(PyExc_ValueError, "Frequencies must be positive.");
        return nullptr;
    }
    // The medium is read against the frequencies, so these have to be parsed and checked first.
    // `medium_arg` is still null when the caller gave no medium.
    const std::vector<double> permittivities = parse_medium_permittivity(medium_arg, frequencies);
    if (PyErr_Occurred()) return nullptr;
    if (!std::all_of(permittivities.begin(), permittivities.end(), [](double e) { return e > 0; })) {
        PyErr_SetString(PyExc_ValueError, "Relative permittivity must be positive.");
        return nullptr;
    }
    auto* mode = gaussian_mode_of(self);
    if (!mode) return nullptr;
    const tessel::Port3D& port = *port3d_of(self);

    // Checks count × frequencies × 16 bytes against the largest array size by dividing, since the
    // product itself could overflow. With 1000 frequencies on a 64-bit platform, 576460752303423
    // points still pass. The divisor is not zero because empty frequencies were refused above.
    if (count > std::size_t(PY_SSIZE_T_MAX) / sizeof(std::complex<double>) / frequencies.size()) {
        PyErr_SetString(PyExc_MemoryError, "Unable to create return array.");
        return nullptr;
    }
    const tessel::GaussianBeamFields fields =
        tessel::gaussian_beam_fields(port, *mode, coordinates, count, frequencies, permittivities);

    PyRef amplitude(amplitude_array(fields.amplitudes, count, frequencies.size()));
    if (!amplitude) return nullptr;
    PyRef electric_coefficients(make_real_array(fields.electric_norm));
    if (!electric_coefficients) return nullptr;
    PyRef magnetic_coefficients(make_real_array(fields.magnetic_norm));
    if (!magnetic_coefficients) return nullptr;
    PyRef electric_vector(new_vector3_array(fields.electric_polarization));
    if (!electric_vector) return nullptr;
    PyRef magnetic_vector(new_vector3_array(fields.magnetic_polarization));
    if (!magnetic_vector) return nullptr;
    // The tuple takes its own references, and the `PyRef` holders drop theirs on return. The same
    // holders free the arrays already made when a later one fails.
    return PyTuple_Pack(5, amplitude.borrow(), electric_coefficients.borrow(), magnetic_coefficients.borrow(),
                        electric_vector.borrow(), magnetic_vector.borrow());
}

}  // namespace veltrix
