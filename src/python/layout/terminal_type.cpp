// `veltrix.Terminal`: construction, the routing layer and the shared structure, bounding-box
// queries and in-place transforms of the structure, the SVG view and copies.
#include "python/layout/terminal_type.hpp"

#include <optional>
#include <string>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/structure.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/bound_attributes.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/media_args.hpp"
#include "python/structures/placement_args.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::Structure;
using tessel::Terminal;

// The structure of a terminal, held for the call. Terminals read from stored data may have none:
// RuntimeError then, as for a terminal never initialised.
std::shared_ptr<Structure> held_structure(PyObject* self) {
    // The checks run from the outside in: first a wrapper with no core, then a core with no
    // structure. In both cases the caller gets a null pointer and only has to pass the failure on.
    auto* t = core_of<TerminalObject>(self);
    if (!t) return nullptr;
    if (!t->structure) PyErr_SetString(PyExc_RuntimeError, "Terminal has no structure.");
    // The caller receives its own share of the structure, so the geometry stays alive through the
    // call even if the terminal is given another structure meanwhile. With no structure this same
    // line returns null, beside the RuntimeError just set.
    return t->structure;
}

// Returns the terminal itself, or null when the collected errors raise.
PyObject* after_structure_change(PyObject* self, const tessel::ErrorHandler& errors) {
    // Success returns a new reference to the same wrapper, not a copy, so calls can be chained:
    // `t.translate(v).rotate(90)` edits one terminal twice.
    return propagate_errors(errors) ? nullptr : Py_NewRef(self);
}

// Both arguments are converted before anything is installed. A call that fails on the layer or the
// structure therefore leaves the wrapper as it was, including any core from an earlier
// initialisation.
int terminal_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"routing_layer", "structure", nullptr};
    PyObject *layer_object = nullptr, *structure_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:Terminal", const_cast<char**>(keywords), &layer_object,
                                     &structure_object))
        return -1;
    // The parser returns a plain Layer, which has no value that means failure, so the pending
    // Python error is the only sign to test. Later code must not use `layer` before that test.
    const tessel::Layer layer = parse_layer_default_technology(layer_object, nullptr, "routing_layer", true);
    if (PyErr_Occurred()) return -1;
    auto structure = structure_from_object(structure_object);
    // A null conversion ends in this TypeError, which replaces whatever error the conversion may
    // have left pending.
    if (!structure) {
        PyErr_SetString(PyExc_TypeError, "Argument 'structure' must be a 2D structure.");
        return -1;
    }
    // The terminal stores the pointer it was given and copies no geometry, so later in-place edits
    // through the terminal also show in the structure object the caller passed.
    wrapper_install<TerminalObject>(self, std::make_shared<Terminal>(layer, std::move(structure)));
    return 0;
}

// --- attributes --------------------------------------------------------------------------------

PyObject* terminal_get_routing_layer(PyObject* self, void*) {
    auto* t = core_of<TerminalObject>(self);
    // Only the resolved layer is stored, so a layer that was given by name reads back as a tuple.
    return t ? layer_to_tuple(t->routing_layer) : nullptr;
}

// The value is parsed before the core is fetched. A rejected layer leaves the old one in place,
// and no conversion code runs between obtaining the raw pointer and writing through it.
int terminal_set_routing_layer(PyObject* self, PyObject* value, void*) {
    const tessel::Layer layer = parse_layer_default_technology(value, nullptr, "routing_layer", true);
    if (PyErr_Occurred()) return -1;
    auto* t = core_of<TerminalObject>(self);
    if (!t) return -1;
    t->routing_layer = layer;
    return 0;
}

// Reading the attribute is the lenient path: a terminal without a structure gives None here, while
// the bounds and the transforms go through held_structure and raise RuntimeError.
PyObject* terminal_get_structure(PyObject* self, void*) {
    auto* t = core_of<TerminalObject>(self);
    if (!t) return nullptr;
    return t->structure ? get_structure_object(t->structure) : Py_NewRef(Py_None);
}

