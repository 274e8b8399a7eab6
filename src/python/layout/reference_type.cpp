// `veltrix.Reference`: construction, placement and lattice attributes, transforms, bounds, text
// forms, comparison and copies.
#include "python/layout/reference_type.hpp"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/component_query_types.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/bound_attributes.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/hierarchy_copies.hpp"
#include "python/structures/placement_args.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/reference_methods.hpp"
#include "python/structures/structure_binding.hpp"
#include "python/frame/py_update_kwargs.hpp"
#include "python/structures/vector_attributes.hpp"

namespace veltrix {

namespace {

using tessel::Reference;

// Defines the Python type for a placed component, with its getters, setters and methods. Calls
// reach them through the getset, method and mapping tables at the end, which `reference_type`
// joins into one static type object. The functions unwrap the core reference, parse values into
// locals and write to the reference only once these are accepted, so that a refused value leaves
// it unchanged. Attributes of one kind share a getter and a setter, told apart by the closure
// pointer. Bounds are measured anew for each request and not stored.
Reference* core(PyObject* self) { return core_of<ReferenceObject>(self); }

// Shared by the constructor and the `component` setter, so both refuse a wrong object with the
// same words.
constexpr const char* not_a_component = "Argument 'component' must be a Component instance.";

// --- construction --------------------------------------------------------------------------------

constexpr const char* update_names[PyUpdateKwargs::field_count] = {
    "technology_updates", "component_updates", "model_updates", "s_matrix_kwargs", "time_stepper_kwargs"};

// Everything is parsed and checked before the core reference is made, and the wrapper receives it
// only at the end. A failure on the way returns -1 with the exception set and installs nothing.
int reference_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"component",         "origin",          "rotation",      "scaling",
                                     "x_reflection",      "columns",         "rows",          "spacing",
                                     "technology_updates", "component_updates", "model_updates", "s_matrix_kwargs",
                                     "time_stepper_kwargs", nullptr};
    PyObject *component_object = nullptr, *origin_object = nullptr, *spacing_object = nullptr;
    // Null marks a dictionary that was not passed. The order of this array is that of
    // `update_names`, of the last five keywords and of the Field values, and the loops below rely
    // on it.
    PyObject* updates[PyUpdateKwargs::field_count] = {};
    double rotation = 0.0, scaling = 1.0;
    int x_reflection = 0, columns = 1, rows = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OddpiiOOOOOO:Reference", const_cast<char**>(keywords),
                                     &component_object, &origin_object, &rotation, &scaling, &x_reflection, &columns,
                                     &rows, &spacing_object, &updates[0], &updates[1], &updates[2], &updates[3],
                                     &updates[4]))
        return -1;
    // The type check comes first so that component_from_object only sees a Component or a
    // subclass.
    if (!PyObject_TypeCheck(component_object, component_type())) {
        PyErr_SetString(PyExc_TypeError, not_a_component);
        return -1;
    }
    std::shared_ptr<tessel::Component> component = component_from_object(component_object);
    if (!component) return -1;
    tessel::Vector2i origin{}, spacing{};
    // An omitted vector is a null object here; the `false` lets it pass and the value stays (0,
    // 0), whereas the setters pass `true`.
    if (!parse_grid_vector(origin_object, "origin", false, origin)) return -1;
    if (!parse_grid_vector(spacing_object, "spacing", false, spacing)) return -1;
    // Counts are read as signed ints so that a negative one is seen: cast to uint32_t, -1 would
    // become 4294967295. Zero is accepted.
    if (columns < 0 || rows < 0) {
        PyErr_SetString(PyExc_ValueError, "Number of columns and rows may not be negative.");
        return -1;
    }
    for (std::size_t field = 0; field < PyUpdateKwargs::field_count; ++field) {
        // Only an omitted argument skips the check, so an explicit None is refused with a
        // TypeError that names the keyword.
        if (updates[field] && !PyDict_Check(updates[field])) {
            PyErr_Format(PyExc_TypeError, "Value assigned to '%s' must be a dictionary.", update_names[field]);
            return -1;
        }
    }
    auto reference = std::make_shared<Reference>(std::move(component));
    reference->origin = origin;
    reference->rotation = rotation;
    reference->scaling = scaling;
    reference->x_reflection = x_reflection != 0;
    // The casts lose nothing, since negative counts were refused above.
    reference->repetition.columns = uint32_t(columns);
    reference->repetition.rows = uint32_t(rows);
    reference->repetition.spacing = spacing;
    // The caller's own dictionaries are kept, not copies: later changes to them reach the reference.
    auto update_kwargs = std::make_shared<PyUpdateKwargs>();
    // Parsed arguments are borrowed, so each dictionary gets a new reference to go with it into
    // the holder. Fields that were not passed are left unassigned.
    for (std::size_t field = 0; field < PyUpdateKwargs::field_count; ++field)
        if (updates[field]) update_kwargs->assign(PyUpdateKwargs::Field(field), Py_NewRef(updates[field]));
    reference->update_kwargs = std::move(update_kwargs);
    wrapper_install<ReferenceObject>(self, std::move(reference));
    return 0;
}

