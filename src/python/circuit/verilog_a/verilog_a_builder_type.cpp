// `extension._VerilogABuilder`: the core Verilog-A builder's operations as methods for the
// package's Python emitters.
#include "python/circuit/verilog_a/verilog_a_builder_type.hpp"

#include <cmath>
#include <complex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error_handler.hpp"
#include "network/pole_residue_matrix.hpp"
#include "python/circuit/network/pole_residue_matrix_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/expression_type.hpp"
#include "python/structures/interpolator_type.hpp"

namespace veltrix {

namespace {

// Dereferences without a check. This holds because `make_verilog_a_builder_object` constructs the
// pointer before it hands the object out, and because the method table passes only instances of
// this type as `self`.
tessel::VerilogABuilder& builder_of(PyObject* self) { return *as<VerilogABuilderObject>(self)->builder; }

// Borrowed from the object. The methods that return signals pass it on, so their results are of
// the class the emitter's package supplied.
PyObject* signal_class_of(PyObject* self) { return as<VerilogABuilderObject>(self)->signal_class; }

// A collected core error as ValueError. True when a Python error is pending afterwards.
bool raise_builder_error(const tessel::ErrorHandler& errors) {
    // A pending Python error is looked at first, so it is never overwritten by the core's message.
    // Callers can return null whenever this is true, without asking which kind of error it was.
    if (PyErr_Occurred()) return true;
    if (!errors.has_error()) return false;
    PyErr_SetString(PyExc_ValueError, errors.message.c_str());
    return true;
}

// The str argument of the one-argument methods. Verilog-A source has no use for a NUL byte, so
// one is refused as the argument parser's "s" format refuses it.
bool text_argument(PyObject* object, std::string& out) { return utf8_text_without_nul(object, out); }

PyObject* text_result(const std::string& text) { return text_object(text); }

// The returned identifier can differ from the requested name, so an emitter must go on with the
// result and not with its argument. The same holds for `node` and `variable`.
PyObject* builder_unique(PyObject* self, PyObject* name) {
    std::string text;
    if (!text_argument(name, text)) return nullptr;
    return text_result(builder_of(self).unique(text));
}

PyObject* builder_node(PyObject* self, PyObject* name) {
    std::string text;
    if (!text_argument(name, text)) return nullptr;
    return text_result(builder_of(self).node(text));
}

PyObject* builder_variable(PyObject* self, PyObject* name) {
    std::string text;
    if (!text_argument(name, text)) return nullptr;
    return text_result(builder_of(self).variable(text));
}

// The core call reports no status here, nor in `equation` and `function`, so only a bad argument
// raises and None says nothing about whether the text is valid Verilog-A.
PyObject* builder_declare(PyObject* self, PyObject* argument) {
    std::string text;
    if (!text_argument(argument, text)) return nullptr;
    builder_of(self).declare(text);
    Py_RETURN_NONE;
}

PyObject* builder_equation(PyObject* self, PyObject* argument) {
    std::string text;
    if (!text_argument(argument, text)) return nullptr;
    builder_of(self).equation(text);
    Py_RETURN_NONE;
}

PyObject* builder_function(PyObject* self, PyObject* argument) {
    std::string text;
    if (!text_argument(argument, text)) return nullptr;
    builder_of(self).function(text);
    Py_RETURN_NONE;
}

PyObject* builder_select(PyObject* self, PositionalArguments args) {
    const char* condition = nullptr;
    const char* when_true = nullptr;
    const char* when_false = nullptr;
    const char* name = nullptr;
    // The "s" format yields pointers into the str objects themselves. They stay valid because the
    // argument tuple holds those objects until the method returns; the methods below that parse
    // texts this way rely on the same.
    if (!PyArg_ParseTuple(args, "ssss:select", &condition, &when_true, &when_false, &name)) return nullptr;
    return text_result(builder_of(self).select(condition, when_true, when_false, name));
}

PyObject* builder_fit_frequency_range(PyObject* self, PositionalArguments args) {
    double f_min = 0.0;
    double f_max = 0.0;
    if (!PyArg_ParseTuple(args, "dd:fit_frequency_range", &f_min, &f_max)) return nullptr;
    // One range is checked here; the module writer checks that the ranges of the module overlap.
    // Only some port conventions print the ranges, so a bound that could not be printed is refused
    // for every convention rather than dropped by the others.
    const char* refused = nullptr;
    // Finiteness is tested before order because every comparison with NaN is false, so a NaN bound
    // would slip past `f_max < f_min`. Equal bounds pass: (1e9, 1e9) is recorded, (2e9, 1e9) is
    // refused.
    if (!std::isfinite(f_min)) {
        refused = "Argument 'f_min' must be a finite number.";
    } else if (!std::isfinite(f_max)) {
        refused = "Argument 'f_max' must be a finite number.";
    } else if (f_max < f_min) {
        refused = "Argument 'f_max' must not be less than 'f_min'.";
    }
    if (refused) {
        PyErr_SetString(PyExc_ValueError, refused);
        return nullptr;
    }
    // Reached only by a range that passed each test, so a refused call leaves the recorded ranges
    // unchanged.
    builder_of(self).fitted_ranges.emplace_back(f_min, f_max);
    Py_RETURN_NONE;
}

// The sum is a static operation of the core: it declares nothing in this module, and `self` serves
// only to find the class of the result. `multiply_signal`, `multiply_dynamic` and `polar` work the
// same way.
PyObject* builder_sum_signals(PyObject* self, PyObject* sequence) {
    std::vector<tessel::VerilogASignal> signals;
    if (!signals_from_python(sequence, signals)) return nullptr;
    return signal_to_python(signal_class_of(self), tessel::VerilogABuilder::sum_signals(signals));
}

PyObject* builder_multiply_signal(PyObject* self, PositionalArguments args) {
    Py_complex factor{};
    PyObject* signal_object = nullptr;
    // "D" also takes real numbers, so a factor of 2 arrives as {2.0, 0.0}.
    if (!PyArg_ParseTuple(args, "DO:multiply_signal", &factor, &signal_object)) return nullptr;
    tessel::VerilogASignal signal;
    if (!signal_from_python(signal_object, signal)) return nullptr;
    tessel::ErrorHandler errors;
    tessel::VerilogASignal result =
        tessel::VerilogABuilder::multiply_signal(signal, {factor.real, factor.imag}, errors);
    if (raise_builder_error(errors)) return nullptr;
    return signal_to_python(signal_class_of(self), result);
}

PyObject* builder_multiply_dynamic(PyObject* self, PositionalArguments args) {
    PyObject* a_object = nullptr;
    PyObject* b_object = nullptr;
    if (!PyArg_ParseTuple(args, "OO:multiply_dynamic", &a_object, &b_object)) return nullptr;
    tessel::VerilogASignal a;
    tessel::VerilogASignal b;
    // The `||` stops at the first operand that fails, so `b` is not read while the exception from
    // `a` is still pending.
    if (!signal_from_python(a_object, a) || !signal_from_python(b_object, b)) return nullptr;
    return signal_to_python(signal_class_of(self), tessel::VerilogABuilder::multiply_dynamic(a, b));
}

PyObject* builder_polar(PyObject* self, PositionalArguments args) {
    const char* amplitude = nullptr;
    const char* phase = nullptr;
    if (!PyArg_ParseTuple(args, "ss:polar", &amplitude, &phase)) return nullptr;
    return signal_to_python(signal_class_of(self), tessel::VerilogABuilder::polar(amplitude, phase));
}

PyObject* builder_low_pass(PyObject* self, PositionalArguments args) {
    const char* input = nullptr;
    double coefficient = 0.0;
    double time_step = 0.0;
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "sdds:low_pass", &input, &coefficient, &time_step, &name)) return nullptr;
    tessel::ErrorHandler errors;
    // The core takes the name second, while Python passes it last. Coefficient and time step are
    // both doubles, so swapping them would compile without a warning.
    std::string result = builder_of(self).low_pass(input, name, coefficient, time_step, errors);
    if (raise_builder_error(errors)) return nullptr;
    return text_result(result);
}

