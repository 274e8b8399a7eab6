// `veltrix.TimeStepper`: the Python base class of time steppers, with its core `PyTimeStepper`,
// setup, copies, updates, text forms, comparison, identity and declared path delays.
#include <memory>
#include <new>
#include <string>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "python/circuit/network/model_members.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/circuit/network/python_bridge.hpp"
#include "python/circuit/time_domain/py_time_stepper.hpp"
#include "python/circuit/time_domain/time_stepper_native.hpp"
#include "python/circuit/time_domain/time_stepper_object.hpp"
#include "python/circuit/verilog_a/time_stepper_verilog_a.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/component_type.hpp"

namespace veltrix {

namespace {

// The `%s` takes the name of the member called, filled in by `checked`. A derived `__init__` that
// skips `super().__init__` leaves `stepper` empty, and this message then names the cause instead
// of letting a null core be read.
constexpr const char* not_initialized =
    "TimeStepper instance is not initialized in '%s'. Ensure derived __init__ calls super().__init__(...).";
constexpr const char* missing_data = "Missing parametric data in time stepper.";
constexpr const char* path_delays_type =
    "'path_delays' must be None or a dict mapping (input key, output key) tuples to delays in time steps.";

PyTimeStepperObject* record(PyObject* self) { return reinterpret_cast<PyTimeStepperObject*>(self); }

// Gate for the members that need the core: gives a plain pointer to it, or null with a
// RuntimeError set, so callers just return their failure value. The pointer owns nothing; code
// that may run Python which replaces the core must hold the shared pointer instead, as
// `time_stepper_setup` does.
PyTimeStepper* checked(PyObject* self, const char* member) {
    PyTimeStepper* stepper = record(self)->stepper.get();
    if (!stepper) PyErr_Format(PyExc_RuntimeError, not_initialized, member);
    return stepper;
}

PyObject* time_stepper_new(PyTypeObject* type, PyObject*, PyObject*) {
    // `tp_alloc` hands out zeroed memory, which already serves as the empty state of the plain
    // pointers and of `copy_of_bound`. No C++ constructor has run on it.
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    PyTimeStepperObject* object = record(self);
    // Members with constructors are built in place here, and each is destroyed by an explicit call
    // in `time_stepper_dealloc`. A new member of class type needs a line in both functions.
    new (&object->stepper) std::shared_ptr<PyTimeStepper>();
    new (&object->native) NativeStep();
    new (&object->delay_lines) std::unique_ptr<tessel::StepperDelayLines>();
    return self;
}

// Makes the core on the first run and records the keyword arguments in it. Those recorded
// arguments are what copies, `update` and `repr` work from, so positional ones, which carry no
// name to record, are refused.
int time_stepper_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (args && PyTuple_GET_SIZE(args) > 0) {
        PyErr_SetString(PyExc_RuntimeError, "'TimeStepper.__init__()' takes no positional arguments. Use keyword "
                                            "arguments only in 'super().__init__(...)'.");
        return -1;
    }
    std::shared_ptr<PyTimeStepper>& core = record(self)->stepper;
    // A second `__init__` keeps the existing core and only stores the new keywords in it, so
    // whoever shares the core still sees the same object. The core gets `self` as a plain
    // back-link, which the deallocator has to cut.
    if (!core) core = std::make_shared<PyTimeStepper>(self);
    return store_init_kwargs(core->parametric_data, kwargs ? Py_NewRef(kwargs) : nullptr) ? 0 : -1;
}

// Shows the cycle collector the Python references reached through this record. The binding's owner
// and arrays are visited as well, since they can lead back to the stepper; a Python reference
// added to the record belongs here and in `time_stepper_clear`.
int time_stepper_traverse(PyObject* self, visitproc visit, void* arg) {
    PyTimeStepperObject* object = record(self);
    // A nonzero result from a visit must stop the traversal and be returned unchanged, which
    // `Py_VISIT` does by itself for the lines below.
    if (int failed = traverse_backed_core(object->stepper, visit, arg)) return failed;
    Py_VISIT(object->path_delays);
    Py_VISIT(object->native_body);
    Py_VISIT(object->state_initial);
    Py_VISIT(object->cstate_initial);
    Py_VISIT(object->native.context_owner.borrow());
    Py_VISIT(object->native.state_array.borrow());
    Py_VISIT(object->native.cstate_array.borrow());
    return 0;
}

// Breaks reference cycles while the object still exists, so each member is left empty but valid:
// the deallocator runs the same releases again later and finds nothing left to drop.
int time_stepper_clear(PyObject* self) {
    PyTimeStepperObject* object = record(self);
    clear_backed_core(object->stepper);
    time_stepper_clear_native(*object);
    Py_CLEAR(object->path_delays);
    return 0;
}

void time_stepper_dealloc(PyObject* self) {
    // Untracking comes first, since the releases below can run Python code and start a collection,
    // which must not traverse a record that is half torn down.
    PyObject_GC_UnTrack(self);
    PyTimeStepperObject* object = record(self);
    // The core is shared and may outlive this object, so its back-link is nulled before the memory
    // goes. The comparison leaves the link alone when it names another object.
    if (object->stepper && object->stepper->python_object == self) object->stepper->python_object = nullptr;
    object->stepper.reset();
    time_stepper_clear_native(*object);
    Py_CLEAR(object->path_delays);
    // Members are destroyed only once every release above has run, whichever member it reads.
    object->delay_lines.~unique_ptr();
    // The memory came from `tp_alloc`, not `new`, so no destructor runs unless it is called here;
    // `tp_free` then returns only the raw bytes.
    object->native.~NativeStep();
    object->stepper.~shared_ptr();
    Py_TYPE(self)->tp_free(self);
}

// --- methods --------------------------------------------------------------------------------------

// The copy (stolen) of `self`, marked when `self` had a native binding.
PyObject* mark_copy(PyObject* self, PyObject* copy) {
    // A null `copy` passes through with its error still set. The type check guards the cast to the
    // record. `refuse_unbound_copy` reads the mark later, when `step` is called on a copy that has
    // neither a binding nor `keys`.
    if (copy && record(self)->native.step && PyObject_TypeCheck(copy, time_stepper_type()))
        record(copy)->copy_of_bound = true;
    return copy;
}

// The copy is made anew from the recorded keywords, not from this record, so the binding, the
// delay lines and `path_delays` are not carried over here. The null memo is what sets this call
// apart from the deep copy.
PyObject* time_stepper_copy(PyObject* self) {
    PyTimeStepper* stepper = checked(self, "__copy__");
    return stepper ? mark_copy(self, new_instance_from_kwargs(self, stepper->parametric_data, nullptr, missing_data))
                   : nullptr;
}

PyObject* time_stepper_deepcopy(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyTimeStepper* stepper = checked(self, "__deepcopy__");
    if (!stepper) return nullptr;
    // The memo is held by `PyRef` for the whole rebuild, and a null one means the arguments were
    // refused with an error set.
    PyRef memo(parse_deepcopy_memo(args, kwargs));
    if (!memo) return nullptr;
    return mark_copy(self, new_instance_from_kwargs(self, stepper->parametric_data, memo.borrow(), missing_data));
}

// Default for derived classes with nothing to prepare: returning None tells `setup` that the work
// is done and there is no runner to wait for.
PyObject* time_stepper_setup_state(PyObject*, PyObject*, PyObject*) { Py_RETURN_NONE; }

// A keyword taken out of the call's keywords; null (no error) when absent.
PyObject* take_keyword(PyObject* kwargs, const char* name) {
    if (!kwargs) return nullptr;
    // The reference is borrowed from the dict, and the deletion below may drop the last one the
    // dict holds, so the value is given a reference of its own first. The caller owns what is
    // returned.
    PyObject* value = PyDict_GetItemString(kwargs, name);  // borrowed, raises nothing
    if (!value) return nullptr;
    Py_INCREF(value);
    // A failed deletion also returns null, but with an error set. Callers therefore test
    // `PyErr_Occurred` to tell it from an absent keyword.
    if (PyDict_DelItemString(kwargs, name) < 0) {
        Py_DECREF(value);
        return nullptr;
    }
    return value;
}

// Takes its own arguments out of the keywords and passes the remainder to the core's setup as
// model arguments. Values are checked before the core is touched, so a refused argument leaves the
// earlier setup and its delay lines as they were.
PyObject* time_stepper_setup(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyTimeStepper* stepper = checked(self, "setup");
    if (!stepper) return nullptr;
    // Works on a copy because `take_keyword` deletes entries; what is left in `rest` at the end is
    // what the model receives.
    PyRef rest(kwargs ? PyDict_Copy(kwargs) : PyDict_New());
    if (!rest) return nullptr;
    double carrier_frequency = 0.0;
    if (PyRef value{take_keyword(rest.borrow(), "carrier_frequency")}) {
        carrier_frequency = PyFloat_AsDouble(value.borrow());
        // -1.0 is both the error signal of `PyFloat_AsDouble` and a possible input. A given -1.0
        // sets no error, passes this line and is refused as negative by the next check.
        if (carrier_frequency == -1.0 && PyErr_Occurred()) return nullptr;
        if (carrier_frequency < 0) {
            PyErr_SetString(PyExc_ValueError, "'carrier_frequency' cannot be negative.");
            return nullptr;
        }
    }
    // Reached both when the keyword was absent and when taking it out failed; only the second
    // leaves an error, which must not be carried into the calls below.
    if (PyErr_Occurred()) return nullptr;
    bool show_progress = true;
    if (PyRef value{take_keyword(rest.borrow(), "show_progress")}) {
        const int truth = PyObject_IsTrue(value.borrow());
        if (truth < 0) return nullptr;
        show_progress = truth != 0;
    }
    if (PyErr_Occurred()) return nullptr;
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    // `time_step` is the second positional argument, so it is looked up by name when fewer than
    // two are given: `setup(c, 1e-12)` reads index 1, while `setup(c, time_step=1e-12)` has a
    // count of 1 and takes the keyword.
    PyRef step_value = count >= 2 ? PyRef::borrowed(PyTuple_GET_ITEM(args, 1)) : PyRef(take_keyword(rest.borrow(), "time_step"));
    if (!step_value) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Missing required argument 'time_step'.");
        return nullptr;
    }
    const double time_step = PyFloat_AsDouble(step_value.borrow());
    if (time_step == -1.0 && PyErr_Occurred()) return nullptr;
    // Written as a negated comparison so that NaN is refused too: `nan > 0` is false, whereas a
    // test for `time_step <= 0` would let it through.
    if (!(time_step > 0)) {
        PyErr_SetString(PyExc_ValueError, "'time_step' must be positive.");
        return nullptr;
    }
    PyRef component_value =
        count >= 1 ? PyRef::borrowed(PyTuple_GET_ITEM(args, 0)) : PyRef(take_keyword(rest.borrow(), "component"));
    if (!component_value) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Missing required argument 'component'.");
        return nullptr;
    }
    if (!PyObject_TypeCheck(component_value.borrow(), component_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'component' must be a Component instance.");
        return nullptr;
    }
    tessel::Component* component = core_of<ComponentObject>(component_value.borrow());
    if (!component) return nullptr;
    // The core may be replaced by Python code run during setup; this call keeps the one it set up.
    std::shared_ptr<PyTimeStepper> core = record(self)->stepper;
    if (!core->setup(*component, show_progress, model_arguments(rest.borrow()), time_step, carrier_frequency))
        return nullptr;
    // Dropped only after setup succeeds. Samples kept from earlier runs belong to the former
    // component and time step and must not leak into the next run.
    record(self)->delay_lines.reset();  // the next run rebuilds them for the new configuration
    return Py_NewRef(self);
}

