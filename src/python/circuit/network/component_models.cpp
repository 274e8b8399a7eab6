// Circuit models of a component from Python: the model map and the active names, the simulation
// entries that run the active model, and the rebuild of parametric components.
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "layout/component.hpp"
#include "network/s_matrix.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/circuit/network/model_members.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/network/s_matrix_type.hpp"

namespace veltrix {

namespace {

using tessel::Component;

// Null comes with a Python error set, so callers return null at once.
Component* core(PyObject* self) { return core_of<ComponentObject>(self); }

// Instances of Python subclasses of Model count as well.
bool is_model_object(PyObject* object) { return PyObject_TypeCheck(object, model_type()); }

// The classification argument of the methods that take one: electrical or optical.
bool parse_classification(PyObject* object, bool& electrical) {
    // Reports a mismatch only by returning false and sets no error, because the callers raise
    // different exception types. `electrical` is left untouched then.
    if (object && PyUnicode_Check(object)) {
        if (PyUnicode_CompareWithASCIIString(object, "electrical") == 0) {
            electrical = true;
            return true;
        }
        if (PyUnicode_CompareWithASCIIString(object, "optical") == 0) {
            electrical = false;
            return true;
        }
    }
    return false;
}

// Null without a Python error when the name is unknown; callers check the map first, so for them
// null means that wrapping failed.
PyObject* stored_model(const Component& c, const std::string& name) {
    auto found = c.models.find(name);
    if (found == c.models.end()) return nullptr;
    return get_model_object(found->second);
}

// Stores one model: under `name` when given, else under the first free default name. The name as a
// str, or null with a Python error (an uninitialised model instance).
PyObject* store_model(Component& c, PyObject* model_object, const std::string* name, bool optical, bool electrical) {
    // A Python subclass can skip the base initialiser, which leaves an object of the right type
    // without a core model.
    std::shared_ptr<tessel::Model> model = model_from_object(model_object);
    if (!model) {
        PyErr_SetString(PyExc_RuntimeError, "Model instance is not initialized. Ensure derived __init__ calls "
                                            "super().__init__(...).");
        return nullptr;
    }
    if (name) {
        c.set_model(model, *name, optical, electrical);
        return text_object(*name);
    }
    // The component picks the name here, and it is handed back because the caller cannot know it
    // otherwise.
    return text_object(c.add_model(model, optical, electrical));
}

}  // namespace

// Builds a new dict on each access, so adding or removing keys in it does not change the
// component; the values wrap the component's own models.
PyObject* component_models_getter(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [name, model] : c->models) {
        PyRef object(get_model_object(model));
        if (!object || PyDict_SetItemString(dict.borrow(), name.c_str(), object.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

// Gives None without an active model, the model itself when one object serves both
// classifications, and otherwise a dict with a key only for each classification that has one. With
// an optical model alone, the result is {"optical": model}.
PyObject* component_active_model_getter(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    auto optical = c->active_model(false);
    auto electrical = c->active_model(true);
    if (!optical && !electrical) Py_RETURN_NONE;
    // Compares the pointers, so two equal but separate models still give a dict.
    if (optical && optical == electrical) return get_model_object(optical);
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [key, model] : {std::pair{"optical", optical}, std::pair{"electrical", electrical}}) {
        if (!model) continue;
        PyRef object(get_model_object(model));
        if (!object || PyDict_SetItemString(dict.borrow(), key, object.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

// Follows the shapes of the active model getter but compares names: two different names give a
// dict even if both lead to the same model object.
PyObject* component_active_model_name_getter(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    const std::string& optical = c->active_optical_model_name;
    const std::string& electrical = c->active_electrical_model_name;
    if (optical == electrical) {
        // An active name can lack an entry in the map, so it is looked up before being reported.
        if (!c->models.contains(optical)) Py_RETURN_NONE;
        return text_object(optical);
    }
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    // Pairs hold pointers to the names, which avoids copying the strings.
    for (const auto& [key, name] : {std::pair{"optical", &optical}, std::pair{"electrical", &electrical}}) {
        if (!c->models.contains(*name)) continue;
        PyRef object(text_object(*name));
        if (!object || PyDict_SetItemString(dict.borrow(), key, object.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

// Accepts one model and returns its name, or a sequence and returns the list of names. The flag is
// checked before anything is stored, so a bad `set_active` leaves the component unchanged.
PyObject* component_add_model(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"model", "model_name", "set_active", nullptr};
    PyObject *model = nullptr, *set_active = Py_True;
    // Null for None or a missing argument, which asks for default names; an empty string is a
    // given name.
    const char* model_name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|zO:add_model", const_cast<char**>(keywords), &model,
                                     &model_name, &set_active))
        return nullptr;
    if (!core(self)) return nullptr;
    // The constants are matched by identity, so 1 or 0 is refused. None is accepted and, like
    // False, activates the model for neither classification.
    const bool valid_flag = set_active == Py_True || set_active == Py_False || set_active == Py_None ||
                            (PyUnicode_Check(set_active) &&
                             (PyUnicode_CompareWithASCIIString(set_active, "optical") == 0 ||
                              PyUnicode_CompareWithASCIIString(set_active, "electrical") == 0));
    if (!valid_flag) {
        PyErr_SetString(PyExc_TypeError,
                        "Argument 'set_active' must be \"optical\", \"electrical\", True, or False.");
        return nullptr;
    }
    const bool optical = set_active == Py_True || (PyUnicode_Check(set_active) &&
                                                   PyUnicode_CompareWithASCIIString(set_active, "optical") == 0);
    const bool electrical = set_active == Py_True || (PyUnicode_Check(set_active) &&
                                                      PyUnicode_CompareWithASCIIString(set_active, "electrical") == 0);
    auto* c = core(self);
    const std::string base_name = model_name ? model_name : "";
    // Tested before the sequence protocol, so a Model subclass that also behaves as a sequence is
    // stored as one model.
    if (is_model_object(model)) return store_model(*c, model, model_name ? &base_name : nullptr, optical, electrical);
    if (!PySequence_Check(model)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'model' must be a Model instance or a sequence of models.");
        return nullptr;
    }
    // A negative size means that the object's own length method raised.
    const Py_ssize_t count = PySequence_Size(model);
    if (count < 0) return nullptr;
    PyRef names(PyList_New(0));
    if (!names) return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item(PySequence_GetItem(model, i));
        if (!item) return nullptr;
        // Items are checked one at a time as they are stored, so models ahead of a wrong item are
        // already in the component when the error is raised.
        if (!is_model_object(item.borrow())) {
            PyErr_Format(PyExc_TypeError, "Object 'model[%zd]' is not an instance of Model.", i);
            return nullptr;
        }
        // A given name becomes a prefix: "m" with three models gives "m0", "m1" and "m2". Without
        // a name this text is unused and each model gets a default name.
        const std::string item_name = base_name + std::to_string(i);
        PyRef name(store_model(*c, item.borrow(), model_name ? &item_name : nullptr, optical, electrical));
        if (!name || PyList_Append(names.borrow(), name.borrow()) < 0) return nullptr;
    }
    return names.release();
}

PyObject* component_remove_model(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"model_name", nullptr};
    const char* name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s:remove_model", const_cast<char**>(keywords), &name))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    // An unknown name is no error here, unlike in the activation method: the caller gets None.
    if (!c->models.contains(name)) Py_RETURN_NONE;
    // Wrapped before the removal, since the map may hold the last reference to the model. If
    // wrapping fails, the model stays in place.
    PyRef object(stored_model(*c, name));
    if (!object) return nullptr;
    c->remove_model(name);
    return object.release();
}

PyObject* component_activate_model(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"model_name", "classification", nullptr};
    const char* name = nullptr;
    PyObject* classification = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|O:activate_model", const_cast<char**>(keywords), &name,
                                     &classification))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    // Checked first, so an active name set here refers to a stored model.
    if (!c->models.contains(name)) {
        PyErr_Format(PyExc_KeyError, "No model with name '%s' found.", name);
        return nullptr;
    }
    bool electrical = false;
    // None skips the parser and selects both classifications below.
    if (classification != Py_None && !parse_classification(classification, electrical)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'classification' must be \"optical\", \"electrical\", or None.");
        return nullptr;
    }
    // Done before the names change, so a failure here leaves the active models as they were.
    PyRef object(stored_model(*c, name));
    if (!object) return nullptr;
    // "optical" passes only this test and "electrical" only the next; None passes both.
    if (classification == Py_None || !electrical) c->active_optical_model_name = name;
    if (classification == Py_None || electrical) c->active_electrical_model_name = name;
    return object.release();
}

PyObject* component_select_active_model(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"classification", nullptr};
    PyObject* classification = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:select_active_model", const_cast<char**>(keywords),
                                     &classification))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    // Set by the parser whenever it succeeds; the starting value is not used otherwise.
    bool electrical = false;
    if (!parse_classification(classification, electrical)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'classification' must be one of 'electrical' or 'optical'.");
        return nullptr;
    }
    auto model = c->active_model(electrical);
    // No active model for the classification is a normal answer, given as None.
    if (!model) Py_RETURN_NONE;
    return get_model_object(model);
}

