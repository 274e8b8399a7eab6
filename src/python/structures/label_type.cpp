// `veltrix.Label`: construction, the label's attributes, its anchor names and its own copy and
// placement methods (a label is not a planar structure).
#include "python/structures/label_type.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/placement_args.hpp"
#include "python/structures/vector_attributes.hpp"

namespace veltrix {

namespace {

// Connects Python attribute access, copying and in-place moves to a shared core label. The setters
// and placement methods convert their Python arguments first and only then fetch the raw core
// pointer, because conversion can run Python code. A null core pointer ends the call as a failure.
// The placement methods change the label itself and return the same Python object, while copying
// wraps a new label. The static tables near the end bind these functions to names, and the type
// object built from them also serves the wrapper lookup.
tessel::Label* core(PyObject* self) { return core_of<LabelObject>(self); }

// One of the nine anchor names, letters in either case. False with ValueError otherwise.
bool parse_anchor(std::string_view text, tessel::LabelAnchor& anchor) {
    // The view is read-only, so the letters are raised in a copy. Only ASCII a to z change,
    // whatever the locale: "nw" becomes "NW", and other bytes reach the lookup as they are.
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (tessel::label_anchor_from_name(upper, anchor)) return true;
    PyErr_SetString(PyExc_ValueError,
                    "Argument 'anchor' must be one of 'NW', 'N', 'NE', 'W', 'O', 'E', 'SW', 'S', 'SE'.");
    return false;
}

// Parses and checks every argument before installing anything, so a failed call installs no label.
int label_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The names must keep the order of the format string and of the addresses passed below; the
    // null pointer ends the list.
    static const char* keywords[] = {"text", "origin", "anchor", "rotation", "scaling", "x_reflection", nullptr};
    // Everything after the bar in the format is optional, and the parser leaves the variable of an
    // omitted argument untouched, so these initial values are the defaults.
    const char* text = "";
    PyObject* origin_arg = nullptr;
    const char* anchor_arg = nullptr;
    double rotation = 0, scaling = 1;
    int x_reflection = 0;
    // "s" accepts only a str without embedded NULs and yields a pointer borrowed from it, so
    // anchor=None is a TypeError and not a request for the default. "p" takes any object and
    // stores its truth value as an int.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|sOsddp:Label", const_cast<char**>(keywords), &text, &origin_arg,
                                     &anchor_arg, &rotation, &scaling, &x_reflection))
        return -1;
    tessel::Vector2i origin{};
    if (!parse_grid_vector(origin_arg, "origin", false, origin)) return -1;
    tessel::LabelAnchor anchor = tessel::LabelAnchor::NW;
    // The pointer is still null when no anchor was given, and NW then stands.
    if (anchor_arg && !parse_anchor(anchor_arg, anchor)) return -1;
    // The core constructor takes the anchor after rotation and scaling, unlike the Python
    // signature, where it comes before them.
    wrapper_install<LabelObject>(
        self, std::make_shared<tessel::Label>(text, origin, rotation, scaling, anchor, x_reflection != 0));
    return 0;
}

// With null as the error mode decoding is strict, so bytes that are not valid UTF-8 raise an
// exception instead of being replaced.
PyObject* label_get_text(PyObject* self, void*) {
    auto* l = core(self);
    if (!l) return nullptr;
    // Neither the setters nor the readers of stored data let a NUL in; should a label made in the
    // core hold one, the text ends there, as everywhere else it is read.
    return PyUnicode_DecodeUTF8(l->text.data(), Py_ssize_t(std::strlen(l->text.c_str())), nullptr);
}

int label_set_text(PyObject* self, PyObject* value, void*) {
    // Python calls a setter with a null value for `del label.text`, so this test has to come
    // before any use of the value.
    if (refuse_deletion(value, "text")) return -1;
    std::string text;
    if (!utf8_text_without_nul(value, text)) return -1;
    auto* l = core(self);
    if (!l) return -1;
    // The text was converted into a local string, so a failed conversion leaves the stored text as
    // it was.
    l->text = std::move(text);
    return 0;
}

