// Binding compiled step functions to `veltrix.TimeStepper`: `bind_native` and the attributes that
// show or drop the binding.
#include "python/circuit/time_domain/time_stepper_native.hpp"

#include <string_view>
#include <utility>

#include "core/error_handler.hpp"
#include "network/kernels/native_kernels.hpp"
#include "python/circuit/time_domain/native_step_entries.hpp"
#include "python/circuit/time_domain/native_step_interface.hpp"
#include "python/circuit/time_domain/native_step_kinds.hpp"
#include "python/circuit/time_domain/native_step_registry.hpp"
#include "python/circuit/time_domain/time_domain_model_type.hpp"
#include "python/circuit/time_domain/native_step_run.hpp"
#include "python/circuit/time_domain/time_stepper_object.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/structures/expression_type.hpp"

namespace veltrix {

namespace {

PyTimeStepperObject& record_of(PyObject* self) { return *reinterpret_cast<PyTimeStepperObject*>(self); }

// The function address a `step` argument names, with what must stay alive for it.
struct ResolvedStep {
    void* address = nullptr;
    PyRef body;   // the compiled function object given, recorded as `native_body`
    PyRef guard;  // the wrapper `_guarded_body` made, whose address is the one called
    // Given as an int, by an entry, as the `address` of an object, or of a guard that is not the
    // package's own: perhaps one the extension handed out, recognised (or refused) as such.
    bool given = false;
};

bool resolve_step(PyObject* step, ResolvedStep& resolved) {
    if (is_native_step_entry(step)) {
        resolved.address = PyLong_AsVoidPtr(PyTuple_GET_ITEM(step, 0));
        resolved.given = true;
        return !PyErr_Occurred();
    }
    if (PyUnicode_Check(step)) {
        Py_ssize_t size = 0;
        const char* name = PyUnicode_AsUTF8AndSize(step, &size);
        if (!name) return false;
        const tessel::NativeKernel* kernel = tessel::find_native_kernel(std::string_view(name, std::size_t(size)));
        if (!kernel) {
            PyErr_Format(PyExc_ValueError, "Unknown native step '%s'.", name);
            return false;
        }
        resolved.address = reinterpret_cast<void*>(kernel->step);
        return true;
    }
    if (PyLong_Check(step)) {
        resolved.address = PyLong_AsVoidPtr(step);
        resolved.given = true;
        return !PyErr_Occurred();
    }
    PyObject* source = step;
    PyRef python_function(PyObject_GetAttrString(step, "_pyfunc"));
    if (python_function) {
        PyRef module(PyImport_ImportModule("veltrix.time_steppers.generated"));
        if (!module) return false;
        PyRef guard(PyObject_CallMethod(module.borrow(), "_guarded_body", "O", step));
        if (!guard) return false;
        if (guard.borrow() != Py_None) {
            resolved.guard = std::move(guard);
            source = resolved.guard.borrow();
        }
    } else if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
    } else {
        return false;
    }
    PyRef address(PyObject_GetAttrString(source, "address"));
    if (!address) return false;
    resolved.address = PyLong_AsVoidPtr(address.borrow());
    if (PyErr_Occurred()) return false;
    // The package's guards list themselves with a lease of their own as they are made, which keeps
    // their address known (and the guard alive through it) for as long as the guard lives. Any
    // other guard offers its address alone: it is taken as an address given by the caller, and the
    // binding holds the guard as it holds any compiled function object.
    resolved.given = !resolved.guard || !is_listed_guard(resolved.address, resolved.guard.borrow());
    resolved.body = PyRef::borrowed(step);
    return true;
}

// The context address of a `context` argument. An Expression or a TimeDomainModel gives its core
// object, with its kind, and `share` then holds a share of that core: re-initialising or freeing
// the Python object cannot free what the bound function points to. The core is listed as a
// context, since the binding's entries hand its address out. `from_int` tells a context given as
// an int.
bool resolve_context(PyObject* context, void*& address, NativeContextKind& kind, PyRef& share, bool& from_int) {
    std::shared_ptr<const void> core;
    if (PyObject_TypeCheck(context, expression_type())) {
        core = reinterpret_cast<ExpressionObject*>(context)->core;
        kind = NativeContextKind::expression;
    } else if (PyObject_TypeCheck(context, time_domain_model_type())) {
        core = reinterpret_cast<TimeDomainModelObject*>(context)->core;
        kind = NativeContextKind::model;
    } else if (context == Py_None) {
        address = nullptr;
        return true;
    } else {
        address = PyLong_AsVoidPtr(context);
        from_int = true;
        return !PyErr_Occurred();
    }
    if (!core) {
        PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
        return false;
    }
    address = const_cast<void*>(core.get());
    list_core_context(core, kind);
    share = PyRef(make_core_share(std::move(core)));
    return bool(share);
}

// A copy of a state array taken at binding (any memory order), or None's null.
bool copy_state(PyObject* array, PyRef& copy) {
    if (array == Py_None) return true;
    copy = PyRef(PyArray_NewCopy(reinterpret_cast<PyArrayObject*>(array), NPY_ANYORDER));
    return bool(copy);
}

}  // namespace

