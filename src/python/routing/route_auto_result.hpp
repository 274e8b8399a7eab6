// `_route_auto`'s result dictionary: the run's totals, the per-net entries and the conversions that
// build them.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "routing/batch_router_result.hpp"
#include "routing/router_result.hpp"

namespace veltrix {

// Stores `value` (a new reference, may be null after a failed conversion) under `key` and releases
// it in every case. False with the Python error set when the value is null or the store fails.
bool set_item_stealing(PyObject* dictionary, const char* key, PyObject* value);

// New lists of floats and of ints; null with the Python error set (nothing leaked) on failure.
PyObject* float_list(const std::vector<double>& values);
PyObject* int_list(const std::vector<uint64_t>& values);

// The dictionary of one net, keys in the order of the auto-routing result; null with the Python
// error set on failure.
PyObject* route_net_dict(const tessel::OpticalRouterResult& result);

// One net dictionary per result, in the results' order: the "routes" entry of the result
// dictionary, which the run's totals and timings precede. Null with the Python error set on failure.
PyObject* route_net_list(const std::vector<tessel::OpticalRouterResult>& results);

// The result dictionary of a run: the eleven totals and timings under their field names, then
// "routes" (`route_net_list`); the caller may add "matching" after them. Null with the Python error
// set on failure.
PyObject* route_result_dict(const tessel::BatchRouterResult& summary);

}  // namespace veltrix