PyObject* label_get_anchor(PyObject* self, void*) {
    auto* l = core(self);
    if (!l) return nullptr;
    std::string_view name = tessel::label_anchor_name(l->anchor);
    // A string view need not end in a NUL, so its length is passed along.
    return PyUnicode_FromStringAndSize(name.data(), Py_ssize_t(name.size()));
}

int label_set_anchor(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "anchor")) return -1;
    std::string_view text;
    if (!utf8_view(value, text)) return -1;
    // Starts without a value and is read only after parse_anchor has succeeded.
    tessel::LabelAnchor anchor;
    if (!parse_anchor(text, anchor)) return -1;
    auto* l = core(self);
    if (!l) return -1;
    l->anchor = anchor;
    return 0;
}

// The label's two double fields, chosen by the closure.
double tessel::Label::* double_field(void* closure) {
    // Compares the characters, not the pointers. Any closure other than "rotation" selects
    // scaling, so a third number attribute would need its own branch here.
    return std::strcmp(static_cast<const char*>(closure), "rotation") == 0 ? &tessel::Label::rotation
                                                                           : &tessel::Label::scaling;
}

PyObject* label_get_number(PyObject* self, void* closure) {
    auto* l = core(self);
    return l ? PyFloat_FromDouble(l->*double_field(closure)) : nullptr;
}

int label_set_number(PyObject* self, PyObject* value, void* closure) {
    // The closure doubles as the attribute's name for the deletion error.
    if (refuse_deletion(value, static_cast<const char*>(closure))) return -1;
    double number = PyFloat_AsDouble(value);
    // -1.0 is both a valid number and the converter's failure mark, so only a pending exception
    // tells them apart; assigning -1.0 passes.
    if (number == -1.0 && PyErr_Occurred()) return -1;
    auto* l = core(self);
    if (!l) return -1;
    l->*double_field(closure) = number;
    return 0;
}

PyObject* label_get_x_reflection(PyObject* self, void*) {
    auto* l = core(self);
    return l ? PyBool_FromLong(l->x_reflection) : nullptr;
}

int label_set_x_reflection(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "x_reflection")) return -1;
    // Any object is accepted by its truth value: an empty list gives false, the string "no" gives
    // true. A negative result means the truth test itself raised.
    int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    auto* l = core(self);
    if (!l) return -1;
    l->x_reflection = truth != 0;
    return 0;
}

PyObject* label_copy(PyObject* self) {
    auto* l = core(self);
    if (!l) return nullptr;
    // A fresh memo for each call, so two copies of one label share nothing through it.
    tessel::CopyMemo memo;
    return get_label_object(l->copy(memo));
}

// Python's memo dictionary is ignored; the deep copy is the same core copy that `copy` makes.
PyObject* label_deepcopy(PyObject* self, PyObject*, PyObject*) { return label_copy(self); }

// The label transform with the collector's errors raised; the label is unchanged on failure.
PyObject* placed(PyObject* self, tessel::Label& label, const tessel::Vector2i& translation, double rotation,
                 double scaling, bool x_reflection) {
    tessel::ErrorHandler errors;
    label.transform(translation, rotation, scaling, x_reflection, errors);
    if (propagate_errors(errors)) return nullptr;
    // The caller owns the result, so self needs a new reference; returning it lets calls be
    // chained.
    return Py_NewRef(self);
}