int terminal_set_structure(PyObject* self, PyObject* value, void*) {
    // Python calls a setter with a null value for `del terminal.structure`, so this test has to
    // come before anything looks at the value.
    if (refuse_deletion(value, "structure")) return -1;
    auto structure = structure_from_object(value);
    if (!structure) {
        PyErr_SetString(PyExc_TypeError, "'structure' must be a 2D structure.");
        return -1;
    }
    auto* t = core_of<TerminalObject>(self);
    if (!t) return -1;
    // This swaps the pointer and leaves the former geometry untouched. Shallow copies made earlier
    // keep the former structure, and from here on edits to one no longer reach the other.
    t->structure = std::move(structure);
    return 0;
}

// One getter serves all six bound attributes. The closure from the getset row carries the
// attribute's name, and bound_of picks the value by it.
PyObject* terminal_get_bound(PyObject* self, void* closure) {
    auto structure = held_structure(self);
    return structure ? bound_of(*structure, static_cast<const char*>(closure)) : nullptr;
}

// The target is parsed first, so a bad value is reported before a missing structure. The change is
// made on the shared structure itself, so every holder of that structure sees it, not just this
// terminal.
int terminal_set_bound(PyObject* self, PyObject* value, void* closure) {
    const char* name = static_cast<const char*>(closure);
    int64_t target = 0;
    if (!parse_bound_target(value, name, target)) return -1;
    auto structure = held_structure(self);
    return structure ? move_bound_to(*structure, target, name) : -1;
}

// --- methods -----------------------------------------------------------------------------------

// The structure's bounds, or null with the collected error raised.
std::optional<tessel::Box2i> structure_bounds_of(PyObject* self) {
    // An empty optional means that a Python error is already pending, so callers return null
    // without setting one of their own.
    auto structure = held_structure(self);
    if (!structure) return std::nullopt;
    tessel::ErrorHandler errors;
    const tessel::Box2i box = structure->bounds(errors);
    // The box is computed before the errors are looked at, and must not be used when they raise;
    // hence the check stands between the two.
    if (propagate_errors(errors)) return std::nullopt;
    return box;
}

PyObject* terminal_bounds(PyObject* self) {
    auto box = structure_bounds_of(self);
    return box ? new_bounds_tuple(*box) : nullptr;
}

PyObject* terminal_center(PyObject* self) {
    auto box = structure_bounds_of(self);
    if (!box) return nullptr;
    // The integer middle, halved toward zero, as the terminal's text gives it.
    const auto middle = [&](int axis) {
        // The sum is formed in 128 bits so that two large coordinates of the same sign cannot
        // overflow; the half lies between them and fits 64 bits again. With bounds -3 and 0 the
        // sum is -3 and the middle -1, with 1 and 4 it is 2. The conversion to user lengths comes
        // last, so the halving is done on whole units.
        return double(int64_t((__int128(box->min[axis]) + box->max[axis]) / 2)) * tessel::user_length_per_unit;
    };
    return make_real_array({middle(0), middle(1)});
}

PyObject* terminal_size(PyObject* self) {
    auto box = structure_bounds_of(self);
    if (!box) return nullptr;
    const auto extent = [&](int axis) {
        // The difference is also taken in 128 bits, since bounds far apart on either side of zero
        // could exceed 64 bits. Bounds of -3 and 4 give exactly 7 units before the rounding that
        // the conversion to double may bring.
        return double(__int128(box->max[axis]) - box->min[axis]) * tessel::user_length_per_unit;
    };
    return make_real_array({extent(0), extent(1)});
}

// The five transform methods share one course: parse the arguments, hold the structure, edit it in
// place, then let after_structure_change raise or return the terminal. Bad arguments thus fail
// before any geometry is touched.
PyObject* terminal_transform(PyObject* self, PyObject* args, PyObject* kwargs) {
    TransformArgs t;
    if (!parse_transform_args(args, kwargs, t)) return nullptr;
    auto structure = held_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    // The edit goes to the structure, not to the terminal's pointer, so shallow copies and the
    // caller's own structure object move along. Take a deep copy first where that is not wanted.
    structure->transform(t.translation, t.rotation, t.scaling, t.x_reflection, errors);
    return after_structure_change(self, errors);
}

PyObject* terminal_translate(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Vector2i offset;
    if (!parse_translate_args(args, kwargs, offset)) return nullptr;
    auto structure = held_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    structure->translate(offset, errors);
    return after_structure_change(self, errors);
}

