// `veltrix.LayerSpec`: construction, colours and hatch patterns from their texts, minimum
// dimensions, and the shared wrapper members.
#include "python/layout/layer_spec_type.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/copy_memo.hpp"
#include "core/units.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

using tessel::Color;

tessel::LayerSpec* core(PyObject* self) { return core_of<LayerSpecObject>(self); }

// --- minimum dimensions --------------------------------------------------------------------------

// A minimum width or spacing: None or absent is 0 (none); otherwise a non-negative length with
// halves rounded up. ValueError "Argument '<name>' must be a finite, non-negative length." for a
// negative value, one that is not finite and one beyond the unit range.
bool parse_minimum(PyObject* object, const char* name, int64_t& out) {
    if (is_none(object)) {
        out = 0;
        return true;
    }
    // A real -1 has no error pending and falls through to the range test, which refuses it with
    // the message for lengths.
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) return false;
    constexpr double unit_limit = 9223372036854775808.0;  // 2^63
    // The condition is written negated so that NaN, which fails every comparison, is refused. The
    // upper bound is strict because 2^63 is the first value that no longer fits a signed 64-bit
    // integer; infinity fails it too.
    if (!(value >= 0 && value * tessel::units_per_user_length < unit_limit)) {
        PyErr_Format(PyExc_ValueError, "Argument '%s' must be a finite, non-negative length.", name);
        return false;
    }
    // A length of 2.5 grid units becomes 3 and one of 2.4 becomes 2. Anything below half a unit
    // becomes 0, which is the stored form of "no minimum".
    return to_integer_length(value, out, LengthRounding::add_half_truncate);
}

// The counterpart of `parse_minimum`: a stored 0 reads as None, so an assigned 0 also comes back
// as None.
PyObject* minimum_object(int64_t units) { return units == 0 ? Py_NewRef(Py_None) : length_object(units); }

// --- colours -------------------------------------------------------------------------------------

int hex_digit(char c) {
    // Both letter cases are accepted, so 'f' and 'F' give 15. The -1 for anything else is what
    // `parse_color_text` tests for.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_color_text(PyObject* text_object, Color& color) {
    std::string_view text;
    if (!utf8_view(text_object, text)) return false;
    // Only one '#' is dropped, so "##123" leaves "#123", which has a valid length of 4 but fails
    // at its first character. The index in the error message counts from after the prefix: "#12G"
    // is reported as `color[2]`.
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    const std::size_t n = text.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) {
        PyErr_SetString(PyExc_ValueError,
                        "String length invalid: 'color' format must match one of 'RGB', 'RGBA', 'RRGGBB', or "
                        "'RRGGBBAA' (3, 4, 6 or 8 hexadecimal digits) with an optional '#' prefix.");
        return false;
    }
    // All digits are read and checked before the first write to `color`, so an invalid text
    // changes nothing.
    std::array<int, 8> digits{};
    for (std::size_t i = 0; i < n; ++i) {
        digits[i] = hex_digit(text[i]);
        if (digits[i] < 0) {
            PyErr_Format(PyExc_ValueError, "Character 'color[%d]' is not a valid hexadecimal digit (0-9, a-f, A-F).",
                         static_cast<int>(i));
            return false;
        }
    }
    // In the short form each digit stands for itself doubled, which is a multiplication by 17: 'F'
    // gives 15 * 17 = 255 and '8' gives 136, the same as "88". In the long form "80" gives 8 * 16
    // + 0 = 128. With three components the fourth entry is not written and keeps the caller's
    // alpha.
    const bool short_form = n <= 4;
    const std::size_t components = short_form ? n : n / 2;
    for (std::size_t i = 0; i < components; ++i)
        color[i] = static_cast<uint8_t>(short_form ? digits[i] * 17 : digits[2 * i] * 16 + digits[2 * i + 1]);
    return true;
}

