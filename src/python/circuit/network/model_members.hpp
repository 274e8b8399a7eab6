// Members that the Python types `Model` and `LumpedModel` share: the initialisation check, update,
// the copies' common steps, the time-stepper and S-matrix entries, the keyword repr and the
// garbage-collector support of the pair (Python instance, core model).
#pragma once

#include <Python.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "network/lumped_model.hpp"

namespace veltrix {

// The core model of an initialised instance; null with RuntimeError `format` (one "%s" for the
// member's name) otherwise.
tessel::Model* initialized_model(PyObject* self, const char* member, const char* format);

// The core lumped model of an initialised `LumpedModel` instance; null with RuntimeError
// "LumpedModel instance is not initialized in '<member>'. ..." otherwise.
tessel::LumpedModel* initialized_lumped_model(PyObject* self, const char* member);

// The body of `update(*args, **kwargs)`: calls the parametric function (by default the bound
// `__init__`) with the stored keywords merged with the call's. Returns `self` (new reference).
PyObject* run_model_update(PyObject* self, tessel::Model& model, PyObject* args, PyObject* kwargs);

// A new instance of `self`'s class from the stored keywords: shallow (memo null) or deep-copied
// with the memo dict, with the explicit time stepper copied the same way.
PyObject* copy_model_instance(PyObject* self, const tessel::Model& model, PyObject* memo, const char* missing);

// `time_stepper` attribute.
PyObject* get_model_time_stepper(const tessel::Model& model);
int set_model_time_stepper(tessel::Model& model, PyObject* value);

// `s_matrix(component, frequencies, show_progress=True, model_kwargs={})`: parsing, the checks of
// the arguments, slot `s_matrix` and the SMatrix object of its result.
PyObject* model_s_matrix_entry(tessel::Model& model, PyObject* args, PyObject* kwargs);
// `setup_time_stepper(component, time_step, carrier_frequency=0, show_progress=True,
// time_stepper_kwargs={})`.
PyObject* model_setup_time_stepper_entry(tessel::Model& model, PyObject* args, PyObject* kwargs);
// The Python object of the model's time stepper set up for the component (new reference); null
// with a Python error ("No default time stepper provided." when the model has none).
PyObject* set_up_model_time_stepper(const tessel::Model& model, tessel::Component& component, double time_step,
                                    double carrier_frequency, bool show_progress, PyObject* stepper_kwargs);

// The frequencies argument of the model entries; false with a Python error (empty included).
bool parse_model_frequencies(PyObject* object, std::vector<double>& out);
// The core component of a `component` argument; null with TypeError "'component' must be a
// Component instance.".
tessel::Component* model_component_argument(PyObject* object);

// Appends "key=repr(value)" for each stored keyword, ", " between them (and before the first when
// `wrote_any` is already set, which it is afterwards when anything was written); false with a
// Python error, `invalid_kwargs` and `invalid_key` being the type's texts for a value that is not a
// dict and for a key that is not a str.
bool append_kwargs_repr(std::string& out, PyObject* kwargs, const char* invalid_kwargs, const char* invalid_key,
                        bool& wrote_any);
// The class `__name__` of an instance as a str object (new reference); null with `invalid` raised
// unless an error is pending.
PyObject* instance_class_name(PyObject* self, const char* invalid);

// Garbage-collector support of the pair (instance, core model); see `traverse_backed_core`.
int model_traverse(PyObject* self, visitproc visit, void* arg);
int model_clear(PyObject* self);

}  // namespace veltrix
