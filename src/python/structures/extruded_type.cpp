// `veltrix.Extruded`: construction from a face, limits, dilations and axis; attributes and the
// solver structure.
#include "python/structures/extruded_type.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "layout/structure.hpp"
#include "core/units.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/structures/structure3d_binding.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

// Exposes an extruded solid to Python: a planar face drawn out along one axis between two limits,
// with a dilation at either end. The constructor and the attribute setters share small parsers
// that turn Python values into grid integers, an axis index or a face, and leave a Python error
// pending on failure. Parsed values reach the core object after parsing has succeeded, and the
// getters for limits and dilations convert them back to user units. The type object joins the
// attributes defined here with the methods and attributes shared by 3D structures.
constexpr const char* axis_message = "Argument 'axis' must be one of 'x', 'y', or 'z'.";
constexpr const char* face_message = "Argument 'face' must be a Rectangle, Circle, Polygon, or Path.";

tessel::Extruded* core(PyObject* self) { return core_of<ExtrudedObject>(self); }

// The axis text: exactly one of x, y, z in either case.
bool parse_axis(const char* text, int32_t& axis) {
    std::string_view view(text);
    if (view.size() == 1) {
        // Setting bit 0x20 lowers an ASCII capital, so 'Y' (0x59) becomes 'y' (0x79) and yields
        // axis 1. No byte outside the six accepted letters lands in x to z this way.
        char c = char(view[0] | 0x20);
        if (c >= 'x' && c <= 'z') {
            axis = c - 'x';
            return true;
        }
    }
    PyErr_SetString(PyExc_ValueError, axis_message);
    return false;
}

bool parse_limits(PyObject* object, tessel::Vector2i& out) {
    if (!parse_grid_vector(object, "limits", true, out)) return false;
    // Limits may come in either order and are stored ascending: (3, 1) becomes (1, 3). Dilations
    // are not swapped along with them, so the first dilation stays with the lower limit.
    if (out[1] < out[0]) std::swap(out[0], out[1]);
    return true;
}

std::shared_ptr<tessel::Structure> parse_face(PyObject* object) {
    auto face = structure_from_object(object);
    // A null face can arrive with or without an error pending. A pending one is kept, and
    // otherwise the general message is set, so callers can return failure directly.
    if (!face && !PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, face_message);
    return face;
}

// The two values in user units, as a new float64 array.
PyObject* pair_array(const tessel::Vector2i& pair) {
    // The core holds these pairs as grid integers, hence the scaling. Writing into the returned
    // array does not change the solid; assigning the attribute does.
    return make_real_array(
        {double(pair[0]) * tessel::user_length_per_unit, double(pair[1]) * tessel::user_length_per_unit});
}

int extruded_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"medium", "face", "limits", "dilations", "axis", nullptr};
    PyObject* medium = nullptr;
    PyObject* face_object = nullptr;
    PyObject* limits_object = nullptr;
    PyObject* dilations_object = nullptr;
    const char* axis_text = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|Os:Extruded", const_cast<char**>(keywords), &medium,
                                     &face_object, &limits_object, &dilations_object, &axis_text))
        return -1;
    // Index 2 is z, the documented default, and stays when no axis text is given.
    int32_t axis = 2;
    if (axis_text && !parse_axis(axis_text, axis)) return -1;
    tessel::Vector2i limits, dilations{{0, 0}};
    if (!parse_limits(limits_object, limits)) return -1;
    if (!parse_grid_vector(dilations_object, "dilations", false, dilations)) return -1;
    auto face = parse_face(face_object);
    if (!face) return -1;
    auto extruded = std::make_shared<tessel::Extruded>(make_solvane_base_model(medium), std::move(face), limits,
                                                       dilations, axis);
    // Installing comes last, so an argument that fails to parse in a repeated __init__ leaves the
    // current solid in place.
    wrapper_install<ExtrudedObject>(self, std::move(extruded));
    return 0;
}

PyObject* extruded_get_face(PyObject* self, void*) {
    auto* e = core(self);
    if (!e) return nullptr;
    return get_structure_object(e->face);
}

int extruded_set_face(PyObject* self, PyObject* value, void*) {
    auto* e = core(self);
    if (!e) return -1;
    // Deleting the attribute arrives here as a null value; None takes its place so that the face
    // parser has a real object to examine.
    auto face = parse_face(value ? value : Py_None);
    if (!face) return -1;
    e->face = std::move(face);
    return 0;
}

PyObject* extruded_get_limits(PyObject* self, void*) {
    auto* e = core(self);
    return e ? pair_array(e->limits) : nullptr;
}

