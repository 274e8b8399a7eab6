// Converters of Python arguments into core values and back. Each converter owns its messages;
// failures leave a Python exception pending, which the caller tests right after the call.
#pragma once

#include <Python.h>

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/vector.hpp"

namespace veltrix {

// The UTF-8 text of a str: a view valid while the str lives, or a copy. False with the encoding
// error pending.
bool utf8_view(PyObject* str, std::string_view& out);
bool utf8_text(PyObject* str, std::string& out);

// None or a missing argument: TypeError "'<name>' cannot be 'None'." when required, else empty.
bool reject_none(PyObject* object, const char* name, bool required);
inline bool is_none(PyObject* object) { return !object || object == Py_None; }

// A 2-vector: a complex number (real, imaginary) or a sequence of exactly two numbers.
tessel::Vector2d parse_vector2(PyObject* object, const char* name, bool required);
// A 2-D array with two columns, or a sequence of 2-vectors.
std::vector<tessel::Vector2d> parse_vector2_sequence(PyObject* object, const char* name, bool required);
// A sequence of point lists (rings), each read as by `parse_vector2_sequence`.
std::vector<std::vector<tessel::Vector2d>> parse_vector2_sequence_list(PyObject* object, const char* name,
                                                                       bool required);
// A 1-D array or a sequence of real numbers.
std::vector<double> parse_real_vector(PyObject* object, const char* name, bool required);
// A 1-D array or a sequence of numbers.
std::vector<std::complex<double>> parse_complex_vector(PyObject* object, const char* name, bool required);
// A number (not a NumPy array) as one value, anything else through `parse_real_vector`; a number
// that cannot be converted raises RuntimeError "Unable to get value from '<name>'.".
std::vector<double> parse_real_sequence(PyObject* object, const char* name, bool required);
// A sequence of exactly three numbers.
tessel::Vector3d parse_vector3(PyObject* object, const char* name, bool required);

// A 2-D array with three columns, or a sequence of 3-vectors; a bad row raises RuntimeError
// "Error parsing item '<name>[i]'.".
std::vector<tessel::Vector3d> parse_vector3_sequence(PyObject* object, const char* name, bool required);
// Three non-negative integers (ints or objects with `__index__`, such as NumPy integer scalars).
std::array<uint64_t, 3> parse_index3(PyObject* object, const char* name, bool required);
// A 2-D unsigned-integer array with three columns, or a sequence of index triples; a bad row
// raises RuntimeError "Error parsing item '<name>[i]'.".
std::vector<std::array<uint64_t, 3>> parse_index3_sequence(PyObject* object, const char* name, bool required);

// User lengths to integer units (llround of value * factor). Values that are not finite raise
// ValueError and values beyond the 64-bit range OverflowError; false then.
bool to_integer_points(const std::vector<tessel::Vector2d>& points, double factor,
                       std::vector<tessel::Vector2i>& out);
// 3-D points, same rules.
bool to_integer_points3(const std::vector<tessel::Vector3d>& points, double factor,
                        std::vector<tessel::Vector3i>& out);
// One length, same rules.
bool to_integer_length(double value, double factor, int64_t& out);
// Integer units to user lengths (products with the factor, which is 1e-5).
std::vector<tessel::Vector2d> to_real_points(const std::vector<tessel::Vector2i>& points, double factor);

// A new C-ordered NumPy array of the given shape and NumPy type number; MemoryError "Unable to
// create return array." when it cannot be made.
PyObject* make_array(int dimensions, const Py_ssize_t* shape, int type_number);
// A new 1-D complex128 array holding a copy of the values; MemoryError "Unable to create return
// array." when it cannot be made.
PyObject* make_complex_array(const std::vector<std::complex<double>>& values);
// A new 1-D float64 array, with the same failure.
PyObject* make_real_array(const std::vector<double>& values);

}  // namespace veltrix