PyObject* builder_delay_signal(PyObject* self, PositionalArguments args) {
    PyObject* signal_object = nullptr;
    double delay = 0.0;
    const char* name = nullptr;
    const char* carrier = nullptr;
    if (!PyArg_ParseTuple(args, "Ods|z:delay_signal", &signal_object, &delay, &name, &carrier)) return nullptr;
    tessel::VerilogASignal signal;
    if (!signal_from_python(signal_object, signal)) return nullptr;
    std::optional<std::string_view> carrier_text;
    // An omitted carrier or None leaves the optional empty, which asks for a plain delay. Any str
    // engages it, even one without characters, since the test is on the pointer and not on the
    // text.
    if (carrier) carrier_text = carrier;
    tessel::ErrorHandler errors;
    tessel::VerilogASignal result = builder_of(self).delay_signal(signal, name, carrier_text, delay, errors);
    // The error is checked before the result is converted, so a signal from a failed core call
    // never reaches Python.
    if (raise_builder_error(errors)) return nullptr;
    return signal_to_python(signal_class_of(self), result);
}

PyObject* builder_white_noise(PyObject* self, PositionalArguments args) {
    PyObject* power = nullptr;
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "Os:white_noise", &power, &name)) return nullptr;
    std::string power_text;
    // A str is taken as an expression and anything else as a number, so 1e-18 is formatted here
    // while the text of a variable name goes through unchanged.
    if (PyUnicode_Check(power)) {
        if (!text_argument(power, power_text)) return nullptr;
    } else {
        double value = PyFloat_AsDouble(power);
        if (value == -1.0 && PyErr_Occurred()) return nullptr;
        tessel::ErrorHandler errors;
        // Formatting comes first, so a value the core cannot print is reported with the core's
        // message before the sign is looked at. Zero passes the sign test and still makes a
        // source.
        power_text = tessel::verilog_a_number(value, errors);
        if (raise_builder_error(errors)) return nullptr;
        // A noise power is a mean square; a negative one has no source. A text power is the
        // caller's expression and is used as it stands.
        if (value < 0.0) {
            PyErr_SetString(PyExc_ValueError, "Argument 'power' must not be negative.");
            return nullptr;
        }
    }
    return text_result(builder_of(self).white_noise(power_text, name));
}