int extruded_set_limits(PyObject* self, PyObject* value, void*) {
    auto* e = core(self);
    if (!e) return -1;
    tessel::Vector2i limits;
    // Parsing goes into a local, so a failure leaves the stored limits as they were.
    if (!parse_limits(value, limits)) return -1;
    e->limits = limits;
    return 0;
}

PyObject* extruded_get_dilations(PyObject* self, void*) {
    auto* e = core(self);
    return e ? pair_array(e->dilations) : nullptr;
}

int extruded_set_dilations(PyObject* self, PyObject* value, void*) {
    auto* e = core(self);
    if (!e) return -1;
    tessel::Vector2i dilations;
    if (!parse_grid_vector(value, "dilations", true, dilations)) return -1;
    e->dilations = dilations;
    return 0;
}

PyObject* extruded_get_axis(PyObject* self, void*) {
    auto* e = core(self);
    if (!e) return nullptr;
    char name = e->axis_name();
    // The length is explicit because `name` is a lone character with no terminating null.
    return PyUnicode_FromStringAndSize(&name, 1);
}

int extruded_set_axis(PyObject* self, PyObject* value, void*) {
    auto* e = core(self);
    // Deletion is refused first, since PyArg_Parse needs a real object to read.
    if (!e || refuse_deletion(value, "axis")) return -1;
    const char* text = nullptr;
    if (!PyArg_Parse(value, "s", &text)) return -1;
    int32_t axis = 0;
    if (!parse_axis(text, axis)) return -1;
    // The core reports trouble through this handler and not through Python, so its message has to
    // be turned into an exception before returning.
    tessel::ErrorHandler errors;
    e->set_axis(axis, errors);
    return propagate_errors(errors) ? -1 : 0;
}

// This list has no terminating null entry and cannot serve as a getset table alone; extruded_type
// joins it to the shared attributes.
const std::array<PyGetSetDef, 4> own_getset = {{
    {"face", guarded<&extruded_get_face>, guarded<&extruded_set_face>,
     "Rectangle | Circle | Polygon | Path: Plannar structure generating this extruded solid.", nullptr},
    {"limits", guarded<&extruded_get_limits>, guarded<&extruded_set_limits>, "ndarray: Extrusion limits.", nullptr},
    {"dilations", guarded<&extruded_get_dilations>, guarded<&extruded_set_dilations>,
     "ndarray: Face dilations at the extrusion limits.", nullptr},
    {"axis", guarded<&extruded_get_axis>, guarded<&extruded_set_axis>, "str: Extrusion axis.", nullptr},
}};

constexpr Structure3DMethodDocs method_docs = {
    true,
    "copy(self, deep=False)\n--\n\nCreate a copy of this 3D structure.\n\nArgs:\n"
    "   deep (bool): If set, copies of the face are made; otherwise the copy shares the face.\n\n"
    "Returns:\n   Extruded",
    "to_solvane(self)\n--\n\nCreate a Solvane structure from this extruded solid.\n\nReturns:\n"
    "   solvane.Structure",
};

constexpr const char* documentation =
    "Extruded(medium, face, limits, dilations=(0, 0), axis=\"z\")\n--\n\n"
    "Extruded volumetric object.\n\n"
    "Args:\n"
    "   medium: Solvane medium used in this structure.\n"
    "   face (Rectangle | Circle | Polygon | Path): Planar structure to be extruded.\n"
    "   limits (Sequence[float]): Coordinates of the lower and upper limits of extrusion along the\n"
    "     out-of-plane axis.\n"
    "   dilations (Sequence[float]): Dilations (erosions, if negative) applied to the planar\n"
    "     structure at the lower and upper limits.\n"
    "   axis (str): One of \"x\", \"y\", \"z\": the extrusion (out-of-plane) axis.\n";

}  // namespace

PyTypeObject* extruded_type() {
    // Both tables are static because the type object keeps bare pointers into them.
    static auto methods = joined_entries(std::array<PyMethodDef, 0>{}, shared_structure3d_methods(method_docs));
    static auto getset = joined_entries(own_getset, shared_structure3d_getset("MediumType: Extruded solid medium."));
    static PyTypeObject type = structure3d_type_object<ExtrudedObject>(
        "veltrix.Extruded", documentation, guarded<&extruded_init>, methods.data(), getset.data());
    return &type;
}

PyObject* get_extruded_object(const std::shared_ptr<tessel::Extruded>& extruded) {
    return get_or_create_wrapper<ExtrudedObject>(extruded_type(), extruded);
}

}  // namespace veltrix
