// `veltrix.Model`: the Python base class of circuit models written in Python, the registry of model
// classes and the moves between Python models and their core models.
#include <memory>
#include <string>

#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/errors.hpp"
#include "python/circuit/network/model_members.hpp"
#include "python/circuit/network/model_run.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/circuit/network/py_model.hpp"
#include "python/circuit/network/python_bridge.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

// The '%s' is filled with the Python-visible member name that `checked` passes along, so the
// message points at the method or attribute the user touched.
constexpr const char* not_initialized =
    "Model instance is not initialized in '%s'. Ensure derived __init__ calls super().__init__(...).";
constexpr const char* missing_data = "Missing parametric data in model.";

// Gate for the members that need the core model. The core stays empty when a derived `__init__`
// never calls the base one, so callers must test for null and return null (or -1 from a setter) at
// once, leaving the error from `initialized_model` pending.
tessel::Model* checked(PyObject* self, const char* member) { return initialized_model(self, member, not_initialized); }

// The keyword arguments given here are the model's whole definition: `__copy__`, `__deepcopy__`
// and `repr` work from them later. A positional argument has no name to be stored under, so it is
// refused before a core model is made.
int model_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (args && PyTuple_GET_SIZE(args) > 0) {
        PyErr_SetString(PyExc_RuntimeError, "'Model.__init__()' takes no positional arguments. Use keyword arguments "
                                            "only in 'super().__init__(...)'.");
        return -1;
    }
    std::shared_ptr<tessel::Model>& core = as<ModelObject>(self)->core;
    // The core is made only on the first call. A repeated `__init__` keeps the same core, so
    // holders of the shared pointer still refer to this model, and only the stored keyword
    // arguments are handled anew.
    if (!core) core = std::make_shared<PyModel>(self);
    // The reference made here is not released in this function; it is handed over to
    // `store_init_kwargs`. A call without keywords passes null instead of an empty dict.
    return store_init_kwargs(core->parametric_data, kwargs ? Py_NewRef(kwargs) : nullptr) ? 0 : -1;
}

// Untracking comes first, so that the garbage collector cannot traverse the object while its core
// is being torn down.
void model_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    std::shared_ptr<tessel::Model>& core = as<ModelObject>(self)->core;
    if (core) {
        // Other holders of the shared pointer can keep the core alive after this object is gone.
        // Its back pointer is cleared so that it does not dangle, and `get_model_object` then
        // reports "Missing model class.". The comparison leaves a pointer to some other object
        // alone.
        if (core->python_object == self) core->python_object = nullptr;
        // Dropped explicitly, because a core that outlives this object would otherwise keep its
        // time stepper too.
        core->time_stepper.reset();
    }
    // `tp_free` only returns raw memory and runs no C++ destructor, so the shared pointer is
    // destroyed by hand, and before the memory goes. Without this the core's reference count would
    // never drop.
    core.~shared_ptr();
    Py_TYPE(self)->tp_free(self);
}

PyObject* model_update(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Model* model = checked(self, "update");
    return model ? run_model_update(self, *model, args, kwargs) : nullptr;
}

PyObject* model_copy(PyObject* self) {
    tessel::Model* model = checked(self, "__copy__");
    // The null memo is what makes this the shallow copy; `model_deepcopy` calls the same function
    // with a real memo.
    return model ? copy_model_instance(self, *model, nullptr, missing_data) : nullptr;
}

PyObject* model_deepcopy(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Model* model = checked(self, "__deepcopy__");
    if (!model) return nullptr;
    // `memo` owns its reference until the function returns, so lending it to `copy_model_instance`
    // with `borrow()` is enough.
    PyRef memo(parse_deepcopy_memo(args, kwargs));
    if (!memo) return nullptr;
    return copy_model_instance(self, *model, memo.borrow(), missing_data);
}

// Returns the same object with one more reference, not a copy, and does not look at the arguments.
// Changing the result therefore changes the original; a derived class whose behaviour depends on
// orientation has to override this.
PyObject* model_transform(PyObject* self, PyObject*, PyObject*) { return Py_NewRef(self); }

PyObject* model_s_matrix(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Model* model = checked(self, "s_matrix");
    return model ? model_s_matrix_entry(*model, args, kwargs) : nullptr;
}

// Hands over the Python object instead of the core model, which is why there is no `checked` call
// here, unlike in `model_s_matrix`.
PyObject* model_estimate_cost(PyObject* self, PyObject* args, PyObject* kwargs) {
    return estimate_model_cost(self, args, kwargs);
}

// Reached only when no derived class defines `start`, or when one calls `super().start()`. The run
// protocol looks the method up by name on the Python object, so an override takes precedence over
// this one.
PyObject* model_start(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "Classes derived from Model must implement a 'start' method.");
    return nullptr;
}

PyObject* model_autograd_smatrix(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError,
                    "Classes derived from Model must implement an 'autograd_smatrix' method for autograd.");
    return nullptr;
}

PyObject* model_setup_time_stepper(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Model* model = checked(self, "setup_time_stepper");
    return model ? model_setup_time_stepper_entry(*model, args, kwargs) : nullptr;
}

