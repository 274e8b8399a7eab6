// `veltrix.PathLengthMatching`: construction with its argument checks and validation, the field
// attributes with their own checks, comparison, copies and the text forms.
#include "python/matching/path_length_matching_type.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/interpolator_type.hpp"

namespace veltrix {

namespace {

using tessel::BendContract;
using tessel::MatchObjective;
using tessel::PathLengthMatching;

// These texts are shared by the constructor and the attribute setters, which both go through the
// parsers below, so a bad value reads the same from either way in.
constexpr const char* objective_error = "Argument 'objective' must be 'length', 'phase', or 'group_delay'.";
constexpr const char* bends_error = "Argument 'bends' must be 'free', 'equal_added', or 'equal'.";
constexpr const char* index_error = "Argument 'index' must be an Interpolator or None.";

// The record, held for the length of a call whose conversions may run Python code.
std::shared_ptr<PathLengthMatching> held(PyObject* self) {
    // Returns a copy of the shared pointer, so the record outlives the call even if a nested
    // `__init__` installs another one in the wrapper. Callers return at once on null without
    // raising, and so count on `core_of` to have set the exception.
    return core_of<PathLengthMatchingObject>(self) ? as<PathLengthMatchingObject>(self)->core : nullptr;
}

// --- converters ------------------------------------------------------------------------------------

// None (or nothing) is 0, the unset value; a number its float value. 0 with an error pending when
// the value is neither, its conversion fails, or it is not finite: a NaN would read as unset and
// an infinity reach the matcher's arithmetic.
double parse_number_or_none(PyObject* value, const char* name) {
    if (is_none(value)) return 0;
    if (!PyNumber_Check(value)) {
        PyErr_Format(PyExc_TypeError, "Argument '%s' must be a number or None.", name);
        return 0;
    }
    const double result = PyFloat_AsDouble(value);
    // -1.0 is both the error mark of `PyFloat_AsDouble` and a valid result, so the pending
    // exception decides. A real -1.0 goes on to the caller, and `set_optional` then refuses it for
    // its sign.
    if (result == -1.0 && PyErr_Occurred()) return 0;
    if (!std::isfinite(result)) {
        PyErr_Format(PyExc_ValueError, "Argument '%s' must be finite.", name);
        return 0;
    }
    return result;
}

// Targets are lengths to reach; offsets are credits, which may be negative.
enum class Sign { any, non_negative };

// None is empty and a number one value; a NumPy array is a sequence, whatever its size. Every value
// must be finite, and of the sign asked for. Empty with an error pending on failure.
std::vector<double> parse_target_values(PyObject* value, const char* name, Sign sign) {
    if (is_none(value)) return {};
    std::vector<double> values;
    // NumPy arrays also pass `PyNumber_Check`, so they are excluded by name. Otherwise an array of
    // one value could be read as a scalar and a longer one would fail in `PyFloat_AsDouble`. A
    // plain 120 becomes the list {120.0}.
    if (PyNumber_Check(value) && !PyArray_Check(value)) {
        const double result = PyFloat_AsDouble(value);
        if (result == -1.0 && PyErr_Occurred()) return {};
        values.push_back(result);
    } else {
        values = parse_real_vector(value, name, false);
        if (PyErr_Occurred()) return {};
    }
    // The sign rule is chosen once, as a function pointer, and then applied to scalars and
    // sequences alike. A scalar has had no finiteness check before this loop.
    const auto usable = sign == Sign::non_negative ? &tessel::usable_match_target : &tessel::usable_match_offset;
    for (double v : values) {
        if (usable(v)) continue;
        // The predicate only says no, so the reason is worked out here: a refused value that is
        // finite is reported as negative. For targets (100, -5) the first passes and the second
        // gives the negative message, while an infinity gives the finite one.
        if (!std::isfinite(v))
            PyErr_Format(PyExc_ValueError, "Argument '%s' must hold finite values.", name);
        else
            PyErr_Format(PyExc_ValueError, "Argument '%s' cannot be negative.", name);
        return {};
    }
    return values;
}

// On false a ValueError is always pending, so callers just return. The signature must stay in step
// with the `Parse` parameter of `set_enum`, which takes this function as a template argument.
bool parse_objective(std::string_view text, MatchObjective& out) {
    if (tessel::parse_match_objective(text, out)) return true;
    PyErr_SetString(PyExc_ValueError, objective_error);
    return false;
}

bool parse_bends(std::string_view text, BendContract& out) {
    if (tessel::parse_bend_contract(text, out)) return true;
    PyErr_SetString(PyExc_ValueError, bends_error);
    return false;
}

// None is no index; an Interpolator is shared, not copied.
bool parse_index(PyObject* value, std::shared_ptr<tessel::Interpolator>& out) {
    // Compared with `Py_None` itself, so a null pointer is not accepted as "no index". The
    // constructor starts from `Py_None`, and `set_index` turns a deletion away before it calls
    // this.
    if (value == Py_None) {
        out = nullptr;
        return true;
    }
    // This check has to come before the cast below, which trusts the object's layout. Subclasses
    // of Interpolator pass too.
    if (!PyObject_TypeCheck(value, interpolator_type())) {
        PyErr_SetString(PyExc_TypeError, index_error);
        return false;
    }
    // An object of the right type may still have no core, for example when a subclass never ran
    // the base `__init__`. It is refused here instead of being stored as "no index".
    if (!core_of<InterpolatorObject>(value)) return false;
    out = reinterpret_cast<InterpolatorObject*>(value)->core;
    return true;
}

// --- construction ------------------------------------------------------------------------------------

// The record is filled on its own and installed only once it validates, so a failed call leaves a
// live object as it was.
int path_length_matching_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The order here, the letters of the format string and the list of output addresses must agree
    // one to one: `s` writes a `const char*`, `p` an `int`, `O` a borrowed reference. A new
    // argument needs a change in all three, and the null entry must stay last.
    static const char* keywords[] = {"nets",      "target",    "offsets", "objective", "index", "frequency",
                                     "tolerance", "bends",     "min_gap", "strict",    nullptr};
    // Each variable starts with its default because the parser leaves the ones that were not
    // passed untouched. The None references are borrowed, so nothing has to be released on the
    // early returns.
    PyObject* nets = Py_None;
    PyObject* target = Py_None;
    PyObject* offsets = Py_None;
    const char* objective = "length";
    PyObject* index = Py_None;
    PyObject* frequency = Py_None;
    PyObject* tolerance = Py_None;
    const char* bends = "free";
    PyObject* min_gap = Py_None;
    int strict = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOOsOOOsOp:PathLengthMatching", const_cast<char**>(keywords),
                                     &nets, &target, &offsets, &objective, &index, &frequency, &tolerance, &bends,
                                     &min_gap, &strict))
        return -1;
    auto record = std::make_shared<PathLengthMatching>();
    PathLengthMatching& m = *record;
    // None skips the conversion and leaves the list empty, the same state as passing an empty
    // sequence.
    if (nets != Py_None) {
        m.nets = parse_integer_vector(nets, "nets", false);
        if (PyErr_Occurred()) return -1;
    }
    m.target = parse_target_values(target, "target", Sign::non_negative);
    // The parsers return plain values, and an empty list or a 0 is also a valid result, so each
    // failure has to be read from the pending exception before the next conversion runs.
    if (PyErr_Occurred()) return -1;
    m.offsets = parse_target_values(offsets, "offsets", Sign::any);
    if (PyErr_Occurred()) return -1;
    // Here the parsers return a bool, and the `||` keeps the index from being looked at once the
    // objective has failed.
    if (!parse_objective(objective, m.objective) || !parse_index(index, m.index)) return -1;
    m.frequency = parse_number_or_none(frequency, "frequency");
    if (PyErr_Occurred()) return -1;
    m.tolerance = parse_number_or_none(tolerance, "tolerance");
    if (PyErr_Occurred()) return -1;
    if (!parse_bends(bends, m.bends)) return -1;
    m.min_gap = parse_number_or_none(min_gap, "min_gap");
    if (PyErr_Occurred()) return -1;
    m.strict = strict != 0;
    tessel::ErrorHandler errors;
    // `validate` sees all the fields together. The attribute setters below do not call it and
    // check their own field only, so a rule that must also hold after an assignment needs a place
    // in the setter as well.
    if (!m.validate(errors)) {
        PyErr_SetString(PyExc_ValueError, errors.message.c_str());
        return -1;
    }
    wrapper_install<PathLengthMatchingObject>(self, std::move(record));
    return 0;
}