// --- placement and lattice attributes ----------------------------------------------------------

// `origin` and `spacing`: the closure names the attribute.
char origin_tag[] = "origin";
// Each tag has two uses: its address tells which attribute is meant, and its text is the name in
// error messages. A second array with the same text would not compare equal.
char spacing_tag[] = "spacing";

// A pointer other than `origin_tag` selects the lattice spacing, so a new vector attribute needs a
// branch of its own here.
tessel::Vector2i& vector_member(Reference& r, void* closure) {
    return closure == origin_tag ? r.origin : r.repetition.spacing;
}

PyObject* reference_get_vector(PyObject* self, void* closure) {
    auto* r = core(self);
    return r ? grid_vector_array(vector_member(*r, closure)) : nullptr;
}

// The new vector goes into a local first, so a value that cannot be parsed leaves the attribute
// untouched.
int reference_set_vector(PyObject* self, PyObject* value, void* closure) {
    auto* r = core(self);
    if (!r) return -1;
    // Python calls a setter with a null value for `del reference.origin`; this must be caught
    // before the value is parsed.
    if (refuse_deletion(value, static_cast<const char*>(closure))) return -1;
    tessel::Vector2i vector{};
    if (!parse_grid_vector(value, static_cast<const char*>(closure), true, vector)) return -1;
    vector_member(*r, closure) = vector;
    return 0;
}

// `rotation` and `scaling`.
char rotation_tag[] = "rotation";
// Used like `origin_tag` and `spacing_tag`: compared by address, read as text.
char scaling_tag[] = "scaling";

// Returns a reference into the core object, so the same helper serves reading and writing;
// whatever is not `rotation_tag` means the scaling.
double& real_member(Reference& r, void* closure) { return closure == rotation_tag ? r.rotation : r.scaling; }

PyObject* reference_get_real(PyObject* self, void* closure) {
    auto* r = core(self);
    return r ? PyFloat_FromDouble(real_member(*r, closure)) : nullptr;
}

int reference_set_real(PyObject* self, PyObject* value, void* closure) {
    auto* r = core(self);
    if (!r) return -1;
    if (refuse_deletion(value, static_cast<const char*>(closure))) return -1;
    // Accepts ints and objects with `__float__` as well as floats.
    const double number = PyFloat_AsDouble(value);
    // -1.0 is both the error mark and a valid number, so only a pending exception tells failure;
    // assigning -1.0 to the rotation works.
    if (number == -1.0 && PyErr_Occurred()) return -1;
    real_member(*r, closure) = number;
    return 0;
}

PyObject* reference_get_x_reflection(PyObject* self, void*) {
    auto* r = core(self);
    return r ? PyBool_FromLong(r->x_reflection) : nullptr;
}

int reference_set_x_reflection(PyObject* self, PyObject* value, void*) {
    auto* r = core(self);
    if (!r) return -1;
    if (refuse_deletion(value, "x_reflection")) return -1;
    // Any object with a truth value is taken, so 0 and "" give False and "no" gives True. The
    // result is -1 if the object's own test raises.
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    r->x_reflection = truth != 0;
    return 0;
}

// `columns` and `rows`.
char columns_tag[] = "columns";
char rows_tag[] = "rows";

