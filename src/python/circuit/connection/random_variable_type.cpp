// `veltrix.monte_carlo.RandomVariable`: kinds, sampling by cumulative probability, copies, text
// forms, and the stored payload of its core object.
#include "python/circuit/connection/random_variable_type.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/special_functions.hpp"
#include "core/text_utils.hpp"
#include "persistence/json_values.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_fields.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

// Both tables are indexed by variable_type, so their order must follow the enumerators fixed,
// normal, uniform, discrete. The lower-case names are what the type attribute returns.
constexpr const char* kind_names[] = {"fixed", "normal", "uniform", "discrete"};
// These spellings appear in str() and are also the variant stored in JSON. read_json_data matches
// them letter by letter, so a changed spelling would make existing JSON read back as a fixed
// variable.
constexpr const char* variant_names[] = {"Fixed", "Normal", "Uniform", "Discrete"};
constexpr const char* corrupted = "Invalid or corrupted random variable data.";

// Guards each lookup in the name tables. A kind read from a stream can be any byte, so it has to
// pass here before it may serve as an index.
bool valid_kind(int32_t kind) { return kind >= PyRandomVariable::fixed && kind <= PyRandomVariable::discrete; }

// The stored content of a kind: the value for fixed variables, the value specification otherwise.
PyObject* payload(const PyRandomVariable& variable) {
    // Only one of the two fields is stored. The last drawn value of a normal, uniform or discrete
    // variable is therefore not written, and a variable read back has no current value until
    // set_by_cdf runs.
    return variable.variable_type == PyRandomVariable::fixed ? variable.value : variable.value_spec;
}

// A value specification read from storage must have the shape its kind needs.
bool payload_fits(int32_t kind, PyObject* object) {
    // Normal holds (mean, stdev) and uniform holds (low, high), hence exactly two items. Discrete
    // needs at least two because the constructor turns a one-item sequence into a fixed variable.
    // A fixed value may be any object.
    switch (kind) {
        case PyRandomVariable::fixed: return true;
        case PyRandomVariable::normal:
        case PyRandomVariable::uniform: return PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2;
        case PyRandomVariable::discrete: return PyTuple_Check(object) && PyTuple_GET_SIZE(object) >= 2;
        default: return false;
    }
}

// Takes a read payload into a new variable; null with an error when it does not fit the kind.
std::shared_ptr<tessel::RandomVariable> finish_read(std::shared_ptr<PyRandomVariable> variable,
                                                    const std::shared_ptr<tessel::Native>& native,
                                                    tessel::ErrorHandler& errors) {
    // The cast gives null both for a failed read and for a native object of another class, so one
    // test covers the two cases.
    auto held = std::dynamic_pointer_cast<PyNative>(native);
    if (!held || !held->value()) {
        // A Python exception raised while decoding says more than the general message, so it is
        // left in place and nothing is added to it.
        if (!PyErr_Occurred()) errors.error(corrupted);
        return nullptr;
    }
    if (!valid_kind(variable->variable_type) || !payload_fits(variable->variable_type, held->value())) {
        errors.error(corrupted);
        return nullptr;
    }
    // Mirrors payload(): the object goes back into the same field it was written from. The
    // variable takes a reference of its own because held goes away at the end of this function.
    PyObject*& field = variable->variable_type == PyRandomVariable::fixed ? variable->value : variable->value_spec;
    replace_field(field, Py_NewRef(held->value()));
    return variable;
}

PyRandomVariable* core(PyObject* self) { return core_of<RandomVariableObject>(self); }

// Turns a field that was never set into None, for example the value of a normal variable before
// its first draw. The result is a new reference, as a getter has to return.
PyObject* or_none(PyObject* object) { return Py_NewRef(object ? object : Py_None); }

// None, or an instance of a type that can own random variables (LumpedModel derives from Model).
bool is_parent_object(PyObject* object) {
    return object == Py_None || PyObject_TypeCheck(object, component_type()) ||
           PyObject_TypeCheck(object, technology_type()) || PyObject_TypeCheck(object, model_type());
}

