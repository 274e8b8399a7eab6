// Parametric data backed by Python objects, and the attributes `parametric_function`,
// `parametric_kwargs` and `random_variables` that the owning Python types share.
#pragma once

#include <Python.h>

#include <iosfwd>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/parametric_data.hpp"

namespace tessel {
struct ErrorHandler;
class Store;
class VxfStream;
class Vxf6Stream;
}  // namespace tessel

namespace veltrix {

// Owns one reference to each present part. The setters and the current readers store only a str,
// a dict and a list of RandomVariable instances. References are released under the interpreter
// lock, and left alone once the interpreter is finalizing.
class PyParametricData : public tessel::ParametricData {
public:
    PyParametricData() = default;
    ~PyParametricData() override;

    std::string function_name() const override;
    std::shared_ptr<tessel::ParametricData> copy(bool deep, tessel::CopyMemo& memo) const override;
    // Functions and random-variable lists by Python equality, keyword arguments by their vxf bytes
    // (so insertion order matters). A comparison or serialization that fails counts as unequal; its
    // error is cleared and nothing is reported into `errors`.
    bool equals(const std::shared_ptr<tessel::ParametricData>& other, tessel::ErrorHandler& errors) const override;

    // The stored forms, which the parametric data codec (store/py_object_codecs.cpp) forwards to.
    // Flags byte (bit 0 function, bit 1 keyword arguments, bit 2 random variables), then each
    // present part: the name as a vxf text, the others as native values.
    bool write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::ParametricData> read_vxf_data(tessel::VxfStream& stream,
                                                                 tessel::ErrorHandler& errors);
    // {"function": name or null, "kwargs": [[name, value], ...], "random_variables": [variable, ...]}.
    bool write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::ParametricData> read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                                  tessel::ErrorHandler& errors);
    // Versions 1 to 6: function, keyword arguments and random variables as three legacy Python
    // values, each stored as read (None leaves its part absent). Null when a value fails, its
    // Python error moved into `errors`.
    static std::shared_ptr<tessel::ParametricData> read_vxf6_data(tessel::Vxf6Stream& stream,
                                                                  tessel::ErrorHandler& errors);

    PyObject* function = nullptr;
    PyObject* kwargs = nullptr;
    PyObject* random_variables = nullptr;
};

// The record that start-up keeps as the parametric-data prototype.
std::shared_ptr<tessel::ParametricData> make_parametric_data_prototype();

// The list stored for an assigned `random_variables` value (new reference): the items of an
// iterable of RandomVariable instances, each with its parent cleared. Null for None and for an
// empty iterable (no Python error then), or null with TypeError.
PyObject* parse_random_variables(PyObject* value);

// The parametric data of a Python Component, Technology, Model, LumpedModel or TimeStepper,
// created empty in the object when it has none; null with RuntimeError "Object does not support
// parametric data." for any other object.
std::shared_ptr<PyParametricData> get_parametric_data(PyObject* object);

// The record in an owner's member, made there (replacing a record of another class) when missing.
std::shared_ptr<PyParametricData> parametric_data_in(std::shared_ptr<tessel::ParametricData>& member);

// The attributes on a record already found. `owner` is the Python object that the random variables
// read through it belong to. Deleting an attribute (value null) is treated like assigning None.
PyObject* get_parametric_function(PyParametricData& data);
int set_parametric_function(PyParametricData& data, PyObject* value);
PyObject* get_parametric_kwargs(PyParametricData& data);
int set_parametric_kwargs(PyParametricData& data, PyObject* value);
PyObject* get_random_variables(PyParametricData& data, PyObject* owner);
int set_random_variables(PyParametricData& data, PyObject* value);

// The getter and setter functions of the three attributes, for the getset tables of the owning
// types (wrapped in `guarded<>` there, each type with its own docstrings).
PyObject* parametric_function_getter(PyObject* self, void*);
int parametric_function_setter(PyObject* self, PyObject* value, void*);
PyObject* parametric_kwargs_getter(PyObject* self, void*);
int parametric_kwargs_setter(PyObject* self, PyObject* value, void*);
PyObject* random_variables_getter(PyObject* self, void*);
int random_variables_setter(PyObject* self, PyObject* value, void*);

}  // namespace veltrix