PyObject* component_rename_model(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"old_model_name", "new_model_name", nullptr};
    const char *old_name = nullptr, *new_name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ss:rename_model", const_cast<char**>(keywords), &old_name,
                                     &new_name))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    c->rename_model(old_name, new_name);
    // A new reference to the component itself, so that calls can be chained.
    return Py_NewRef(self);
}

// The frequencies choose which active model runs, electrical or optical; the model then computes
// the matrix, which is wrapped for Python.
PyObject* component_s_matrix(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", "show_progress", "model_kwargs", nullptr};
    PyObject *frequencies_object = nullptr, *model_kwargs = nullptr;
    int show_progress = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|pO:s_matrix", const_cast<char**>(keywords), &frequencies_object,
                                     &show_progress, &model_kwargs))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    std::vector<double> frequencies = parse_real_vector(frequencies_object, "frequencies", true);
    if (PyErr_Occurred()) return nullptr;
    // Rejected before the frequencies are used to choose a model.
    if (frequencies.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Argument 'frequencies' cannot be empty.");
        return nullptr;
    }
    if (model_kwargs) {
        // Dict subclasses are refused. The loop stops at the first key that is not a str, and an
        // empty dict passes.
        bool text_keys = PyDict_CheckExact(model_kwargs);
        Py_ssize_t position = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (text_keys && PyDict_Next(model_kwargs, &position, &key, &value)) text_keys = PyUnicode_Check(key);
        if (!text_keys) {
            PyErr_SetString(PyExc_TypeError,
                            "Extra arguments must be passed as a keyword arguments dict with string keys.");
            return nullptr;
        }
    }
    // Shared by the model lookup and the computation. The latter is skipped when there is no
    // model, and one check afterwards raises whatever either step reported.
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::Model> model =
        c->require_active_model(Component::is_electrical_request(frequencies), errors);
    std::shared_ptr<tessel::SMatrix> result;
    if (model) result = model->s_matrix(c, frequencies, show_progress != 0, model_arguments(model_kwargs), errors);
    if (propagate_errors(errors)) return nullptr;
    // Covers a null result for which no error was reported, so that null is never wrapped.
    if (!result) {
        PyErr_SetString(PyExc_RuntimeError, "The active model did not produce an S matrix.");
        return nullptr;
    }
    return get_smatrix_object(result);
}