// Decides whether a standard deviation means no spread at all. A missing one and None count as
// zero, as do 0, 0.0, -0.0, False and 0j. Objects of other types, such as arrays, count as
// non-zero and lead to a normal variable.
bool is_zero(PyObject* stdev) {
    if (!stdev || stdev == Py_None) return true;
    if (PyLong_Check(stdev)) {
        // An int too large for long long sets overflow and raises nothing. Such a number cannot be
        // zero, so the test on overflow settles it.
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(stdev, &overflow);
        return overflow == 0 && v == 0;
    }
    if (PyFloat_Check(stdev)) return PyFloat_AS_DOUBLE(stdev) == 0.0;
    if (PyComplex_Check(stdev)) return PyComplex_RealAsDouble(stdev) == 0.0 && PyComplex_ImagAsDouble(stdev) == 0.0;
    return false;
}

// Chooses between fixed and normal: value 3 with stdev 0 becomes fixed at 3, while value 3 with
// stdev 0.5 becomes normal with the specification (3, 0.5). The function returns nothing, so when
// the tuple cannot be made the only sign is the pending Python error, which the caller has to
// check.
void apply_value_rule(PyRandomVariable& variable, PyObject* value, PyObject* stdev) {
    if (is_zero(stdev)) {
        variable.variable_type = PyRandomVariable::fixed;
        replace_field(variable.value, Py_NewRef(value));
        return;
    }
    // stdev is not null here, since is_zero has already answered true for null. The tuple takes
    // its own references to both items, and replace_field then takes over the tuple.
    PyObject* spec = PyTuple_Pack(2, value, stdev);
    if (!spec) return;
    variable.variable_type = PyRandomVariable::normal;
    replace_field(variable.value_spec, spec);
}

// The value of a real number that the distributions compute with: a Python float or int (subclasses
// included, NumPy's float64 among them) or a NumPy real scalar. Other objects (complex numbers,
// arrays, texts) have rules of their own that these checks do not judge; they stay as given.
bool real_number(PyObject* object, double& out) {
    const bool real = PyFloat_Check(object) || PyLong_Check(object) || PyArray_IsScalar(object, Floating) ||
                      PyArray_IsScalar(object, Integer);
    if (!real) return false;
    // -1.0 is both the error mark of PyFloat_AsDouble and an ordinary number, so only a pending
    // exception tells them apart. The int -1 gives -1.0 without an exception and is accepted,
    // while 10**400 raises OverflowError.
    out = PyFloat_AsDouble(object);
    if (out == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();  // an int beyond the double range: drawing from it raises Python's own error
        return false;
    }
    return true;
}

// The arguments the distributions cannot draw from: a mean or fixed value that is not finite, a
// standard deviation that is negative or not finite, and a range whose ends are not finite or come
// in reverse order. ValueError naming the argument.
bool usable_value(PyObject* value, PyObject* stdev) {
    // Objects that real_number does not recognise pass unjudged. A stdev of 0 passes too, and
    // apply_value_rule later makes the variable fixed.
    double number = 0;
    if (real_number(value, number) && !std::isfinite(number)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'value' must be a finite number.");
        return false;
    }
    if (stdev && real_number(stdev, number) && !(std::isfinite(number) && number >= 0)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'stdev' must be a finite, non-negative number.");
        return false;
    }
    return true;
}

// Expects a tuple of exactly two items, since PyTuple_GET_ITEM checks no bounds; the caller tests
// the size first. Equal ends are allowed, so (5, 5) passes and (3, 1) is refused.
bool usable_range(PyObject* range) {
    double low = 0;
    double high = 0;
    // Both ends must be plain real numbers before they are compared. If the first is not, the
    // second is not read and high stays 0, which does no harm because numbers is then false.
    const bool numbers =
        real_number(PyTuple_GET_ITEM(range, 0), low) && real_number(PyTuple_GET_ITEM(range, 1), high);
    if (numbers && !(std::isfinite(low) && std::isfinite(high) && low <= high)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'value_range' must be two finite numbers, the lower one first.");
        return false;
    }
    return true;
}

// Names are stored as texts that readers end at their first NUL, so none may hold one.
bool name_without_nul(PyObject* name) {
    std::string text;
    return utf8_text_without_nul(name, text);
}

