// Converters of layer and medium arguments: layer tuples, path profile tuples, medium pairs and
// permittivities per frequency.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "core/layer.hpp"
#include "core/media.hpp"

namespace veltrix {

// (layer, datatype) as a new tuple of ints.
PyObject* layer_to_tuple(const tessel::Layer& layer);
// (width, offset, (layer, datatype)) with lengths in user units (divided by 100000).
PyObject* path_profile_to_tuple(int64_t width, int64_t offset, const tessel::Layer& layer);

// One solver model (the optical medium), or a dict with the keys "optical" and "electrical".
tessel::Media parse_media(PyObject* object, const char* name, bool required);
// The optical model alone when only it is set, otherwise a dict of the set media.
PyObject* media_to_python(const tessel::Media& media);
// One real permittivity per frequency: 1.0 without an argument, a number or a list of numbers,
// or the real part of a solver medium's eps_comp(0, 0, f).
std::vector<double> parse_medium_permittivity(PyObject* object, const std::vector<double>& frequencies);

}  // namespace veltrix
