// PyTimeStepper: the core operations that forward to a Python time stepper, its setup with the
// runner protocol, the class registry and the rebuild of stored steppers.
#include "python/circuit/time_domain/py_time_stepper.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/native.hpp"
#include "core/properties.hpp"
#include "layout/component.hpp"
#include "python/circuit/network/model_run.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/circuit/network/python_bridge.hpp"
#include "python/circuit/time_domain/time_stepper_object.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

const BridgeTexts stepper_texts = {
    "Unable to get class from time stepper.",
    "Unable to get attribute '__name__' from time stepper class.",
    "Method '%s' from time-stepper did not return a 'TimeStepper' subclass.",
    "Error serializing time stepper parametric data.",
    "Error parsing component parametric data.",
    "Missing time stepper class.",
    "Time stepper copy did not return an initialized time stepper.",
};

const RegistryTexts registry_texts = {
    "TimeStepper class registry is not a dictionary.",
    "TimeStepper class '%U' not found in register: use the 'register_time_stepper_class' function to register "
    "the class before loading a vxf file.",
    "Unable to build time stepper from byte representation for class '%U'.",
    "Object created by '%U' must be an instance of 'TimeStepper'.",
};

constexpr const char* setup_error_prefix = "Time stepper setup resulted in error";
constexpr char spinner_characters[4] = {'-', '/', '|', '\\'};
constexpr long first_poll_ms = 1;
constexpr long longest_poll_ms = 300;

// Null and empty Properties alike.
bool same_properties(const tessel::BaseType& a, const tessel::BaseType& b) {
    const bool a_empty = !a.properties || a.properties->entries.empty();
    const bool b_empty = !b.properties || b.properties->entries.empty();
    if (a_empty || b_empty) return a_empty && b_empty;
    return *a.properties == *b.properties;
}

// The setup keywords: the four fixed ones, then the caller's that do not name one of them.
PyObject* setup_arguments(PyObject* component, bool show_progress, PyObject* kwargs, double time_step,
                          double carrier_frequency) {
    PyRef arguments(PyDict_New());
    if (!arguments) return nullptr;
    PyRef step(PyFloat_FromDouble(time_step));
    PyRef carrier(PyFloat_FromDouble(carrier_frequency));
    if (!step || !carrier) return nullptr;
    if (PyDict_SetItemString(arguments.borrow(), "component", component) < 0 ||
        PyDict_SetItemString(arguments.borrow(), "time_step", step.borrow()) < 0 ||
        PyDict_SetItemString(arguments.borrow(), "carrier_frequency", carrier.borrow()) < 0 ||
        PyDict_SetItemString(arguments.borrow(), "show_progress", show_progress ? Py_True : Py_False) < 0)
        return nullptr;
    if (kwargs) {
        if (!PyDict_Check(kwargs)) {
            PyErr_SetString(PyExc_TypeError, "'kwargs' must be a dictionary.");
            return nullptr;
        }
        if (PyDict_Merge(arguments.borrow(), kwargs, 0) < 0) return nullptr;
    }
    return arguments.release();
}

// Polls the runner that `setup_state` returned until it finishes. The interval grows from 1 ms to
// 300 ms, so quick set-ups return at once and long ones cost little; a signal (Ctrl-C) raises its
// exception between polls.
bool follow_setup_runner(PyObject* runner, bool show_progress) {
    int spinner = 1;
    long interval = first_poll_ms;
    for (;;) {
        std::string message;
        double progress = 0.0;
        if (!read_runner_status(runner, &message, &progress, nullptr)) return false;
        if (message == "running") {
            const int percent = progress_percent(progress);
            const char mark = spinner_characters[spinner];
            spinner = (spinner + 1) % 4;
            Py_BEGIN_ALLOW_THREADS
            if (show_progress) {
                std::printf("Progress: %d%% %c\r", percent, mark);
                std::fflush(stdout);
            }
            sleep_milliseconds(interval);
            Py_END_ALLOW_THREADS
            interval = std::min(interval * 2, longest_poll_ms);
            if (PyErr_CheckSignals() < 0) return false;
            continue;
        }
        if (message == "success") {
            if (show_progress) write_progress("Progress: 100% \n");
            return true;
        }
        if (show_progress) write_progress("Progress: error\n");
        if (message == "error") {
            if (!PyErr_Occurred()) set_runner_error(setup_error_prefix, runner);
        } else {
            PyErr_Format(PyExc_RuntimeError,
                         "Time stepper status 'message' must be one of 'success', 'error', or 'running' (found '%s').",
                         message.c_str());
        }
        return false;
    }
}

bool record_configuration(PyObject* object, PyObject* component, double time_step, double carrier_frequency) {
    PyRef step(PyFloat_FromDouble(time_step));
    PyRef carrier(PyFloat_FromDouble(carrier_frequency));
    if (!step || !carrier) return false;
    return PyObject_SetAttrString(object, "_verilog_a_component", component) == 0 &&
           PyObject_SetAttrString(object, "_verilog_a_time_step", step.borrow()) == 0 &&
           PyObject_SetAttrString(object, "_verilog_a_carrier_frequency", carrier.borrow()) == 0;
}

std::shared_ptr<tessel::TimeStepper> stepper_of_value(PyObject* dict, const char* key) {
    PyObject* value = PyDict_GetItemString(dict, key);  // borrowed, raises nothing
    return value ? time_stepper_from_object(value) : nullptr;
}

}  // namespace

PyTimeStepper::PyTimeStepper(PyObject* object) {
    Py_XINCREF(object);
    python_object = object;
}

PyTimeStepper::~PyTimeStepper() {
    release_python_reference(python_object);
    python_object = nullptr;
}