// A turn or magnification about a center: the origin taken relative to the center, then the
// transform moving it back. The origin is restored when the transform fails.
PyObject* placed_about(PyObject* self, tessel::Label& label, const tessel::Vector2i& center, double rotation,
                       double scaling) {
    // The difference of two 64-bit values can need 65 bits: 9223372036854775807 minus -1 does not
    // fit in int64_t. Widening the first operand makes the subtraction exact.
    const tessel::int128 x = tessel::int128(label.origin[0]) - center[0];
    const tessel::int128 y = tessel::int128(label.origin[1]) - center[1];
    // Tested before the label is written, so this failure leaves it unchanged.
    if (x < INT64_MIN || x > INT64_MAX || y < INT64_MIN || y > INT64_MAX) {
        PyErr_SetString(PyExc_RuntimeError, "Label transformation moves the origin beyond the integer range.");
        return nullptr;
    }
    const tessel::Vector2i before = label.origin;
    label.origin = {{int64_t(x), int64_t(y)}};
    tessel::ErrorHandler errors;
    // With center (10, 0) and origin (15, 0), the relative origin is (5, 0). Scaling by 2 gives
    // (10, 0), and adding the center gives (20, 0); a turn of 90 degrees gives (0, 5), then (10,
    // 5).
    label.transform(center, rotation, scaling, false, errors);
    // A failed transform leaves the label as it received it, which is with the shifted origin, so
    // the saved one must be put back before returning.
    if (errors.has_error()) label.origin = before;
    if (propagate_errors(errors)) return nullptr;
    return Py_NewRef(self);
}

PyObject* label_transform(PyObject* self, PyObject* args, PyObject* kwargs) {
    TransformArgs t;
    if (!parse_transform_args(args, kwargs, t)) return nullptr;
    auto* l = core(self);
    if (!l) return nullptr;
    return placed(self, *l, t.translation, t.rotation, t.scaling, t.x_reflection);
}

PyObject* label_translate(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Vector2i offset;
    if (!parse_translate_args(args, kwargs, offset)) return nullptr;
    auto* l = core(self);
    if (!l) return nullptr;
    // The identity turn keeps the origin exact and adds the offset with a range check.
    return placed(self, *l, offset, 0.0, 1.0, false);
}

PyObject* label_rotate(PyObject* self, PyObject* args, PyObject* kwargs) {
    double rotation = 0;
    tessel::Vector2i pivot;
    if (!parse_rotate_args(args, kwargs, rotation, pivot)) return nullptr;
    auto* l = core(self);
    if (!l) return nullptr;
    // Magnification 1 leaves only the turn; label_scale does the reverse with a turn of 0.
    return placed_about(self, *l, pivot, rotation, 1.0);
}

PyObject* label_scale(PyObject* self, PyObject* args, PyObject* kwargs) {
    double scaling = 1;
    tessel::Vector2i pivot;
    if (!parse_scale_args(args, kwargs, scaling, pivot)) return nullptr;
    auto* l = core(self);
    if (!l) return nullptr;
    return placed_about(self, *l, pivot, 0.0, scaling);
}

PyObject* label_mirror(PyObject* self, PyObject* args, PyObject* kwargs) {
    MirrorArgs axis;
    if (!parse_mirror_args(args, kwargs, true, axis)) return nullptr;
    auto* l = core(self);
    if (!l) return nullptr;
    tessel::ErrorHandler errors;
    // Mirrors through the label's own method, with no shift of the origin beforehand; the axis
    // endpoint goes before the axis origin.
    l->mirror(axis.endpoint, axis.origin, errors);
    if (propagate_errors(errors)) return nullptr;
    return Py_NewRef(self);
}

// Gives the equality operator a plain function address, which the comparison template takes as an
// argument.
bool labels_equal(const tessel::Label& a, const tessel::Label& b) { return a == b; }

// The closure field is a pointer to non-const data, so these are writable arrays instead of string
// literals. Their contents matter: double_field compares them, and the deletion error prints them.
char rotation_name[] = "rotation", scaling_name[] = "scaling";