PyObject* time_stepper_update(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyTimeStepper* stepper = checked(self, "update");
    return stepper ? run_parametric_update(self, stepper->parametric_data, args, kwargs, missing_data) : nullptr;
}

// --- text forms and comparison ---------------------------------------------------------------------

PyObject* time_stepper_str(PyObject* self) {
    // Reads the name from the type rather than the instance, and needs no core, so `str` works
    // even before `__init__` has run.
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__");
}

PyObject* time_stepper_repr(PyObject* self) {
    PyRef name(instance_class_name(self, "Invalid time stepper class name."));
    if (!name) return nullptr;
    std::string text;
    if (!utf8_text(name.borrow(), text)) return nullptr;
    text += "(";
    // Reads the core directly instead of through `checked`: a debugger or error message may print
    // a half-made stepper, which then gives its class name followed by `(<uninitialized>)` rather
    // than an exception.
    PyTimeStepper* stepper = record(self)->stepper.get();
    if (!stepper) return text_object(text + "<uninitialized>)");
    // The cast gives null both for empty data and for data of another kind, so one check covers
    // the two. The shared pointer also keeps the data alive while the arguments are turned into
    // text.
    auto data = std::dynamic_pointer_cast<PyParametricData>(stepper->parametric_data);
    if (!data) {
        PyErr_SetString(PyExc_RuntimeError, missing_data);
        return nullptr;
    }
    const char* invalid_kwargs = "Invalid 'parametric_kwargs' in time stepper.";
    if (!data->kwargs) {
        PyErr_SetString(PyExc_RuntimeError, invalid_kwargs);
        return nullptr;
    }
    bool wrote_any = false;
    if (!append_kwargs_repr(text, data->kwargs, invalid_kwargs, "Invalid 'parametric_kwargs' key in time stepper.",
                            wrote_any))
        return nullptr;
    return text_object(text + ")");
}

