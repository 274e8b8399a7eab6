// The members shared by the Python types `Model` and `LumpedModel`.
#include "python/circuit/network/model_members.hpp"

#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "core/time_stepper.hpp"
#include "layout/component.hpp"
#include "network/s_matrix.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/errors.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/circuit/network/py_model.hpp"
#include "python/circuit/time_domain/py_time_stepper.hpp"
#include "python/circuit/network/python_bridge.hpp"
#include "python/circuit/time_domain/time_stepper_object.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/network/s_matrix_type.hpp"

namespace veltrix {

// Moves calls between Python objects and a core model: arguments are parsed and checked first, the
// core does its work, and the result is wrapped as a Python object again. Failure is reported the
// CPython way, as null, -1 or false with an exception set. Functions that take a Model reference
// can't test for a missing core, so the caller must have ruled that out beforehand, as
// initialized_model does by returning null. Errors gathered in an ErrorHandler go through
// propagate_errors before a result is handed back.
tessel::Model* initialized_model(PyObject* self, const char* member, const char* format) {
    tessel::Model* model = as<ModelObject>(self)->core.get();
    if (!model) PyErr_Format(PyExc_RuntimeError, format, member);
    return model;
}

PyObject* run_model_update(PyObject* self, tessel::Model& model, PyObject* args, PyObject* kwargs) {
    if (!model.python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Model has no Python object.");
        return nullptr;
    }
    // The result of the parametric function only tells success from failure and is then dropped;
    // the caller gets `self` instead.
    PyRef updated(run_parametric_update(model.python_object, model.parametric_data, args, kwargs,
                                        "Missing parametric data in model."));
    return updated ? Py_NewRef(self) : nullptr;
}

PyObject* copy_model_instance(PyObject* self, const tessel::Model& model, PyObject* memo, const char* missing) {
    PyRef instance(new_instance_from_kwargs(self, model.parametric_data, memo, missing));
    if (!instance) return nullptr;
    // The instance is built from the stored keywords alone, so the stepper needs this second step.
    // If it fails, the PyRef drops the half-finished instance; ownership passes to the caller only
    // on success.
    if (!copy_model_time_stepper(model, instance.borrow(), memo)) return nullptr;
    return instance.release();
}

PyObject* get_model_time_stepper(const tessel::Model& model) {
    std::shared_ptr<tessel::TimeStepper> stepper = model.time_stepper;
    // The default is not written back to the model, so a read leaves the attribute unset and the
    // next read asks for the default again.
    if (!stepper) stepper = model.default_time_stepper();
    if (!stepper) {
        PyErr_SetString(PyExc_RuntimeError, "No default time stepper defined.");
        return nullptr;
    }
    return get_time_stepper_object(stepper);
}

int set_model_time_stepper(tessel::Model& model, PyObject* value) {
    // CPython calls a setter with a null value for `del`, so this test has to run before the value
    // is used.
    if (refuse_deletion(value, "time_stepper")) return -1;
    // None removes the explicit stepper, after which the getter falls back to the default.
    if (value == Py_None) {
        model.time_stepper.reset();
        return 0;
    }
    std::shared_ptr<tessel::TimeStepper> stepper = time_stepper_from_object(value);
    if (!stepper) {
        // A null stepper has two causes, told apart here: an instance of the right type without a
        // core stepper, as when a subclass skips the base `__init__`, or an object of another
        // type.
        PyErr_SetString(PyExc_TypeError, PyObject_TypeCheck(value, time_stepper_type())
                                             ? "'time_stepper' is not initialized: its '__init__' must call "
                                               "super().__init__(...)."
                                             : "'time_stepper' must be an instance of the TimeStepper class or None.");
        return -1;
    }
    // Assigned only after the checks, so a refused value leaves the previous stepper in place.
    model.time_stepper = std::move(stepper);
    return 0;
}

bool parse_model_frequencies(PyObject* object, std::vector<double>& out) {
    out = parse_real_vector(object, "frequencies", true);
    // The parser returns a plain vector, so a failure shows only as a pending exception. Testing
    // for emptiness first could replace the parser's own error with the one below.
    if (PyErr_Occurred()) return false;
    if (out.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Argument 'frequencies' cannot be empty.");
        return false;
    }
    return true;
}

tessel::Component* model_component_argument(PyObject* object) {
    if (!PyObject_TypeCheck(object, component_type())) {
        PyErr_SetString(PyExc_TypeError, "'component' must be a Component instance.");
        return nullptr;
    }
    return core_of<ComponentObject>(object);
}

PyObject* model_s_matrix_entry(tessel::Model& model, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"component", "frequencies", "show_progress", "model_kwargs", nullptr};
    PyObject *component_object = nullptr, *frequencies_object = nullptr, *model_kwargs = nullptr;
    // An int and not a bool, because the "p" format writes a whole int through the pointer.
    int show_progress = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|pO:s_matrix", const_cast<char**>(keywords), &component_object,
                                     &frequencies_object, &show_progress, &model_kwargs))
        return nullptr;
    std::vector<double> frequencies;
    if (!parse_model_frequencies(frequencies_object, frequencies)) return nullptr;
    tessel::Component* component = model_component_argument(component_object);
    if (!component) return nullptr;
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::SMatrix> result =
        model.s_matrix(component, frequencies, show_progress != 0, model_arguments(model_kwargs), errors);
    // Checked before the result, so that an error reported by the core takes precedence over the
    // general message below.
    if (propagate_errors(errors)) return nullptr;
    if (!result) {
        PyErr_SetString(PyExc_RuntimeError, "The model did not produce an S matrix.");
        return nullptr;
    }
    return get_smatrix_object(result);
}

