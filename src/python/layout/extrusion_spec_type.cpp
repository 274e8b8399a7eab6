// `veltrix.ExtrusionSpec`: construction, the reference height by name or coordinate, the limits
// that the reference follows, media, copies and the extrusion of planar structures.
#include "python/layout/extrusion_spec_type.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/frame/list_from.hpp"
#include "python/layout/mask_spec_type.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/structures/structure3d_binding.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::ExtrusionSpec;
using Limits = std::array<int64_t, 2>;

constexpr const char* reference_message =
    "Argument 'reference' must be a coordinate value or one of 'top', 'middle', or 'bottom'.";
constexpr const char* classification_message = "Argument 'classification' must be one of 'electrical' or 'optical'.";

// Callers return -1 or null when this gives null and set no error themselves; they count on
// core_of having set it.
ExtrusionSpec* core(PyObject* self) { return core_of<ExtrusionSpecObject>(self); }

// Gives the pair in grid units and says nothing about its order, because the two callers differ
// there: the constructor refuses a reversed pair, the setter swaps it.
bool parse_limits(PyObject* object, Limits& out) {
    tessel::Vector2i limits{};
    if (!parse_grid_vector(object, "limits", true, limits)) return false;
    out = {limits[0], limits[1]};
    return true;
}

// The reference height: "bottom", "middle" or "top" of the limits, or a coordinate.
bool parse_reference(PyObject* object, const Limits& limits, int64_t& out) {
    // A name is turned into a height at once and only the number is kept. With limits of 0 and 500
    // grid units, "bottom" gives 0 and "top" gives 500. The limits passed in must therefore be the
    // final ones.
    if (PyUnicode_Check(object)) {
        std::string_view text;
        if (!utf8_view(object, text)) return false;
        if (text == "bottom") {
            out = limits[0];
        } else if (text == "middle") {
            out = ExtrusionSpec::middle(limits);
        } else if (text == "top") {
            out = limits[1];
        } else {
            PyErr_SetString(PyExc_ValueError, reference_message);
            return false;
        }
        return true;
    }
    // A null object is replaced by None, so that parse_length is not handed a null pointer.
    return parse_length(object ? object : Py_None, out);
}

// The numbers 0 for optical and 1 for electrical are the ones handed to the media lookup and to
// the core extrusion. On an unknown name `out` is left untouched.
bool parse_classification(std::string_view name, uint32_t& out) {
    if (name == "optical" || name == "electrical") {
        out = name == "electrical" ? 1 : 0;
        return true;
    }
    PyErr_SetString(PyExc_ValueError, classification_message);
    return false;
}

int extrusion_spec_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"mask_spec", "medium", "limits", "sidewall_angle", "reference", nullptr};
    PyObject *mask_object = nullptr, *medium_object = nullptr, *limits_object = nullptr, *reference_object = nullptr;
    double sidewall_angle = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|dO:ExtrusionSpec", const_cast<char**>(keywords), &mask_object,
                                     &medium_object, &limits_object, &sidewall_angle, &reference_object))
        return -1;
    Limits limits{};
    if (!parse_limits(limits_object, limits)) return -1;
    // Equal limits are refused as well, so a new specification has a positive height. The order is
    // checked before a reference name is resolved against the limits.
    if (limits[0] >= limits[1]) {
        PyErr_SetString(PyExc_ValueError, "Inconsistent extrusion limits: 'limits[0]' must be less than 'limits[1]'.");
        return -1;
    }
    std::shared_ptr<tessel::MaskSpec> mask;
    // None gives a new default mask, not a null pointer. A layer tuple is not accepted here,
    // although the mask_spec setter takes one.
    if (is_none(mask_object)) {
        mask = std::make_shared<tessel::MaskSpec>();
    } else if (PyObject_TypeCheck(mask_object, mask_spec_type())) {
        if (!core_of<MaskSpecObject>(mask_object)) return -1;
        // The mask is shared with the Python MaskSpec, not copied, so a later change to that
        // object shows in this specification too.
        mask = as<MaskSpecObject>(mask_object)->core;
    } else {
        PyErr_SetString(PyExc_TypeError, "Argument 'mask_spec' must be an instance of MaskSpec.");
        return -1;
    }
    // parse_media returns a value even when it fails, so the pending Python error is the only sign
    // of failure and must be tested before the media are used.
    tessel::Media media = parse_media(medium_object, "medium", true);
    if (PyErr_Occurred()) return -1;
    // Without the argument the reference is the top, matching the default in the documented
    // signature.
    int64_t reference = limits[1];
    if (reference_object && !parse_reference(reference_object, limits, reference)) return -1;
    // Installed last, when nothing more can be refused, so a failed call does not leave a
    // half-built specification in the wrapper.
    wrapper_install<ExtrusionSpecObject>(
        self, std::make_shared<ExtrusionSpec>(std::move(media), limits, sidewall_angle, reference, std::move(mask)));
    return 0;
}