bool parse_color_sequence(PyObject* sequence, Color& color) {
    const Py_ssize_t size = PySequence_Size(sequence);
    // A failing length call returns -1, which also lands here, and its error is cleared so that
    // the caller sees one ValueError for every wrong size.
    if (size != 3 && size != 4) {
        PyErr_Clear();
        PyErr_SetString(PyExc_ValueError, "Tuple 'color' must have 3 (RGB) of 4 (RGBA) color components.");
        return false;
    }
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(sequence, i));
        // `PyNumber_Index` takes ints and objects that convert to one without loss, such as NumPy
        // integers, and refuses floats, so 0.5 is never cut to 0. The null tests on both lines
        // keep a failed step from being passed to the next call.
        PyRef index(item ? PyNumber_Index(item.borrow()) : nullptr);
        const unsigned long value = index ? PyLong_AsUnsignedLong(index.borrow()) : 0;
        // A missing item, a non-integer, a negative number and a number above 255 all end in the
        // same message. The original error has to be cleared first because it may be of another
        // type.
        if (!index || (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) || value > 255) {
            PyErr_Clear();
            PyErr_Format(PyExc_ValueError, "Component 'color[%d]' outside valid range [0-255].", static_cast<int>(i));
            return false;
        }
        // Components are written as they are read, so a failure at the third leaves two already
        // changed. `parse_layer_color` passes its own local colour, which keeps that partial
        // result from its caller.
        color[static_cast<std::size_t>(i)] = static_cast<uint8_t>(value);
    }
    return true;
}

// A colour text ("#RGB", "RGBA", "#RRGGBB", "RRGGBBAA") or a sequence of 3 or 4 integers; alpha is
// 255 when not given.
bool parse_layer_color(PyObject* object, Color& out) {
    // The fourth 255 is the opaque alpha that remains when only three components are given.
    // Working on a local and copying it out only on success lets the setter pass the stored colour
    // directly: a refused assignment does not alter it.
    Color color{255, 255, 255, 255};
    bool ok = false;
    // Text is tested first because a str is a sequence too, and its characters would otherwise be
    // read as colour components.
    if (PyUnicode_Check(object)) {
        ok = parse_color_text(object, color);
    } else if (PySequence_Check(object)) {
        ok = parse_color_sequence(object, color);
    } else {
        PyErr_SetString(PyExc_ValueError, "Argument 'color' must be a color string or tuple.");
    }
    if (ok) out = color;
    return ok;
}

// The constructor's colour: None for the colour derived from the layer, a hue name for a variation
// of that hue, anything else through the colour parser.
bool initial_color(PyObject* object, const tessel::Layer& layer, Color& out) {
    // The numbers are the hue indices passed to `default_layer_color`; both spellings of grey
    // share index 8. The match is exact, so "Blue" is not a hue name and goes on to the colour
    // parser.
    static constexpr std::pair<std::string_view, int32_t> hue_names[] = {
        {"blue", 0},  {"red", 1},  {"yellow", 2},  {"purple", 3},  {"green", 4},
        {"orange", 5}, {"cyan", 6}, {"magenta", 7}, {"grey", 8},    {"gray", 8},
    };
    if (is_none(object)) {
        // Index -1 takes the place of a hue index when no hue was named, leaving the choice of
        // colour to the layer numbers.
        out = tessel::color_from_rgba32(tessel::default_layer_color(layer, -1));
        return true;
    }
    if (PyUnicode_Check(object)) {
        std::string_view text;
        if (!utf8_view(object, text)) return false;
        for (const auto& [name, index] : hue_names) {
            if (text == name) {
                out = tessel::color_from_rgba32(tessel::default_layer_color(layer, index));
                return true;
            }
        }
    }
    // Hue names and None are understood only by the constructor, because the attribute setter
    // calls this parser directly. Assigning "red" to `color` later fails at 'r', which is not a
    // hexadecimal digit.
    return parse_layer_color(object, out);
}

// --- patterns ------------------------------------------------------------------------------------

constexpr const char* pattern_message =
    "Argument 'pattern' must be one of 'solid', 'hollow', '\\', '\\\\', '/', '//', '|', '||', '-', '=', 'x', "
    "'xx', '+', '++', '.', or ':'.";
// The constructor has its own message because it also accepts an empty pattern, an option the
// attribute's message does not list.
constexpr const char* initial_pattern_message =
    "Argument 'pattern' must be one of 'solid', 'hollow', '\\', '\\\\', '/', '//', '|', '||', '-', '=', 'x', "
    "'xx', '+', '++', '.', ':', or '' (a hatch chosen by the layer numbers).";