PyObject* model_get_time_stepper(PyObject* self, void*) {
    tessel::Model* model = checked(self, "time_stepper");
    return model ? get_model_time_stepper(*model) : nullptr;
}

// Python calls a setter with a null `value` for `del model.time_stepper`. That null is passed on
// unchanged, as it is in the other setters below.
int model_set_time_stepper(PyObject* self, PyObject* value, void*) {
    tessel::Model* model = checked(self, "time_stepper");
    return model ? set_model_time_stepper(*model, value) : -1;
}

PyObject* model_get_properties(PyObject* self, void*) {
    tessel::Model* model = checked(self, "properties");
    return model ? base_get_properties(*model) : nullptr;
}

int model_set_properties(PyObject* self, PyObject* value, void*) {
    tessel::Model* model = checked(self, "properties");
    return model ? base_set_properties(*model, value) : -1;
}

PyObject* model_get_id(PyObject* self, void*) {
    tessel::Model* model = checked(self, "_id");
    return model ? base_get_id(*model) : nullptr;
}

int model_set_id(PyObject* self, PyObject* value, void*) {
    tessel::Model* model = checked(self, "_id");
    return model ? base_set_id(*model, value) : -1;
}

// Gives the name of the instance's own class, so an instance of `class Ring(Model)` prints as
// "Ring". It does not touch the core and so works before initialisation.
PyObject* model_str(PyObject* self) {
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__");
}

// Avoids `checked` on purpose: an object whose base `__init__` has not run should still be
// printable, for instance in a traceback.
PyObject* model_repr(PyObject* self) {
    PyRef name(instance_class_name(self, "Invalid model class name."));
    if (!name) return nullptr;
    std::string text;
    if (!utf8_text(name.borrow(), text)) return nullptr;
    text += "(";
    tessel::Model* model = as<ModelObject>(self)->core.get();
    auto data = model ? python_parametric_data(*model) : nullptr;
    // Covers a missing core, a core without Python parametric data and data without a keyword
    // dict. For a class `Ring` the text is then "Ring(<uninitialized>)".
    if (!data || !data->kwargs) return text_object(text + "<uninitialized>)");
    bool wrote_any = false;
    if (!append_kwargs_repr(text, data->kwargs, "Invalid 'parametric_kwargs' in model.",
                            "Invalid 'parametric_kwargs' key in model.", wrote_any))
        return nullptr;
    return text_object(text + ")");
}

// Only equality is defined. Ordering operators return NotImplemented, which Python turns into a
// TypeError when the other operand does not handle them either.
PyObject* model_richcompare(PyObject* self, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    const std::shared_ptr<tessel::Model>& model = as<ModelObject>(self)->core;
    // An uninitialised model equals nothing: `==` gives False and `!=` gives True, whatever
    // `other` is.
    if (!model) return PyBool_FromLong(op == Py_NE);
    std::shared_ptr<tessel::Model> other_model = model_from_object(other);
    // Null means either a foreign object or an uninitialised Model. In the second case Python
    // tries the reflected comparison, which ends in the null-core branch above and gives False for
    // `==`.
    if (!other_model) Py_RETURN_NOTIMPLEMENTED;
    tessel::ErrorHandler errors;
    const bool equal = model->equals(other_model, errors);
    // Errors are raised before `equal` is used, since a failed comparison has no meaningful
    // answer.
    if (propagate_errors(errors)) return nullptr;
    // One expression serves both operators. With equal models, `==` gives true == true, so True,
    // and `!=` gives true == false, so False; with different models both results flip.
    return PyBool_FromLong(equal == (op == Py_EQ));
}

// The first line, closed by "--" and a blank line, is the form CPython splits off as
// `__text_signature__`. Changing that layout would make the signature show up as ordinary text in
// `help()`.
constexpr const char* documentation =
    "Model(**kwargs)\n--\n\n"
    "Base class of circuit models written in Python.\n\n"
    "Derived classes pass all of their parameters to 'super().__init__(...)' as keyword arguments and "
    "implement 'start'. They must never redefine 's_matrix', 'setup_time_stepper', 'update', "
    "'time_stepper', 'parametric_function', 'parametric_kwargs' or 'random_variables'. A derived class must be "
    "registered with 'register_model_class' before it can be loaded from a vxf file.";

// States the contract that `read_runner_status` and `get_runner_smatrix` rely on, so the text and
// those readers must change together. The readers also accept a "tasks" entry in the status, which
// this text does not mention.
constexpr const char* start_doc =
    "start(self, component, frequencies, **kwargs)\n--\n\n"
    "Start computing the S matrix of a component.\n\n"
    "If the S matrix can be computed synchronously, return it. Otherwise return an object with attributes "
    "'status' and 's_matrix', which will be polled: 'status' returns a dictionary with 'progress' (a number from "
    "0 to 100) and 'message' (one of 'running', 'success' or 'error'); 's_matrix' returns the computed SMatrix "
    "once the run has succeeded, and None before that. Once 'start' returns, the arguments may change: a model "
    "that goes on computing after 'start' returns must work on copies.";