PyObject* builder_interpolate(PyObject* self, PositionalArguments args) {
    PyObject* interpolator = nullptr;
    const char* argument = nullptr;
    const char* name = nullptr;
    // "O!" raises TypeError for any other type, which is what makes the cast in `core_of` below
    // valid. `expression` and `pole_residue` guard their casts in the same way.
    if (!PyArg_ParseTuple(args, "O!ss:interpolate", interpolator_type(), &interpolator, &argument, &name))
        return nullptr;
    auto* core = core_of<InterpolatorObject>(interpolator);
    if (!core) return nullptr;
    tessel::VerilogASignal output;
    tessel::ErrorHandler errors;
    int32_t result = builder_of(self).interpolate(*core, argument, name, output, errors);
    // Status 1 must be handled before `raise_builder_error`, which would turn the same message
    // into ValueError. Callers can thus tell an interpolator that has no export from one that
    // failed.
    if (result == 1) {
        PyErr_SetString(PyExc_NotImplementedError, errors.message.c_str());
        return nullptr;
    }
    if (raise_builder_error(errors)) return nullptr;
    // Covers a nonzero status that came without a message. Without it the unfilled output would be
    // returned as if it were a result.
    if (result != 0) {
        PyErr_SetString(PyExc_ValueError, "Interpolator cannot be exported to Verilog-A.");
        return nullptr;
    }
    return signal_to_python(signal_class_of(self), output);
}

PyObject* builder_expression(PyObject* self, PositionalArguments args) {
    PyObject* expression = nullptr;
    PyObject* inputs_object = nullptr;
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "O!Os:expression", expression_type(), &expression, &inputs_object, &name))
        return nullptr;
    auto* core = core_of<ExpressionObject>(expression);
    if (!core) return nullptr;
    std::vector<tessel::VerilogASignal> inputs;
    // The inputs are converted before the builder is touched, so a bad signal raises without
    // having added anything to the module.
    if (!signals_from_python(inputs_object, inputs)) return nullptr;
    std::vector<tessel::VerilogASignal> outputs;
    tessel::ErrorHandler errors;
    bool done = builder_of(self).expression(*core, inputs, name, outputs, errors);
    if (raise_builder_error(errors)) return nullptr;
    // A false result without a collected message still needs an exception of its own; otherwise
    // the outputs would be returned as if the export had worked.
    if (!done) {
        PyErr_SetString(PyExc_ValueError, "Expression cannot be exported to Verilog-A.");
        return nullptr;
    }
    return signals_to_python(signal_class_of(self), outputs);
}