// Both counts live in the lattice as uint32_t, which lets one getter and one setter serve columns
// and rows.
uint32_t& count_member(Reference& r, void* closure) {
    return closure == columns_tag ? r.repetition.columns : r.repetition.rows;
}

PyObject* reference_get_count(PyObject* self, void* closure) {
    auto* r = core(self);
    return r ? PyLong_FromUnsignedLong(count_member(*r, closure)) : nullptr;
}

int reference_set_count(PyObject* self, PyObject* value, void* closure) {
    auto* r = core(self);
    if (!r) return -1;
    if (refuse_deletion(value, static_cast<const char*>(closure))) return -1;
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    // An int too large for long long returns -1 with `overflow` set and no exception, so it passes
    // here and is refused below: 2**70 gives the ValueError, while a str fails here with a
    // TypeError.
    if (number == -1 && PyErr_Occurred()) return -1;
    // Counts from 0 to `max_lattice_count`, both included, are accepted. Assigning -1 raises no
    // exception above and is caught by `number < 0`.
    if (overflow != 0 || number < 0 || number > tessel::max_lattice_count) {
        PyErr_SetString(PyExc_ValueError, "Value outside range.");
        return -1;
    }
    count_member(*r, closure) = uint32_t(number);
    return 0;
}

PyObject* reference_get_component(PyObject* self, void*) {
    auto* r = core(self);
    if (!r) return nullptr;
    // The pointer can be empty, which Python sees as a RuntimeError rather than as None.
    if (!r->component) {
        PyErr_SetString(PyExc_RuntimeError, "Reference is missing a component.");
        return nullptr;
    }
    return get_component_object(r->component);
}

// Puts another component under the same placement: origin, lattice and update dictionaries stay as
// they are. The old component is released by this reference only after the new one has been
// accepted.
int reference_set_component(PyObject* self, PyObject* value, void*) {
    auto* r = core(self);
    if (!r) return -1;
    if (refuse_deletion(value, "component")) return -1;
    if (!PyObject_TypeCheck(value, component_type())) {
        PyErr_SetString(PyExc_TypeError, not_a_component);
        return -1;
    }
    auto component = component_from_object(value);
    if (!component) return -1;
    r->component = std::move(component);
    return 0;
}

PyObject* reference_get_component_name(PyObject* self, void*) {
    auto* r = core(self);
    if (!r) return nullptr;
    const std::string name = r->component_name();
    return text_object(name);
}

// --- bounds ----------------------------------------------------------------------------------------

// The bounds of all lattice elements, measured afresh; false with the report raised.
bool measure(const Reference& r, bool include_labels, tessel::Box2i& box) {
    // Both memos live for this one call, so results cannot go stale when the component or its
    // contents change between calls; the price is a new measurement for each attribute read.
    tessel::BoundsMemo bounds_memo;
    tessel::HullMemo hull_memo;
    tessel::ErrorHandler errors;
    box = r.bounds(include_labels, nullptr, -1, bounds_memo, hull_memo, errors);
    // propagate_errors gives true when it has raised, hence the negation; callers use `box` only
    // after true.
    return !propagate_errors(errors);
}

// Labels are counted in, as in `bounds()` with its default argument, so both describe the same
// box. The closure is the attribute's name, passed on as text.
PyObject* reference_get_bound(PyObject* self, void* closure) {
    auto* r = core(self);
    if (!r) return nullptr;
    tessel::Box2i box;
    if (!measure(*r, true, box)) return nullptr;
    return bound_attribute_value(box, static_cast<const char*>(closure));
}