// --- attributes ----------------------------------------------------------------------------------

PyObject* extrusion_spec_get_mask_spec(PyObject* self, void*) {
    auto* s = core(self);
    if (!s) return nullptr;
    // The pointer can be null in a core object even though the constructor and the setter here
    // always store a mask; such a specification shows None.
    return s->mask_spec ? get_mask_spec_object(s->mask_spec) : Py_NewRef(Py_None);
}

int extrusion_spec_set_mask_spec(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s) return -1;
    if (value && PyObject_TypeCheck(value, mask_spec_type())) {
        if (!core_of<MaskSpecObject>(value)) return -1;
        // Shares the mask of the given object, just as the constructor does.
        s->mask_spec = as<MaskSpecObject>(value)->core;
        return 0;
    }
    // Anything that is not a MaskSpec is tried as a layer.
    const tessel::Layer layer = parse_layer_default_technology(value, nullptr, "mask_spec", true);
    // The layer parser's own message would speak only of layers, so it is replaced by one that
    // names both accepted forms.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "Argument 'mask_spec' must be either a layer tuple or an instance of MaskSpec.");
        return -1;
    }
    // A layer gets a new mask of its own, which at this point no other specification shares.
    s->mask_spec = std::make_shared<tessel::MaskSpec>(tessel::MaskSpec::layer_mask(layer));
    return 0;
}

PyObject* extrusion_spec_get_medium(PyObject* self, void*) {
    auto* s = core(self);
    return s ? media_to_python(s->media) : nullptr;
}

int extrusion_spec_set_medium(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s) return -1;
    // Parsed into a local first, so that a refused value leaves the present media in place.
    tessel::Media media = parse_media(value, "medium", true);
    if (PyErr_Occurred()) return -1;
    s->media = std::move(media);
    return 0;
}

PyObject* extrusion_spec_get_limits(PyObject* self, void*) {
    auto* s = core(self);
    if (!s) return nullptr;
    // Limits are stored as integers in grid units and scaled to user units only on the way out.
    // The array is made from temporary values, so writing to its elements does not change the
    // specification; the attribute has to be assigned.
    return make_real_array({double(s->limits[0]) * tessel::user_length_per_unit,
                            double(s->limits[1]) * tessel::user_length_per_unit});
}

// The limits are stored in order, as the stored forms require; a reference at the bottom, the top
// or the middle of the old limits moves with them.
int extrusion_spec_set_limits(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s) return -1;
    Limits limits{};
    if (!parse_limits(value, limits)) return -1;
    if (limits[0] > limits[1]) std::swap(limits[0], limits[1]);
    // The reference is compared with the old limits, so they may be overwritten only after these
    // tests. With old limits 0 and 500 and new ones 100 and 300, a reference of 500 becomes 300
    // and one of 0 becomes 100, while one of 120 stays at 120. If the middle coincides with a
    // limit, the limit wins because it is tested first.
    if (s->reference == s->limits[0]) {
        s->reference = limits[0];
    } else if (s->reference == s->limits[1]) {
        s->reference = limits[1];
    } else if (s->reference == ExtrusionSpec::middle(s->limits)) {
        s->reference = ExtrusionSpec::middle(limits);
    }
    s->limits = limits;
    return 0;
}