bool parse_pattern(std::string_view text, tessel::LayerPattern& out, const char* message) {
    if (tessel::layer_pattern_from_name(text, out)) return true;
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

// The hatch of a layer given no pattern: never solid or hollow, chosen by the layer numbers.
tessel::LayerPattern default_pattern(const tessel::Layer& layer) {
    // The smaller number is subtracted from the larger because the values are unsigned and a
    // negative difference would wrap round to a huge one. Swapping layer and datatype therefore
    // gives the same hatch.
    const uint32_t d = layer.layer > layer.datatype ? layer.layer - layer.datatype : layer.datatype - layer.layer;
    // The remainder runs from 0 to 13, so the result lies between 2 and 15. Layer (10, 3) has d =
    // 7 and gets pattern 9; layer (20, 3) has d = 17, remainder 3, and gets pattern 5.
    return tessel::LayerPattern(2 + d % 14);
}

// --- construction ----------------------------------------------------------------------------------

int layer_spec_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"layer",      "description",   "color",     "pattern",
                                     "conductive", "device_marker", "min_width", "min_spacing", nullptr};
    PyObject *layer_object = nullptr, *color_object = nullptr, *min_width_object = nullptr,
             *min_spacing_object = nullptr;
    // `pattern_text` starts as a valid empty text and not as null, since it is dereferenced below
    // even when the argument is left out.
    const char *description = nullptr, *pattern_text = "";
    int conductive = 0, device_marker = 0;
    // Layer and description are required; everything after the `$` is accepted by keyword only.
    // The `s` conversions refuse None and text with embedded null characters, and they return
    // pointers into the caller's str objects, so the text must be copied before this call ends.
    // The `p` flags take the truth value of any object.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Os|Os$ppOO:LayerSpec", const_cast<char**>(keywords),
                                     &layer_object, &description, &color_object, &pattern_text, &conductive,
                                     &device_marker, &min_width_object, &min_spacing_object))
        return -1;
    int64_t min_width = 0, min_spacing = 0;
    if (!parse_minimum(min_width_object, "min_width", min_width) ||
        !parse_minimum(min_spacing_object, "min_spacing", min_spacing))
        return -1;
    // The null technology means that a layer name is looked up in the default one. The error check
    // after this is the only way to notice a failure, because (0, 0) is a valid layer.
    const tessel::Layer layer = parse_layer_default_technology(layer_object, nullptr, "layer", true);
    if (PyErr_Occurred()) return -1;
    Color color{};
    // The layer has to be known by now, as both the colour and the hatch may be derived from its
    // numbers.
    if (!initial_color(color_object, layer, color)) return -1;
    // The derived hatch is set first and replaced only when a non-empty pattern was given.
    tessel::LayerPattern pattern = default_pattern(layer);
    if (*pattern_text && !parse_pattern(pattern_text, pattern, initial_pattern_message)) return -1;
    // Installing comes last, so a refused argument leaves `self` without a half-built
    // specification.
    wrapper_install<LayerSpecObject>(self, std::make_shared<tessel::LayerSpec>(layer, description, color, pattern,
                                                                              conductive != 0, device_marker != 0,
                                                                              min_width, min_spacing));
    return 0;
}

// --- attributes ----------------------------------------------------------------------------------

PyObject* layer_spec_get_layer(PyObject* self, void*) {
    auto* s = core(self);
    return s ? layer_to_tuple(s->layer) : nullptr;
}

// No separate deletion test is needed: a null value is refused by the layer parser as a missing
// required argument. Only the layer itself changes; a colour or hatch that was derived from the
// old numbers at construction is not computed again.
int layer_spec_set_layer(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s) return -1;
    const tessel::Layer layer = parse_layer_default_technology(value, nullptr, "layer", true);
    if (PyErr_Occurred()) return -1;
    s->layer = layer;
    return 0;
}

PyObject* layer_spec_get_description(PyObject* self, void*) {
    auto* s = core(self);
    return s ? PyUnicode_FromStringAndSize(s->description.data(), Py_ssize_t(s->description.size())) : nullptr;
}

int layer_spec_set_description(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s || refuse_deletion(value, "description")) return -1;
    std::string text;
    // Null characters are refused here as they are by the constructor's `s` format, so both ways
    // in accept the same descriptions. The text is read into a local first, which preserves the
    // old description on failure.
    if (!utf8_text_without_nul(value, text)) return -1;
    s->description = std::move(text);
    return 0;
}

