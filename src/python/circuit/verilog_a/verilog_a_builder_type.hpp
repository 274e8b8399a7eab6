// `veltrix._VerilogABuilder`: the handle through which the package's Python emitters fill a core
// Verilog-A module, and the conversions of signals between Python and the core builder.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "verilog_a/verilog_a_builder.hpp"

namespace veltrix {

// Made only from C++ (`make_verilog_a_builder_object`): the type can be neither instantiated nor
// subclassed from Python.
struct VerilogABuilderObject {
    PyObject_HEAD
    std::shared_ptr<tessel::VerilogABuilder> builder;  // never null once made
    PyObject* signal_class;                            // owned; called to return signals
};

PyTypeObject* verilog_a_builder_type();

// A new `_VerilogABuilder` sharing `builder` (new reference); `signal_class` is borrowed and kept.
// Null with a Python error when allocation fails.
PyObject* make_verilog_a_builder_object(std::shared_ptr<tessel::VerilogABuilder> builder,
                                        PyObject* signal_class);

// Any object with a str `real` and an `imag` that is None or a str. False with a Python error.
bool signal_from_python(PyObject* object, tessel::VerilogASignal& out);
// A sequence of such objects (TypeError "Signals must be a sequence." otherwise).
bool signals_from_python(PyObject* sequence, std::vector<tessel::VerilogASignal>& out);
// `signal_class(real)` for a real signal, `signal_class(real, imag)` otherwise (new reference).
PyObject* signal_to_python(PyObject* signal_class, const tessel::VerilogASignal& signal);
// A tuple of `signal_to_python` results (new reference).
PyObject* signals_to_python(PyObject* signal_class, const std::vector<tessel::VerilogASignal>& signals);

}  // namespace veltrix