// --- attributes --------------------------------------------------------------------------------------

template <typename T>
PyObject* tuple_of(const std::vector<T>& values) {
    // `PyRef` owns the tuple until `release`, so a failed item drops the half-filled tuple along
    // with the items already in it. Slots not yet filled are null, which tuple deallocation
    // accepts.
    PyRef tuple(PyTuple_New(Py_ssize_t(values.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = nullptr;
        // Chosen at compile time by element type: through the integer branch a double such as 12.5
        // would be cut to 12.
        if constexpr (std::is_same_v<T, double>)
            item = PyFloat_FromDouble(values[i]);
        else
            item = PyLong_FromLongLong(values[i]);
        if (!item) return nullptr;
        PyTuple_SET_ITEM(tuple.borrow(), Py_ssize_t(i), item);  // steals
    }
    return tuple.release();
}

// Unset doubles (0 or less) read as None.
PyObject* optional_float(double value) { return value > 0 ? PyFloat_FromDouble(value) : Py_NewRef(Py_None); }

// An empty group reads as an empty tuple, unlike `target` and `offsets`, which read as None when
// empty.
PyObject* get_nets(PyObject* self, void*) {
    auto m = held(self);
    return m ? tuple_of(m->nets) : nullptr;
}

int set_nets(PyObject* self, PyObject* value, void*) {
    auto m = held(self);
    if (!m) return -1;
    std::vector<int64_t> nets = parse_integer_vector(value, "nets", false);
    if (PyErr_Occurred()) return -1;
    // The construction's rule for the indices themselves; counts of targets and offsets may follow.
    if (const std::string fault = tessel::net_index_fault(nets); !fault.empty()) {
        // `PyErr_SetString` builds its own string from the text, so `fault` may go out of scope on
        // return.
        PyErr_SetString(PyExc_ValueError, fault.c_str());
        return -1;
    }
    // The move comes after both checks, so a refused list leaves the old nets in place.
    m->nets = std::move(nets);
    return 0;
}

// The shape follows the count: nothing stored gives None, one value a float, more a tuple. Setting
// 120 or (120,) therefore reads back as 120.0 both times, while (100, 120) reads back as a tuple.
PyObject* get_target(PyObject* self, void*) {
    auto m = held(self);
    if (!m) return nullptr;
    if (m->target.empty()) Py_RETURN_NONE;
    if (m->target.size() == 1) return PyFloat_FromDouble(m->target[0]);
    return tuple_of(m->target);
}

PyObject* get_offsets(PyObject* self, void*) {
    auto m = held(self);
    if (!m) return nullptr;
    // A single offset is not unpacked as a target is: setting 5 reads back as (5.0,).
    if (m->offsets.empty()) Py_RETURN_NONE;
    return tuple_of(m->offsets);
}

// A conversion error leaves the old values in place.
template <std::vector<double> PathLengthMatching::*Field, Sign Values>
int set_values(PyObject* self, PyObject* value, void* closure) {
    // The field and its sign rule are template arguments, while the name for messages comes
    // through `closure`. Python passes a null value for `del`, which is treated like None and
    // empties the list.
    auto m = held(self);
    if (!m) return -1;
    std::vector<double> values = parse_target_values(value, static_cast<const char*>(closure), Values);
    if (PyErr_Occurred()) return -1;
    (*m).*Field = std::move(values);
    return 0;
}

PyObject* get_objective(PyObject* self, void*) {
    auto m = held(self);
    return m ? text_object(tessel::match_objective_name(m->objective)) : nullptr;
}

PyObject* get_bends(PyObject* self, void*) {
    auto m = held(self);
    return m ? text_object(tessel::bend_contract_name(m->bends)) : nullptr;
}

// The enumerations are set by their texts, with the constructor's messages.
template <typename Enum, bool (*Parse)(std::string_view, Enum&), Enum PathLengthMatching::*Field>
int set_enum(PyObject* self, PyObject* value, void* closure) {
    const char* name = static_cast<const char*>(closure);
    // Must come before `value` is used: a deletion arrives as a null pointer, which
    // `PyUnicode_Check` would dereference. An enumeration has no unset state for a deletion to
    // fall back on.
    if (refuse_deletion(value, name)) return -1;
    auto m = held(self);
    if (!m) return -1;
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "Argument '%s' must be a str.", name);
        return -1;
    }
    std::string_view text;
    // The view does not own its characters, so it is used up by `Parse` while `value` is still
    // held by the caller, and it must not be stored.
    if (!utf8_view(value, text)) return -1;
    // Parsed into a local first, so an unknown text leaves the field unchanged whatever `Parse`
    // does to its output.
    Enum parsed{};
    if (!Parse(text, parsed)) return -1;
    (*m).*Field = parsed;
    return 0;
}