// Moves the reference rather than resizing it: the offset that brings the named bound to the
// target is added to the origin. In grid units, with x from 10 to 30 and the origin at x 5,
// setting x_max to 50 needs an offset of 20 and puts the origin at 25.
int reference_set_bound(PyObject* self, PyObject* value, void* closure) {
    const char* name = static_cast<const char*>(closure);
    int64_t target = 0;
    // The value is parsed first, so a bad one is refused without measuring.
    if (!parse_bound_target(value, name, target)) return -1;
    auto* r = core(self);
    if (!r) return -1;
    tessel::Box2i box;
    if (!measure(*r, true, box)) return -1;
    tessel::Vector2i offset;
    if (!bound_attribute_offset(box, name, target, offset)) return -1;
    // The sums are formed in 128 bits, where two coordinates cannot overflow, and narrowed
    // afterwards.
    __int128 x = __int128(r->origin[0]) + offset[0], y = __int128(r->origin[1]) + offset[1];
    tessel::Vector2i moved;
    // Both coordinates must fit before the origin is written; otherwise a failing y could leave x
    // already moved.
    if (!narrow_length(x, moved[0]) || !narrow_length(y, moved[1])) return -1;
    r->origin = moved;
    return 0;
}

bool parse_include_labels(PyObject* args, PyObject* kwargs, const char* format, bool& include_labels) {
    static const char* keywords[] = {"include_labels", nullptr};
    // The `p` format writes an int, not a bool, hence the separate variable; 1 means that labels
    // count unless the caller says otherwise.
    int flag = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &flag)) return false;
    include_labels = flag != 0;
    return true;
}

// The bounds of all elements, measured with the parsed label flag, handed on as `convert` makes them.
PyObject* measured(PyObject* self, PyObject* args, PyObject* kwargs, const char* format,
                   PyObject* (*convert)(const tessel::Box2i&)) {
    // Left unset here because the parser writes it whenever it returns true, and it is not read
    // otherwise.
    bool include_labels;
    if (!parse_include_labels(args, kwargs, format, include_labels)) return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    tessel::Box2i box;
    if (!measure(*r, include_labels, box)) return nullptr;
    return convert(box);
}

// The three box methods differ in the format, whose text after the colon names the method in
// argument errors, and in the converter that turns the box into a Python value.
PyObject* reference_bounds(PyObject* self, PyObject* args, PyObject* kwargs) {
    return measured(self, args, kwargs, "|p:bounds", &new_bounds_tuple);
}

PyObject* reference_center(PyObject* self, PyObject* args, PyObject* kwargs) {
    return measured(self, args, kwargs, "|p:center", &box_center_array);
}

PyObject* reference_size(PyObject* self, PyObject* args, PyObject* kwargs) {
    return measured(self, args, kwargs, "|p:size", &box_size_array);
}

// Does not go through `measured`, since the hull comes from the core as a list of points and not
// as a box.
PyObject* reference_convex_hull(PyObject* self, PyObject* args, PyObject* kwargs) {
    bool include_labels;
    if (!parse_include_labels(args, kwargs, "|p:convex_hull", include_labels)) return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    // As in `measure`, the memo is dropped after the call, so each hull is computed from the
    // current contents.
    tessel::HullMemo hull_memo;
    tessel::ErrorHandler errors;
    std::vector<tessel::Vector2i> hull = r->convex_hull(include_labels, nullptr, -1, hull_memo, errors);
    if (propagate_errors(errors)) return nullptr;
    return make_points_array(hull);
}

// --- transforms ------------------------------------------------------------------------------------

PyObject* reference_transform(PyObject* self, PyObject* args, PyObject* kwargs) {
    TransformArgs a;
    if (!parse_transform_args(args, kwargs, a)) return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    r->transform(a.translation, a.rotation, a.scaling, a.x_reflection);
    // The same object is returned, with a new reference for the caller, so calls can be chained:
    // reference.rotate(90).translate((5, 0)).
    return Py_NewRef(self);
}

// Changes the origin alone, so no call of the core transform is needed. A sum that does not fit
// ends the call before the origin is written.
PyObject* reference_translate(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Vector2i translation{};
    if (!parse_translate_args(args, kwargs, translation)) return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    tessel::Vector2i moved;
    if (!narrow_length(__int128(r->origin[0]) + translation[0], moved[0]) ||
        !narrow_length(__int128(r->origin[1]) + translation[1], moved[1]))
        return nullptr;
    r->origin = moved;
    return Py_NewRef(self);
}