PyObject* extrusion_spec_get_sidewall_angle(PyObject* self, void*) {
    auto* s = core(self);
    return s ? PyFloat_FromDouble(s->sidewall_angle) : nullptr;
}

int extrusion_spec_set_sidewall_angle(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    // Python calls a setter with a null value on `del`, so deletion must be refused before the
    // conversion reads the value.
    if (!s || refuse_deletion(value, "sidewall_angle")) return -1;
    const double angle = PyFloat_AsDouble(value);
    // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also a valid angle; only a pending
    // error tells the two apart.
    if (angle == -1.0 && PyErr_Occurred()) return -1;
    s->sidewall_angle = angle;
    return 0;
}

PyObject* extrusion_spec_get_reference(PyObject* self, void*) {
    auto* s = core(self);
    if (!s) return nullptr;
    // The setter stores just a height, so a name given earlier is not remembered as such: with
    // limits of 0 and 500, a reference set as the coordinate 500 reads back as "top".
    switch (s->reference_kind()) {
        case tessel::ExtrusionReference::bottom: return PyUnicode_FromString("bottom");
        case tessel::ExtrusionReference::top: return PyUnicode_FromString("top");
        case tessel::ExtrusionReference::middle: return PyUnicode_FromString("middle");
        case tessel::ExtrusionReference::coordinate: break;
    }
    return length_object(s->reference);
}

int extrusion_spec_set_reference(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s || refuse_deletion(value, "reference")) return -1;
    int64_t reference = 0;
    // A name is resolved against the present limits. When limits and reference are both to change,
    // setting the limits first makes the name refer to the new ones.
    if (!parse_reference(value, s->limits, reference)) return -1;
    s->reference = reference;
    return 0;
}

// --- methods -------------------------------------------------------------------------------------

// A shallow copy shares the media and the mask; a deep one copies the mask too.
PyObject* copy_object(const ExtrusionSpec& s, bool deep) {
    if (deep) {
        // The memo lives for this one call, so two deep copies made one after the other do not
        // share a mask through it.
        tessel::CopyMemo memo;
        return get_extrusion_spec_object(ExtrusionSpec::copy(s, memo));
    }
    auto copy = std::make_shared<ExtrusionSpec>(s.media, s.limits, s.sidewall_angle, s.reference, s.mask_spec);
    // The constructor takes no properties, so a shallow copy would lose them without this step.
    copy->copy_properties_from(s);
    return get_extrusion_spec_object(copy);
}

PyObject* extrusion_spec_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"deep", nullptr};
    // The "p" format writes a C int, so this cannot be declared as bool.
    int deep = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:copy", const_cast<char**>(keywords), &deep)) return nullptr;
    auto* s = core(self);
    return s ? copy_object(*s, deep != 0) : nullptr;
}

PyObject* extrusion_spec_shallow_copy(PyObject* self) {
    auto* s = core(self);
    return s ? copy_object(*s, false) : nullptr;
}

// The memo dictionary passed by Python's copy module is not used; copy_object makes a memo of its
// own.
PyObject* extrusion_spec_deepcopy(PyObject* self, PyObject*, PyObject*) {
    auto* s = core(self);
    return s ? copy_object(*s, true) : nullptr;
}

PyObject* extrusion_spec_get_medium_method(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"classification", nullptr};
    const char* text = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s:get_medium", const_cast<char**>(keywords), &text))
        return nullptr;
    auto* s = core(self);
    if (!s) return nullptr;
    uint32_t classification = 0;
    if (!parse_classification(text, classification)) return nullptr;
    std::shared_ptr<tessel::Medium> medium = s->media.get(classification);
    // The cast gives null both for a missing medium and for one of another kind, so either raises
    // the error below. It also makes the dereference in the return statement valid.
    if (!dynamic_cast<const SolvaneBaseModel*>(medium.get())) {
        PyErr_Format(PyExc_RuntimeError, "Medium for classification '%s' is not available.", text);
        return nullptr;
    }
    return base_model_object(*medium, true);
}