// Keys of a pole-residue model: a sequence of str.
bool keys_from_python(PyObject* sequence, std::vector<std::string>& out) {
    // A str is itself a sequence, so "in" would otherwise be read as the two keys "i" and "n".
    if (!PySequence_Check(sequence) || PyUnicode_Check(sequence)) {
        PyErr_SetString(PyExc_TypeError, "Keys must be a sequence.");
        return false;
    }
    PyRef fast(PySequence_Fast(sequence, "Keys must be a sequence."));
    if (!fast) return false;
    Py_ssize_t count = PySequence_Fast_GET_SIZE(fast.borrow());
    out.assign(static_cast<std::size_t>(count), std::string());
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!utf8_text(PySequence_Fast_GET_ITEM(fast.borrow(), i), out[static_cast<std::size_t>(i)])) return false;
    }
    return true;
}

// Output kinds by truth value: false marks an electrical (real-valued) output.
bool output_kinds_from_python(PyObject* sequence, std::vector<bool>& out) {
    if (!PySequence_Check(sequence) || PyUnicode_Check(sequence)) {
        PyErr_SetString(PyExc_TypeError, "Output kinds must be a sequence.");
        return false;
    }
    PyRef fast(PySequence_Fast(sequence, "Output kinds must be a sequence."));
    if (!fast) return false;
    Py_ssize_t count = PySequence_Fast_GET_SIZE(fast.borrow());
    out.assign(static_cast<std::size_t>(count), false);
    for (Py_ssize_t i = 0; i < count; ++i) {
        // Uses Python's truth rules, so [1, "", None] gives true, false, false. The result is -1
        // when the item's own truth test raises, and that has to be caught before the comparison
        // with 0, which would read it as true.
        int truth = PyObject_IsTrue(PySequence_Fast_GET_ITEM(fast.borrow(), i));
        if (truth < 0) return false;
        out[static_cast<std::size_t>(i)] = truth != 0;
    }
    return true;
}

// Three sequences and the matrix are converted before the core is called once, so an argument
// error leaves the module under construction as it was. Outputs come back as a tuple, like those
// of `expression`.
PyObject* builder_pole_residue(PyObject* self, PositionalArguments args) {
    PyObject* inputs_object = nullptr;
    PyObject* keys_object = nullptr;
    PyObject* matrix = nullptr;
    PyObject* kinds_object = nullptr;
    const char* name = nullptr;
    const char* carrier = nullptr;
    if (!PyArg_ParseTuple(args, "OOO!Os|z:pole_residue", &inputs_object, &keys_object,
                          pole_residue_matrix_type(), &matrix, &kinds_object, &name, &carrier))
        return nullptr;
    auto* core = core_of<PoleResidueMatrixObject>(matrix);
    if (!core) return nullptr;
    std::vector<tessel::VerilogASignal> inputs;
    std::vector<std::string> keys;
    std::vector<bool> output_kinds;
    if (!signals_from_python(inputs_object, inputs) || !keys_from_python(keys_object, keys) ||
        !output_kinds_from_python(kinds_object, output_kinds))
        return nullptr;
    std::optional<std::string_view> carrier_text;
    // The view points into the caller's str and owns nothing; it is valid for the length of this
    // call only.
    if (carrier) carrier_text = carrier;
    std::vector<tessel::VerilogASignal> outputs;
    tessel::ErrorHandler errors;
    bool done = builder_of(self).pole_residue(inputs, keys, *core, output_kinds, name, carrier_text, outputs, errors);
    if (raise_builder_error(errors)) return nullptr;
    if (!done) {
        PyErr_SetString(PyExc_ValueError, "Pole-residue model cannot be exported to Verilog-A.");
        return nullptr;
    }
    return signals_to_python(signal_class_of(self), outputs);
}