// Checks the arguments first, then fills a fresh core and installs it into the wrapper as the last
// step. A call that fails on the way leaves the wrapper's core untouched, and the half-filled
// variable is released with its shared pointer.
int random_variable_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"name", "parent", "value", "stdev", "values", "value_range", nullptr};
    PyObject *name = nullptr, *parent = Py_None, *value = nullptr, *stdev = nullptr, *values = nullptr,
             *value_range = nullptr;
    // The dollar sign makes everything after parent keyword-only. The parsed pointers are
    // borrowed, which is why a field that keeps one of them first takes a new reference.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O$OOOO:RandomVariable", const_cast<char**>(keywords), &name,
                                     &parent, &value, &stdev, &values, &value_range))
        return -1;
    // An argument passed as None counts as left out. None can therefore not be given as value,
    // though values=[None] does yield a variable fixed at None.
    auto given = [](PyObject* o) { return o && o != Py_None; };
    if (!PyUnicode_Check(name)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'name' must be a string.");
        return -1;
    }
    if (!name_without_nul(name)) return -1;
    if (!is_parent_object(parent)) {
        PyErr_SetString(PyExc_TypeError,
                        "Argument 'parent' must be None, or a Component, Technology, or Model instance.");
        return -1;
    }
    // After this chain exactly one of the three sources is given. A stdev on its own reports the
    // missing source, and a stdev beside values or value_range is refused by the last branch.
    if (given(value)) {
        if (given(values) || given(value_range)) {
            PyErr_SetString(PyExc_RuntimeError, "Only one of 'value', 'values', or 'value_range' can be specified.");
            return -1;
        }
    } else if (!given(values) && !given(value_range)) {
        PyErr_SetString(PyExc_RuntimeError, "One of 'value', 'values', or 'value_range' must be specified.");
        return -1;
    } else if (given(values) && given(value_range)) {
        PyErr_SetString(PyExc_RuntimeError, "Only one of 'value', 'values', or 'value_range' can be specified.");
        return -1;
    } else if (given(stdev)) {
        PyErr_SetString(PyExc_RuntimeError, "Argument 'stdev' can only be specified with 'value'.");
        return -1;
    }

    auto variable = std::make_shared<PyRandomVariable>();
    replace_field(variable->name, Py_NewRef(name));
    replace_field(variable->parent, Py_NewRef(parent));
    if (given(value)) {
        if (!usable_value(value, given(stdev) ? stdev : nullptr)) return -1;
        apply_value_rule(*variable, value, stdev);
    } else if (given(values)) {
        // The size is -1 for an object that is no sequence and for one whose length raises; an
        // empty sequence gives 0. All three end in the same TypeError, and the clearing first
        // drops whatever the length call raised.
        Py_ssize_t size = PySequence_Check(values) ? PySequence_Size(values) : -1;
        if (size <= 0) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, "'values' must be a sequence with length greater than 0.");
            return -1;
        }
        // One value leaves nothing to draw, so values=[7] becomes fixed at 7 and not a discrete
        // set of one. PySequence_GetItem returns a new reference, which the field takes over.
        if (size == 1) {
            PyObject* only = PySequence_GetItem(values, 0);
            if (!only) return -1;
            variable->variable_type = PyRandomVariable::fixed;
            replace_field(variable->value, only);
        } else {
            // The tuple is a snapshot, so later changes to the caller's list do not alter the set
            // of values. PySequence_Tuple gives a new reference that the field takes over.
            PyObject* tuple = PySequence_Tuple(values);
            if (!tuple) return -1;
            variable->variable_type = PyRandomVariable::discrete;
            replace_field(variable->value_spec, tuple);
        }
    } else {
        Py_ssize_t size = PySequence_Check(value_range) ? PySequence_Size(value_range) : -1;
        if (size != 2) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, "'value_range' must be a sequence with length 2.");
            return -1;
        }
        PyObject* tuple = PySequence_Tuple(value_range);
        if (!tuple) return -1;
        // The size is tested again because the tuple comes from iterating, which in a Python class
        // may yield another number of items than its length reports. usable_range depends on there
        // being two.
        if (PyTuple_GET_SIZE(tuple) != 2 || !usable_range(tuple)) {
            // usable_range has already raised its own ValueError when it refuses the range, so the
            // message about the length is set only when no error is pending.
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_TypeError, "'value_range' must be a sequence with length 2.");
            Py_DECREF(tuple);
            return -1;
        }
        variable->variable_type = PyRandomVariable::uniform;
        replace_field(variable->value_spec, tuple);
    }
    // Catches a failure inside apply_value_rule, which can report one only through the pending
    // exception.
    if (PyErr_Occurred()) return -1;
    wrapper_install<RandomVariableObject>(self, std::move(variable));
    return 0;
}