// CPython walks this table until it meets a null name, so the all-null row must stay last.
PyMethodDef methods[] = {
    method_row<&model_copy>("__copy__", "__copy__(self)\n--\n\nA new instance made from the same keyword arguments."),
    method_row<&model_deepcopy>("__deepcopy__",
        "__deepcopy__(self, memo=None)\n--\n\nA new instance made from deep copies of the keyword arguments."),
    method_row<&model_transform>("transform",
        "transform(self, translation=(0, 0), rotation=0, scaling=1, x_reflection=False)\n--\n\n"
        "Transform the model; the base class returns it unchanged."),
    method_row<&model_s_matrix>("s_matrix",
        "s_matrix(self, component, frequencies, show_progress=True, model_kwargs={})\n--\n\n"
        "Compute the S matrix of a component.\n\nReturns:\n   SMatrix"),
    method_row<&model_estimate_cost>("estimate_cost",
        "estimate_cost(self, *args, **kwargs)\n--\n\nEstimated cost of computing the S matrix.\n\nReturns:\n   float"),
    method_row<&model_start>("start", start_doc),
    method_row<&model_autograd_smatrix>("autograd_smatrix",
        "autograd_smatrix(self, *, component, traced_params, frequencies, component_for_params, param_names, "
        "show_progress=True, model_kwargs=None)\n--\n\nS matrix with traced parameters for autograd."),
    method_row<&model_setup_time_stepper>("setup_time_stepper",
        "setup_time_stepper(self, component, time_step, carrier_frequency=0, show_progress=True, "
        "time_stepper_kwargs={})\n--\n\nSet up a time stepper for time-domain simulation."),
    method_row<&model_update>("update",
        "update(self, *args, **kwargs)\n--\n\nRebuild the model with updated keyword arguments."),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef attributes[] = {
    {"properties", guarded<&model_get_properties>, guarded<&model_set_properties>, "Properties: Object properties.",
     nullptr},
    {"_id", guarded<&model_get_id>, guarded<&model_set_id>, "Internal object ID.", nullptr},
    {"time_stepper", guarded<&model_get_time_stepper>, guarded<&model_set_time_stepper>,
     "TimeStepper | None: Time stepper associated with this model.", nullptr},
    {"parametric_function", guarded<&parametric_function_getter>, guarded<&parametric_function_setter>,
     "str: Function used to update a parametric model.", nullptr},
    {"parametric_kwargs", guarded<&parametric_kwargs_getter>, guarded<&parametric_kwargs_setter>,
     "dict[str, object]: Keyword arguments used to update a parametric model.", nullptr},
    {"random_variables", guarded<&random_variables_getter>, guarded<&random_variables_setter>,
     "list[RandomVariable]: Random variables associated to this model's parameters.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The function-local static is built on the first call and the same address is returned ever
// after, which type checks depend on because they compare type pointers. `Py_TPFLAGS_BASETYPE` is
// what lets Python code derive from the class.
PyTypeObject* model_type() {
    static PyTypeObject type = wrapper_type<ModelObject>({
        .name = "veltrix.Model",
        .doc = documentation,
        .flags = Py_TPFLAGS_BASETYPE,
        .init = guarded<&model_init>,
        .dealloc = model_dealloc,
        .repr = guarded<&model_repr>,
        .str = guarded<&model_str>,
        .richcompare = guarded<&model_richcompare>,
        .traverse = model_traverse,
        .clear = model_clear,
        .methods = methods,
        .getset = attributes,
    });
    return &type;
}

// The type check also accepts derived classes, and the cast holds for them because they share the
// `ModelObject` layout. An uninitialised Model gives null as well, so a caller cannot tell it from
// a foreign object by the result alone.
std::shared_ptr<tessel::Model> model_from_object(PyObject* object) {
    if (!object || !PyObject_TypeCheck(object, model_type())) return nullptr;
    return as<ModelObject>(object)->core;
}

PyObject* get_model_object(const std::shared_ptr<tessel::Model>& model) {
    if (!model) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid model.");
        return nullptr;
    }
    // Lumped models are sent on before the `PyModel` test because their own function has its own
    // message for a missing Python object.
    if (std::dynamic_pointer_cast<PyLumpedModel>(model)) return get_lumped_model_object(model);
    if (!std::dynamic_pointer_cast<PyModel>(model)) {
        PyErr_SetString(PyExc_RuntimeError, "Unknown model type.");
        return nullptr;
    }
    if (!model->python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Missing model class.");
        return nullptr;
    }
    // Returns the very object the model was written as, with its class and attributes, not a fresh
    // wrapper. The core's pointer holds no reference of its own, so one is added for the caller to
    // release.
    return Py_NewRef(model->python_object);
}

const char* const register_model_class_doc =
    "register_model_class(*model_classes)\n--\n\n"
    "Register model classes so that stored models of those classes can be loaded.";

// `model_type()` is passed as the base that the classes are registered against, and the registry
// itself lives in the module state.
PyObject* register_model_class_function(PyObject*, PositionalArguments args) {
    return register_classes(module_state().model_registry, model_type(), "Model",
                            "Model class registry is not a dictionary.", args);
}

}  // namespace veltrix