const char* const time_stepper_bind_native_doc =
    "bind_native(step, keys, state=None, cstate=None, context=None)\n--\n\n"
    "Bind a compiled step function to this time stepper.\n\n"
    "Args:\n"
    "    step (str | int | tuple | object): Name of a kernel of the native kernel library, the address\n"
    "      of a step function, a native step entry '_native_step' handed out by a time stepper, a\n"
    "      time-domain model or a circuit kernel (its context and arrays come with it), or a compiled\n"
    "      function object with an 'address' attribute.\n"
    "    keys (Sequence[str]): Keys of the stepper, in the order the function reads and writes them;\n"
    "      they become the stepper's 'keys'.\n"
    "    state (ndarray | None): Contiguous 1-D float64 state array.\n"
    "    cstate (ndarray | None): Contiguous 1-D complex128 state array.\n"
    "    context (Expression | TimeDomainModel | int | None): Context of the function.\n\n"
    "The arrays are used in place: while they are bound, NumPy refuses to resize them or the arrays\n"
    "that own their memory. 'reset' restores the values they have now. A failed binding leaves the\n"
    "previous one in place. Addresses the extension handed out keep alive what they point into for as\n"
    "long as the binding lasts. The step functions of time-domain models and circuit kernels take\n"
    "only a context of their own kind, and as many keys as it has.";

PyObject* time_stepper_bind_native(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"step", "keys", "state", "cstate", "context", nullptr};
    PyObject *step = nullptr, *keys = nullptr, *state = Py_None, *cstate = Py_None, *context = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOO:bind_native", const_cast<char**>(keywords), &step, &keys,
                                     &state, &cstate, &context))
        return nullptr;
    ResolvedStep resolved;
    if (!resolve_step(step, resolved)) return nullptr;
    const bool from_entry = is_native_step_entry(step);
    if (from_entry) {
        // An entry is a whole binding: its context comes with it, its arrays unless others are given.
        if (context != Py_None) {
            PyErr_SetString(PyExc_ValueError, "Argument 'context' must be None when 'step' is a native step entry.");
            return nullptr;
        }
        context = PyTuple_GET_ITEM(step, 1);
        if (state == Py_None) state = PyTuple_GET_ITEM(step, 2);
        if (cstate == Py_None) cstate = PyTuple_GET_ITEM(step, 3);
    }
    void* context_address = nullptr;
    NativeContextKind context_kind = NativeContextKind::opaque;
    PyRef share;
    bool context_from_int = false;
    if (!resolve_context(context, context_address, context_kind, share, context_from_int)) return nullptr;
    NativeStep fresh;
    if (!check_native_step(resolved.address, context_address, state, cstate, fresh)) return nullptr;
    fresh.facts.context_kind = context_kind;
    // Compiled code stays listed for as long as this binding, or an entry handed out for it, lives.
    PyRef lease;
    if (resolved.body) {
        PyRef code(Py_BuildValue("(OO)", resolved.guard ? resolved.guard.borrow() : Py_None, resolved.body.borrow()));
        if (!code) return nullptr;
        lease = PyRef(make_function_lease(resolved.address, code.borrow()));
        if (!lease) return nullptr;
    }
    if (share || lease || from_entry) {
        // Everything the two addresses depend on, released with the binding (or later, by the last
        // `_native_step` tuple handed out for it); an entry given is held itself.
        fresh.context_owner = PyRef(Py_BuildValue("(OOOO)", share ? context : Py_None, share ? share.borrow() : Py_None,
                                                  lease ? lease.borrow() : Py_None, from_entry ? step : Py_None));
        if (!fresh.context_owner) return nullptr;
    }
    // Addresses given back as ints keep alive what they point into; the extension's own functions
    // take the context they read, and its key count, or nothing.
    if (!recognise_native_addresses(fresh, resolved.given, context_from_int) || !settle_own_step(fresh))
        return nullptr;
    PyRef key_tuple(PySequence_Tuple(keys));
    if (!key_tuple) return nullptr;
    const Py_ssize_t key_count = PyTuple_GET_SIZE(key_tuple.borrow());
    if (fresh.facts.key_count >= 0 && fresh.facts.key_count != int64_t(key_count)) {
        PyErr_Format(PyExc_ValueError, "Native step needs %lld keys, not %zd.",
                     static_cast<long long>(fresh.facts.key_count), key_count);
        return nullptr;
    }
    PyRef state_copy, cstate_copy;
    if (!copy_state(state, state_copy) || !copy_state(cstate, cstate_copy)) return nullptr;
    if (!check_bound_kernel(fresh, key_count)) return nullptr;
    if (PyObject_SetAttrString(self, "keys", key_tuple.borrow()) < 0) return nullptr;

    // The old binding is moved out first and released last, so that code run by its release sees
    // the new binding whole.
    PyTimeStepperObject& object = record_of(self);
    NativeStep old = std::move(object.native);
    PyRef old_state(object.state_initial), old_cstate(object.cstate_initial), old_body(object.native_body);
    object.native = std::move(fresh);
    object.state_initial = state_copy.release();
    object.cstate_initial = cstate_copy.release();
    object.native_body = resolved.body.release();
    Py_RETURN_NONE;
}