PyObject* random_variable_get_name(PyObject* self, void*) {
    auto* v = core(self);
    return v ? or_none(v->name) : nullptr;
}

int random_variable_set_name(PyObject* self, PyObject* value, void*) {
    auto* v = core(self);
    if (!v) return -1;
    // The value is null when Python code deletes the attribute, so del is refused together with
    // names that are not strings.
    if (!value || !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "'name' must be a string.");
        return -1;
    }
    if (!name_without_nul(value)) return -1;
    replace_field(v->name, Py_NewRef(value));
    return 0;
}

PyObject* random_variable_get_parent(PyObject* self, void*) {
    auto* v = core(self);
    return v ? or_none(v->parent) : nullptr;
}

int random_variable_set_parent(PyObject* self, PyObject* value, void*) {
    auto* v = core(self);
    if (!v) return -1;
    // None is accepted and detaches the variable from its parent, whereas deleting the attribute
    // arrives as null and is refused.
    if (!value || !is_parent_object(value)) {
        PyErr_SetString(PyExc_TypeError, "'parent' must be None, or a Component, Technology, or Model instance.");
        return -1;
    }
    replace_field(v->parent, Py_NewRef(value));
    return 0;
}

PyObject* random_variable_get_value(PyObject* self, void*) {
    auto* v = core(self);
    return v ? or_none(v->value) : nullptr;
}

PyObject* random_variable_get_type(PyObject* self, void*) {
    auto* v = core(self);
    if (!v) return nullptr;
    // Keeps an unknown kind from indexing past the end of kind_names.
    if (!valid_kind(v->variable_type)) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid variable type.");
        return nullptr;
    }
    return PyUnicode_FromString(kind_names[v->variable_type]);
}

// Builds a new dict whose keys are the constructor's own keyword names, so the text from repr
// reads like a call: RandomVariable('w', **{'value': 1.0, 'stdev': 0.1}).
PyObject* value_spec_dict(const PyRandomVariable& v) {
    PyObject* spec = v.value_spec ? v.value_spec : Py_None;
    // The shape is checked on each call because random_variable_clear replaces the specification
    // with None. A normal or uniform variable in that state raises instead of reading items from
    // None.
    bool pair = PyTuple_Check(spec) && PyTuple_GET_SIZE(spec) == 2;
    switch (v.variable_type) {
        case PyRandomVariable::fixed: return Py_BuildValue("{s:O}", "value", v.value ? v.value : Py_None);
        case PyRandomVariable::normal:
            if (!pair) break;
            return Py_BuildValue("{s:O,s:O}", "value", PyTuple_GET_ITEM(spec, 0), "stdev", PyTuple_GET_ITEM(spec, 1));
        case PyRandomVariable::uniform:
            if (!pair) break;
            return Py_BuildValue("{s:O}", "value_range", spec);
        case PyRandomVariable::discrete: return Py_BuildValue("{s:O}", "values", spec);
        default: break;
    }
    PyErr_SetString(PyExc_RuntimeError, "Invalid variable type.");
    return nullptr;
}

PyObject* random_variable_get_value_spec(PyObject* self, void*) {
    auto* v = core(self);
    return v ? value_spec_dict(*v) : nullptr;
}

// Discrete values are counted as given, repeats included, so (1, 1, 2) has size 3. Normal and
// uniform variables have no finite count and return None.
PyObject* random_variable_size(PyObject* self) {
    auto* v = core(self);
    if (!v) return nullptr;
    if (v->variable_type == PyRandomVariable::fixed) return PyLong_FromLong(1);
    if (v->variable_type == PyRandomVariable::discrete && v->value_spec) return PyLong_FromSsize_t(PyObject_Size(v->value_spec));
    Py_RETURN_NONE;
}

// The item of a value specification, checked (a malformed object raises instead of reading past).
PyObject* spec_item(const PyRandomVariable& v, Py_ssize_t index) {
    // The returned item is borrowed from the tuple and stays valid only while value_spec holds
    // that tuple. The negative index is not tested for, so callers pass 0 or more.
    if (!v.value_spec || !PyTuple_Check(v.value_spec) || index >= PyTuple_GET_SIZE(v.value_spec)) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid variable type.");
        return nullptr;
    }
    return PyTuple_GET_ITEM(v.value_spec, index);
}

