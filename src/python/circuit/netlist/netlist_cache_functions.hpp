// Module functions over the two netlist caches: capacity, sizes and clearing.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// _set_netlist_cache_capacity(capacity): a capacity of 0 or less lets the caches grow unbounded.
PyObject* set_netlist_cache_capacity_function(PyObject* module, PositionalArguments args);
// _netlist_cache_sizes() -> (connectivity cache size, port summary cache size)
PyObject* netlist_cache_sizes_function(PyObject* module);
// _clear_netlist_caches()
PyObject* clear_netlist_caches_function(PyObject* module);

}  // namespace veltrix