PyObject* get_index(PyObject* self, void*) {
    auto m = held(self);
    if (!m) return nullptr;
    if (!m->index) Py_RETURN_NONE;
    return get_interpolator_object(m->index);
}

int set_index(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "index")) return -1;
    auto m = held(self);
    if (!m) return -1;
    // The new index is taken into a local and moved in only on success. The record's hold on the
    // previous interpolator ends with that assignment.
    std::shared_ptr<tessel::Interpolator> index;
    if (!parse_index(value, index)) return -1;
    m->index = std::move(index);
    return 0;
}

// The stored 0 stands for "not given" and shows as None, so a caller never sees 0.0 here.
PyObject* get_frequency(PyObject* self, void*) {
    auto m = held(self);
    return m ? optional_float(m->frequency) : nullptr;
}

// Never None, unlike the other optional numbers: an unset tolerance reads as the default of the
// current objective, 0.001 for 'length' and 0.005 for 'phase'. The stored 0 does not change, so
// the reading follows a later change of objective. Assigning the value just read stores it and
// ends that.
PyObject* get_tolerance(PyObject* self, void*) {
    auto m = held(self);
    return m ? PyFloat_FromDouble(m->effective_tolerance()) : nullptr;
}

PyObject* get_min_gap(PyObject* self, void*) {
    auto m = held(self);
    return m ? optional_float(m->min_gap) : nullptr;
}

