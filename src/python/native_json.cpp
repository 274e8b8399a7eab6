// Native values in JSON (being written).
#include <Python.h>

#include <nlohmann/json.hpp>

#include "python/py_native.hpp"

namespace veltrix {

// Both directions refuse: the writer returns false and the reader null, each with
// NotImplementedError pending, and the error handler gets no entry, so the reason is found only in
// the Python exception.
bool PyNative::write_json_data(nlohmann::json&, tessel::Store&, tessel::ErrorHandler&) const {
    PyErr_SetString(PyExc_NotImplementedError, "native values in JSON");
    return false;
}

std::shared_ptr<tessel::Native> PyNative::read_json_data(const nlohmann::json&, tessel::Store&,
                                                         tessel::ErrorHandler&) const {
    PyErr_SetString(PyExc_NotImplementedError, "native values in JSON");
    return nullptr;
}

}  // namespace veltrix