// Time domain counterpart of the S matrix method: the time step and carrier frequency take the
// place of the frequency list in choosing the model.
PyObject* component_setup_time_stepper(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"time_step", "carrier_frequency", "show_progress", "time_stepper_kwargs",
                                     nullptr};
    double time_step = 0.0, carrier_frequency = 0.0;
    int show_progress = 1;
    PyObject* stepper_kwargs = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d|dpO:setup_time_stepper", const_cast<char**>(keywords),
                                     &time_step, &carrier_frequency, &show_progress, &stepper_kwargs))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::Model> model =
        c->require_active_model(Component::is_electrical_request(time_step, carrier_frequency), errors);
    // Raised before the null test, so a specific error from the lookup takes precedence over the
    // general message below.
    if (propagate_errors(errors)) return nullptr;
    if (!model) {
        PyErr_SetString(PyExc_RuntimeError, "No active model found.");
        return nullptr;
    }
    // The extra arguments go on as received, null when omitted; they are not checked here.
    return set_up_model_time_stepper(*model, *c, time_step, carrier_frequency, show_progress != 0, stepper_kwargs);
}

// Exchanges the contents while both objects keep their addresses, so whoever points at `a` sees
// the new contents without being updated. A field missing from this list stays with its old
// object, so a new Component field that a rebuild must carry over belongs here too.
void swap_component_contents(Component& a, Component& b) {
    std::swap(a.properties, b.properties);
    std::swap(a.name, b.name);
    std::swap(a.references, b.references);
    std::swap(a.structures, b.structures);
    std::swap(a.labels, b.labels);
    std::swap(a.ports, b.ports);
    std::swap(a.ports3d, b.ports3d);
    std::swap(a.terminals, b.terminals);
    std::swap(a.models, b.models);
    std::swap(a.virtual_connections, b.virtual_connections);
    std::swap(a.virtual_nets, b.virtual_nets);
    std::swap(a.active_optical_model_name, b.active_optical_model_name);
    std::swap(a.active_electrical_model_name, b.active_electrical_model_name);
    std::swap(a.technology, b.technology);
    std::swap(a.parametric_data, b.parametric_data);
}

namespace {

// The registered function of a parametric component with its stored data; null (no error) when the
// component is not one.
struct ParametricCall {
    // Null when the registry is missing or has no entry under the stored key.
    PyObject* function = nullptr;  // borrowed from the registry
    std::shared_ptr<PyParametricData> data;
};

// A null `data` tells that the component has no usable parametric data; a null `function` with
// `data` set tells that the function was not found.
ParametricCall parametric_call(const Component& c) {
    ParametricCall call;
    // Null also when the stored data is of another type than the Python one.
    call.data = std::dynamic_pointer_cast<PyParametricData>(c.parametric_data);
    // Readers of older files keep whatever value they find; only a dict can be the call's keywords.
    if (!call.data || !call.data->function || !call.data->kwargs || !PyDict_Check(call.data->kwargs)) {
        call.data = nullptr;
        return call;
    }
    PyObject* registry = module_state().component_registry;
    if (registry && PyDict_Check(registry)) call.function = PyDict_GetItemWithError(registry, call.data->function);
    return call;
}

}  // namespace