// Reports the one Python reference the object holds. Without it the collector could not free a
// cycle that runs through the signal class. Py_VISIT skips null, so this also works before the
// field is set and after `builder_clear`.
int builder_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(signal_class_of(self));
    return 0;
}

// Leaves the field null, so the collector and `builder_dealloc` can both run it on one object
// without dropping the reference twice. The core builder is left alone, as only the deallocator
// ends its lifetime.
int builder_clear(PyObject* self) {
    Py_CLEAR(as<VerilogABuilderObject>(self)->signal_class);
    return 0;
}

// Untracking comes first, since dropping the class reference may run Python code and start a
// collection that would otherwise traverse a half-destroyed object. The shared_ptr is destroyed by
// hand because tp_free releases raw memory and runs no C++ destructor; this pairs with the
// placement new in `make_verilog_a_builder_object`.
void builder_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    builder_clear(self);
    as<VerilogABuilderObject>(self)->builder.~shared_ptr();
    Py_TYPE(self)->tp_free(self);
}

const char* const documentation = "Verilog-A module under construction.";

// CPython reads the first line of each text, up to the "--" line, as the method's signature for
// `inspect` and shows the rest as its doc. The row of nulls ends the table, so new rows go above
// it.
PyMethodDef methods[] = {
    method_row<&builder_unique>("unique", "unique(name)\n--\n\nA unique, simulator-safe identifier made from name."),
    method_row<&builder_node>("node", "node(name)\n--\n\nDeclares a new electrical node and returns its name."),
    method_row<&builder_variable>("variable",
        "variable(name)\n--\n\nDeclares a new real variable and returns its name."),
    method_row<&builder_declare>("declare", "declare(text)\n--\n\nAdds a module declaration."),
    method_row<&builder_equation>("equation", "equation(text)\n--\n\nAdds an analog block statement."),
    method_row<&builder_function>("function", "function(text)\n--\n\nAdds an analog function."),
    method_row<&builder_select>("select",
        "select(condition, when_true, when_false, name)\n--\n\n"
        "A new real variable set to when_true when the condition holds, else to when_false."),
    method_row<&builder_fit_frequency_range>("fit_frequency_range",
        "fit_frequency_range(f_min, f_max)\n--\n\nRecords a frequency range (Hz) in which a model was fitted."),
    method_row<&builder_sum_signals>("sum_signals", "sum_signals(signals)\n--\n\nThe sum of the signals."),
    method_row<&builder_multiply_signal>("multiply_signal",
        "multiply_signal(factor, signal)\n--\n\nThe signal scaled by a complex constant."),
    method_row<&builder_multiply_dynamic>("multiply_dynamic",
        "multiply_dynamic(a, b)\n--\n\nThe complex product of two signals."),
    method_row<&builder_polar>("polar",
        "polar(amplitude, phase)\n--\n\nThe signal amplitude times cos and sin of phase."),
    method_row<&builder_low_pass>("low_pass",
        "low_pass(input, coefficient, time_step, name)\n--\n\n"
        "The expression of a first-order low-pass state with per-step decay coefficient."),
    method_row<&builder_delay_signal>("delay_signal",
        "delay_signal(signal, delay, name, carrier=None)\n--\n\n"
        "The signal delayed by delay seconds; with a carrier frequency expression the carrier phase "
        "of the delay is applied too."),
    method_row<&builder_white_noise>("white_noise",
        "white_noise(power, name)\n--\n\nA white-noise source expression of the given power."),
    method_row<&builder_interpolate>("interpolate",
        "interpolate(interpolator, argument, name)\n--\n\nThe interpolator evaluated at argument."),
    method_row<&builder_expression>("expression",
        "expression(expression, inputs, name)\n--\n\n"
        "One signal per expression entry, with the inputs bound to its parameters."),
    method_row<&builder_pole_residue>("pole_residue",
        "pole_residue(inputs, keys, matrix, output_kinds, name, carrier=None)\n--\n\n"
        "One signal per key from a fitted pole-residue model driven by the inputs; a false output "
        "kind marks an electrical (real-valued) output."),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The static is initialised on the first call and returned by address afterwards, so each builder
// object shares one type and type checks by pointer hold.
PyTypeObject* verilog_a_builder_type() {
    static PyTypeObject type = make_type({
        .name = "extension._VerilogABuilder",
        .doc = documentation,
        .basic_size = sizeof(VerilogABuilderObject),
        .dealloc = builder_dealloc,
        .traverse = builder_traverse,
        .clear = builder_clear,
        .methods = methods,
    });
    return &type;
}

PyObject* make_verilog_a_builder_object(std::shared_ptr<tessel::VerilogABuilder> builder,
                                        PyObject* signal_class) {
    PyTypeObject* type = verilog_a_builder_type();
    // tp_alloc returns zeroed memory and runs no constructor, so the shared_ptr must be made in
    // place; assigning to it would treat raw bytes as a live object. The zeroed signal_class is a
    // valid null for the collector until it is set. If allocation fails, the `builder` parameter
    // releases its share by itself.
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    auto* object = as<VerilogABuilderObject>(self);
    new (&object->builder) std::shared_ptr<tessel::VerilogABuilder>(std::move(builder));
    // Takes a reference of its own, released in `builder_clear`, so the caller may drop the class
    // while the builder object lives on. `signal_class` must not be null.
    object->signal_class = Py_NewRef(signal_class);
    return self;
}

// Reads any object with `real` and `imag` attributes, not just the package's own class. On false a
// Python error is pending and `out` may already hold the real part.
bool signal_from_python(PyObject* object, tessel::VerilogASignal& out) {
    PyRef real(PyObject_GetAttrString(object, "real"));
    if (!real || !utf8_text(real.borrow(), out.real)) return false;
    PyRef imag(PyObject_GetAttrString(object, "imag"));
    if (!imag) return false;
    // None marks a real-valued signal and is stored as empty text. The clear matters when `out` is
    // reused, since an old imaginary part would otherwise remain.
    if (imag.borrow() == Py_None) {
        out.imag.clear();
        return true;
    }
    return utf8_text(imag.borrow(), out.imag);
}

// An empty sequence succeeds with an empty vector. On failure `out` has its full length but only
// the signals before the faulty one are filled, so callers return without using it.
bool signals_from_python(PyObject* sequence, std::vector<tessel::VerilogASignal>& out) {
    if (!PySequence_Check(sequence) || PyUnicode_Check(sequence)) {
        PyErr_SetString(PyExc_TypeError, "Signals must be a sequence.");
        return false;
    }
    PyRef fast(PySequence_Fast(sequence, "Signals must be a sequence."));
    if (!fast) return false;
    Py_ssize_t count = PySequence_Fast_GET_SIZE(fast.borrow());
    out.clear();
    out.resize(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!signal_from_python(PySequence_Fast_GET_ITEM(fast.borrow(), i), out[static_cast<std::size_t>(i)]))
            return false;
    }
    return true;
}

PyObject* signal_to_python(PyObject* signal_class, const tessel::VerilogASignal& signal) {
    PyRef real(text_object(signal.real));
    if (!real) return nullptr;
    // A real signal is built with one argument, which leaves the imaginary part to the class's
    // default; passing the empty text instead would hand Python a str where None stands for a real
    // signal on the way in.
    if (!signal.is_complex()) return PyObject_CallOneArg(signal_class, real.borrow());
    PyRef imag(text_object(signal.imag));
    if (!imag) return nullptr;
    return PyObject_CallFunctionObjArgs(signal_class, real.borrow(), imag.borrow(), nullptr);
}

PyObject* signals_to_python(PyObject* signal_class, const std::vector<tessel::VerilogASignal>& signals) {
    PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(signals.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < signals.size(); ++i) {
        PyObject* item = signal_to_python(signal_class, signals[i]);
        // Returning early is sound with slots still unset: they are null, and the tuple's
        // deallocator skips nulls while releasing the items already stored.
        if (!item) return nullptr;
        PyTuple_SET_ITEM(tuple.borrow(), static_cast<Py_ssize_t>(i), item);  // steals
    }
    return tuple.release();
}

}  // namespace veltrix