std::string PyTimeStepper::to_string(bool) const { return "Abstract time stepper"; }

std::shared_ptr<tessel::TimeStepper> PyTimeStepper::copy(bool deep, tessel::CopyMemo& memo) const {
    return copy_through_python<tessel::TimeStepper>(*this, deep, memo, time_stepper_type(), &time_stepper_from_object,
                                                    stepper_texts);
}

bool PyTimeStepper::setup(tessel::Component& component, bool show_progress, tessel::ModelArguments* kwargs,
                          double time_step, double carrier_frequency) {
    PyObject* component_object = component.python_object;
    if (!component_object) {
        PyErr_SetString(PyExc_RuntimeError, "Undefined component.");
        return false;
    }
    if (!python_object) {
        PyErr_SetString(PyExc_RuntimeError, stepper_texts.missing_object);
        return false;
    }
    PyRef object = PyRef::borrowed(python_object);  // Python code run below may drop the core's hold
    PyRef component_ref = PyRef::borrowed(component_object);
    PyRef arguments(setup_arguments(component_object, show_progress, model_arguments_object(kwargs), time_step,
                                    carrier_frequency));
    if (!arguments) return false;
    PyRef method(PyObject_GetAttrString(object.borrow(), "setup_state"));
    if (!method) return false;
    PyRef no_arguments(PyTuple_New(0));
    if (!no_arguments) return false;
    PyRef result(PyObject_Call(method.borrow(), no_arguments.borrow(), arguments.borrow()));
    if (!result) return false;
    if (result.borrow() != Py_None && !follow_setup_runner(result.borrow(), show_progress)) return false;
    return record_configuration(object.borrow(), component_object, time_step, carrier_frequency);
}

bool PyTimeStepper::equals(const std::shared_ptr<tessel::TimeStepper>& other, tessel::ErrorHandler& errors) const {
    // The content bytes hold class name, keyword arguments and random variables, not Properties.
    return equal_stored_bytes<tessel::TimeStepper>(*this, other, time_stepper_type(), errors) &&
           same_properties(*this, *other);
}

bool PyTimeStepper::write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const {
    return write_payload_vxf(*this, parametric_data, out, stream, errors, stepper_texts);
}

bool PyTimeStepper::write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const {
    return write_payload_json(*this, parametric_data, out, store, errors, stepper_texts);
}

std::shared_ptr<tessel::TimeStepper> PyTimeStepper::read_vxf_data(tessel::VxfStream& stream,
                                                                  tessel::ErrorHandler& errors) {
    std::string name;
    std::shared_ptr<PyParametricData> data;
    if (!read_payload_vxf(stream, errors, name, data)) return nullptr;
    return rebuild_time_stepper(name, data);
}

std::shared_ptr<tessel::TimeStepper> PyTimeStepper::read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                                   tessel::ErrorHandler& errors) {
    std::string name;
    std::shared_ptr<PyParametricData> data;
    if (!read_payload_json(value, store, errors, stepper_texts, name, data)) return nullptr;
    return rebuild_time_stepper(name, data);
}

// --- moves between Python and core ----------------------------------------------------------------

PyObject* get_time_stepper_object(const std::shared_ptr<tessel::TimeStepper>& stepper) {
    if (!stepper || !stepper->python_object) {
        PyErr_SetString(PyExc_RuntimeError, stepper_texts.missing_object);
        return nullptr;
    }
    return Py_NewRef(stepper->python_object);
}

std::shared_ptr<tessel::TimeStepper> time_stepper_from_object(PyObject* object) {
    if (!object || !PyObject_TypeCheck(object, time_stepper_type())) return nullptr;
    return reinterpret_cast<PyTimeStepperObject*>(object)->stepper;
}

std::string time_stepper_class_name(const tessel::TimeStepper& stepper) {
    return python_class_name(stepper, stepper_texts);
}

std::shared_ptr<tessel::TimeStepper> rebuild_time_stepper(const std::string& name,
                                                          const std::shared_ptr<PyParametricData>& data) {
    PyObject* key_object = nullptr;
    PyRef instance(build_registered_instance(module_state().time_stepper_registry, time_stepper_type(), name, data,
                                             registry_texts, &key_object));
    PyRef key(key_object);
    if (!instance) return nullptr;
    std::shared_ptr<tessel::TimeStepper> stepper = time_stepper_from_object(instance.borrow());
    if (!stepper) {
        PyErr_Format(PyExc_RuntimeError,
                     "Object created by '%U' is not initialized: its '__init__' must call super().__init__(...).",
                     key.borrow());
        return nullptr;
    }
    adopt_random_variables(stepper->parametric_data, data);
    return stepper;
}

std::shared_ptr<tessel::TimeStepper> configured_time_stepper(const std::string& class_name) {
    const auto& configured = tessel::global_config.default_time_steppers;
    PyObject* steppers = configured ? configured->python_object : nullptr;
    if (!steppers || !PyDict_Check(steppers)) return nullptr;
    PyRef guard = PyRef::borrowed(steppers);
    std::shared_ptr<tessel::TimeStepper> stepper;
    if (!class_name.empty()) stepper = stepper_of_value(steppers, class_name.c_str());
    return stepper ? stepper : stepper_of_value(steppers, "*");
}

const char* const register_time_stepper_class_doc =
    "register_time_stepper_class(*time_stepper_classes)\n--\n\n"
    "Register time stepper classes so that stored time steppers of those classes can be loaded.";

PyObject* register_time_stepper_class_function(PyObject*, PositionalArguments args) {
    return register_classes(module_state().time_stepper_registry, time_stepper_type(), "TimeStepper",
                            registry_texts.not_dict, args);
}

}  // namespace veltrix
