// The core time stepper behind Python time steppers (`PyTimeStepper`), the registry of stepper
// classes that loading rebuilds from, and the moves between Python steppers and their cores.
#pragma once

#include <Python.h>

#include <iosfwd>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/time_stepper.hpp"
#include "python/frame/positional_arguments.hpp"

namespace tessel {
struct ErrorHandler;
class Store;
class VxfStream;
}  // namespace tessel

namespace veltrix {

class PyParametricData;

// A `tessel::TimeStepper` whose operations are those of its Python `TimeStepper` instance. It owns
// one strong reference to that instance (none for the prototype, which only serves as a factory);
// the instance in turn owns this core through a shared pointer. The Python type sees that pair as
// a cycle, so the garbage collector frees a stepper that nothing else holds. Every operation needs
// the interpreter lock; a failing one leaves its Python error pending and returns null or false.
class PyTimeStepper : public tessel::TimeStepper {
public:
    // Takes a reference of its own to `object` (borrowed, may be null).
    explicit PyTimeStepper(PyObject* object);
    ~PyTimeStepper() override;
    PyTimeStepper(const PyTimeStepper&) = delete;
    PyTimeStepper& operator=(const PyTimeStepper&) = delete;

    std::string to_string(bool repr) const override;
    std::shared_ptr<tessel::TimeStepper> copy(bool deep, tessel::CopyMemo& memo) const override;
    // Calls `setup_state` and follows the runner it may return, with the progress line; then
    // records the configuration in the instance's `_verilog_a_*` attributes.
    bool setup(tessel::Component& component, bool show_progress, tessel::ModelArguments* kwargs, double time_step,
               double carrier_frequency) override;
    bool equals(const std::shared_ptr<tessel::TimeStepper>& other, tessel::ErrorHandler& errors) const override;

    // The stored payload, which the time-stepper codec (store/py_object_codecs.cpp) forwards to: the
    // class name and the parametric data. The readers rebuild a stepper by its registered class.
    bool write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const;
    bool write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::TimeStepper> read_vxf_data(tessel::VxfStream& stream, tessel::ErrorHandler& errors);
    static std::shared_ptr<tessel::TimeStepper> read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                               tessel::ErrorHandler& errors);
};

// The Python object of a core time stepper (new reference); RuntimeError "Missing time stepper
// class." when there is none or it has no Python object.
PyObject* get_time_stepper_object(const std::shared_ptr<tessel::TimeStepper>& stepper);

// The core stepper of a Python `TimeStepper` instance; null, with no Python error, for any other
// object and for an instance whose base initializer never ran.
std::shared_ptr<tessel::TimeStepper> time_stepper_from_object(PyObject* object);

// `obj.__class__.__name__` of the stepper's Python object; empty with a Python error pending
// ("Unable to get class from time stepper." and the like) when it cannot be read.
std::string time_stepper_class_name(const tessel::TimeStepper& stepper);

// The core stepper of a new instance of the class registered under `name` in
// `_time_stepper_registry`, called with the stored keyword arguments; the stored random variables
// replace the instance's. Null with a Python error.
std::shared_ptr<tessel::TimeStepper> rebuild_time_stepper(const std::string& name,
                                                          const std::shared_ptr<PyParametricData>& data);

// The stepper configured for a model class in `config.default_time_steppers`: the value under the
// class name when it is a `TimeStepper`, else the one under "*"; null when neither is. Raises
// nothing (an empty name looks up "*" only).
std::shared_ptr<tessel::TimeStepper> configured_time_stepper(const std::string& class_name);

// `register_time_stepper_class(*classes)`.
PyObject* register_time_stepper_class_function(PyObject* module, PositionalArguments args);
extern const char* const register_time_stepper_class_doc;

}  // namespace veltrix