PyObject* extrusion_spec_mask_layers(PyObject* self) {
    auto* s = core(self);
    if (!s) return nullptr;
    // The set merges a layer that occurs several times in the mask. A specification without a mask
    // gives an empty set.
    LayerHashSet layers;
    if (s->mask_spec) collect_mask_layers(*s->mask_spec, layers);
    return layer_set_object(layers);
}

// The keywords of `extrude`: the tolerance (grid units) and the classification; the values of the
// two known keywords are checked before an unknown keyword is refused.
bool parse_extrude_keywords(PyObject* kwargs, int64_t& tolerance, uint32_t& classification) {
    // Both results get their defaults before the early return, so a call without keywords uses the
    // configured tolerance and the optical medium.
    tolerance = tessel::global_config.tolerance;
    classification = 0;
    if (!kwargs) return true;
    Py_ssize_t known = 0;
    // The lookup gives null for an absent key without raising, so a missing keyword just keeps its
    // default.
    if (PyObject* value = PyDict_GetItemString(kwargs, "extrusion_tolerance")) {  // borrowed
        ++known;
        if (!parse_length(value, tolerance)) return false;
    }
    if (PyObject* value = PyDict_GetItemString(kwargs, "classification")) {  // borrowed
        ++known;
        if (!PyUnicode_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "Argument 'classification' must be a string.");
            return false;
        }
        std::string_view text;
        if (!utf8_view(value, text) || !parse_classification(text, classification)) return false;
    }
    // `known` counts the recognised keywords present, so any surplus must be an unknown one: with
    // extrusion_tolerance and one misspelt name the dictionary holds 2 entries against 1 known.
    if (PyDict_Size(kwargs) > known) {
        PyErr_SetString(PyExc_TypeError,
                        "'extrude()' expects only 'extrusion_tolerance' and 'classification' keyword arguments.");
        return false;
    }
    return true;
}

// Appends the outline of a planar structure. False when the object is none (no Python error set)
// or when reporting the handler, which serves the whole call, raised.
bool add_outline(PyObject* object, tessel::ErrorHandler& errors, std::vector<tessel::Polygon>& polygons) {
    // Both kinds of failure give an empty result; the callers tell them apart by looking for a
    // pending Python error.
    std::optional<tessel::Polygon> polygon = structure_outline(object, errors);
    if (!polygon) return false;
    polygons.push_back(std::move(*polygon));
    return true;
}

// The outlines of the positional arguments: planar structures, or iterators over them (a list or
// a tuple is no iterator, so it is refused as an argument).
bool parse_extrude_structures(PyObject* args, tessel::ErrorHandler& errors, std::vector<tessel::Polygon>& polygons) {
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    if (count > 1) polygons.reserve(std::size_t(count));
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* argument = PyTuple_GET_ITEM(args, k);
        // Each argument is tried as a structure first and as an iterator only if that failed
        // without an error. For extrude(a, iter([b, c])) the outlines come in the order a, b, c.
        if (add_outline(argument, errors, polygons)) continue;
        if (PyErr_Occurred()) return false;
        if (!PyIter_Check(argument)) {
            PyErr_Format(PyExc_TypeError, "Argument %zd is not a planar structure.", k);
            return false;
        }
        // PyIter_Next returns null at the end and on an error alike, so the loop stops for both
        // and the test after it separates them. Each item is released after its pass; the stored
        // polygon is a value and does not depend on it.
        while (PyRef item{PyIter_Next(argument)}) {
            if (add_outline(item.borrow(), errors, polygons)) continue;
            // An error raised while reading the outline is kept; the general message is set only
            // when there is none.
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "Object is not a planar structure.");
            return false;
        }
        if (PyErr_Occurred()) return false;
    }
    return true;
}