// None or a deletion unsets the value; a negative number is refused.
template <double PathLengthMatching::*Field>
int set_optional(PyObject* self, PyObject* value, void* closure) {
    const char* name = static_cast<const char*>(closure);
    auto m = held(self);
    if (!m) return -1;
    // Finiteness and type are settled in the converter, but the sign is not, hence the test that
    // follows. An assigned 0 is accepted and is the same as None: `min_gap = 0` reads back as
    // None.
    const double number = parse_number_or_none(value, name);
    if (PyErr_Occurred()) return -1;
    if (number < 0) {
        PyErr_Format(PyExc_ValueError, "Argument '%s' cannot be negative.", name);
        return -1;
    }
    (*m).*Field = number;
    return 0;
}

PyObject* get_strict(PyObject* self, void*) {
    auto m = held(self);
    return m ? PyBool_FromLong(m->strict) : nullptr;
}

int set_strict(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "strict")) return -1;
    auto m = held(self);
    if (!m) return -1;
    // The result has three states: 1, 0, or -1 with an exception pending when the object's own
    // truth test raises. It must stay an int until the negative case is handled. Any object is
    // accepted, as with the `p` format in the constructor, so an empty list is False and the text
    // "no" is True.
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    m->strict = truth != 0;
    return 0;
}