// Rotation and scaling about a centre: the centre leaves the origin, then comes back as the
// translation of the transform.
PyObject* transform_about(PyObject* self, const tessel::Vector2i& center, double rotation, double scaling) {
    auto* r = core(self);
    if (!r) return nullptr;
    tessel::Vector2i shifted;
    if (!narrow_length(__int128(r->origin[0]) - center[0], shifted[0]) ||
        !narrow_length(__int128(r->origin[1]) - center[1], shifted[1]))
        return nullptr;
    // Example: origin (10, 0), centre (4, 0), scaling 2. The shifted origin is (6, 0), scaling
    // makes it (12, 0), and the translation by the centre gives (16, 0), twice as far from the
    // centre as before. A rotation by 90 degrees goes over (0, 6) to (4, 6).
    r->origin = shifted;
    // The centre can serve as the translation because a transform translates last; the reflection
    // stays off for both callers.
    r->transform(center, rotation, scaling, false);
    return Py_NewRef(self);
}

PyObject* reference_rotate(PyObject* self, PyObject* args, PyObject* kwargs) {
    double rotation = 0.0;
    tessel::Vector2i center{};
    if (!parse_rotate_args(args, kwargs, rotation, center)) return nullptr;
    // A scaling of 1 leaves sizes as they are, so only the rotation about the centre acts.
    return transform_about(self, center, rotation, 1.0);
}

PyObject* reference_scale(PyObject* self, PyObject* args, PyObject* kwargs) {
    double scaling = 1.0;
    tessel::Vector2i center{};
    if (!parse_scale_args(args, kwargs, scaling, center)) return nullptr;
    // Likewise a rotation of 0 leaves only the scaling; with the default centre (0, 0) the origin
    // itself is multiplied.
    return transform_about(self, center, 0.0, scaling);
}

PyObject* reference_mirror(PyObject* self, PyObject* args, PyObject* kwargs) {
    MirrorArgs a;
    if (!parse_mirror_args(args, kwargs, true, a)) return nullptr;
    auto* r = core(self);
    if (!r) return nullptr;
    // The axis runs through two points, so its position needs no shift of the origin here, unlike
    // a centre in `transform_about`.
    r->mirror(a.endpoint, a.origin);
    return Py_NewRef(self);
}

// --- copies ----------------------------------------------------------------------------------------

constexpr char copy_failure[] = "Error copying reference.";
using Copies = HierarchyCopies<ReferenceObject, &get_reference_object, copy_failure>;

// Gives the comparison a plain function whose address can be a template argument of `compared_by`;
// the rule of equality is the core's own `==`.
bool references_equal(const Reference& a, const Reference& b) { return a == b; }

// --- tables ----------------------------------------------------------------------------------------

char x_min[] = "x_min", y_min[] = "y_min", x_max[] = "x_max", y_max[] = "y_max", x_mid[] = "x_mid",
     y_mid[] = "y_mid";