PyObject* time_stepper_richcompare(PyObject* self, PyObject* other, int op) {
    // Ordering operators and foreign types get NotImplemented, which lets Python try the other
    // operand before it falls back to its default.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, time_stepper_type())) Py_RETURN_NOTIMPLEMENTED;
    const std::shared_ptr<PyTimeStepper>& stepper = record(self)->stepper;
    std::shared_ptr<tessel::TimeStepper> other_stepper = record(other)->stepper;
    // The same object is equal to itself without asking the core. Two different steppers are
    // unequal when either lacks a core, since the comparison below is then skipped.
    bool equal = self == other;
    if (!equal && stepper && other_stepper) {
        tessel::ErrorHandler errors;
        equal = stepper->equals(other_stepper, errors);
        // The core can report failure through `errors` or leave a Python exception set, for
        // instance from code it called; either one must end the comparison, or a result would be
        // returned with an error pending.
        if (propagate_errors(errors) || PyErr_Occurred()) return nullptr;
    }
    // Serves both operators: for unequal steppers under `!=`, `equal` is false and `op == Py_EQ`
    // is false, so they match and the answer is True.
    return PyBool_FromLong(equal == (op == Py_EQ));
}

// --- attributes -------------------------------------------------------------------------------------

PyObject* time_stepper_get_properties(PyObject* self, void*) {
    PyTimeStepper* stepper = checked(self, "properties");
    return stepper ? base_get_properties(*stepper) : nullptr;
}

