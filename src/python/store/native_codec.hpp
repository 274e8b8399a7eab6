// Pieces shared by the vxf and JSON forms of native values: the nesting bound, the readers'
// failure message, and the writer steps that both forms take alike.
#pragma once

#include <Python.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <string>

#include "core/nesting_level.hpp"
#include "python/frame/py_ref.hpp"

namespace tessel {
class Medium;
}

namespace veltrix {

// Deepest nesting of values that the native writers and readers (and the other readers of nested
// data in this layer) accept. Every value counts one level, so a leaf inside 199 containers is at
// the bound. Deeper data is refused instead of risking the C stack, and a container that holds
// itself reaches the bound at once.
inline constexpr int native_nesting_limit = 200;

// One level of value nesting on the calling thread, for as long as the object lives. The count
// runs across nested records too, since their values are written and read inside the outer one.
using NestingLevel = tessel::NestingLevel<struct NativeValueLevels, native_nesting_limit>;

// Writers: ValueError for a value nested beyond the bound; always false.
bool raise_nested_too_deeply();
// Readers: RuntimeError "Unrecognized serialized data type: invalid or corrupted file.", replacing
// any pending error; always an empty result.
PyRef unrecognized_data();
// Readers: a value the interpreter made (a new reference taken over); when it could make none,
// the data counts as unrecognized.
PyRef made_value(PyObject* value);
// The flags a compiled text pattern carries: re.IGNORECASE, MULTILINE, DOTALL, UNICODE, VERBOSE
// and ASCII (2, 8, 16, 32, 64, 256). Nothing else reaches a stored pattern's flags: re.DEBUG only
// prints while compiling, LOCALE is refused for text, and a negative value is no set of flags.
inline constexpr int64_t stored_pattern_flags = 2 | 8 | 16 | 32 | 64 | 256;
bool storable_pattern_flags(int64_t flags);
// Readers: RuntimeError "Regular expression flags out of range: invalid or corrupted file."; always
// an empty result.
PyRef unusable_pattern_flags();
// Readers: `re.compile(text, flags)` through the function kept at start-up; unrecognized data when
// it fails, and the refusal above for flags a stored pattern cannot carry (before compiling).
PyRef compile_pattern(PyObject* text, int64_t flags);
// Readers: the solver object (new reference) of a medium that `SolvaneBaseModel`'s readers made;
// null as it came (the package's error pending), unrecognized data when the medium holds none.
PyRef solver_object_of(const std::shared_ptr<tessel::Medium>& medium);
// Writers' last step: TypeError naming the object and the kinds that can be written; false.
bool raise_unsupported_type(PyObject* object);

// 1 when the object is an instance of the solver package's base-model class, 0 when it is not or
// the solver table is not loaded, -1 with the error of the instance test.
int is_solver_object(PyObject* object);
// The same test against the `re.Pattern` class kept at start-up.
int is_compiled_pattern(PyObject* object);

// The text and flags of a compiled pattern, re.DEBUG left out; false with the interpreter's error
// (a missing attribute, a bytes pattern, flags beyond 64 bits).
bool pattern_parts(PyObject* pattern, std::string& text, int64_t& flags);

// How an object of the number protocol is written: as a complex when it has `__complex__`,
// otherwise as an integer when its int conversion is exactly its float conversion, else as a
// float. A failing conversion on one side falls back to the other; TypeError "Numeric type not
// supported for serialization: %R." when neither converts. False with a Python error pending.
struct NumberForm {
    enum class Kind { integer, real, complex };
    Kind kind = Kind::real;
    int64_t integer = 0;
    double real = 0;
    std::complex<double> complex;
};
bool number_form(PyObject* object, NumberForm& out);

}  // namespace veltrix