PyObject* terminal_rotate(PyObject* self, PyObject* args, PyObject* kwargs) {
    double rotation = 0;
    tessel::Vector2i pivot;
    if (!parse_rotate_args(args, kwargs, rotation, pivot)) return nullptr;
    auto structure = held_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    structure->rotate(rotation, pivot, errors);
    return after_structure_change(self, errors);
}

PyObject* terminal_scale(PyObject* self, PyObject* args, PyObject* kwargs) {
    double scaling = 1;
    tessel::Vector2i pivot;
    if (!parse_scale_args(args, kwargs, scaling, pivot)) return nullptr;
    auto structure = held_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    structure->scale(scaling, pivot, errors);
    return after_structure_change(self, errors);
}

PyObject* terminal_mirror(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The mirror axis is the line through two points, `origin` and `endpoint`, rather than a point
    // and an angle.
    MirrorArgs axis;
    if (!parse_mirror_args(args, kwargs, false, axis)) return nullptr;
    auto structure = held_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    structure->mirror(axis.endpoint, axis.origin, errors);
    return after_structure_change(self, errors);
}

PyObject* terminal_repr_svg(PyObject* self) {
    auto* t = core_of<TerminalObject>(self);
    // held_structure is called here only for its check and its error; the drawing itself goes
    // through the terminal, which also knows the routing layer.
    if (!t || !held_structure(self)) return nullptr;
    tessel::ErrorHandler errors;
    const std::string svg = t->to_svg(false, "", true, errors);
    if (propagate_errors(errors)) return nullptr;
    // The length is passed explicitly, so the text is not cut at an embedded null character. The
    // bytes are decoded as UTF-8, and invalid ones raise an error.
    return PyUnicode_FromStringAndSize(svg.data(), Py_ssize_t(svg.size()));
}

// Shallow: a new terminal sharing the structure. Deep: the structure copied too.
PyObject* copied(PyObject* self, bool deep) {
    auto* t = core_of<TerminalObject>(self);
    if (!t) return nullptr;
    // Copying the core gives a new object with its own routing layer, and so a new wrapper, while
    // the structure pointer is duplicated as it stands.
    if (!deep) return get_terminal_object(std::make_shared<Terminal>(*t));
    // The memo lives for this one call, so two deep copies of the same terminal end up with
    // separate structures.
    tessel::CopyMemo memo;
    return get_terminal_object(Terminal::copy(as<TerminalObject>(self)->core, memo));
}

PyObject* terminal_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"deep", nullptr};
    int deep = 0;
    // The `p` format takes any object by its truth value, so `copy(deep=1)` is deep and
    // `copy(deep=[])` shallow. Leaving the argument out keeps the 0 above.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:copy", const_cast<char**>(keywords), &deep)) return nullptr;
    return copied(self, deep != 0);
}

PyObject* terminal_shallow_copy(PyObject* self) { return copied(self, false); }

// The memo dictionary that Python's copy module passes is accepted, as the protocol demands, but
// not consulted.
PyObject* terminal_deepcopy(PyObject* self, PyObject*, PyObject*) { return copied(self, true); }

bool terminals_equal(const Terminal& a, const Terminal& b) { return a == b; }

// These are writable arrays because the closure field of PyGetSetDef is a plain `void*`, which a
// string literal does not convert to. They have static storage since the type refers to them for
// as long as it exists.
char x_min_name[] = "x_min", y_min_name[] = "y_min", x_max_name[] = "x_max", y_max_name[] = "y_max",
     x_mid_name[] = "x_mid", y_mid_name[] = "y_mid";

