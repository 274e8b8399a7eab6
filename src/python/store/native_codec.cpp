// Shared steps of the native value writers and readers: nesting count, messages, instance tests,
// patterns and numbers.
#include "python/store/native_codec.hpp"

#include "core/medium.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/module_state.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/solver/solver_table.hpp"

namespace veltrix {

namespace {

// A class that is not there matches nothing, so the answer is 0 without an error. The instance
// test can run Python code and then returns -1 if that raises.
int is_instance_of(PyObject* object, PyObject* cls) {
    if (!cls) return 0;
    return PyObject_IsInstance(object, cls);
}

}  // namespace

// The constant false lets a writer raise and fail in one return statement.
bool raise_nested_too_deeply() {
    PyErr_Format(PyExc_ValueError,
                 "Value nested too deeply to be serialized (more than %d levels); a container may contain itself.",
                 native_nesting_limit);
    return false;
}

PyRef unrecognized_data() {
    PyErr_SetString(PyExc_RuntimeError, "Unrecognized serialized data type: invalid or corrupted file.");
    return {};
}

// A conversion's own error is deliberately not kept: the caller sees the general message about the
// data in its place.
PyRef made_value(PyObject* value) { return value ? PyRef(value) : unrecognized_data(); }

// The mask adds up to 378. Flags 34 (2 and 32) leave no bit outside it and pass; 4 or 128 leaves
// one and is refused. The sign is tested apart from the mask.
bool storable_pattern_flags(int64_t flags) { return flags >= 0 && (flags & ~stored_pattern_flags) == 0; }

PyRef unusable_pattern_flags() {
    PyErr_SetString(PyExc_RuntimeError, "Regular expression flags out of range: invalid or corrupted file.");
    return {};
}

PyRef compile_pattern(PyObject* text, int64_t flags) {
    if (!storable_pattern_flags(flags)) return unusable_pattern_flags();
    PyRef flag_value(PyLong_FromLongLong(flags));
    if (!flag_value) return {};
    PyObject* compile = module_state().re_compile;
    if (!compile) return unrecognized_data();
    return made_value(PyObject_CallFunctionObjArgs(compile, text, flag_value.borrow(), nullptr));
}

PyRef solver_object_of(const std::shared_ptr<tessel::Medium>& medium) {
    // No error is set here: whatever the reader that returned null left pending stays as it is.
    if (!medium) return {};
    // Both conditions are checked before the object is requested, so a medium of another class, or
    // one without a Python object, ends as unrecognized data.
    if (!dynamic_cast<const SolvaneBaseModel*>(medium.get()) || !medium->python_object) return unrecognized_data();
    return PyRef(base_model_object(*medium, true));
}

bool raise_unsupported_type(PyObject* object) {
    PyErr_Format(PyExc_TypeError,
                 "Parameter type not supported for serialization: %R. Parametric components must only use the "
                 "following as parameters: None, bool, int, float, complex, str, bytes, tuple, list, dict, "
                 "re.Pattern, most veltrix objects, and solvane objects. Sequence-like types are converted to "
                 "lists.",
                 object);
    return false;
}

// The result has three values. Used directly as a condition, -1 would count as a match, so callers
// have to test for it.
int is_solver_object(PyObject* object) { return is_instance_of(object, solvane_modules().base_model); }

int is_compiled_pattern(PyObject* object) { return is_instance_of(object, module_state().re_pattern); }

bool pattern_parts(PyObject* pattern, std::string& text, int64_t& flags) {
    PyRef source(PyObject_GetAttrString(pattern, "pattern"));
    if (!source) return false;
    PyRef flag_value(PyObject_GetAttrString(pattern, "flags"));
    if (!flag_value) return false;
    if (PyBytes_Check(source.borrow())) {
        // The stored forms hold a pattern's text; a bytes pattern has none to give.
        PyErr_Format(PyExc_TypeError, "Compiled bytes pattern not supported for serialization: %R.", pattern);
        return false;
    }
    if (!utf8_text(source.borrow(), text)) return false;
    long long value = PyLong_AsLongLong(flag_value.borrow());
    // -1 is also a legal integer, so only a pending error tells a failed conversion apart.
    if (value == -1 && PyErr_Occurred()) return false;
    // re.DEBUG (128) only printed the parse tree when the pattern was compiled; the pattern is the
    // same without it, and a stored pattern cannot carry it.
    flags = value & ~int64_t(128);
    // A pattern compiled from text with re.DEBUG reports 160, that is 128 and 32, and gives 32
    // here.
    return true;
}

bool number_form(PyObject* object, NumberForm& out) {
    // This test comes first because a complex number has no float or int conversion. The kind
    // follows from the method alone: 1+0j stays complex although its imaginary part is zero.
    if (PyObject_HasAttrString(object, "__complex__")) {
        Py_complex value = PyComplex_AsCComplex(object);
        // A real part of -1 is valid, as in -1+2j, so the pending error decides.
        if (value.real == -1.0 && PyErr_Occurred()) return false;
        out.kind = NumberForm::Kind::complex;
        out.complex = {value.real, value.imag};
        return true;
    }
    // Each conversion runs with no error pending; the failure of one side only matters when the
    // other side fails too, and then both give way to the TypeError.
    PyRef as_float(PyNumber_Float(object));
    if (!as_float) PyErr_Clear();
    PyRef as_int(PyNumber_Long(object));
    if (!as_int) PyErr_Clear();
    if (!as_float && !as_int) {
        PyErr_Format(PyExc_TypeError, "Numeric type not supported for serialization: %R.", object);
        return false;
    }
    if (as_int) {
        long long n = PyLong_AsLongLong(as_int.borrow());
        if (n == -1 && PyErr_Occurred()) return false;
        double real = as_float ? PyFloat_AS_DOUBLE(as_float.borrow()) : 0.0;
        // 3.0 converts to 3 and is written as an integer; 2.5 converts to 2, differs from it, and
        // stays a float. Without a float conversion there is nothing to compare, and the integer
        // stands.
        if (!as_float || static_cast<double>(n) == real) {
            out.kind = NumberForm::Kind::integer;
            out.integer = n;
            return true;
        }
        out.kind = NumberForm::Kind::real;
        out.real = real;
        return true;
    }
    // Reached when only the float conversion worked, as for NaN and the infinities, which have no
    // integer value.
    out.kind = NumberForm::Kind::real;
    out.real = PyFloat_AS_DOUBLE(as_float.borrow());
    return true;
}

}  // namespace veltrix
