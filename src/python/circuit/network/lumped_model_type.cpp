// `veltrix.LumpedModel`: the Python base class of lumped circuit models, its port map and the
// members it does not inherit from `Model`.
#include <cmath>
#include <complex>
#include <memory>
#include <string>

#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/errors.hpp"
#include "python/circuit/network/lumped_model_runner.hpp"
#include "python/circuit/network/model_members.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/circuit/network/python_bridge.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/circuit/network/py_model.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

// Defines the Python type whose instances wrap a C++ lumped model held in `core`, and translates
// port maps between Python dictionaries and the core's form. `__init__` creates the core and
// splits its keywords: the port map goes to the core model and the rest becomes parametric data.
// Most members first go through `initialized_lumped_model`, which raises when a subclass did not
// call the base `__init__`, and then hand over to code shared with other models. Because the port
// map is kept apart from the stored keywords, copying and `repr` have to add it back themselves.
// The core points back to its Python object without owning it, so deallocation has to clear that
// link.
constexpr const char* not_initialized =
    "LumpedModel instance is not initialized in '%s'. Ensure derived __init__ calls super().__init__(...).";
constexpr const char* missing_data = "Missing parametric data in lumped model.";
constexpr const char* impedance_type = "'port_map' impedance must be a number (float or complex).";

tessel::LumpedModel* checked(PyObject* self, const char* member) { return initialized_lumped_model(self, member); }

// The lookup that raises nothing: null means that there is no core or that it is another kind of
// model. The object must already be known to have the `ModelObject` layout, because `as` is
// applied before any check.
tessel::LumpedModel* lumped_core(PyObject* object) {
    return dynamic_cast<tessel::LumpedModel*>(as<ModelObject>(object)->core.get());
}

// One port-map item, checked in the documented order.
bool parse_port_map_item(PyObject* key, PyObject* value, tessel::PortMap& map) {
    if (!PyUnicode_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "'port_map' keys must be strings (port names).");
        return false;
    }
    std::string port;
    if (!utf8_text(key, port)) return false;
    // Anything that is not a tuple gets size 0, so lists and scalars fail with the same message as
    // a tuple of the wrong length.
    const Py_ssize_t size = PyTuple_Check(value) ? PyTuple_GET_SIZE(value) : 0;
    if (size != 2 && size != 3) {
        PyErr_SetString(PyExc_TypeError, "'port_map' values must be tuples of (signal_terminal, impedance) or "
                                         "(signal_terminal, reference_terminal, impedance).");
        return false;
    }
    PyObject* signal = PyTuple_GET_ITEM(value, 0);
    PyObject* reference = size == 3 ? PyTuple_GET_ITEM(value, 1) : nullptr;
    // The impedance is the last item in both forms: index 1 of ("a", 50) and index 2 of ("a", "b",
    // 50).
    PyObject* impedance = PyTuple_GET_ITEM(value, size - 1);
    if (!PyUnicode_Check(signal)) {
        PyErr_SetString(PyExc_TypeError, "'port_map' signal terminal must be a string.");
        return false;
    }
    // None has its own message and so must be tested before the general string check, which would
    // also reject it. A port referenced to ground is written as a 2-tuple, not with None.
    if (size == 3 && reference == Py_None) {
        PyErr_SetString(PyExc_TypeError,
                        "Differential port_map entries must use a non-empty reference terminal string.");
        return false;
    }
    if (reference && !PyUnicode_Check(reference)) {
        PyErr_SetString(PyExc_TypeError, "'port_map' reference terminal must be a string or None.");
        return false;
    }
    // A first filter on the type only. An object can pass it and still fail the conversion below,
    // which then raises the same text.
    if (!PyNumber_Check(impedance)) {
        PyErr_SetString(PyExc_TypeError, impedance_type);
        return false;
    }
    tessel::PortMapEntry entry;
    if (!utf8_text(signal, entry.signal_terminal)) return false;
    if (reference && !utf8_text(reference, entry.reference_terminal)) return false;
    const Py_complex number = PyComplex_AsCComplex(impedance);
    // The conversion signals failure by returning -1.0, which could also be a real value, so only
    // the pending exception tells them apart. It is replaced to give one message for every bad
    // impedance.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, impedance_type);
        return false;
    }
    // Only the 3-tuple form can fail here: ("a", "a", 50) has no voltage difference to measure.
    // The names are compared after conversion to UTF-8, hence the place after the `utf8_text`
    // calls.
    if (reference && entry.reference_terminal == entry.signal_terminal) {
        PyErr_SetString(PyExc_ValueError, "A differential port_map entry must use distinct signal and reference "
                                          "terminals.");
        return false;
    }
    // The 2-tuple form stores the ground name explicitly, which `port_map_entry_to_tuple` later
    // recognises to give back a 2-tuple.
    if (!reference) entry.reference_terminal = tessel::ground_terminal_name();
    entry.impedance = {number.real, number.imag};
    // The map changes only here, after every check, so a rejected item leaves no partial entry. An
    // entry already stored under this port name is replaced.
    map.insert_or_assign(std::move(port), std::move(entry));
    return true;
}

