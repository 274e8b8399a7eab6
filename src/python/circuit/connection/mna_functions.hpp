// Module functions that stack MNA matrices: from given instance matrices and nets, and from a
// component's netlist and the lumped models of its references.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// _assemble_mna(matrices, connections) -> (MNAMatrix, {(index or None, terminal): node name})
PyObject* assemble_mna_function(PyObject* module, PositionalArguments args);
// _assemble_component_mna(component, frequencies, kwargs=None) -> MNAMatrix
PyObject* assemble_component_mna_function(PyObject* module, PositionalArguments args);

inline constexpr const char* assemble_mna_doc =
    "_assemble_mna(matrices, connections)\n--\n\n"
    "Stack MNA matrices onto shared nodes.\n\n"
    "Args:\n"
    "   matrices (Sequence[MNAMatrix]): Instance matrices; an instance is its position here.\n"
    "   connections (Sequence[Sequence[tuple]]): Nets of (instance index, terminal name) members; the\n"
    "      index None makes a named boundary node.\n\n"
    "Returns:\n"
    "   tuple[MNAMatrix, dict]: The assembled matrix and the global node name of every instance\n"
    "   terminal and boundary member.";

inline constexpr const char* assemble_component_mna_doc =
    "_assemble_component_mna(component, frequencies, kwargs=None)\n--\n\n"
    "MNA matrix of a component from its netlist and the active lumped models of its references.\n\n"
    "Args:\n"
    "   component (Component): Component whose instances meet at terminals only.\n"
    "   frequencies (Sequence[float]): Frequencies (Hz) handed to every lumped model.\n"
    "   kwargs (dict | None): Keyword arguments for the models.\n\n"
    "Returns:\n"
    "   MNAMatrix";

}  // namespace veltrix