// Runs the registered function again with the stored keywords and compares the outcome with the
// component by value. This costs a full rebuild and runs Python code. A component that cannot be
// rebuilt counts as modified.
bool is_unmodified_parametric_component(const std::shared_ptr<Component>& component, PyObject* args) {
    if (!component) return false;
    ParametricCall call = parametric_call(*component);
    if (!call.data || !call.function) return false;
    // PyObject_Call needs a tuple even without positional arguments, so an empty one is made only
    // when none is given.
    PyRef empty(args ? nullptr : PyTuple_New(0));
    PyRef result(PyObject_Call(call.function, args ? args : empty.borrow(), call.data->kwargs));
    if (!result) return false;
    if (!PyObject_TypeCheck(result.borrow(), component_type())) return false;
    std::shared_ptr<Component> rebuilt = as<ComponentObject>(result.borrow())->core;
    if (!rebuilt) return false;
    // Choosing another active model is not counted as a modification, so the names are made equal
    // before comparing.
    rebuilt->active_optical_model_name = component->active_optical_model_name;
    rebuilt->active_electrical_model_name = component->active_electrical_model_name;
    return *component == *rebuilt;
}

// Calls the registered function with the stored keywords overlaid by those of this call, then
// moves the new contents into the existing component. Until the swap, a failure in these steps
// returns without replacing the contents.
PyObject* component_update(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* c = core(self);
    if (!c) return nullptr;
    PyObject* registry = module_state().component_registry;
    if (!registry || !PyDict_Check(registry)) {
        PyErr_SetString(PyExc_RuntimeError, "Component registry is invalid.");
        return nullptr;
    }
    auto data = std::dynamic_pointer_cast<PyParametricData>(c->parametric_data);
    if (!data || !data->function || !data->kwargs || !PyDict_Check(data->kwargs)) {
        PyErr_SetString(PyExc_RuntimeError, "Missing parametric data in component.");
        return nullptr;
    }
    PyObject* function = PyDict_GetItemWithError(registry, data->function);  // borrowed
    // A null result has two causes: a lookup that raised, whose error is kept, and a missing
    // entry, which gets the message below.
    if (!function) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_RuntimeError, "Parametric component function not found in component registry.");
        return nullptr;
    }
    PyRef function_ref(Py_NewRef(function));  // the registry may change while the function runs
    // Works on a copy, so the stored keywords don't change if the call fails. Stored {"w": 1, "n":
    // 2} updated with n=3 calls the function with w=1 and n=3.
    PyRef call_kwargs(PyDict_Copy(data->kwargs));
    if (!call_kwargs) return nullptr;
    if (kwargs && PyDict_Update(call_kwargs.borrow(), kwargs) < 0) return nullptr;
    // Set after the merge, so neither stored nor passed keywords can override it. The result loses
    // its contents in the swap below and must not be an object that other code shares.
    if (PyDict_SetItemString(call_kwargs.borrow(), "use_parametric_cache", Py_False) < 0) return nullptr;
    PyRef result(PyObject_Call(function_ref.borrow(), args, call_kwargs.borrow()));
    if (!result) return nullptr;
    if (!PyObject_TypeCheck(result.borrow(), component_type())) {
        PyErr_Format(PyExc_TypeError, "Updated object returned by parametric function '%U' is not a 'Component' instance.",
                     data->function);
        return nullptr;
    }
    // Holds the rebuilt component independently of its Python wrapper, which is released before
    // the end.
    auto rebuilt = component_from_object(result.borrow());
    if (!rebuilt) return nullptr;
    // `c` may itself have been changed by the function; read its state only now.
    c = core(self);
    if (!c) return nullptr;
    // Copied as strings, because the swap replaces the names with those of the rebuilt component.
    const std::string optical = c->active_optical_model_name;
    const std::string electrical = c->active_electrical_model_name;
    // The parametric data moves over as well, so the next update starts from what the function
    // stored in its result.
    swap_component_contents(*c, *rebuilt);
    // Drops the wrapper, whose component now has the old contents; `rebuilt` keeps those until the
    // return.
    result = PyRef();
    // The earlier choice is restored only where a model of that name still exists; otherwise the
    // choice made by the function stands.
    if (c->models.contains(optical)) c->active_optical_model_name = optical;
    if (c->models.contains(electrical)) c->active_electrical_model_name = electrical;
    return Py_NewRef(self);
}

}  // namespace veltrix