PyObject* port_map_object(const tessel::PortMap& map) {
    // An empty map reads as None, the default of the constructor; the setter takes None back as an
    // empty map.
    if (map.empty()) Py_RETURN_NONE;
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [name, entry] : map) {
        PyRef key(text_object(name));
        PyRef value(port_map_entry_to_tuple(entry));
        // PyDict_SetItem takes its own references, so `key` and `value` can release theirs at the
        // end of each turn.
        if (!key || !value || PyDict_SetItem(dict.borrow(), key.borrow(), value.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

// Can run more than once on the same object: an existing core is kept and its keywords are stored
// anew. For example, `__init__(r=50, port_map={"P0": ("a", 50)})` stores {"r": 50} as parametric
// data and puts "P0" in the core's port map.
int lumped_model_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (args && PyTuple_GET_SIZE(args) > 0) {
        PyErr_SetString(PyExc_RuntimeError, "'LumpedModel.__init__()' takes no positional arguments. Use keyword "
                                            "arguments only in 'super().__init__(...)'.");
        return -1;
    }
    std::shared_ptr<tessel::Model>& core = as<ModelObject>(self)->core;
    // The core receives `self` so that it can call the Python methods; the pointer is not counted,
    // and `lumped_model_dealloc` resets it.
    if (!core) core = std::make_shared<PyLumpedModel>(self);
    auto* lumped = dynamic_cast<tessel::LumpedModel*>(core.get());
    if (!lumped) {
        PyErr_Format(PyExc_RuntimeError, not_initialized, "__init__");
        return -1;
    }
    PyRef stored;
    PyObject* port_map = nullptr;
    if (kwargs) {
        PyRef key(PyUnicode_FromString("port_map"));
        if (!key) return -1;
        // This lookup reports errors, unlike PyDict_GetItem, so null without an exception means
        // that the key is absent.
        port_map = PyDict_GetItemWithError(kwargs, key.borrow());  // borrowed
        if (!port_map && PyErr_Occurred()) return -1;
    }
    if (port_map) {
        PyRef value = PyRef::borrowed(port_map);  // the copy below drops the dict's reference
        // The key is removed from a copy, which leaves the dictionary passed by the caller as it
        // was.
        stored = PyRef(PyDict_Copy(kwargs));
        if (!stored || PyDict_DelItemString(stored.borrow(), "port_map") < 0) return -1;
        // An explicit None leaves the core's map as it is: empty on a new object, but the earlier
        // map when `__init__` runs again. The `port_map` setter differs, as None clears the map
        // there.
        if (value.borrow() != Py_None) {
            // Parsed aside and moved in only when complete, so an invalid item does not leave the
            // core with half a map.
            tessel::PortMap parsed;
            if (!parse_port_map(value.borrow(), parsed)) return -1;
            lumped->port_map = std::move(parsed);
        }
    } else {
        // Without a port map there is nothing to remove, so the dictionary is stored without a
        // copy; a call without keywords stores an empty one.
        stored = PyRef(kwargs ? Py_NewRef(kwargs) : PyDict_New());
        if (!stored) return -1;
    }
    return store_init_kwargs(core->parametric_data, stored.release()) ? 0 : -1;
}

// The core model's time stepper stays: it is the core's, which may outlive this object.
void lumped_model_dealloc(PyObject* self) {
    // Untracked first, so that the garbage collector cannot visit the object while its core is
    // being destroyed.
    PyObject_GC_UnTrack(self);
    std::shared_ptr<tessel::Model>& core = as<ModelObject>(self)->core;
    // Other holders of the core may live on, and would otherwise keep a pointer to freed memory.
    // The comparison leaves the link alone when it names a different object.
    if (core && core->python_object == self) core->python_object = nullptr;
    // `tp_free` runs no C++ destructors, so the object's share of the core is given up by hand.
    core.~shared_ptr();
    Py_TYPE(self)->tp_free(self);
}

PyObject* lumped_model_update(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::LumpedModel* model = checked(self, "update");
    return model ? run_model_update(self, *model, args, kwargs) : nullptr;
}

// Shared by `__copy__`, which passes a null memo, and `__deepcopy__`, which passes a real one. The
// copy is made from the stored keywords, and these do not contain the port map, so it is assigned
// afterwards.
PyObject* copy_with_port_map(PyObject* self, const tessel::LumpedModel& model, PyObject* memo) {
    PyRef copy(copy_model_instance(self, model, memo, missing_data));
    if (!copy) return nullptr;
    // The type is checked before `lumped_core` reads the object as a `ModelObject`; on an
    // unrelated object that read would touch foreign memory. A model of another kind gives a null
    // target and the same error.
    const bool is_model = PyObject_TypeCheck(copy.borrow(), model_type());
    tessel::LumpedModel* target = is_model ? lumped_core(copy.borrow()) : nullptr;
    if (!target) {
        PyErr_SetString(PyExc_TypeError, "Model copy did not return a model.");
        return nullptr;
    }
    target->port_map = model.port_map;
    return copy.release();
}

PyObject* lumped_model_copy(PyObject* self) {
    tessel::LumpedModel* model = checked(self, "__copy__");
    return model ? copy_with_port_map(self, *model, nullptr) : nullptr;
}

PyObject* lumped_model_deepcopy(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::LumpedModel* model = checked(self, "__deepcopy__");
    if (!model) return nullptr;
    PyRef memo(parse_deepcopy_memo(args, kwargs));
    if (!memo) return nullptr;
    return copy_with_port_map(self, *model, memo.borrow());
}

PyObject* lumped_model_s_matrix(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::LumpedModel* model = checked(self, "s_matrix");
    return model ? model_s_matrix_entry(*model, args, kwargs) : nullptr;
}

PyObject* lumped_model_setup_time_stepper(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::LumpedModel* model = checked(self, "setup_time_stepper");
    return model ? model_setup_time_stepper_entry(*model, args, kwargs) : nullptr;
}

PyObject* lumped_model_get_port_map(PyObject* self, void*) {
    tessel::LumpedModel* model = checked(self, "port_map");
    return model ? port_map_object(model->port_map) : nullptr;
}

// Deleting the attribute arrives as a null value and, like None, leaves `parsed` empty, so both
// clear the map.
int lumped_model_set_port_map(PyObject* self, PyObject* value, void*) {
    tessel::LumpedModel* model = checked(self, "port_map");
    if (!model) return -1;
    tessel::PortMap parsed;
    if (value && !parse_port_map(value, parsed)) return -1;
    // Reached only after the whole value was accepted: if the second of two items is invalid, the
    // old map stays in full.
    model->port_map = std::move(parsed);
    return 0;
}

PyObject* lumped_model_get_time_stepper(PyObject* self, void*) {
    tessel::LumpedModel* model = checked(self, "time_stepper");
    return model ? get_model_time_stepper(*model) : nullptr;
}

int lumped_model_set_time_stepper(PyObject* self, PyObject* value, void*) {
    tessel::LumpedModel* model = checked(self, "time_stepper");
    return model ? set_model_time_stepper(*model, value) : -1;
}

PyObject* lumped_model_get_properties(PyObject* self, void*) {
    tessel::LumpedModel* model = checked(self, "properties");
    return model ? base_get_properties(*model) : nullptr;
}

int lumped_model_set_properties(PyObject* self, PyObject* value, void*) {
    tessel::LumpedModel* model = checked(self, "properties");
    return model ? base_set_properties(*model, value) : -1;
}

PyObject* lumped_model_get_id(PyObject* self, void*) {
    tessel::LumpedModel* model = checked(self, "_id");
    return model ? base_get_id(*model) : nullptr;
}

int lumped_model_set_id(PyObject* self, PyObject* value, void*) {
    tessel::LumpedModel* model = checked(self, "_id");
    return model ? base_set_id(*model, value) : -1;
}

// Read from the instance's own type, so a subclass prints its own name and no core is needed.
PyObject* lumped_model_str(PyObject* self) {
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__");
}

// Uses `lumped_core` rather than `checked`, so that an object whose `__init__` did not run can
// still be printed, for example in a debugger. A class `R` then gives "R(<uninitialized>)".
PyObject* lumped_model_repr(PyObject* self) {
    PyRef name(instance_class_name(self, "Invalid lumped model class name."));
    if (!name) return nullptr;
    std::string text;
    if (!utf8_text(name.borrow(), text)) return nullptr;
    text += "(";
    tessel::LumpedModel* model = lumped_core(self);
    auto data = model ? python_parametric_data(*model) : nullptr;
    if (!data) return text_object(text + "<uninitialized>)");
    bool wrote_any = false;
    if (!append_kwargs_repr(text, data->kwargs ? data->kwargs : Py_None, "Invalid 'parametric_kwargs' in lumped model.",
                            "Invalid 'parametric_kwargs' key in lumped model.", wrote_any))
        return nullptr;
    // The port map is not among the stored keywords and is added as one more argument. An empty
    // map is left out, as it equals the default.
    if (!model->port_map.empty()) {
        PyRef map(port_map_object(model->port_map));
        if (!map) return nullptr;
        PyRef map_text(PyObject_Repr(map.borrow()));
        std::string map_repr;
        if (!map_text || !utf8_text(map_text.borrow(), map_repr)) return nullptr;
        // The separator is needed only when a keyword was written before; without one the text
        // starts directly with "port_map=".
        if (wrote_any) text += ", ";
        text += "port_map=" + map_repr;
    }
    return text_object(text + ")");
}

PyObject* lumped_model_richcompare(PyObject* self, PyObject* other, int op) {
    // NotImplemented lets Python try the other operand, and in the end raises TypeError for
    // orderings such as `<`.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, lumped_model_type())) Py_RETURN_NOTIMPLEMENTED;
    const std::shared_ptr<tessel::Model>& model = as<ModelObject>(self)->core;
    const std::shared_ptr<tessel::Model>& other_model = as<ModelObject>(other)->core;
    // An object without a core equals nothing, not even itself, so `==` gives False and `!=` gives
    // True.
    if (!model || !other_model) return PyBool_FromLong(op == Py_NE);
    tessel::ErrorHandler errors;
    const bool equal = model->equals(other_model, errors);
    if (propagate_errors(errors)) return nullptr;
    // One comparison serves both operators: for equal models `==` yields true == true, so True,
    // and `!=` yields true == false, so False.
    return PyBool_FromLong(equal == (op == Py_EQ));
}

constexpr const char* documentation =
    "LumpedModel(*, port_map=None, **kwargs)\n--\n\n"
    "Base class of lumped circuit models: electrical sub-circuits described by a frequency-dependent "
    "modified-nodal-analysis (MNA) matrix.\n\n"
    "Derive from this class, implement 'start_mna', pass all parameters to 'super().__init__(...)' as keyword "
    "arguments and register the class with 'register_model_class'.\n\n"
    "The port map sends each port name to (signal_terminal, impedance), a port referenced to ground, or to "
    "(signal_terminal, reference_terminal, impedance), a differential port. In the 3-tuple form the reference "
    "terminal is always explicit (\"\" is a terminal name, not ground), and both terminals must be terminals "
    "of the returned MNAMatrix.";

// Entries here are inherited by Python subclasses, which are expected to override `start_mna`. The
// row of nulls ends the table and must stay last.
PyMethodDef methods[] = {
    method_row<&lumped_model_start_mna>("start_mna",
        "start_mna(self, component, frequencies, **kwargs)\n--\n\n"
        "Start computing the MNA matrix of a component.\n\n"
        "If the MNA matrix can be computed synchronously, return an MNAMatrix holding the MNA stamp of the "
        "component. Otherwise return an object with attributes 'status' and 'mna_matrix', which will be polled: "
        "'status' returns a dictionary with 'progress' (a number from 0 to 100) and 'message' (one of 'running', "
        "'success' or 'error'); 'mna_matrix' returns the computed MNAMatrix once the calculation has succeeded, and "
        "None before that. Terminal names that start with '_' are reserved for auxiliary branch-current variables "
        "(for example '_I' for an inductor's branch current)."),
    method_row<&lumped_model_start>("start",
        "start(self, component, frequencies, **kwargs)\n--\n\n"
        "Start the S-matrix computation: a runner whose 's_matrix' is converted from the MNA matrix."),
    method_row<&lumped_model_s_matrix>("s_matrix",
        "s_matrix(self, component, frequencies, show_progress=True, model_kwargs={})\n--\n\n"
        "Compute the S matrix of a component from the MNA matrix and the port map.\n\nReturns:\n   SMatrix"),
    method_row<&lumped_model_setup_time_stepper>("setup_time_stepper",
        "Set up a time stepper for time-domain simulation."),
    method_row<&lumped_model_update>("update",
        "update(self, *args, **kwargs)\n--\n\nRebuild the lumped model with updated keyword arguments."),
    method_row<&lumped_model_copy>("__copy__",
        "__copy__(self)\n--\n\nA new instance made from the same keyword arguments and port map."),
    method_row<&lumped_model_deepcopy>("__deepcopy__",
        "__deepcopy__(self, memo=None)\n--\n\nA new instance made from deep copies of the keyword arguments, with "
        "the same port map."),
    {nullptr, nullptr, 0, nullptr},
};

// The first four attributes go through the initialization check in this file, while the parametric
// ones and `random_variables` use accessors shared with other types. The row of nulls must stay
// last.
PyGetSetDef attributes[] = {
    {"port_map", guarded<&lumped_model_get_port_map>, guarded<&lumped_model_set_port_map>,
     "dict[str, tuple[str, complex] | tuple[str, str, complex]] | None: Mapping from port names to "
     "(signal_terminal, impedance) or (signal_terminal, reference_terminal, impedance) tuples.",
     nullptr},
    {"time_stepper", guarded<&lumped_model_get_time_stepper>, guarded<&lumped_model_set_time_stepper>,
     "TimeStepper | None: Time stepper associated with this model.", nullptr},
    {"properties", guarded<&lumped_model_get_properties>, guarded<&lumped_model_set_properties>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&lumped_model_get_id>, guarded<&lumped_model_set_id>, "Internal object ID.", nullptr},
    {"parametric_function", guarded<&parametric_function_getter>, guarded<&parametric_function_setter>,
     "str: Function used to update a parametric component.", nullptr},
    {"parametric_kwargs", guarded<&parametric_kwargs_getter>, guarded<&parametric_kwargs_setter>,
     "dict[str, object]: Keyword arguments used to update a parametric component.", nullptr},
    {"random_variables", guarded<&random_variables_getter>, guarded<&random_variables_setter>,
     "list[RandomVariable]: Random variables associated to this model's parameters.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The returned pointer is borrowed from the object's core, so it is valid only while something
// keeps that core alive. `member` goes into the error text, to show which access came too early.
tessel::LumpedModel* initialized_lumped_model(PyObject* self, const char* member) {
    auto* lumped = dynamic_cast<tessel::LumpedModel*>(as<ModelObject>(self)->core.get());
    if (!lumped) PyErr_Format(PyExc_RuntimeError, not_initialized, member);
    return lumped;
}

// Adds to `map` without clearing it, and a failure leaves the items parsed before it. Callers
// therefore pass a fresh map and use it only on success. Null and None succeed and add nothing.
bool parse_port_map(PyObject* value, tessel::PortMap& map) {
    if (!value || value == Py_None) return true;
    if (!PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "'port_map' must be a dict.");
        return false;
    }
    PyRef guard = PyRef::borrowed(value);
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *item = nullptr;
    while (PyDict_Next(value, &position, &key, &item)) {
        // PyDict_Next lends its references, and converting an impedance can run Python code that
        // changes the dictionary. Holding the key and the item keeps them alive until they are
        // parsed.
        PyRef key_ref = PyRef::borrowed(key), item_ref = PyRef::borrowed(item);
        if (!parse_port_map_item(key, item, map)) return false;
    }
    return true;
}

// The reverse of `parse_port_map_item`: an entry referenced to ground becomes a 2-tuple, any other
// a 3-tuple.
PyObject* port_map_entry_to_tuple(const tessel::PortMapEntry& entry) {
    const std::complex<double> z = entry.impedance;
    // A real impedance reads back as a float: 50+0j gives 50.0, while 50+1j stays complex. A NaN
    // imaginary part also stays complex, so that it is not lost.
    PyRef impedance(z.imag() != 0.0 || std::isnan(z.imag()) ? PyComplex_FromDoubles(z.real(), z.imag())
                                                             : PyFloat_FromDouble(z.real()));
    PyRef signal(text_object(entry.signal_terminal));
    if (!impedance || !signal) return nullptr;
    if (tessel::is_ground_terminal_name(entry.reference_terminal))
        return PyTuple_Pack(2, signal.borrow(), impedance.borrow());
    PyRef reference(text_object(entry.reference_terminal));
    if (!reference) return nullptr;
    return PyTuple_Pack(3, signal.borrow(), reference.borrow(), impedance.borrow());
}

// The base type is set here, before the type is readied, so that every lumped model is a `Model`.
PyTypeObject* lumped_model_type() {
    // Built once, on the first call, and shared from then on. The type keeps the `ModelObject`
    // layout of its base, so helpers that take a `ModelObject` work on its instances and on those
    // of its subclasses.
    static PyTypeObject type = wrapper_type<ModelObject>({
        .name = "veltrix.LumpedModel",
        .doc = documentation,
        .flags = Py_TPFLAGS_BASETYPE,
        .base = model_type(),
        .init = guarded<&lumped_model_init>,
        .dealloc = lumped_model_dealloc,
        .repr = guarded<&lumped_model_repr>,
        .str = guarded<&lumped_model_str>,
        .richcompare = guarded<&lumped_model_richcompare>,
        .traverse = model_traverse,
        .clear = model_clear,
        .methods = methods,
        .getset = attributes,
    });
    return &type;
}

// Returns a new reference to the object that already stands for this model, and does not create
// one. Once that object has been deallocated its back pointer is null, and the call fails even
// though the core still exists.
PyObject* get_lumped_model_object(const std::shared_ptr<tessel::Model>& model) {
    if (!model) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid lumped model.");
        return nullptr;
    }
    if (!model->python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Missing lumped model class.");
        return nullptr;
    }
    return Py_NewRef(model->python_object);
}

}  // namespace veltrix
