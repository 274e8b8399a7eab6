// `TimeStepper.write_verilog_a`: exports a set-up time stepper as one Verilog-A module file.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/error_handler.hpp"
#include "python/circuit/verilog_a/time_stepper_verilog_a.hpp"
#include "python/circuit/verilog_a/verilog_a_builder_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_ref.hpp"
#include "verilog_a/verilog_a_builder.hpp"
#include "verilog_a/verilog_a_export.hpp"
#include "verilog_a/verilog_a_ports.hpp"

namespace veltrix {

namespace {

// A value that cannot be converted becomes NaN so that the option check, not the conversion,
// names the offending option.
double float_or_nan(PyObject* object) {
    // PyFloat_AsDouble returns -1.0 both for a real -1.0 and for a failure, so only the pending
    // exception tells them apart: -1.0 comes back as -1.0, while the str "abc" comes back as NaN.
    // The exception has to be cleared, because the caller raises the option check's message only
    // when no Python error is pending.
    double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nan("");
    }
    return value;
}

// The `&&` keeps a failed lookup from reaching the conversion with a null object; the
// AttributeError then stays pending for the caller. `value` owns the attribute until its text has
// been copied into `out`.
bool text_attribute(PyObject* object, const char* name, std::string& out) {
    PyRef value(PyObject_GetAttrString(object, name));
    return value && utf8_text(value.borrow(), out);
}

// Reads the port objects by attribute, so any class with key, name, classification, mode and
// impedance will do. On false a Python error is pending and `out` may be partly filled, so the
// caller must drop it.
bool ports_from_python(PyObject* sequence, std::vector<tessel::VerilogAPort>& out) {
    // A str passes PySequence_Check, so it is refused by name; otherwise its characters would be
    // taken as ports.
    if (!PySequence_Check(sequence) || PyUnicode_Check(sequence)) {
        PyErr_SetString(PyExc_TypeError, "Ports must be a sequence.");
        return false;
    }
    // A list or tuple comes back as itself, anything else as a new list. The items read below are
    // borrowed from it, so `fast` has to live through the loop.
    PyRef fast(PySequence_Fast(sequence, "Ports must be a sequence."));
    if (!fast) return false;
    Py_ssize_t count = PySequence_Fast_GET_SIZE(fast.borrow());
    out.assign(static_cast<std::size_t>(count), tessel::VerilogAPort{});
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(fast.borrow(), i);
        tessel::VerilogAPort& port = out[static_cast<std::size_t>(i)];
        std::string classification;
        if (!text_attribute(item, "key", port.key) || !text_attribute(item, "name", port.name) ||
            !text_attribute(item, "classification", classification))
            return false;
        // Only the exact text "optical" sets the flag; any other classification makes the port
        // non-optical without an error.
        port.optical = classification == "optical";
        PyRef mode(PyObject_GetAttrString(item, "mode"));
        if (!mode) return false;
        long long mode_value = PyLong_AsLongLong(mode.borrow());
        if (mode_value == -1 && PyErr_Occurred()) return false;
        port.mode = mode_value;
        PyRef impedance(PyObject_GetAttrString(item, "impedance"));
        if (!impedance) return false;
        // None leaves the impedance as the value-initialised port has it, which keeps "not given"
        // apart from a number such as 50.0.
        if (impedance.borrow() != Py_None) {
            double value = PyFloat_AsDouble(impedance.borrow());
            if (value == -1.0 && PyErr_Occurred()) return false;
            port.impedance = value;
        }
    }
    return true;
}

// What the emitter callback needs of the package module and the stepper; all borrowed from the
// caller's frame, which outlives the writer's call.
struct EmitContext {
    PyObject* stepper;
    PyObject* emit;
    PyObject* signal_class;
    PyObject* carrier_context_class;
    PyObject* unsupported_class;
    double carrier_frequency;
};

