// `veltrix.monte_carlo.RandomVariable` and its core implementation.
#pragma once

#include <Python.h>

#include <iosfwd>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "core/random_variable.hpp"
#include "python/frame/wrapper.hpp"

namespace tessel {
struct ErrorHandler;
class Store;
class VxfStream;
}  // namespace tessel

namespace veltrix {

// The random variable behind the Python type. Its Python fields are owned references, released
// with the core object (under the interpreter lock, unless the interpreter is finalizing); the
// back-link to the wrapper is borrowed.
class PyRandomVariable : public tessel::RandomVariable {
public:
    enum Kind : int32_t { fixed = 0, normal = 1, uniform = 2, discrete = 3 };

    PyRandomVariable() = default;
    PyRandomVariable(const PyRandomVariable&) = delete;
    PyRandomVariable& operator=(const PyRandomVariable&) = delete;
    ~PyRandomVariable() override;

    // The stored forms, which the random variable codec (store/py_object_codecs.cpp) forwards to: the
    // kind byte, the name and the value specification as a native value; {"name", "value_spec",
    // "variant"}. The writers are false on failure.
    bool write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::RandomVariable> read_vxf_data(tessel::VxfStream& stream,
                                                                 tessel::ErrorHandler& errors);
    bool write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::RandomVariable> read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                                  tessel::ErrorHandler& errors);

    // Normal with (value, stdev) when stdev is not 0, otherwise fixed at value. 0, or -1 with a
    // Python error.
    int set_value_and_stdev(double value, double stdev);

    int32_t variable_type = fixed;
    PyObject* name = nullptr;
    PyObject* parent = nullptr;
    PyObject* value_spec = nullptr;
    PyObject* value = nullptr;
};

using RandomVariableObject = Wrapper<PyRandomVariable>;

PyTypeObject* random_variable_type();

// `set_by_cdf`: sets the current value from a cumulative probability in [0, 1] and returns it (new
// reference); null with ValueError for a probability outside [0, 1], or NaN for a discrete variable.
PyObject* set_by_cdf(PyRandomVariable& variable, double cdf);

// The Python object of a core random variable (new reference): the bound one, or a new one.
PyObject* get_random_variable_object(const std::shared_ptr<tessel::RandomVariable>& variable);

}  // namespace veltrix