// The solids of the given structures, each extruded whole: the mask is not applied.
PyObject* extrusion_spec_extrude(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* s = core(self);
    if (!s) return nullptr;
    int64_t tolerance = 0;
    uint32_t classification = 0;
    // Keywords are checked before the structures, so a bad keyword is reported before any iterator
    // has been consumed.
    if (!parse_extrude_keywords(kwargs, tolerance, classification)) return nullptr;
    tessel::ErrorHandler errors;
    std::vector<tessel::Polygon> polygons;
    if (!parse_extrude_structures(args, errors, polygons)) return nullptr;
    // The media are Python objects, so the extrusion runs with the interpreter lock held.
    const std::vector<std::shared_ptr<tessel::Structure3D>> solids =
        s->extrude(polygons, tolerance, classification, errors);
    // The handler has to be examined before the list is built, so that errors reported by the
    // extrusion become an exception and not a list of incomplete results.
    if (propagate_errors(errors)) return nullptr;
    return list_from(solids, get_structure3d_object);
}

// Gives the comparison a plain function address, which wrapper_richcompare needs as a template
// argument.
bool extrusion_specs_equal(const ExtrusionSpec& a, const ExtrusionSpec& b) { return a == b; }

// Comparing media asks the solver package for their bytes, which may fail.
PyObject* extrusion_spec_richcompare(PyObject* self, PyObject* other, int op) {
    PyObject* result = wrapper_richcompare<ExtrusionSpecObject, &extrusion_specs_equal>(self, other, op);
    // A failed comparison can still yield a result object. CPython does not allow a result
    // together with a pending error, so the result is dropped and the error reaches the caller.
    if (result && PyErr_Occurred()) Py_CLEAR(result);
    return result;
}

PyObject* extrusion_spec_repr(PyObject* self) {
    auto* s = core(self);
    return s ? checked_text(*s, true) : nullptr;
}

PyObject* extrusion_spec_str(PyObject* self) {
    auto* s = core(self);
    return s ? checked_text(*s, false) : nullptr;
}

