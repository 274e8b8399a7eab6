// Converters of Python arguments into core values and back. Each converter owns its messages;
// failures leave a Python exception pending, which the caller tests right after the call. A list
// whose values cannot be allocated throws a `tessel::AllocationFailure` naming the argument.
#pragma once

#include <Python.h>

#include <array>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vector.hpp"

namespace veltrix {

// The UTF-8 text of a str: a view valid while the str lives, or a copy. False with the encoding
// error pending.
bool utf8_view(PyObject* str, std::string_view& out);
bool utf8_text(PyObject* str, std::string& out);
// A new str of UTF-8 text (all of it, NULs included); null with the decoding error.
PyObject* text_object(std::string_view text);
// `utf8_text` for names, formulas and label texts, which are read up to their first NUL: a text
// holding one raises ValueError "embedded null character", as the argument parser's "s" format.
bool utf8_text_without_nul(PyObject* str, std::string& out);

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
// A 1-D array (boolean, integer, or one that casts safely to int64) or a sequence of integers
// (objects with `__index__`); a float is no integer here: "Error parsing item '<name>[i]'.".
std::vector<int64_t> parse_integer_vector(PyObject* object, const char* name, bool required);
// A 1-D array or a sequence of numbers.
std::vector<std::complex<double>> parse_complex_vector(PyObject* object, const char* name, bool required);
// The most values a list may hold, and the ValueError text of one that holds more: the count is
// taken from the array's or the sequence's length before anything is converted or allocated.
struct ListBound {
    std::size_t most;
    const char* message;
};
std::vector<std::complex<double>> parse_complex_vector(PyObject* object, const char* name, bool required,
                                                       const ListBound& bound);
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

// --- File names ---------------------------------------------------------------------------------

// A file name argument (str, bytes or os.PathLike) as the bytes of its file-system path, encoded as
// the interpreter encodes file names; its TypeError and encoding errors (an embedded null byte
// among them) come out unchanged. False with that error pending.
bool file_path(PyObject* object, std::string& out);
// `file_path` as an "O&" converter of the argument parsers: `out` is a std::optional<std::string>*,
// set only when the argument is given.
int file_path_argument(PyObject* object, void* out);

// --- Lengths -----------------------------------------------------------------------------------
// User lengths (µm) become integer units: value × tessel::units_per_user_length, rounded by one of
// two rules, values that are not finite raising ValueError and values beyond the 64-bit range
// OverflowError. Every converter below returns false with that error pending.

// The rounding of a length. `nearest` (halves away from zero) is the layout frame's rule;
// `add_half_truncate` (+0.5, then toward zero) is kept where values have always been made that way:
// path widths, minimum layer dimensions and the grid and tolerance settings, all non-negative, where
// the two agree. No length is truncated: 0.29 is 28999.999... units before rounding.
enum class LengthRounding { nearest, add_half_truncate };

// The texts of the two failures.
struct LengthMessages {
    const char* not_finite;
    const char* out_of_range;
};
inline constexpr LengthMessages length_messages = {"Lengths and coordinates must be finite numbers.",
                                                   "Length or coordinate value out of range."};

// One length. Callers with their own texts for the two failures pass them in `messages`.
bool to_integer_length(double value, int64_t& out, LengthRounding rounding = LengthRounding::nearest,
                       const LengthMessages& messages = length_messages);
// Several lengths, each rounded to the nearest unit, stopping at the first that fails: a list, or
// values given with their targets (converted in the order given).
bool to_integer_lengths(const std::vector<double>& values, std::vector<int64_t>& out);
bool to_integer_lengths(std::initializer_list<std::pair<double, int64_t*>> lengths);
// A point (two lengths), a point list and a 3-D point list, every coordinate as one length rounded
// to the nearest unit, stopping at the first that fails.
bool to_integer_point(const tessel::Vector2d& point, tessel::Vector2i& out);
bool to_integer_points(const std::vector<tessel::Vector2d>& points, std::vector<tessel::Vector2i>& out);
bool to_integer_points3(const std::vector<tessel::Vector3d>& points, std::vector<tessel::Vector3i>& out);
// An exact sum or difference of integer lengths in 64 bits; OverflowError with the length message
// when it does not fit.
bool narrow_length(__int128 value, int64_t& out);

// A Python number (float() of it, with its own error) as one length.
bool parse_length(PyObject* object, int64_t& out, LengthRounding rounding = LengthRounding::nearest,
                  const LengthMessages& messages = length_messages);
// A 2-vector argument (as read by `parse_vector2`) as a point; None or absent when not required
// gives (0, 0).
bool parse_grid_vector(PyObject* object, const char* name, bool required, tessel::Vector2i& out);
// A point list argument (as read by `parse_vector2_sequence`) as points.
bool parse_grid_points(PyObject* object, const char* name, bool required, std::vector<tessel::Vector2i>& out);

// Integer units to a user length, and to a new Python float of it (units / units_per_user_length).
double to_user_length(double units);
PyObject* length_object(int64_t units);
// Integer units to user lengths (products with the factor, which is 1e-5).
std::vector<tessel::Vector2d> to_real_points(const std::vector<tessel::Vector2i>& points, double factor);

// A new C-ordered NumPy array of the given shape and NumPy type number; MemoryError "Unable to
// create return array." when it cannot be made.
PyObject* make_array(int dimensions, const Py_ssize_t* shape, int type_number);
// A new 1-D complex128 array holding a copy of the values; MemoryError "Unable to create return
// array." when it cannot be made.
PyObject* make_complex_array(const std::vector<std::complex<double>>& values);
// The same from `count` values starting at `values`.
PyObject* make_complex_array_of(const std::complex<double>* values, std::size_t count);
// A new 1-D float64 array, with the same failure.
PyObject* make_real_array(const std::vector<double>& values);

}  // namespace veltrix