PyObject* model_setup_time_stepper_entry(tessel::Model& model, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"component",     "time_step", "carrier_frequency",
                                     "show_progress", "time_stepper_kwargs", nullptr};
    PyObject *component_object = nullptr, *stepper_kwargs = nullptr;
    double time_step = 0.0, carrier_frequency = 0.0;
    int show_progress = 1;
    // Arguments after "|" keep their initial values when omitted: a call with a component and
    // 1e-15 runs with carrier frequency 0.0, progress shown and null stepper keywords.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Od|dpO:setup_time_stepper", const_cast<char**>(keywords),
                                     &component_object, &time_step, &carrier_frequency, &show_progress,
                                     &stepper_kwargs))
        return nullptr;
    tessel::Component* component = model_component_argument(component_object);
    if (!component) return nullptr;
    return set_up_model_time_stepper(model, *component, time_step, carrier_frequency, show_progress != 0,
                                     stepper_kwargs);
}

PyObject* set_up_model_time_stepper(const tessel::Model& model, tessel::Component& component, double time_step,
                                    double carrier_frequency, bool show_progress, PyObject* stepper_kwargs) {
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::TimeStepper> stepper = tessel::setup_time_stepper(
        model, component, time_step, carrier_frequency, show_progress, model_arguments(stepper_kwargs), errors);
    // An exception can be pending without an entry in `errors`. Returning an object while one is
    // set would make the interpreter raise SystemError.
    if (propagate_errors(errors) || PyErr_Occurred()) return nullptr;
    return get_time_stepper_object(stepper);
}

bool append_kwargs_repr(std::string& out, PyObject* kwargs, const char* invalid_kwargs, const char* invalid_key,
                        bool& wrote_any) {
    if (!PyDict_Check(kwargs)) {
        PyErr_SetString(PyExc_RuntimeError, invalid_kwargs);
        return false;
    }
    PyRef guard = PyRef::borrowed(kwargs);  // a value's __repr__ may replace the stored dict
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            PyErr_SetString(PyExc_RuntimeError, invalid_key);
            return false;
        }
        // PyDict_Next lends its references, and the value's `__repr__` could drop the dict's own
        // one while it runs.
        PyRef value_ref = PyRef::borrowed(value);
        // Unlike PyObject_Repr, a call by method name doesn't ensure that a str comes back, hence
        // the check below.
        PyRef text(PyObject_CallMethod(value, "__repr__", nullptr));
        if (!text) return false;
        if (!PyUnicode_Check(text.borrow())) {
            PyErr_SetString(PyExc_RuntimeError, "Invalid value repr.");
            return false;
        }
        std::string key_text, value_text;
        if (!utf8_text(key, key_text) || !utf8_text(text.borrow(), value_text)) return false;
        // With wrote_any false, {"a": 1, "b": "x"} gives a=1, b='x'; with it true on entry, the
        // text starts with the separator. After an error, `out` keeps the pairs already added.
        if (wrote_any) out += ", ";
        out += key_text + "=" + value_text;
        wrote_any = true;
    }
    return true;
}

PyObject* instance_class_name(PyObject* self, const char* invalid) {
    // Read from the instance's actual type, so a Python subclass shows its own name.
    PyRef name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__"));
    if (!name || !PyUnicode_Check(name.borrow())) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, invalid);
        return nullptr;
    }
    return name.release();
}

int model_traverse(PyObject* self, visitproc visit, void* arg) {
    // The result must go back unchanged, because a non-zero value from `visit` has to reach the
    // collector.
    return traverse_backed_core(as<ModelObject>(self)->core, visit, arg);
}

int model_clear(PyObject* self) {
    clear_backed_core(as<ModelObject>(self)->core);
    return 0;
}

}  // namespace veltrix