// The array is filled with copies of the four components, red, green, blue and alpha. Changing one
// of its elements does not reach the specification; a new colour has to be assigned as a whole.
PyObject* layer_spec_get_color(PyObject* self, void*) {
    auto* s = core(self);
    if (!s) return nullptr;
    const Py_ssize_t size = 4;
    PyObject* array = make_array(1, &size, NPY_UINT8);
    if (!array) return nullptr;
    auto* data = static_cast<uint8_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    for (std::size_t i = 0; i < 4; ++i) data[i] = s->color[i];
    return array;
}

int layer_spec_set_color(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s || refuse_deletion(value, "color")) return -1;
    return parse_layer_color(value, s->color) ? 0 : -1;
}

PyObject* layer_spec_get_pattern(PyObject* self, void*) {
    auto* s = core(self);
    if (!s) return nullptr;
    const std::string_view name = tessel::layer_pattern_name(s->pattern);
    // The length is passed explicitly because a string view need not end in a null character.
    return PyUnicode_FromStringAndSize(name.data(), Py_ssize_t(name.size()));
}

// Unlike the constructor, the setter has no special case for an empty text: it goes to the name
// lookup like any other, and no hatch is derived from the layer.
int layer_spec_set_pattern(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s || refuse_deletion(value, "pattern")) return -1;
    std::string_view text;
    if (!utf8_view(value, text)) return -1;
    return parse_pattern(text, s->pattern, pattern_message) ? 0 : -1;
}

// `conductive` and `device_marker`: the closure selects the flag.
bool& flag(tessel::LayerSpec& s, void* closure) { return closure ? s.device_marker : s.conductive; }

// One getter serves both flags. The closure from the attribute table is null for `conductive` and
// non-null for `device_marker`.
PyObject* layer_spec_get_flag(PyObject* self, void* closure) {
    auto* s = core(self);
    return s ? PyBool_FromLong(flag(*s, closure)) : nullptr;
}

int layer_spec_set_flag(PyObject* self, PyObject* value, void* closure) {
    auto* s = core(self);
    if (!s || refuse_deletion(value, closure ? "device_marker" : "conductive")) return -1;
    // Any object with a truth value is accepted, so 1 or a non-empty list sets the flag. A failing
    // `__bool__` returns -1 and must be caught before the conversion, which would read it as true.
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    flag(*s, closure) = truth != 0;
    return 0;
}

// `min_width` and `min_spacing`: the closure selects the field.
int64_t& minimum(tessel::LayerSpec& s, void* closure) { return closure ? s.min_spacing : s.min_width; }

PyObject* layer_spec_get_minimum(PyObject* self, void* closure) {
    auto* s = core(self);
    return s ? minimum_object(minimum(*s, closure)) : nullptr;
}

int layer_spec_set_minimum(PyObject* self, PyObject* value, void* closure) {
    auto* s = core(self);
    const char* name = closure ? "min_spacing" : "min_width";
    // Deletion has to be refused before parsing, because `parse_minimum` treats a null object as
    // an absent argument and would quietly clear the minimum. Assigning None is the way to clear
    // it.
    if (!s || refuse_deletion(value, name)) return -1;
    int64_t units = 0;
    if (!parse_minimum(value, name, units)) return -1;
    minimum(*s, closure) = units;
    return 0;
}

// --- methods -------------------------------------------------------------------------------------

PyObject* layer_spec_copy(PyObject* self) {
    // The copy gets a new memo of its own and is returned in a Python wrapper for the new core.
    auto* s = core(self);
    if (!s) return nullptr;
    tessel::CopyMemo memo;
    return get_layer_spec_object(tessel::LayerSpec::copy(*s, memo));
}

// The memo argument is ignored and a deep copy is made exactly like a shallow one.
PyObject* layer_spec_deepcopy(PyObject* self, PyObject*) { return layer_spec_copy(self); }

// The comparison is wrapped in a named function because `compared_by` takes it as a template
// argument.
bool layer_specs_equal(const tessel::LayerSpec& a, const tessel::LayerSpec& b) { return a == b; }

// Only the address matters: it is a non-null closure that selects the second of two fields, and
// the text is never read. The array is not const because the closure column is a plain `void*`.
char second[] = "second";