// Rotation and scaling share one getter and setter and differ only in their closure. The all-null
// row ends the table, so new rows go above it.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<LabelObject>>, guarded<&wrapper_set_properties<LabelObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<LabelObject>>, guarded<&wrapper_set_id<LabelObject>>, "Internal object ID.",
     nullptr},
    {"text", guarded<&label_get_text>, guarded<&label_set_text>, "str: Label text.", nullptr},
    {"origin", guarded<&grid_vector_get<LabelObject, &tessel::Label::origin>>,
     guarded<&grid_vector_set<LabelObject, &tessel::Label::origin>>, "ndarray: Label origin.",
     const_cast<char*>("origin")},
    {"anchor", guarded<&label_get_anchor>, guarded<&label_set_anchor>,
     "Literal['NW', 'N', 'NE', 'W', 'O', 'E', 'SW', 'S', 'SE']: Label anchor.", nullptr},
    {"rotation", guarded<&label_get_number>, guarded<&label_set_number>, "float: Label rotation.", rotation_name},
    {"scaling", guarded<&label_get_number>, guarded<&label_set_number>, "float: Label scaling.", scaling_name},
    {"x_reflection", guarded<&label_get_x_reflection>, guarded<&label_set_x_reflection>, "Label x_reflection.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// In each docstring the first line up to "--" is the signature that Python's introspection reads;
// the text after it is the visible help.
PyMethodDef methods[] = {
    method_row<&wrapper_add_gds_property<LabelObject>>("add_gds_property",
        "add_gds_property(self, attribute, value)\n--\n\nAdd a GDSII property to this label."),
    method_row<&label_copy>("copy", "copy(self)\n--\n\nCreate a copy of this label.\n\nReturns:\n   Label"),
    method_row<&label_copy>("__copy__", nullptr),
    method_row<&label_deepcopy>("__deepcopy__", nullptr),
    method_row<&label_transform>("transform",
        "transform(self, translation=(0, 0), rotation=0, scaling=1, x_reflection=False)\n--\n\n"
        "Transform this label: translate(rotate(mirror(scale(self)))), the mirror being across the x axis."
        "\n\nReturns:\n   This label."),
    method_row<&label_translate>("translate",
        "translate(self, translation)\n--\n\nTranslate this label.\n\nReturns:\n   This label."),
    method_row<&label_rotate>("rotate",
        "rotate(self, rotation, center=(0, 0))\n--\n\nRotate this label around a center (degrees).\n\n"
        "Returns:\n   This label."),
    method_row<&label_scale>("scale",
        "scale(self, scaling, center=(0, 0))\n--\n\nScale this label around a center.\n\nReturns:\n   This label."),
    method_row<&label_mirror>("mirror",
        "mirror(self, axis_endpoint=(1, 0), axis_origin=(0, 0))\n--\n\nMirror this label across an axis.\n\n"
        "Returns:\n   This label."),
    {nullptr, nullptr, 0, nullptr},
};

// The defaults in this signature are only text and must be kept in step with the initial values in
// label_init.
constexpr const char* documentation =
    "Label(text=\"\", origin=(0, 0), anchor=\"NW\", rotation=0, scaling=1, x_reflection=False)\n--\n\n"
    "Text label.\n\n"
    "Args:\n"
    "   text (str): Label text.\n"
    "   origin (Sequence[float] | complex): Label position.\n"
    "   anchor (str): Text alignment: one of 'NW', 'N', 'NE', 'W', 'O', 'E', 'SW', 'S', 'SE'.\n"
    "   rotation (float): Rotation in degrees.\n"
    "   scaling (float): Scaling factor.\n"
    "   x_reflection (bool): Mirror the label across the x axis.\n";

}  // namespace

// The type object is built on the first call and lives until the process ends, so every call
// returns the same address.
PyTypeObject* label_type() {
    static PyTypeObject type = wrapper_type<LabelObject>({
        .name = "veltrix.Label",
        .doc = documentation,
        .init = guarded<&label_init>,
        .richcompare = compared_by<LabelObject, &labels_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_label_object(const std::shared_ptr<tessel::Label>& label) {
    return get_or_create_wrapper<LabelObject>(label_type(), label);
}

}  // namespace veltrix