void time_stepper_clear_native(PyTimeStepperObject& object) {
    NativeStep old = std::move(object.native);
    clear_native_step(object.native);
    PyRef old_state(object.state_initial), old_cstate(object.cstate_initial), old_body(object.native_body);
    object.state_initial = nullptr;
    object.cstate_initial = nullptr;
    object.native_body = nullptr;
}

const char* const time_stepper_native_step_doc =
    "tuple | None: Native step protocol entry (address, context, state, cstate) of the bound function,\n"
    "or None. The entry keeps what its addresses point to alive. Only None can be assigned, which\n"
    "drops the binding.";

// The tuple holds the arrays, the context's owner and the function objects itself: a later rebind
// or unbind cannot leave the addresses of a tuple handed out earlier dangling.
PyObject* time_stepper_get_native_step(PyObject* self, void*) {
    const NativeStep& native = record_of(self).native;
    if (!native.step) Py_RETURN_NONE;
    PyObject* body = record_of(self).native_body;
    PyRef owner(Py_BuildValue("(OO)", native.context_owner ? native.context_owner.borrow() : Py_None,
                              body ? body : Py_None));
    if (!owner) return nullptr;
    return make_owned_native_entry(reinterpret_cast<void*>(native.step), native.context, owner.borrow(),
                                   native.state_array.borrow(), native.cstate_array.borrow());
}

int time_stepper_set_native_step(PyObject* self, PyObject* value, void*) {
    if (value != Py_None) {
        PyErr_SetString(PyExc_AttributeError,
                        "'_native_step' can only be cleared by assigning None; use bind_native.");
        return -1;
    }
    time_stepper_clear_native(record_of(self));
    return 0;
}

const char* const time_stepper_native_state_doc =
    "tuple | None: The bound state arrays (state, cstate), or None when nothing is bound.";

PyObject* time_stepper_get_native_state(PyObject* self, void*) {
    const NativeStep& native = record_of(self).native;
    if (!native.step) Py_RETURN_NONE;
    return PyTuple_Pack(2, native.state_array.borrow(), native.cstate_array.borrow());
}

const char* const time_stepper_native_body_doc =
    "object | None: The compiled function object given to 'bind_native', or None.";

PyObject* time_stepper_get_native_body(PyObject* self, void*) {
    const PyTimeStepperObject& object = record_of(self);
    if (!object.native.step || !object.native_body) Py_RETURN_NONE;
    return Py_NewRef(object.native_body);
}

}  // namespace veltrix