// Rows that share accessors differ only in the last column: null picks `conductive` and
// `min_width`, `second` picks `device_marker` and `min_spacing`. A wrong closure would compile and
// silently read or write the other field.
PyGetSetDef getset[] = {
    {"layer", guarded<&layer_spec_get_layer>, guarded<&layer_spec_set_layer>, "tuple[int, int]: Layer and datatype tuple.",
     nullptr},
    {"description", guarded<&layer_spec_get_description>, guarded<&layer_spec_set_description>,
     "str: LayerSpec description.", nullptr},
    {"color", guarded<&layer_spec_get_color>, guarded<&layer_spec_set_color>, "ndarray: Layer display color.", nullptr},
    {"pattern", guarded<&layer_spec_get_pattern>, guarded<&layer_spec_set_pattern>, "str: Layer display pattern.",
     nullptr},
    {"conductive", guarded<&layer_spec_get_flag>, guarded<&layer_spec_set_flag>,
     "bool: Whether the layer carries electrical current.", nullptr},
    {"device_marker", guarded<&layer_spec_get_flag>, guarded<&layer_spec_set_flag>,
     "bool: Whether the layer marks regions to remove from electrical conductors.", second},
    {"min_width", guarded<&layer_spec_get_minimum>, guarded<&layer_spec_set_minimum>,
     "float | None: Minimum feature width, or None when the layer sets none.", nullptr},
    {"min_spacing", guarded<&layer_spec_get_minimum>, guarded<&layer_spec_set_minimum>,
     "float | None: Minimum clearance between features, or None when the layer sets none.", second},
    {"properties", guarded<&wrapper_get_properties<LayerSpecObject>>,
     guarded<&wrapper_set_properties<LayerSpecObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<LayerSpecObject>>, guarded<&wrapper_set_id<LayerSpecObject>>,
     "Internal object ID.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    method_row<&layer_spec_copy>("copy",
        "copy(self)\n--\n\nCreate a copy of this layer specification.\n\nReturns:\n    LayerSpec: New copy."),
    method_row<&layer_spec_copy>("__copy__", nullptr),
    method_row<&layer_spec_deepcopy>("__deepcopy__", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

// Backslashes are doubled twice over: four in this literal put two in the docstring, which is how
// Python source writes a single one. The defaults in the signature are text only and must be kept
// in step with `layer_spec_init`.
constexpr const char* documentation =
    "LayerSpec(layer, description, color=None, pattern='', *, conductive=False, device_marker=False, "
    "min_width=None, min_spacing=None)\n--\n\n"
    "Specification of one layer of a technology.\n\n"
    "Args:\n"
    "   layer (tuple[int, int] | str): Layer and datatype, or a layer name of the default\n"
    "     technology.\n"
    "   description (str): Description of the layer.\n"
    "   color (str | Sequence[int] | None): Display color: a hexadecimal text ('#RGB', '#RGBA',\n"
    "     '#RRGGBB' or '#RRGGBBAA'), 3 or 4 integers from 0 to 255, one of the names 'blue',\n"
    "     'red', 'yellow', 'purple', 'green', 'orange', 'cyan', 'magenta' or 'grey' (a shade\n"
    "     chosen by the layer numbers), or None (a color chosen by the layer numbers).\n"
    "   pattern (str): Display pattern: 'solid', 'hollow', '\\\\', '\\\\\\\\', '/', '//', '|',\n"
    "     '||', '-', '=', 'x', 'xx', '+', '++', '.' or ':'; empty for a hatch chosen by the\n"
    "     layer numbers.\n"
    "   conductive (bool): Whether the layer carries electrical current.\n"
    "   device_marker (bool): Whether the layer marks regions removed from electrical conductors.\n"
    "   min_width (float | None): Minimum feature width.\n"
    "   min_spacing (float | None): Minimum clearance between features.\n";

}  // namespace

// There is one static type object, built on the first call, and it keeps pointers to the tables
// above. Equality in Python goes through `layer_specs_equal`, so two separate wrappers can compare
// equal by content.
PyTypeObject* layer_spec_type() {
    static PyTypeObject type = wrapper_type<LayerSpecObject>({
        .name = "veltrix.LayerSpec",
        .doc = documentation,
        .init = guarded<&layer_spec_init>,
        .richcompare = compared_by<LayerSpecObject, &layer_specs_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

// Core specifications are handed to Python through this function, as `layer_spec_copy` does, so
// that the wrapper's type is always the one from `layer_spec_type`.
PyObject* get_layer_spec_object(const std::shared_ptr<tessel::LayerSpec>& spec) {
    return get_or_create_wrapper<LayerSpecObject>(layer_spec_type(), spec);
}

}  // namespace veltrix