// --- methods -----------------------------------------------------------------------------------------

// A fresh memo: an index is copied once, and a copy never shares it with the original.
PyObject* path_length_matching_copy(PyObject* self) {
    // Holding the source record keeps it alive until the copy is complete.
    auto m = held(self);
    if (!m) return nullptr;
    tessel::CopyMemo memo;
    return get_path_length_matching_object(m->copy(memo));
}

// The memo dictionary is not used: the index is copied as by `copy`.
PyObject* path_length_matching_deepcopy(PyObject* self, PyObject*, PyObject*) {
    return path_length_matching_copy(self);
}

// `copy` and `__copy__` share one function. Python reads the text before the `--` line of a
// docstring as the call signature, so that layout must be kept. The null row ends the table, and
// new rows go above it.
PyMethodDef methods[] = {
    method_row<&path_length_matching_copy>("copy",
        "copy(self)\n--\n\nCreate a copy of this specification.\n\nReturns:\n    PathLengthMatching: New copy."),
    method_row<&path_length_matching_copy>("__copy__", nullptr),
    method_row<&path_length_matching_deepcopy>("__deepcopy__", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

// Names travel as the closure so that the shared setters can quote them.
char nets_name[] = "nets";
// These are writable arrays, not `const char*`, because the closure slot is a plain `void*`, to
// which a pointer to const does not convert. The setters cast it back to `const char*`.
char target_name[] = "target";
char offsets_name[] = "offsets";
char objective_name[] = "objective";
char frequency_name[] = "frequency";
char tolerance_name[] = "tolerance";
char bends_name[] = "bends";
char min_gap_name[] = "min_gap";

// Rows that use `set_values`, `set_enum` or `set_optional` must pass a name as closure, since
// those setters put it in their messages. `set_index` and `set_strict` hold their name as a
// literal and may pass null. The table ends at the all-null row, so new attributes go above it.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<PathLengthMatchingObject>>,
     guarded<&wrapper_set_properties<PathLengthMatchingObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<PathLengthMatchingObject>>, guarded<&wrapper_set_id<PathLengthMatchingObject>>,
     "Internal object ID.", nullptr},
    {"nets", guarded<&get_nets>, guarded<&set_nets>,
     "tuple[int, ...]: Net indices in the group; empty means every net.", nets_name},
    {"target", guarded<&get_target>, guarded<&set_values<&PathLengthMatching::target, Sign::non_negative>>,
     "float | tuple[float, ...] | None: Group target; None matches the longest net.", target_name},
    {"offsets", guarded<&get_offsets>, guarded<&set_values<&PathLengthMatching::offsets, Sign::any>>,
     "tuple[float, ...] | None: Upstream length credit per net.", offsets_name},
    {"objective", guarded<&get_objective>,
     guarded<&set_enum<MatchObjective, &parse_objective, &PathLengthMatching::objective>>,
     "str: Quantity equalized: 'length', 'phase', or 'group_delay'.", objective_name},
    {"index", guarded<&get_index>, guarded<&set_index>,
     "Interpolator | None: Modal index for the optical objectives.", nullptr},
    {"frequency", guarded<&get_frequency>, guarded<&set_optional<&PathLengthMatching::frequency>>,
     "float | None: Frequency at which to solve the index, when none is given.", frequency_name},
    {"tolerance", guarded<&get_tolerance>, guarded<&set_optional<&PathLengthMatching::tolerance>>,
     "float: Matching tolerance in \xce\xbcm; reports the objective default when unset.", tolerance_name},
    {"bends", guarded<&get_bends>, guarded<&set_enum<BendContract, &parse_bends, &PathLengthMatching::bends>>,
     "str: Bend contract: 'free', 'equal_added', or 'equal'.", bends_name},
    {"min_gap", guarded<&get_min_gap>, guarded<&set_optional<&PathLengthMatching::min_gap>>,
     "float | None: Edge-to-edge spacing floor between group members, in \xce\xbcm.", min_gap_name},
    {"strict", guarded<&get_strict>, guarded<&set_strict>, "bool: Raise instead of reporting a refusal.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Gives the record's own `==` a plain function address, which `compared_by` needs as a template
// argument.
bool path_length_matching_equal(const PathLengthMatching& a, const PathLengthMatching& b) { return a == b; }

// The part before the `--` line is what Python shows as the signature. It is not derived from the
// parser, so the argument names and defaults must be kept in step with `path_length_matching_init`
// by hand.
constexpr const char* documentation =
    "PathLengthMatching(nets=(), *, target=None, offsets=None, objective=\"length\", index=None, "
    "frequency=None, tolerance=None, bends=\"free\", min_gap=None, strict=False)\n--\n\n"
    "Path-length matching specification for a group of routes.\n\n"
    "The nets in a group are matched to each other (or to explicit targets) by inserting "
    "displacement-neutral meanders in the routes. Groups are independent of each other.\n\n"
    "Args:\n"
    "    nets (Sequence[int]): Indices of the nets in the group, in the order of the routing job's net "
    "list. Empty means every net.\n"
    "    target (float | Sequence[float] | None): None matches every net to the longest in the group; "
    "one value is an absolute target for the group; otherwise one target per net (delay ladders, "
    "specified length differences).\n"
    "    offsets (Sequence[float] | None): Upstream length credit per net: matching equalizes offset "
    "plus routed length, and with an absolute target each route ends at target minus offset.\n"
    "    objective (str): Quantity equalized: 'length' (geometric length), 'phase' (integral of the "
    "effective index) or 'group_delay' (integral of the group index).\n"
    "    index (Interpolator | None): Modal index over curvature for the optical objectives: "
    "effective-index values for 'phase', group-index values for 'group_delay'.\n"
    "    frequency (float | None): Frequency at which the index is mode-solved from the routes' own "
    "cross-section when no index is given.\n"
    "    tolerance (float | None): Matching tolerance in \xce\xbcm of (effective) length. Defaults: 1e-3 "
    "for 'length', 5e-3 for 'phase' and 1e-2 for 'group_delay'.\n"
    "    bends (str): Bend contract: 'free' (bends may differ), 'equal_added' (every net receives the "
    "same number of added bends) or 'equal' (every net ends with the same bend counts).\n"
    "    min_gap (float | None): Minimal edge-to-edge spacing between group members in \xce\xbcm.\n"
    "    strict (bool): Raise an error instead of reporting a refusal to match.\n\n"
    "Example:\n"
    "    >>> group = vx.PathLengthMatching([0, 1, 2], bends=\"equal\", min_gap=10)\n\n"
    "See also:\n"
    "    `route_auto`, `match_path_lengths`\n";

}  // namespace

PyTypeObject* path_length_matching_type() {
    // Built on the first call and kept for the life of the process, so every caller gets the same
    // address, which type checks compare. The method and attribute tables are referred to by
    // pointer and therefore have static storage too.
    static PyTypeObject type = wrapper_type<PathLengthMatchingObject>({
        .name = "veltrix.PathLengthMatching",
        .doc = documentation,
        .flags = Py_TPFLAGS_BASETYPE,
        .init = guarded<&path_length_matching_init>,
        .richcompare = compared_by<PathLengthMatchingObject, &path_length_matching_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

// The way from a C++ record to its Python object, also used by `path_length_matching_copy`. The
// wrapper is given the shared pointer itself, so the record is shared with the caller and not
// duplicated.
PyObject* get_path_length_matching_object(const std::shared_ptr<tessel::PathLengthMatching>& matching) {
    return get_or_create_wrapper<PathLengthMatchingObject>(path_length_matching_type(), matching);
}

}  // namespace veltrix