int time_stepper_set_properties(PyObject* self, PyObject* value, void*) {
    PyTimeStepper* stepper = checked(self, "properties");
    return stepper ? base_set_properties(*stepper, value) : -1;
}

PyObject* time_stepper_get_id(PyObject* self, void*) {
    PyTimeStepper* stepper = checked(self, "_id");
    return stepper ? base_get_id(*stepper) : nullptr;
}

int time_stepper_set_id(PyObject* self, PyObject* value, void*) {
    PyTimeStepper* stepper = checked(self, "_id");
    return stepper ? base_set_id(*stepper, value) : -1;
}

PyObject* time_stepper_get_path_delays(PyObject* self, void*) {
    PyObject* stored = record(self)->path_delays;
    // A never-assigned value is null in the record and reads as None, the same as one that was
    // cleared.
    return Py_NewRef(stored ? stored : Py_None);
}

// Every entry is checked before the dict replaces the stored value, so a refused one leaves it.
int time_stepper_set_path_delays(PyObject* self, PyObject* value, void*) {
    // `value` is null when the attribute is deleted, so `del stepper.path_delays` acts like
    // assigning None.
    if (!value || value == Py_None) {
        // `Py_XSETREF` stores the new value before it releases the old one, so code run by that
        // release never sees a dangling pointer in the record.
        Py_XSETREF(record(self)->path_delays, Py_NewRef(Py_None));
        return 0;
    }
    if (!PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, path_delays_type);
        return -1;
    }
    PyRef items(PyDict_Items(value));  // a snapshot: conversions below may run Python code
    if (!items) return -1;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        PyObject* pair = PyList_GET_ITEM(items.borrow(), i);
        PyObject* key = PyTuple_GET_ITEM(pair, 0);
        if (!PyTuple_Check(key) || PyTuple_GET_SIZE(key) != 2 || !PyUnicode_Check(PyTuple_GET_ITEM(key, 0)) ||
            !PyUnicode_Check(PyTuple_GET_ITEM(key, 1))) {
            PyErr_SetString(PyExc_TypeError, "'path_delays' keys must be (input key, output key) tuples.");
            return -1;
        }
        const long long delay = PyLong_AsLongLong(PyTuple_GET_ITEM(pair, 1));
        // An integer too large for `long long` or a value that is not an integer gives -1 with an
        // error set and ends here. A genuine -1 has no error and is refused as negative just
        // below, while 0 is accepted.
        if (delay == -1 && PyErr_Occurred()) return -1;
        if (delay < 0) {
            PyErr_SetString(PyExc_ValueError, "'path_delays' values cannot be negative.");
            return -1;
        }
    }
    // The caller's dict itself is stored, not a copy, so the getter returns the same object that
    // was assigned.
    Py_XSETREF(record(self)->path_delays, Py_NewRef(value));
    return 0;
}

constexpr const char* documentation =
    "TimeStepper(**kwargs)\n--\n\n"
    "Base class of time steppers written in Python.\n\n"
    "Derived classes pass all of their parameters to 'super().__init__(...)' as keyword arguments, define "
    "'keys' and implement 'step_single' or bind a native step; they may implement 'setup_state', 'reset' and "
    "declare 'path_delays', 'input_delay_steps' and 'output_delay_steps'. A derived class must be registered "
    "with 'register_time_stepper_class' before it can be loaded from a vxf file.";

