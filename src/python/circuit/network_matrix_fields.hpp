// Python forms of what S and terminal matrices share: their wavelengths and element maps keyed by
// pairs of names.
#pragma once

#include <Python.h>

#include <complex>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltrix {

using NamePair = std::pair<std::string, std::string>;

// Wavelengths in micrometres of frequencies in hertz, as a new float64 array.
PyObject* wavelength_array(const std::vector<double>& frequencies);
// A new (str, str) tuple.
PyObject* name_pair_object(const NamePair& names);
// {(a, b): complex128 array} in key order.
PyObject* elements_dict(const std::map<NamePair, std::vector<std::complex<double>>>& elements);

}  // namespace veltrix