PyObject* random_variable_set_by_cdf(PyObject* self, PositionalArguments args) {
    double cdf = 0;
    if (!PyArg_ParseTuple(args, "d:set_by_cdf", &cdf)) return nullptr;
    auto* v = core(self);
    return v ? set_by_cdf(*v, cdf) : nullptr;
}

// Makes a new core, so a draw on the copy leaves the original's current value alone. Name and
// parent are shared even in a deep copy: copying the parent would duplicate the whole component,
// technology or model behind the variable.
PyObject* copy_variable(PyObject* self, bool deep) {
    auto* v = core(self);
    if (!v) return nullptr;
    auto copy = std::make_shared<PyRandomVariable>();
    copy->variable_type = v->variable_type;
    replace_field(copy->name, v->name ? Py_NewRef(v->name) : nullptr);
    replace_field(copy->parent, v->parent ? Py_NewRef(v->parent) : nullptr);
    PyObject* fields[] = {v->value_spec, v->value};
    PyObject** targets[] = {&copy->value_spec, &copy->value};
    for (int i = 0; i < 2; ++i) {
        // A field that was never set stays null in the copy, such as the specification of a
        // variable that was created fixed.
        if (!fields[i]) continue;
        // Each field is copied on its own, without the caller's memo.
        PyObject* item = deep ? python_deepcopy(fields[i], nullptr) : Py_NewRef(fields[i]);
        if (!item) return nullptr;
        replace_field(*targets[i], item);
    }
    return get_random_variable_object(copy);
}

// A variable's parent usually lists the variable among its own random variables, so the collector
// must see the fields: a model and its variables would otherwise keep each other alive for ever.
// Shared with a sweep in progress, the core is alive on that account and nothing here is visited.
int random_variable_traverse(PyObject* self, visitproc visit, void* arg) {
    // The shared pointer is bound by reference on purpose. A copy would raise the count to at
    // least 2, the test below would then fail for each variable, and cycles through the parent
    // would not be collected.
    const std::shared_ptr<PyRandomVariable>& v = as<RandomVariableObject>(self)->core;
    // The collector subtracts the references reported here from each object's count. Reporting
    // those of a core with another owner could make its fields look unreachable while that owner
    // still uses them.
    if (!v || v.use_count() != 1) return 0;
    Py_VISIT(v->name);
    Py_VISIT(v->parent);
    Py_VISIT(v->value_spec);
    Py_VISIT(v->value);
    return 0;
}

int random_variable_clear(PyObject* self) {
    const std::shared_ptr<PyRandomVariable>& v = as<RandomVariableObject>(self)->core;
    // The same condition as in random_variable_traverse: fields that another owner can still reach
    // must not be emptied under it. The name is left alone, so str() still shows it after
    // clearing.
    if (!v || v.use_count() != 1) return 0;
    // None rather than nothing: a finalizer may still reach the variable, and every field then
    // reads as a Python object.
    replace_field(v->parent, Py_NewRef(Py_None));
    replace_field(v->value_spec, Py_NewRef(Py_None));
    replace_field(v->value, Py_NewRef(Py_None));
    return 0;
}

void random_variable_dealloc(PyObject* self) {
    // Must come first. Otherwise a collection started during the teardown could traverse a wrapper
    // whose core is already being released.
    PyObject_GC_UnTrack(self);
    wrapper_dealloc<RandomVariableObject>(self);
}

PyObject* random_variable_copy(PyObject* self) { return copy_variable(self, false); }
PyObject* random_variable_deepcopy(PyObject* self, PyObject*, PyObject*) { return copy_variable(self, true); }

PyObject* random_variable_str(PyObject* self) {
    auto* v = core(self);
    if (!v) return nullptr;
    if (!valid_kind(v->variable_type)) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid variable type.");
        return nullptr;
    }
    return PyUnicode_FromFormat("%s random variable '%S'", variant_names[v->variable_type],
                                v->name ? v->name : Py_None);
}

PyObject* random_variable_repr(PyObject* self) {
    auto* v = core(self);
    if (!v) return nullptr;
    PyRef spec(value_spec_dict(*v));
    // An unknown kind or a malformed specification has already raised in value_spec_dict, and that
    // error is passed on.
    if (!spec) return nullptr;
    return PyUnicode_FromFormat("RandomVariable('%S', **%R)", v->name ? v->name : Py_None, spec.borrow());
}

