// The module function `text`: strings rendered with the built-in typefaces into Python polygons.
#include "core/error_handler.hpp"
#include "core/text_render.hpp"
#include "core/typeface.hpp"
#include "core/units.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/geometry_functions.hpp"
#include "python/polygon_type.hpp"
#include "python/py_ref.hpp"

namespace veltrix {

// Parses one Python call, renders its string with a built-in typeface and returns the polygons as
// a Python list. `text_function` reads the origin in user units, scales it to integer grid units
// and bounds the typeface index before `render_text` runs. Collected errors are raised before
// `shared_polygons_to_list` fills a list of exactly the rendered count.
PyObject* shared_polygons_to_list(const std::vector<std::shared_ptr<tessel::Polygon>>& polygons) {
    PyRef list(PyList_New(Py_ssize_t(polygons.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        PyObject* item = get_polygon_object(polygons[i]);
        // The slots not yet filled are still null, which list deallocation accepts, so `PyRef` can
        // drop the partial list.
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);  // steals item
    }
    return list.release();
}

PyObject* text_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"text_string", "size", "origin", "rotation", "x_reflection", "typeface", nullptr};
    const char* text = nullptr;
    double size = 0;
    PyObject* origin_arg = nullptr;
    double rotation = 0;
    int x_reflection = 0;
    int typeface = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sd|Odpi:text", const_cast<char**>(keywords), &text, &size,
                                     &origin_arg, &rotation, &x_reflection, &typeface))
        return nullptr;
    const tessel::Vector2d origin = parse_vector2(origin_arg, "origin", false);
    // The parser returns the vector itself, so a failure shows only as a pending exception.
    if (PyErr_Occurred()) return nullptr;
    tessel::Vector2i origin_units;
    // `||` stops at the first component that does not convert, leaving that one error pending.
    if (!to_integer_length(origin[0], tessel::units_per_user_length, origin_units[0]) ||
        !to_integer_length(origin[1], tessel::units_per_user_length, origin_units[1]))
        return nullptr;
    // As unsigned, -1 becomes 4294967295, so this single test refuses negative values as well as 2
    // and above.
    if (static_cast<unsigned>(typeface) > 1) {
        PyErr_Format(PyExc_ValueError, "'typeface' must be in range 0 to %d.", 1);
        return nullptr;
    }
    tessel::ErrorHandler errors;
    const auto polygons = tessel::render_text(tessel::builtin_typefaces()[typeface], text, origin_units,
                                              x_reflection > 0, rotation, size, errors);
    if (propagate_errors(errors)) return nullptr;
    return shared_polygons_to_list(polygons);
}

}  // namespace veltrix