// These rows are the base versions; a derived class replaces `step_single`, `setup_state` or
// `reset` by defining a method of that name. The row of nulls ends the table and must stay last.
PyMethodDef methods[] = {
    method_row<&time_stepper_copy>("__copy__",
        "__copy__(self)\n--\n\nA new instance made from the same keyword arguments."),
    method_row<&time_stepper_deepcopy>("__deepcopy__",
        "__deepcopy__(self, memo=None)\n--\n\nA new instance made from deep copies of the keyword arguments."),
    method_row<&time_stepper_step_single>("step_single", time_stepper_step_single_doc),
    method_row<&time_stepper_bind_native>("bind_native", time_stepper_bind_native_doc),
    method_row<&time_stepper_step>("step", time_stepper_step_doc),
    method_row<&time_stepper_setup_state>("setup_state",
        "setup_state(self, *, component, time_step, carrier_frequency, show_progress, **kwargs)\n--\n\n"
        "Prepare the stepper's state for a component. Return None when done, or a runner whose 'status' dictionary "
        "('progress' from 0 to 100, 'message' one of 'running', 'success' or 'error') is polled until it finishes."),
    method_row<&time_stepper_setup>("setup",
        "setup(self, component, time_step, *, carrier_frequency=0, show_progress=True, **kwargs)\n--\n\n"
        "Set the stepper up for a component: calls 'setup_state' with the arguments and waits for its runner."
        "\n\nReturns:\n   TimeStepper: this stepper."),
    method_row<&time_stepper_write_verilog_a>("write_verilog_a", time_stepper_write_verilog_a_doc),
    method_row<&time_stepper_reset>("reset", time_stepper_reset_doc),
    method_row<&time_stepper_update>("update",
        "update(self, *args, **kwargs)\n--\n\nRebuild the stepper with updated keyword arguments."),
    {nullptr, nullptr, 0, nullptr},
};

// Each row gives name, getter, setter, text and closure. A null setter makes the attribute
// read-only, as for `_native_state` and `_native_body`, which change only along with the binding.
PyGetSetDef attributes[] = {
    {"properties", guarded<&time_stepper_get_properties>, guarded<&time_stepper_set_properties>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&time_stepper_get_id>, guarded<&time_stepper_set_id>, "Internal object ID.", nullptr},
    {"parametric_function", guarded<&parametric_function_getter>, guarded<&parametric_function_setter>,
     "str: Function used to update a parametric time stepper.", nullptr},
    {"parametric_kwargs", guarded<&parametric_kwargs_getter>, guarded<&parametric_kwargs_setter>,
     "dict[str, object]: Keyword arguments used to update a parametric time stepper.", nullptr},
    {"random_variables", guarded<&random_variables_getter>, guarded<&random_variables_setter>,
     "list[RandomVariable]: Random variables associated to this time stepper's parameters.", nullptr},
    {"_native_step", guarded<&time_stepper_get_native_step>, guarded<&time_stepper_set_native_step>,
     time_stepper_native_step_doc, nullptr},
    {"_native_state", guarded<&time_stepper_get_native_state>, nullptr, time_stepper_native_state_doc, nullptr},
    {"_native_body", guarded<&time_stepper_get_native_body>, nullptr, time_stepper_native_body_doc, nullptr},
    {"path_delays", guarded<&time_stepper_get_path_delays>, guarded<&time_stepper_set_path_delays>,
     "dict[tuple[str, str], int] | None: Least delay, in time steps, from each input key to each output key; "
     "None when every input reaches every output within the sample.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The type is a function-local static, built on the first call and then returned at the same
// address, which the type checks in `mark_copy` and the comparison rely on. `Py_TPFLAGS_BASETYPE`
// is what allows Python classes to derive from it.
PyTypeObject* time_stepper_type() {
    static PyTypeObject type = make_type({
        .name = "veltrix.TimeStepper",
        .doc = documentation,
        .basic_size = sizeof(PyTimeStepperObject),
        .flags = Py_TPFLAGS_BASETYPE,
        .new_object = guarded<&time_stepper_new>,
        .init = guarded<&time_stepper_init>,
        .dealloc = time_stepper_dealloc,
        .repr = guarded<&time_stepper_repr>,
        .str = guarded<&time_stepper_str>,
        .richcompare = guarded<&time_stepper_richcompare>,
        .traverse = time_stepper_traverse,
        .clear = time_stepper_clear,
        .methods = methods,
        .getset = attributes,
    });
    return &type;
}

}  // namespace veltrix
