// The module function `_connect_s_matrices`: the S matrix of a circuit from the S matrices of its
// instances and the connections between their ports.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// _connect_s_matrices(s_dict, connections, num_instances), positional only. `s_dict` maps
// ((instance, input port-mode), (instance, output port-mode)) to one value per frequency;
// `connections` lists ((instance_a, port_a, modes_a), (instance_b, port_b, modes_b)) in the order
// they are joined. Returns the elements left between the unconnected port-modes, keyed as `s_dict`
// and ordered by key (instance, then port-mode name, input before output).
PyObject* connect_s_matrices_function(PyObject* module, PositionalArguments args);

inline constexpr const char* connect_s_matrices_doc = "_connect_s_matrices(*args)\n--\n\nInternal use.";

}  // namespace veltrix