// Runs the package's Python emitter once for the module writer. Status 0 means `outputs` is
// filled; 1 means the stepper cannot be exported with this carrier, with no Python error left
// pending; 2 means a Python error is pending and the export must end.
int32_t emit_time_stepper_callback(const EmitContext& context,
                                   const std::shared_ptr<tessel::VerilogABuilder>& builder,
                                   const std::vector<tessel::VerilogASignal>& inputs,
                                   const std::string* carrier,
                                   std::vector<tessel::VerilogASignal>& outputs) {
    // The Python object shares ownership of the builder, so an emitter that keeps a reference to
    // it after the call does not hold a dangling pointer.
    PyRef builder_object(make_verilog_a_builder_object(builder, context.signal_class));
    if (!builder_object) return 2;
    PyRef input_tuple(signals_to_python(context.signal_class, inputs));
    if (!input_tuple) return 2;
    // Without a carrier the emitter receives None. With one it receives a context made from the
    // carrier text and the frequency, which is passed for both the second and the third argument.
    PyRef carrier_context = PyRef::borrowed(Py_None);
    if (carrier) {
        PyRef text(text_object(*carrier));
        if (!text) return 2;
        PyRef frequency(PyFloat_FromDouble(context.carrier_frequency));
        if (!frequency) return 2;
        carrier_context.reset(PyObject_CallFunctionObjArgs(context.carrier_context_class, text.borrow(),
                                                           frequency.borrow(), frequency.borrow(), nullptr));
        if (!carrier_context) return 2;
    }
    PyRef prefix(text_object("dut"));
    if (!prefix) return 2;
    PyRef result(PyObject_CallFunctionObjArgs(context.emit, context.stepper, builder_object.borrow(),
                                              input_tuple.borrow(), prefix.borrow(), carrier_context.borrow(),
                                              nullptr));
    if (!result) {
        // The unsupported-carrier exception becomes status 1 only when a carrier was requested. In
        // a call without one the same exception stays pending and gives status 2, as does any
        // other exception.
        if (carrier && PyErr_ExceptionMatches(context.unsupported_class)) {
            PyErr_Clear();
            return 1;
        }
        return 2;
    }
    if (!PySequence_Check(result.borrow()) || PyUnicode_Check(result.borrow())) {
        PyErr_SetString(PyExc_TypeError, "Emitted signals must be a sequence.");
        return 2;
    }
    PyRef fast(PySequence_Fast(result.borrow(), "Emitted signals must be a sequence."));
    if (!fast) return 2;
    Py_ssize_t count = PySequence_Fast_GET_SIZE(fast.borrow());
    // Clearing before resizing replaces whatever the writer left in the vector with fresh signals,
    // so no old text can survive in an element.
    outputs.clear();
    outputs.resize(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!signal_from_python(PySequence_Fast_GET_ITEM(fast.borrow(), i), outputs[static_cast<std::size_t>(i)]))
            return 2;
    }
    return 0;
}

// The module goes to a file beside the target that is renamed over it only once complete
// (`AtomicFile`): a failure leaves the old file as it was. Missing folders are made first.
bool write_beside_and_rename(const std::filesystem::path& target, const std::string& text) {
    // The error_code overload reports failure here instead of throwing through the C API boundary.
    // A folder that already exists is no error. False is returned without a Python exception, so
    // the caller has to raise one.
    std::error_code error;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    if (error) return false;
    tessel::AtomicFile file(target.string());
    if (!file.ok()) return false;
    file.stream()->write(text.data(), static_cast<std::streamsize>(text.size()));
    return file.commit();
}

}  // namespace

