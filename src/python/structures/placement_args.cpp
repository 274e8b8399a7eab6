// Parsing of the placement-method arguments shared by planar structures and labels.
#include "python/structures/placement_args.hpp"

#include "python/frame/convert.hpp"

namespace veltrix {

namespace {

// One number followed by an optional center; `format` names the method for the parser's messages.
bool parse_factor_and_center(PyObject* args, PyObject* kwargs, const char* format, const char* factor_name,
                             double& factor, tessel::Vector2i& center) {
    // Not static, unlike the other keyword lists, because the first name changes with the caller.
    // The format must describe exactly these two arguments, the second optional.
    const char* keywords[] = {factor_name, "center", nullptr};
    PyObject* center_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &factor, &center_arg))
        return false;
    return parse_grid_vector(center_arg, "center", false, center);
}

}  // namespace

// The parser leaves the target of a missing optional argument untouched, so rotation and scaling
// keep whatever `out` held on entry; the caller's initial values are the defaults.
bool parse_transform_args(PyObject* args, PyObject* kwargs, TransformArgs& out) {
    static const char* keywords[] = {"translation", "rotation", "scaling", "x_reflection", nullptr};
    PyObject* translation = nullptr;
    // `p` writes a whole int. Pointing it at the bool field would write past that field, so the
    // flag goes through a local.
    int x_reflection = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Oddp:transform", const_cast<char**>(keywords), &translation,
                                     &out.rotation, &out.scaling, &x_reflection))
        return false;
    out.x_reflection = x_reflection != 0;
    return parse_grid_vector(translation, "translation", false, out.translation);
}

bool parse_translate_args(PyObject* args, PyObject* kwargs, tessel::Vector2i& translation) {
    static const char* keywords[] = {"translation", nullptr};
    PyObject* value = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:translate", const_cast<char**>(keywords), &value)) return false;
    return parse_grid_vector(value, "translation", true, translation);
}

bool parse_rotate_args(PyObject* args, PyObject* kwargs, double& rotation, tessel::Vector2i& center) {
    return parse_factor_and_center(args, kwargs, "d|O:rotate", "rotation", rotation, center);
}

bool parse_scale_args(PyObject* args, PyObject* kwargs, double& scaling, tessel::Vector2i& center) {
    return parse_factor_and_center(args, kwargs, "d|O:scale", "scaling", scaling, center);
}

// A missing endpoint or origin keeps the value already in `out`. An explicit None is a non-null
// object and does reach parse_grid_vector.
bool parse_mirror_args(PyObject* args, PyObject* kwargs, bool none_origin_is_zero, MirrorArgs& out) {
    static const char* keywords[] = {"axis_endpoint", "axis_origin", nullptr};
    PyObject* endpoint = nullptr;
    PyObject* origin = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:mirror", const_cast<char**>(keywords), &endpoint, &origin))
        return false;
    if (endpoint && !parse_grid_vector(endpoint, "axis_endpoint", true, out.endpoint)) return false;
    // The third argument says whether a value is required, hence the negation: when
    // none_origin_is_zero is true, the origin is parsed as optional. A missing origin succeeds
    // without parsing.
    return !origin || parse_grid_vector(origin, "axis_origin", !none_origin_is_zero, out.origin);
}

}  // namespace veltrix