// The last column must fit the getter: a tag array for the shared vector, real and count
// functions, the attribute's name for the bounds, and a field index cast to a pointer for the
// update dictionaries. A wrong tag would silently reach the other attribute of its pair. The
// all-null row ends the table.
PyGetSetDef getset[] = {
    {"component", guarded<&reference_get_component>, guarded<&reference_set_component>,
     "Component: Referenced component.", nullptr},
    {"component_name", guarded<&reference_get_component_name>, nullptr,
     "str: Name of the referenced component (read only).", nullptr},
    {"origin", guarded<&reference_get_vector>, guarded<&reference_set_vector>, "ndarray: Reference origin.",
     origin_tag},
    {"rotation", guarded<&reference_get_real>, guarded<&reference_set_real>, "float: Reference rotation.",
     rotation_tag},
    {"scaling", guarded<&reference_get_real>, guarded<&reference_set_real>, "float: Reference scaling.",
     scaling_tag},
    {"x_reflection", guarded<&reference_get_x_reflection>, guarded<&reference_set_x_reflection>,
     "bool: Reference x_reflection.", nullptr},
    {"columns", guarded<&reference_get_count>, guarded<&reference_set_count>, "int: Number of reference columns.",
     columns_tag},
    {"rows", guarded<&reference_get_count>, guarded<&reference_set_count>, "int: Number of reference rows.",
     rows_tag},
    {"spacing", guarded<&reference_get_vector>, guarded<&reference_set_vector>,
     "ndarray: Spacing between reference columns and rows.", spacing_tag},
    {"x_min", guarded<&reference_get_bound>, guarded<&reference_set_bound>, "float: Lower bound in the x axis.", x_min},
    {"y_min", guarded<&reference_get_bound>, guarded<&reference_set_bound>, "float: Lower bound in the y axis.", y_min},
    {"x_max", guarded<&reference_get_bound>, guarded<&reference_set_bound>, "float: Upper bound in the x axis.", x_max},
    {"y_max", guarded<&reference_get_bound>, guarded<&reference_set_bound>, "float: Upper bound in the y axis.", y_max},
    {"x_mid", guarded<&reference_get_bound>, guarded<&reference_set_bound>,
     "float: Bounding box center in the x axis.", x_mid},
    {"y_mid", guarded<&reference_get_bound>, guarded<&reference_set_bound>,
     "float: Bounding box center in the y axis.", y_mid},
    {"technology_updates", guarded<&reference_get_update_dict>, guarded<&reference_set_update_dict>,
     "dict[str, object]: Keyword arguments used for calling :func:`Technology.update` before calculating the S matrix "
     "from a :class:`CircuitModel`.",
     reinterpret_cast<void*>(PyUpdateKwargs::technology_updates)},
    {"component_updates", guarded<&reference_get_update_dict>, guarded<&reference_set_update_dict>,
     "dict[str, object]: Keyword arguments used for calling :func:`Component.update` before calculating the S matrix "
     "from a :class:`CircuitModel`.",
     reinterpret_cast<void*>(PyUpdateKwargs::component_updates)},
    {"model_updates", guarded<&reference_get_update_dict>, guarded<&reference_set_update_dict>,
     "dict[str, object]: Keyword arguments used for calling :func:`Model.update` before calculating the S matrix "
     "from a :class:`CircuitModel`.",
     reinterpret_cast<void*>(PyUpdateKwargs::model_updates)},
    {"s_matrix_kwargs", guarded<&reference_get_update_dict>, guarded<&reference_set_update_dict>,
     "dict[str, object]: Keyword arguments used when calling :func:`Component.s_matrix` from a :class:`CircuitModel`.",
     reinterpret_cast<void*>(PyUpdateKwargs::s_matrix_kwargs)},
    {"time_stepper_kwargs", guarded<&reference_get_update_dict>, guarded<&reference_set_update_dict>,
     "dict[str, object]: Keyword arguments used when setting up a time stepper from a :class:`CircuitModel` (e.g. a "
     "per-reference carrier frequency and fit grid).",
     reinterpret_cast<void*>(PyUpdateKwargs::time_stepper_kwargs)},
    {"properties", guarded<&wrapper_get_properties<ReferenceObject>>, guarded<&wrapper_set_properties<ReferenceObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<ReferenceObject>>, guarded<&wrapper_set_id<ReferenceObject>>,
     "Internal object ID.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The part of a text up to `--` is the signature that CPython strips from `__doc__` and shows as
// `__text_signature__`, so it must keep that form and match the parsed keywords. The two copy
// hooks without text serve Python's copy module. The all-null row ends the table.
PyMethodDef methods[] = {
    method_row<&reference_transform>("transform",
        "transform(self, translation=(0, 0), rotation=0, scaling=1, x_reflection=False)\n--\n\n"
        "Apply a transformation to this reference: \n``self = translate(rotate(mirror(scale(self))))``\n\n"
        "Args:\n   translation (Sequence[float]): Translation vector.\n"
        "   rotation (float): Rotation angle (in degrees).\n   scaling (float): Magnification factor.\n"
        "   x_reflection (bool): Mirror across the horizontal axis.\n\nReturns:\n"
        "   Reference: This reference."),
    method_row<&reference_translate>("translate",
        "translate(self, translation)\n--\n\nTranslate this reference.\n\nArgs:\n"
        "   translation (Sequence[float]): Translation vector.\n\nReturns:\n   Reference: This reference."),
    method_row<&reference_rotate>("rotate",
        "rotate(self, rotation, center=(0, 0))\n--\n\nRotate this reference around a specific center.\n\n"
        "Args:\n   rotation (float): Rotation angle (in degrees).\n"
        "   center (Sequence[float]): Center of rotation.\n\nReturns:\n   Reference: This reference."),
    method_row<&reference_scale>("scale",
        "scale(self, scaling, center=(0, 0))\n--\n\nScale this reference.\n\nArgs:\n"
        "   scaling (float): Magnification factor.\n   center (Sequence[float]): Center of scaling.\n\n"
        "Returns:\n   Reference: This reference."),
    method_row<&reference_mirror>("mirror",
        "mirror(self, axis_endpoint=(1, 0), axis_origin=(0, 0))\n--\n\nMirror this reference.\n\nArgs:\n"
        "   axis_endpoint (Sequence[float]): Endpoint of the mirroring axis.\n"
        "   axis_origin (Sequence[float]): Origin of the mirroring axis.\n\nReturns:\n"
        "   Reference: This reference."),
    method_row<&reference_bounds>("bounds",
        "bounds(self, include_labels=True)\n--\n\nCalculate the reference bounds.\n\nArgs:\n"
        "   include_labels (bool): Include labels in the bounds.\n\nReturns:\n"
        "   tuple[ndarray, ndarray]: The lower-left and upper-right corners of the bounding box."),
    method_row<&reference_center>("center",
        "center(self, include_labels=True)\n--\n\nCalculate the center of the reference bounds.\n\n"
        "Args:\n   include_labels (bool): Include labels in the bounds.\n\nReturns:\n"
        "   ndarray: Center of the bounding box."),
    method_row<&reference_size>("size",
        "size(self, include_labels=True)\n--\n\nCalculate the size of the reference bounds.\n\nArgs:\n"
        "   include_labels (bool): Include labels in the bounds.\n\nReturns:\n"
        "   ndarray: Size of the bounding box."),
    method_row<&reference_convex_hull>("convex_hull",
        "convex_hull(self, include_labels=True)\n--\n\nCalculate the convex hull of the reference.\n\n"
        "Args:\n   include_labels (bool): Include labels in the hull.\n\nReturns:\n"
        "   ndarray: Hull vertices."),
    method_row<&reference_get_repetition>("get_repetition",
        "get_repetition(self, repetition_index=-1)\n--\n\nCreate new references by applying the "
        "repetition in this reference.\n\nArgs:\n   repetition_index (int): Element to make a reference "
        "of; every element when negative.\n\nReturns:\n   Reference | list[Reference]: Single-element "
        "references."),
    method_row<&reference_get_structures>("get_structures",
        "get_structures(self, layer=None, depth=-1)\n--\n\nGet all structures in the sub-component and "
        "its references.\n\nArgs:\n   layer: Layer to gather; all layers when None.\n   depth (int): "
        "Levels of references to follow; negative for all.\n\nReturns:\n   list | dict[tuple[int, int], "
        "list]: Structures as placed by this reference."),
    method_row<&reference_get_labels>("get_labels",
        "get_labels(self, layer=None, depth=-1)\n--\n\nGet all labels in the sub-component and its "
        "references.\n\nArgs:\n   layer: Layer to gather; all layers when None.\n   depth (int): Levels "
        "of references to follow; negative for all.\n\nReturns:\n   list[Label] | dict[tuple[int, int], "
        "list[Label]]: Labels as placed by this reference."),
    method_row<&reference_transformed_component>("transformed_component",
        "transformed_component(self, name, repetition_index=0)\n--\n\nCreate a new component by applying "
        "this reference's transformation.\n\nArgs:\n   name (str): Name of the new component.\n"
        "   repetition_index (int): Element of the repetition to use.\n\nReturns:\n   Component: New "
        "component."),
    method_row<&reference_get_ports>("get_ports",
        "get_ports(self, port_name=None)\n--\n\nReturn the ports created by this reference inherited "
        "from its component.\n\nArgs:\n   port_name (str | None): Name of the ports; all names when None."
        "\n\nReturns:\n   list | dict[str, list]: Ports placed by each repetition element."),
    method_row<&reference_get_terminals>("get_terminals",
        "get_terminals(self, terminal_name=None)\n--\n\nReturn the terminals created by this reference "
        "inherited from its component.\n\nArgs:\n   terminal_name (str | None): Name of the terminals; all "
        "names when None.\n\nReturns:\n   list[Terminal] | dict[str, list[Terminal]]: Terminals placed by "
        "each repetition element."),
    method_row<&reference_connect>("connect",
        "connect(self, port_name, to_port, repetition_index=0)\n--\n\nMove and rotate this reference to "
        "connect it to a port.\n\nArgs:\n   port_name (str): Port of the referenced component.\n"
        "   to_port (Port): Port to connect to.\n   repetition_index (int): Repetition element whose port "
        "is connected.\n\nReturns:\n   Reference: This reference."),
    method_row<&reference_query>("query",
        "query(self, *args)\n--\n\nQuery ports and terminals from the reference or its dependencies.\n\nArgs:\n   "
        "*args: Name patterns (whole-name regular expressions), as for Component.query, matched inside the referenced "
        "component.\n\nReturns:\n   Port | FiberPort | GaussianPort | Terminal | list: The single object found, or a "
        "list of all."),
    method_row<&reference_update>("update",
        "update(self, technology_updates={}, component_updates={}, model_updates={}, "
        "chain_technology_updates=True, classification=\"optical\")\n--\n\nApply updates to this "
        "reference's technology, component and model.\n\nArgs:\n   technology_updates (dict): Updates of "
        "the technology, before the reference's own.\n   component_updates (dict): Updates of the "
        "component, before the reference's own.\n   model_updates (dict): Updates of the active model, "
        "before the reference's own; a dictionary of dictionaries is read per model name.\n"
        "   chain_technology_updates (bool): Also rebuild the parametric components below that use the "
        "updated technology.\n   classification (str): \"optical\" or \"electrical\" active model.\n\n"
        "Returns:\n   list[tuple[object, dict]]: Each updated object with the keyword arguments it was "
        "made with before."),
    method_row<&wrapper_add_gds_property<ReferenceObject>>("add_gds_property",
        "add_gds_property(self, attribute, value)\n--\n\n"
        "Add a custom property to this object compatible with GDSII files.\n\nArgs:\n"
        "   attribute (int): Property number.\n   value (str): Property value.\n\nReturns:\n   None."),
    method_row<&reference_repr_svg>("_repr_svg_",
        "_repr_svg_(self)\n--\n\nReturn an SVG representation of this component.\n\nReturns:\n   str: SVG document."),
    method_row<&Copies::copy>("copy",
        "copy(self, deep=False, copy_technology=False)\n--\n\nCreate a copy of this reference.\n\n"
        "Args:\n   deep (bool): Copy the referenced component too.\n"
        "   copy_technology (bool): Copy the technology of copied components.\n\n"
        "Returns:\n   Reference: New copy."),
    method_row<&Copies::shallow_copy>("__copy__", nullptr),
    method_row<&Copies::deep_copy>("__deepcopy__", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

// Only the subscript slot is filled: this table offers neither `len(reference)` nor assignment to
// `reference[name]`.
PyMappingMethods mapping = {nullptr, guarded<&reference_subscript>, nullptr};

}  // namespace

PyTypeObject* reference_type() {
    // Being static, the type object is built on the first call and keeps one address, which type
    // checks depend on. The tables it points to are static too and live as long.
    static PyTypeObject type = wrapper_type<ReferenceObject>({
        .name = "veltrix.Reference",
        .doc =
            "Reference(component, origin=(0, 0), rotation=0, scaling=1, x_reflection=False, columns=1, rows=1, "
            "spacing=(0, 0), technology_updates={}, component_updates={}, model_updates={}, s_matrix_kwargs={}, "
            "time_stepper_kwargs={})\n--\n\nReference to a component, placed and optionally repeated in an array.",
        .init = guarded<&reference_init>,
        .richcompare = compared_by<ReferenceObject, &references_equal>,
        .mapping = &mapping,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

// The way from a core reference to its Python object, used also by the copy helper. An existing
// wrapper of the same core object is reused, so object identity holds in Python.
PyObject* get_reference_object(const std::shared_ptr<Reference>& reference) {
    return get_or_create_wrapper<ReferenceObject>(reference_type(), reference);
}

}  // namespace veltrix