// CPython reads the rows up to the one with a null name, so new attributes must go before it. Each
// accessor passes through `guarded`, as do the type's slots below.
PyGetSetDef getset[] = {
    {"mask_spec", guarded<&extrusion_spec_get_mask_spec>, guarded<&extrusion_spec_set_mask_spec>,
     "MaskSpec: Mask specification of the extruded region.", nullptr},
    {"medium", guarded<&extrusion_spec_get_medium>, guarded<&extrusion_spec_set_medium>,
     "MediumType | dict[Literal['optical', 'electrical'], MediumType]: Medium of the extruded solids.", nullptr},
    {"limits", guarded<&extrusion_spec_get_limits>, guarded<&extrusion_spec_set_limits>,
     "ndarray: Lower and upper limits of the extrusion along the out-of-plane axis.", nullptr},
    {"sidewall_angle", guarded<&extrusion_spec_get_sidewall_angle>, guarded<&extrusion_spec_set_sidewall_angle>,
     "float: Sidewall angle in degrees; positive angles widen the solids below the reference.", nullptr},
    {"reference", guarded<&extrusion_spec_get_reference>, guarded<&extrusion_spec_set_reference>,
     "float | Literal['top', 'middle', 'bottom']: Height at which the solids have the size of the mask.", nullptr},
    {"properties", guarded<&wrapper_get_properties<ExtrusionSpecObject>>,
     guarded<&wrapper_set_properties<ExtrusionSpecObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<ExtrusionSpecObject>>, guarded<&wrapper_set_id<ExtrusionSpecObject>>,
     "Internal object ID.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// As above, the row of nulls ends the table. The `get_medium` method picks one medium by
// classification, while the `medium` attribute stands for the whole set.
PyMethodDef methods[] = {
    method_row<&extrusion_spec_copy>("copy",
        "copy(self, deep=False)\n--\n\nCreate a copy of this extrusion specification.\n\nArgs:\n"
        "   deep (bool): If set, the mask specification is copied as well; otherwise the copy shares it.\n\n"
        "Returns:\n   ExtrusionSpec: New copy."),
    method_row<&extrusion_spec_shallow_copy>("__copy__", nullptr),
    method_row<&extrusion_spec_deepcopy>("__deepcopy__", nullptr),
    method_row<&extrusion_spec_get_medium_method>("get_medium",
        "get_medium(self, classification)\n--\n\nMedium of the extruded solids for one classification.\n\nArgs:\n"
        "   classification (str): 'optical' or 'electrical'; the optical medium stands in for a missing\n"
        "     electrical one.\n\nReturns:\n   MediumType"),
    method_row<&extrusion_spec_mask_layers>("mask_layers",
        "mask_layers(self)\n--\n\nLayers used by the mask specification.\n\nReturns:\n   set[tuple[int, int]]"),
    method_row<&extrusion_spec_extrude>("extrude",
        "extrude(self, *structures, extrusion_tolerance=0, classification='optical')\n--\n\n"
        "Extrude planar structures into solids between the limits of this specification.\n\n"
        "The mask specification is not applied: every structure is extruded whole. Walls are straight\n"
        "when the sidewall angle changes the size of the solids by less than one grid step along the\n"
        "limits; sloped walls give closed polyhedra.\n\n"
        "Args:\n"
        "   *structures (Rectangle | Circle | Polygon | Path | Iterator): Structures to extrude, or\n"
        "     iterators over structures.\n"
        "   extrusion_tolerance (float): Accuracy of the heights at which the cross-section of sloped\n"
        "     walls changes shape; 0 or less (the default) for 'config.tolerance'.\n"
        "   classification (str): 'optical' or 'electrical': which medium the solids get.\n\n"
        "Returns:\n"
        "   list[Extruded | Polyhedron]: Extruded solids; empty when the specification has no\n"
        "     medium for the classification.\n"),
    {nullptr, nullptr, 0, nullptr},
};

// CPython takes the first line, up to the "--" marker, as the signature shown by introspection.
// Names, order and defaults there must be kept in step with the keywords of extrusion_spec_init.
constexpr const char* documentation =
    "ExtrusionSpec(mask_spec, medium, limits, sidewall_angle=0, reference='top')\n--\n\n"
    "Extrusion of a mask into solids between two heights.\n\n"
    "Args:\n"
    "   mask_spec (MaskSpec | None): Mask of the extruded region; None for the full component bounds.\n"
    "   medium: Solver medium of the solids, or a dictionary with the keys 'optical' and\n"
    "     'electrical'.\n"
    "   limits (Sequence[float]): Lower and upper limits of the extrusion.\n"
    "   sidewall_angle (float): Sidewall angle in degrees.\n"
    "   reference (float | str): Height at which the solids have the size of the mask: a\n"
    "     coordinate, or one of 'top', 'middle' and 'bottom'.\n";

}  // namespace

PyObject* checked_text(const tessel::BaseType& object, bool repr) {
    const std::string text = object.to_string(repr);
    // to_string can only return a string, so a Python error raised while the text was being made
    // shows up only here; the text is then discarded.
    if (PyErr_Occurred()) return nullptr;
    return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

PyTypeObject* extrusion_spec_type() {
    // Built on the first call and kept for the life of the process. All callers get the address of
    // this one object, on which Python type checks depend, so it must not be copied.
    static PyTypeObject type = wrapper_type<ExtrusionSpecObject>({
        .name = "veltrix.ExtrusionSpec",
        .doc = documentation,
        .init = guarded<&extrusion_spec_init>,
        .repr = guarded<&extrusion_spec_repr>,
        .str = guarded<&extrusion_spec_str>,
        .richcompare = guarded<&extrusion_spec_richcompare>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

// The copying methods go through this as well, handing in a newly made core object each time, so
// each copy gets a Python object of its own.
PyObject* get_extrusion_spec_object(const std::shared_ptr<ExtrusionSpec>& spec) {
    return get_or_create_wrapper<ExtrusionSpecObject>(extrusion_spec_type(), spec);
}

}  // namespace veltrix
