/*
 * Gives Python control over the netlist caches: their capacity, their sizes and their clearing,
 * which also drops the Python forms stored for cached results.
 */
#include "python/circuit/netlist/netlist_cache_functions.hpp"

#include "circuit/netlist/netlist_caches.hpp"
#include "python/circuit/netlist/netlist_result_forms.hpp"

namespace veltrix {

PyObject* set_netlist_cache_capacity_function(PyObject*, PositionalArguments args) {
    long long capacity = 0;
    if (!PyArg_ParseTuple(args, "L:_set_netlist_cache_capacity", &capacity)) return nullptr;
    tessel::set_netlist_cache_capacity(capacity);
    Py_RETURN_NONE;
}

PyObject* netlist_cache_sizes_function(PyObject*) {
    const auto [connectivity, port_summary] = tessel::netlist_cache_sizes();
    return Py_BuildValue("KK", static_cast<unsigned long long>(connectivity),
                         static_cast<unsigned long long>(port_summary));
}

PyObject* clear_netlist_caches_function(PyObject*) {
    tessel::clear_netlist_caches();
    // Each stored form holds a reference to its source result, which would otherwise stay alive
    // after the caches let go of it.
    clear_result_forms();
    Py_RETURN_NONE;
}

}  // namespace veltrix