PyObject* random_variable_richcompare(PyObject* self, PyObject* other, int op) {
    // Ordering comparisons and objects of other types return NotImplemented, which lets Python try
    // the other operand before it decides.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, random_variable_type())) Py_RETURN_NOTIMPLEMENTED;
    auto* a = core(self);
    if (!a) return nullptr;
    auto* b = core(other);
    if (!b) return nullptr;
    // The parent takes no part in the comparison. The current value does, so a draw on one of two
    // otherwise equal variables can make them differ.
    bool equal = a == b || (a->variable_type == b->variable_type && same_object(a->name, b->name) &&
                            same_object(a->value_spec, b->value_spec) && same_object(a->value, b->value));
    // The inner comparison is true for == and false for !=, so one expression serves both: an
    // equal pair gives true == true for ==, and true == false, hence False, for !=.
    return PyBool_FromLong(equal == (op == Py_EQ));
}

PyMethodDef methods[] = {
    method_row<&random_variable_size>("size",
        "size(self)\n--\n\nNumber of values a variable takes: 1 when fixed, the number of values when\n"
        "discrete, None for continuous distributions."),
    method_row<&random_variable_set_by_cdf>("set_by_cdf",
        "set_by_cdf(self, cdf)\n--\n\nSet the current value from a cumulative distribution value in [0, 1] and\n"
        "return it."),
    method_row<&random_variable_copy>("__copy__", nullptr),
    method_row<&random_variable_deepcopy>("__deepcopy__", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes Python refuse assignment. From Python, value therefore changes through
// set_by_cdf, and type and value_spec are settled by the constructor. The row of nulls ends the
// table.
PyGetSetDef getset[] = {
    {"name", guarded<&random_variable_get_name>, guarded<&random_variable_set_name>, "str: Variable name.", nullptr},
    {"parent", guarded<&random_variable_get_parent>, guarded<&random_variable_set_parent>,
     "Component | Technology | Model | None: Object whose parameter the variable sets.", nullptr},
    {"value", guarded<&random_variable_get_value>, nullptr, "Current value (read only).", nullptr},
    {"type", guarded<&random_variable_get_type>, nullptr,
     "str: 'fixed', 'normal', 'uniform' or 'discrete' (read only).", nullptr},
    {"value_spec", guarded<&random_variable_get_value_spec>, nullptr,
     "dict: Value specification of the variable (read only).", nullptr},
    {"properties", guarded<&wrapper_get_properties<RandomVariableObject>>,
     guarded<&wrapper_set_properties<RandomVariableObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<RandomVariableObject>>, guarded<&wrapper_set_id<RandomVariableObject>>,
     "Internal object ID.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* documentation =
    "RandomVariable(name, parent=None, *, value=None, stdev=None, values=None, value_range=None)\n--\n\n"
    "Random variable of a parametric object for Monte Carlo and corner sweeps.\n\n"
    "Args:\n"
    "   name (str): Name of the parameter the variable sets.\n"
    "   parent: Component, Technology or Model whose parameter it is, or None.\n"
    "   value: Fixed value, or the mean of a normal distribution when 'stdev' is given.\n"
    "   stdev: Standard deviation of a normal distribution.\n"
    "   values (Sequence): Discrete set of values, equally likely.\n"
    "   value_range (Sequence): Lower and upper bound of a uniform distribution.\n\n"
    "Exactly one of 'value', 'values' and 'value_range' must be given.";

}  // namespace

// The core owns one reference for each of these four fields, because replace_field takes over the
// reference it is handed. A field added to the core needs its release here as well as its visit in
// random_variable_traverse.
PyRandomVariable::~PyRandomVariable() {
    release_python_reference(name);
    release_python_reference(parent);
    release_python_reference(value_spec);
    release_python_reference(value);
}

// The new object is built before anything is changed, so a failure returns -1 with a Python error
// and the variable as it was. Becoming normal leaves the old current value in place until the next
// draw; becoming fixed leaves the old specification, which payload() then ignores.
int PyRandomVariable::set_value_and_stdev(double mean, double stdev) {
    if (stdev != 0) {  // a NaN is not 0 either
        PyObject* spec = Py_BuildValue("(dd)", mean, stdev);
        if (!spec) return -1;
        variable_type = normal;
        replace_field(value_spec, spec);
        return 0;
    }
    PyObject* fixed_value = PyFloat_FromDouble(mean);
    if (!fixed_value) return -1;
    variable_type = fixed;
    replace_field(value, fixed_value);
    return 0;
}

bool PyRandomVariable::write_vxf_data(std::ostream& out, tessel::VxfStream& stream,
                                      tessel::ErrorHandler& errors) const {
    // The layout is one byte for the kind, then the name, then the payload. read_vxf_data takes
    // them in the same order, so a change here needs the same change there. The parent is not part
    // of the data.
    out.put(static_cast<char>(variable_type));
    std::string text;
    // A null or None name is written as empty text and so comes back as an empty string.
    if (name && name != Py_None && !utf8_text(name, text)) return false;
    tessel::write_vxf_string(out, text);
    PyNative held(payload(*this), PyNative::Ownership::borrow);
    return held.write_vxf_data(out, stream, errors);
}

std::shared_ptr<tessel::RandomVariable> PyRandomVariable::read_vxf_data(tessel::VxfStream& stream,
                                                                        tessel::ErrorHandler& errors) {
    auto variable = std::make_shared<PyRandomVariable>();
    // get() returns -1 at the end of the stream and 0 to 255 otherwise. The test below catches
    // only the end; a byte that names no kind, such as 200, is refused later in finish_read.
    int kind = stream.input().get();
    std::string text;
    if (kind < 0 || !stream.read_text(text, errors)) {
        errors.error(corrupted);
        return nullptr;
    }
    // Holds stored names to the rule that name_without_nul applies in the constructor and the name
    // setter.
    if (tessel::holds_nul(text)) {
        errors.error(corrupted);
        return nullptr;
    }
    variable->variable_type = kind;
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (!decoded) return nullptr;
    replace_field(variable->name, decoded);
    const tessel::NativeCodec* native = tessel::object_codecs.native.get();
    if (!native) {
        errors.error(corrupted);
        return nullptr;
    }
    return finish_read(std::move(variable), native->read_vxf_data(stream, errors), errors);
}

bool PyRandomVariable::write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const {
    std::string text;
    if (name && name != Py_None && !utf8_text(name, text)) return false;
    nlohmann::json spec;
    // payload() hands out the field itself without a new reference, so it is wrapped as borrowed
    // and must stay in place until the write is done.
    PyNative held(payload(*this), PyNative::Ownership::borrow);
    if (!held.write_json_data(spec, store, errors)) return false;
    out = {{"name", text},
           {"value_spec", std::move(spec)},
           {"variant", valid_kind(variable_type) ? variant_names[variable_type] : variant_names[0]}};
    return true;
}

std::shared_ptr<tessel::RandomVariable> PyRandomVariable::read_json_data(const nlohmann::json& value,
                                                                         tessel::Store& store,
                                                                         tessel::ErrorHandler& errors) {
    auto variable = std::make_shared<PyRandomVariable>();
    const nlohmann::json& variant = tessel::json_member(value, "variant");
    // Fixed is the starting point and stays in force when the variant is absent or matches none of
    // the names. The payload is then taken as the value itself, whatever its shape.
    variable->variable_type = fixed;
    for (int32_t kind = fixed; kind <= discrete; ++kind)
        if (variant == variant_names[kind]) variable->variable_type = kind;
    std::string text = tessel::read_json_member(value, "name", tessel::json_to_text);
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (!decoded) return nullptr;
    replace_field(variable->name, decoded);
    const tessel::NativeCodec* native = tessel::object_codecs.native.get();
    if (!native) {
        errors.error(corrupted);
        return nullptr;
    }
    // The payload check is shared with read_vxf_data, so a Normal entry whose specification does
    // not decode to a pair is refused here too.
    return finish_read(std::move(variable),
                       tessel::read_json_member(value, "value_spec",
                                                [&](const nlohmann::json& spec) {
                                                    return native->read_json_data(spec, store, errors);
                                                }),
                       errors);
}

// Maps a cumulative probability to a value, keeps it as the current value and returns a new
// reference to it. The arithmetic runs through Python's number protocol, so means, deviations and
// bounds may also be complex numbers or arrays.
PyObject* set_by_cdf(PyRandomVariable& variable, double cdf) {
    PyRandomVariable* v = &variable;
    // Written so that a NaN, which is in no range, is refused too: it would become the value of a
    // normal or uniform variable and select nothing from a discrete one.
    if (!(cdf >= 0 && cdf <= 1)) {
        PyErr_SetString(PyExc_ValueError, "CDF value out of range 0 - 1.");
        return nullptr;
    }
    PyObject* result = nullptr;
    switch (v->variable_type) {
        // A fixed variable ignores the probability once it has passed the range check, and its
        // value is returned without being stored again.
        case PyRandomVariable::fixed: return or_none(v->value);
        case PyRandomVariable::normal: {
            PyObject* mean = spec_item(*v, 0);
            PyObject* stdev = spec_item(*v, 1);
            if (!mean || !stdev) return nullptr;
            // The inverse normal distribution is infinite at 0 and 1. The clamp keeps the extremes
            // finite, a little over 8 standard deviations from the mean on either side, while a
            // cdf of 0.5 still gives z = 0 and so the mean.
            double p = std::clamp(cdf, 1e-16, std::nextafter(1.0, 0.0));
            PyRef z(PyFloat_FromDouble(tessel::inverse_normal_cdf(p)));
            if (!z) return nullptr;
            PyRef scaled(PyNumber_Multiply(z.borrow(), stdev));
            if (!scaled) return nullptr;
            result = PyNumber_Add(scaled.borrow(), mean);
            break;
        }
        case PyRandomVariable::uniform: {
            PyObject* low = spec_item(*v, 0);
            PyObject* high = spec_item(*v, 1);
            if (!low || !high) return nullptr;
            // Weighting both ends returns the bounds themselves at 0 and 1 for ordinary floats.
            // For the range (2, 6) and a cdf of 0.25 the sum is 0.75 * 2 + 0.25 * 6 = 3.
            PyRef weight_low(PyFloat_FromDouble(1 - cdf));
            PyRef weight_high(PyFloat_FromDouble(cdf));
            if (!weight_low || !weight_high) return nullptr;
            PyRef a(PyNumber_Multiply(weight_low.borrow(), low));
            if (!a) return nullptr;
            PyRef b(PyNumber_Multiply(weight_high.borrow(), high));
            if (!b) return nullptr;
            result = PyNumber_Add(a.borrow(), b.borrow());
            break;
        }
        case PyRandomVariable::discrete: {
            // Used only as a check that the specification is a tuple with at least one item; the
            // item itself is not needed. The unchecked tuple macros below rely on it.
            if (!spec_item(*v, 0)) return nullptr;
            Py_ssize_t n = PyTuple_GET_SIZE(v->value_spec);
            // Splits [0, 1] into n equal parts. With four values a cdf of 0.5 gives index 2, and a
            // cdf of 1 gives 4, one past the end, which the next line brings back to 3.
            auto index = static_cast<Py_ssize_t>(static_cast<double>(n) * cdf);
            if (index > n - 1) index = n - 1;
            result = Py_NewRef(PyTuple_GET_ITEM(v->value_spec, index));
            break;
        }
        default:
            PyErr_SetString(PyExc_RuntimeError, "Invalid variable type.");
            return nullptr;
    }
    if (!result) return nullptr;
    // Two references are needed: the field takes over the new one, and the caller receives the
    // original. The value is replaced only after the calculation succeeded, so a failed draw keeps
    // the previous one.
    replace_field(v->value, Py_NewRef(result));
    return result;
}

PyTypeObject* random_variable_type() {
    // The static type object is built on the first call and the same address is returned from then
    // on, which the type checks in random_variable_richcompare depend on.
    static PyTypeObject type = wrapper_type<RandomVariableObject>({
        .name = "veltrix.monte_carlo.RandomVariable",
        .doc = documentation,
        .init = guarded<&random_variable_init>,
        .dealloc = random_variable_dealloc,
        .repr = guarded<&random_variable_repr>,
        .str = guarded<&random_variable_str>,
        .richcompare = guarded<&random_variable_richcompare>,
        .traverse = random_variable_traverse,
        .clear = random_variable_clear,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_random_variable_object(const std::shared_ptr<tessel::RandomVariable>& variable) {
    // The cast yields null for an empty pointer and for a core of another class, so both raise
    // RuntimeError instead of reaching the wrapper code.
    auto implementation = std::dynamic_pointer_cast<PyRandomVariable>(variable);
    if (!implementation) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid random variable.");
        return nullptr;
    }
    return get_or_create_wrapper<RandomVariableObject>(random_variable_type(), implementation);
}

}  // namespace veltrix