// In the bound rows the last column is what the getter and setter receive as their closure, so it
// has to name the same bound as the first column. The row of nulls ends the table; Python reads on
// until it meets it.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<TerminalObject>>, guarded<&wrapper_set_properties<TerminalObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<TerminalObject>>, guarded<&wrapper_set_id<TerminalObject>>,
     "Internal object ID.", nullptr},
    {"routing_layer", guarded<&terminal_get_routing_layer>, guarded<&terminal_set_routing_layer>,
     "tuple[int, int]: Layer used for routing from this terminal.", nullptr},
    {"structure", guarded<&terminal_get_structure>, guarded<&terminal_set_structure>,
     "Rectangle | Circle | Polygon | Path: Terminal geometry.", nullptr},
    {"x_min", guarded<&terminal_get_bound>, guarded<&terminal_set_bound>, "float: Lower x bound.", x_min_name},
    {"y_min", guarded<&terminal_get_bound>, guarded<&terminal_set_bound>, "float: Lower y bound.", y_min_name},
    {"x_max", guarded<&terminal_get_bound>, guarded<&terminal_set_bound>, "float: Upper x bound.", x_max_name},
    {"y_max", guarded<&terminal_get_bound>, guarded<&terminal_set_bound>, "float: Upper y bound.", y_max_name},
    {"x_mid", guarded<&terminal_get_bound>, guarded<&terminal_set_bound>, "float: Middle of the x bounds.",
     x_mid_name},
    {"y_mid", guarded<&terminal_get_bound>, guarded<&terminal_set_bound>, "float: Middle of the y bounds.",
     y_mid_name},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The part of each text before `--` is the signature that Python's introspection shows, so it must
// be kept in step with the keywords the method parses. Here too the null row marks the end.
PyMethodDef methods[] = {
    method_row<&terminal_bounds>("bounds",
        "bounds(self)\n--\n\nBounding box of the terminal structure.\n\nReturns:\n   tuple[ndarray, ndarray]: "
        "Lower-left and upper-right corners."),
    method_row<&terminal_center>("center",
        "center(self)\n--\n\nCenter of the bounding box of the terminal structure.\n\nReturns:\n   ndarray"),
    method_row<&terminal_size>("size",
        "size(self)\n--\n\nSize of the bounding box of the terminal structure.\n\nReturns:\n   ndarray"),
    method_row<&terminal_transform>("transform",
        "transform(self, translation=(0, 0), rotation=0, scaling=1, x_reflection=False)\n--\n\n"
        "Transform the terminal structure: translate(rotate(mirror(scale(structure)))), the mirror being "
        "across the x axis.\n\nReturns:\n   This terminal."),
    method_row<&terminal_translate>("translate",
        "translate(self, translation)\n--\n\nTranslate the terminal structure.\n\nReturns:\n   This terminal."),
    method_row<&terminal_rotate>("rotate",
        "rotate(self, rotation, center=(0, 0))\n--\n\nRotate the terminal structure around a center (degrees)."
        "\n\nReturns:\n   This terminal."),
    method_row<&terminal_scale>("scale",
        "scale(self, scaling, center=(0, 0))\n--\n\nScale the terminal structure around a center.\n\n"
        "Returns:\n   This terminal."),
    method_row<&terminal_mirror>("mirror",
        "mirror(self, axis_endpoint=(1, 0), axis_origin=(0, 0))\n--\n\nMirror the terminal structure across an "
        "axis.\n\nReturns:\n   This terminal."),
    method_row<&terminal_repr_svg>("_repr_svg_",
        "_repr_svg_(self)\n--\n\nSVG representation of the terminal.\n\nReturns:\n   str"),
    method_row<&terminal_copy>("copy",
        "copy(self, deep=False)\n--\n\nCreate a copy of this terminal.\n\nArgs:\n   deep (bool): Copy the "
        "terminal structure as well; a shallow copy shares it.\n\nReturns:\n   Terminal: New copy."),
    method_row<&terminal_shallow_copy>("__copy__", nullptr),
    method_row<&terminal_deepcopy>("__deepcopy__", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* documentation =
    "Terminal(routing_layer, structure)\n--\n\n"
    "Electrical terminal: a planar structure marking where electrical routing starts or ends.\n\n"
    "Args:\n"
    "   routing_layer (tuple[int, int] | str): Layer used for routing from this terminal.\n"
    "   structure (Rectangle | Circle | Polygon | Path): Terminal geometry, shared with the caller.\n";

}  // namespace

// The type is built on the first call and keeps one address afterwards, which type checks and
// wrappers rely on.
PyTypeObject* terminal_type() {
    static PyTypeObject type = wrapper_type<TerminalObject>({
        .name = "veltrix.Terminal",
        .doc = documentation,
        .init = guarded<&terminal_init>,
        .richcompare = compared_by<TerminalObject, &terminals_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_terminal_object(const std::shared_ptr<tessel::Terminal>& terminal) {
    return get_or_create_wrapper<TerminalObject>(terminal_type(), terminal);
}

}  // namespace veltrix