// The work runs from cheap to lasting: arguments and options are checked first, then the package
// helpers and ports are read, then the whole module text is built in memory, and only then is the
// disk touched. A failure in an earlier stage therefore creates neither folder nor file.
PyObject* time_stepper_write_verilog_a(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"path", "backend", "port_convention", "module_name", "z0", "field_impedance",
                                     nullptr};
    PyObject* path_object = nullptr;
    const char* backend = "openvaf";
    const char* port_convention = "travelling_wave";
    const char* module_name = nullptr;
    PyObject* z0_object = nullptr;
    PyObject* field_impedance_object = Py_None;
    // The `$` makes everything after `path` keyword-only, and `z` lets module_name be None. The
    // defaults of the two impedances differ: an omitted z0 stays null and keeps the option's own
    // default, while z0=None is converted and becomes NaN. For field_impedance, None itself means
    // not given.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$sszOO:write_verilog_a", const_cast<char**>(keywords),
                                     &path_object, &backend, &port_convention, &module_name, &z0_object,
                                     &field_impedance_object))
        return nullptr;

    tessel::VerilogAOptions options;
    options.backend = backend;
    options.port_convention = port_convention;
    if (module_name) options.module_name = std::string(module_name);
    if (z0_object) options.z0 = float_or_nan(z0_object);
    if (field_impedance_object != Py_None) options.field_impedance = float_or_nan(field_impedance_object);

    PyRef pathlib(PyImport_ImportModule("pathlib"));
    if (!pathlib) return nullptr;
    PyRef path_type(PyObject_GetAttrString(pathlib.borrow(), "Path"));
    if (!path_type) return nullptr;
    PyRef given(PyObject_CallOneArg(path_type.borrow(), path_object));
    if (!given) return nullptr;
    // Stem and suffix come from the resolved path, so the checks see the name that will be
    // written: "out/../amp.va" gives stem "amp" and suffix ".va". The same object is used for the
    // write and as the return value.
    PyRef resolved(PyObject_CallMethod(given.borrow(), "resolve", nullptr));
    if (!resolved) return nullptr;
    if (!text_attribute(resolved.borrow(), "stem", options.stem) ||
        !text_attribute(resolved.borrow(), "suffix", options.suffix))
        return nullptr;

    tessel::ErrorHandler option_errors;
    if (!tessel::check_verilog_a_options(options, option_errors)) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, option_errors.message.c_str());
        return nullptr;
    }

    // The Python half of the export is looked up on each call. These references stay owned by this
    // frame until it returns, which is what lets EmitContext hold plain borrowed pointers.
    PyRef package(PyImport_ImportModule("veltrix._verilog_a"));
    if (!package) return nullptr;
    PyRef ports_function(PyObject_GetAttrString(package.borrow(), "_ports"));
    if (!ports_function) return nullptr;
    PyRef emit(PyObject_GetAttrString(package.borrow(), "_emit_time_stepper"));
    if (!emit) return nullptr;
    PyRef signal_class(PyObject_GetAttrString(package.borrow(), "_Signal"));
    if (!signal_class) return nullptr;
    PyRef carrier_context_class(PyObject_GetAttrString(package.borrow(), "_CarrierContext"));
    if (!carrier_context_class) return nullptr;
    PyRef unsupported_class(PyObject_GetAttrString(package.borrow(), "_UnsupportedCarrierExport"));
    if (!unsupported_class) return nullptr;

    // The prefix "dut" is the same one the callback hands to the emitter, so ports and emitted
    // signals start from one name; keep the two literals equal.
    PyRef ports_object(PyObject_CallFunction(ports_function.borrow(), "Os", self, "dut"));
    if (!ports_object) return nullptr;
    std::vector<tessel::VerilogAPort> ports;
    if (!ports_from_python(ports_object.borrow(), ports)) return nullptr;

    PyRef carrier_object(PyObject_GetAttrString(self, "_verilog_a_carrier_frequency"));
    if (!carrier_object) return nullptr;
    double carrier_frequency = PyFloat_AsDouble(carrier_object.borrow());
    if (carrier_frequency == -1.0 && PyErr_Occurred()) return nullptr;

    // The name of the object's actual type, so a class derived from TimeStepper is exported under
    // its own name and not the base's.
    PyRef type_name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__"));
    if (!type_name) return nullptr;
    std::string type_text;
    if (!utf8_text(type_name.borrow(), type_text)) return nullptr;

    EmitContext context{self,
                        emit.borrow(),
                        signal_class.borrow(),
                        carrier_context_class.borrow(),
                        unsupported_class.borrow(),
                        carrier_frequency};
    // Captures the context by reference, so the emitter must not be kept beyond this function.
    tessel::VerilogAEmitter emitter = [&context](const std::shared_ptr<tessel::VerilogABuilder>& builder,
                                                 const std::vector<tessel::VerilogASignal>& inputs,
                                                 const std::string* carrier,
                                                 std::vector<tessel::VerilogASignal>& outputs) {
        // Once Python has failed nothing more may call into it; the writer stops on status 2.
        if (PyErr_Occurred()) return int32_t{2};
        return emit_time_stepper_callback(context, builder, inputs, carrier, outputs);
    };
    tessel::ErrorHandler errors;
    std::string text =
        tessel::VerilogABuilder::write_module(options, ports, type_text, emitter, errors, carrier_frequency);
    // Empty text is the writer's sign of failure. An exception raised inside the emitter is kept
    // as it is, since it tells more than the collected message; the fixed text is used only when
    // neither exists, because returning null without an exception would be a SystemError.
    if (text.empty()) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ValueError,
                            errors.message.empty() ? "Verilog-A export failed." : errors.message.c_str());
        return nullptr;
    }

    std::string target_bytes;
    if (!file_path(resolved.borrow(), target_bytes)) return nullptr;
    std::filesystem::path target(target_bytes);
    if (!write_beside_and_rename(target, text)) {
        PyErr_Format(PyExc_OSError, "Unable to write '%S'.", resolved.borrow());
        return nullptr;
    }
    // Gives this frame's reference to the caller; a plain borrowed return would leave it with an
    // object that PyRef is about to drop.
    return resolved.release();
}

const char* const time_stepper_write_verilog_a_doc =
    "write_verilog_a(self, path, *, backend=\"openvaf\", port_convention=\"travelling_wave\", module_name=None, "
    "z0=50.0, field_impedance=None)\n--\n\n"
    "Export the set-up stepper as one Verilog-A module written to 'path' (suffix '.va').\n\n"
    "Returns:\n   pathlib.Path: the absolute path of the written file.";

}  // namespace veltrix
