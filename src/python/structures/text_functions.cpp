// The module function `text`: strings rendered with the built-in typefaces into Python polygons.
#include "core/error_handler.hpp"
#include "layout/text_render.hpp"
#include "layout/typeface.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/geometry/geometry_functions.hpp"
#include "python/frame/list_from.hpp"
#include "python/structures/polygon_type.hpp"

namespace veltrix {

// Parses one Python call, renders its string with a built-in typeface and returns the polygons as
// a Python list. `text_function` converts the origin to grid units and bounds the typeface before
// it is used as an index; errors collected by `render_text` are raised before any list is built.
// `shared_polygons_to_list` then turns each shared polygon into its Python object through
// `get_polygon_object`.
PyObject* shared_polygons_to_list(const std::vector<std::shared_ptr<tessel::Polygon>>& polygons) {
    return list_from(polygons, [](const std::shared_ptr<tessel::Polygon>& polygon) {
        return get_polygon_object(polygon);
    });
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
    // A zero size draws every glyph as a single point. A negative size is a half turn.
    if (size == 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'size' must not be zero.");
        return nullptr;
    }
    // Starts at (0, 0) because `origin` is optional and `origin_arg` stays null when the caller
    // leaves it out.
    tessel::Vector2i origin{{0, 0}};
    if (!parse_grid_vector(origin_arg, "origin", false, origin)) return nullptr;
    // The cast covers both bounds with one test: -1 becomes 4294967295 and fails just as 2 does,
    // so only 0 and 1 reach the table index below.
    if (static_cast<unsigned>(typeface) > 1) {
        PyErr_Format(PyExc_ValueError, "'typeface' must be in range 0 to %d.", 1);
        return nullptr;
    }
    tessel::ErrorHandler errors;
    const auto polygons = tessel::render_text(tessel::builtin_typefaces()[typeface], text, origin,
                                              x_reflection > 0, rotation, size, errors);
    if (propagate_errors(errors)) return nullptr;
    return shared_polygons_to_list(polygons);
}

}  // namespace veltrix
