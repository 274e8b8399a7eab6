// `GaussianPort.fields`: amplitudes of the port's Gaussian beam at points and frequencies, with
// its normalization coefficients and polarization vectors.
#include "python/solver/gaussian_beam_fields.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "core/units.hpp"
#include "layout/port_mode.hpp"
#include "python/frame/convert.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

constexpr double pi = 3.141592653589793;

using tessel::Vector3d;

Vector3d cross(const Vector3d& a, const Vector3d& b) {
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

double dot(const Vector3d& a, const Vector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// One coordinate argument in grid units (not rounded): a number or a sequence, never empty.
bool parse_coordinates(PyObject* object, const char* name, std::vector<double>& out) {
    out = parse_real_sequence(object, name, true);
    if (PyErr_Occurred()) return false;
    if (out.empty()) {
        PyErr_Format(PyExc_RuntimeError, "Argument '%s' cannot be empty.", name);
        return false;
    }
    for (double& value : out) value *= tessel::units_per_user_length;
    return true;
}

// The electric polarization: the reference direction turned about the input vector by the
// polarization angle (Rodrigues' rotation).
Vector3d electric_polarization(const tessel::Port3D& port, const tessel::GaussianMode& mode) {
    const Vector3d u = port.polarization_reference();
    if (mode.polarization_angle == 0.0) return u;
    Vector3d k = port.input_vector;
    const double length = std::sqrt(dot(k, k));
    if (!(length < 1e-16))
        for (double& component : k.c) component /= length;
    const double angle = mode.polarization_angle * pi / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const Vector3d k_cross_u = cross(k, u);
    const double k_dot_u = dot(k, u);
    Vector3d e;
    for (std::size_t i = 0; i < 3; ++i) e[i] = u[i] * c + k_cross_u[i] * s + k[i] * k_dot_u * (1.0 - c);
    return e;
}

PyObject* amplitude_array(const std::vector<std::complex<double>>& values, std::size_t points, std::size_t frequencies) {
    const Py_ssize_t shape[2] = {Py_ssize_t(points), Py_ssize_t(frequencies)};
    PyObject* array = make_array(2, shape, NPY_CDOUBLE);
    if (array)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), values.data(),
                    values.size() * sizeof(std::complex<double>));
    return array;
}

}  // namespace

PyObject* gaussian_port_fields(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"x", "y", "z", "frequency", "medium", nullptr};
    PyObject* coordinate_args[3] = {nullptr, nullptr, nullptr};
    PyObject* frequency_arg = nullptr;
    PyObject* medium_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO|O:fields", const_cast<char**>(keywords), &coordinate_args[0],
                                     &coordinate_args[1], &coordinate_args[2], &frequency_arg, &medium_arg))
        return nullptr;
    static const char* const names[3] = {"x", "y", "z"};
    std::vector<double> coordinates[3];
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (!parse_coordinates(coordinate_args[axis], names[axis], coordinates[axis])) return nullptr;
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
        PyErr_SetString(PyExc_ValueError, "Frequencies must be positive.");
        return nullptr;
    }
    const std::vector<double> permittivities = parse_medium_permittivity(medium_arg, frequencies);
    if (PyErr_Occurred()) return nullptr;
    if (!std::all_of(permittivities.begin(), permittivities.end(), [](double e) { return e > 0; })) {
        PyErr_SetString(PyExc_ValueError, "Relative permittivity must be positive.");
        return nullptr;
    }
    auto* mode = gaussian_mode_of(self);
    if (!mode) return nullptr;
    const tessel::Port3D& port = *port3d_of(self);

    const Vector3d electric = electric_polarization(port, *mode);
    const Vector3d& n = port.input_vector;
    const Vector3d magnetic{{n[1] * electric[2] - n[2] * electric[1], n[2] * electric[0] - n[0] * electric[2],
                             n[0] * electric[1] - n[1] * electric[0]}};

    const std::size_t f_count = frequencies.size();
    std::vector<double> electric_norm(f_count);
    std::vector<double> magnetic_norm(f_count);
    for (std::size_t i = 0; i < f_count; ++i) {
        // Coefficients for a waist radius in user units.
        const auto [e, h] = mode->unit_power_amplitudes(permittivities[i]);
        electric_norm[i] = e * tessel::units_per_user_length;
        magnetic_norm[i] = h * tessel::units_per_user_length;
    }

    if (count > std::size_t(PY_SSIZE_T_MAX) / sizeof(std::complex<double>) / f_count) {
        PyErr_SetString(PyExc_MemoryError, "Unable to create return array.");
        return nullptr;
    }
    std::vector<std::complex<double>> amplitudes(count * f_count);
    for (std::size_t j = 0; j < count; ++j) {
        Vector3d point;
        for (std::size_t axis = 0; axis < 3; ++axis)
            point[axis] = coordinates[axis][coordinates[axis].size() == 1 ? 0 : j];
        double r = 0;
        double z = 0;
        port.beam_coordinates(point, r, z);
        for (std::size_t i = 0; i < f_count; ++i)
            amplitudes[j * f_count + i] = mode->field_at(r, z, frequencies[i], permittivities[i]);
    }

    PyRef amplitude(amplitude_array(amplitudes, count, f_count));
    if (!amplitude) return nullptr;
    PyRef electric_coefficients(make_real_array(electric_norm));
    if (!electric_coefficients) return nullptr;
    PyRef magnetic_coefficients(make_real_array(magnetic_norm));
    if (!magnetic_coefficients) return nullptr;
    PyRef electric_vector(new_vector3_array(electric));
    if (!electric_vector) return nullptr;
    PyRef magnetic_vector(new_vector3_array(magnetic));
    if (!magnetic_vector) return nullptr;
    return PyTuple_Pack(5, amplitude.borrow(), electric_coefficients.borrow(), magnetic_coefficients.borrow(),
                        electric_vector.borrow(), magnetic_vector.borrow());
}

}  // namespace veltrix
