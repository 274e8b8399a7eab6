// Reading and checking the arguments of the viewer's packet and pick requests.
#include "python/viewport/viewport_request_args.hpp"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/finite_values.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Bounds of the visibility arguments: they are read with the interpreter lock held.
// The request code checks the same limits again against its own record; the binding's messages
// name them first.
constexpr std::size_t id_sequence_limit = tessel::visibility_max_filters;
constexpr std::size_t reference_path_limit = tessel::visibility_max_filters;
constexpr std::size_t reference_id_limit = tessel::visibility_max_total_path_ids;
constexpr uint64_t raster_content_limit = 512;
constexpr uint64_t raster_viewport_limit = 16384;
constexpr uint64_t raster_depth_limit = 2147483647;

bool is_text_like(PyObject* object) {
    return PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object);
}

using tessel::all_finite;

bool raise_value_error(const char* message) {
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

// The checked unsigned conversion: OverflowError for a negative int, TypeError for a non-int.
bool to_uint64(PyObject* object, uint64_t& out) {
    const unsigned long long value = PyLong_AsUnsignedLongLong(object);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = value;
    return true;
}

bool keyword_only_beyond(PyObject* args, Py_ssize_t positional, const char* message) {
    if (PyTuple_GET_SIZE(args) <= positional) return true;
    PyErr_SetString(PyExc_TypeError, message);
    return false;
}

}  // namespace

bool parse_id_sequence(PyObject* object, std::vector<uint64_t>& out, const char* subject) {
    if (is_text_like(object)) {
        PyErr_Format(PyExc_TypeError, "%s must be a sequence of unsigned integers.", subject);
        return false;
    }
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) return false;
    std::size_t taken = 0;
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (taken == id_sequence_limit) {
            PyErr_Format(PyExc_ValueError, "%s must not contain more than %zu items.", subject, id_sequence_limit);
            return false;
        }
        const std::size_t value = PyLong_AsSize_t(item.borrow());
        if (value == static_cast<std::size_t>(-1) && PyErr_Occurred()) return false;
        out.push_back(value);
        ++taken;
    }
    return !PyErr_Occurred();
}

bool parse_visibility_filter(PyObject* hidden_cells, PyObject* hidden_references, tessel::VisibilityFilters& out) {
    if (hidden_cells != Py_None && !parse_id_sequence(hidden_cells, out.hidden_cells, "Hidden cells")) return false;
    if (hidden_references == Py_None) return true;
    if (is_text_like(hidden_references)) {
        PyErr_SetString(PyExc_TypeError, "Hidden references must be a sequence of placement paths.");
        return false;
    }
    PyRef iterator(PyObject_GetIter(hidden_references));
    if (!iterator) return false;
    std::size_t total = 0;
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (out.hidden_references.size() == reference_path_limit)
            return raise_value_error("Hidden references must not contain more than 1024 paths.");
        std::vector<uint64_t> path;
        if (!parse_id_sequence(item.borrow(), path, "Hidden reference paths")) return false;
        total += path.size();
        if (total > reference_id_limit)
            return raise_value_error("Hidden references must not contain more than 65536 total IDs.");
        out.hidden_references.push_back(std::move(path));
    }
    return !PyErr_Occurred();
}

bool parse_hidden_layers(PyObject* object, std::vector<tessel::Layer>& out, std::size_t limit) {
    if (object == Py_None) return true;
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) return false;
    std::size_t taken = 0;
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (taken == limit) return raise_value_error("Hidden layers must not contain more than 1024 items.");
        PyRef values(PyObject_GetIter(item.borrow()));
        if (!values) return false;
        // Two values and a look for a third, which must not come.
        PyRef pair[3];
        std::size_t count = 0;
        while (count < 3) {
            pair[count].reset(PyIter_Next(values.borrow()));
            if (!pair[count]) break;
            ++count;
        }
        if (PyErr_Occurred()) return false;
        if (count != 2) {
            PyErr_SetString(PyExc_TypeError, "Each hidden layer must contain 2 integers.");
            return false;
        }
        uint64_t layer = 0;
        uint64_t datatype = 0;
        if (!to_uint64(pair[0].borrow(), layer) || !to_uint64(pair[1].borrow(), datatype)) return false;
        if (layer > UINT32_MAX || datatype > UINT32_MAX)
            return raise_value_error("Hidden layer values must fit uint32.");
        out.push_back({uint32_t(layer), uint32_t(datatype)});
        ++taken;
    }
    return !PyErr_Occurred();
}

bool parse_assets_arguments(PyObject* args, PyObject* kwargs, uint64_t& generation) {
    static const char* keywords[] = {"generation", nullptr};
    unsigned long long value = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|K:assets", const_cast<char**>(keywords), &value)) return false;
    generation = value;
    return true;
}

bool parse_query_arguments(PyObject* args, PyObject* kwargs, ViewportQueryArguments& out) {
    if (!keyword_only_beyond(args, 4, "Viewport query options are keyword-only.")) return false;
    static const char* keywords[] = {"x0",
                                     "y0",
                                     "x1",
                                     "y1",
                                     "generation",
                                     "max_instances",
                                     "max_depth",
                                     "viewport_width",
                                     "viewport_height",
                                     "min_cell_pixels",
                                     "hidden_layers",
                                     "hidden_cells",
                                     "hidden_references",
                                     nullptr};
    unsigned long long generation = 0;
    unsigned long long max_instances = 200000;
    unsigned long long max_depth = 0;
    PyObject* hidden_layers = Py_None;
    PyObject* hidden_cells = Py_None;
    PyObject* hidden_references = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dddd|KKKdddOOO:query", const_cast<char**>(keywords), &out.x0,
                                     &out.y0, &out.x1, &out.y1, &generation, &max_instances, &max_depth,
                                     &out.viewport_width, &out.viewport_height, &out.min_cell_pixels, &hidden_layers,
                                     &hidden_cells, &hidden_references))
        return false;
    out.generation = generation;
    out.max_instances = max_instances;
    out.max_depth = max_depth;
    if (!all_finite({out.x0, out.y0, out.x1, out.y1}))
        return raise_value_error("Viewport query bounds must be finite.");
    if (!all_finite({out.viewport_width, out.viewport_height, out.min_cell_pixels}) || out.viewport_width < 0 ||
        out.viewport_height < 0 || out.min_cell_pixels < 0) {
        return raise_value_error("Viewport dimensions and minimum cell pixels must be finite and non-negative.");
    }
    return parse_hidden_layers(hidden_layers, out.hidden_layers, no_hidden_layer_limit) &&
           parse_visibility_filter(hidden_cells, hidden_references, out.filters);
}

bool parse_raster_arguments(PyObject* args, PyObject* kwargs, tessel::RasterRequest& out) {
    if (!keyword_only_beyond(args, 4, "Viewport raster options are keyword-only.")) return false;
    static const char* keywords[] = {"viewport_world_x0", "viewport_world_y0", "viewport_world_x1",
                                     "viewport_world_y1", "generation",        "content_width",
                                     "content_height",    "viewport_width",    "viewport_height",
                                     "viewport_pixel_x",  "viewport_pixel_y",  "effective_dpr",
                                     "display_mode",      "max_depth",         "hidden_layers",
                                     "hidden_cells",      "hidden_references", nullptr};
    PyObject* integers[8] = {};  // generation .. viewport_pixel_y, then max_depth
    const char* display_mode = nullptr;
    PyObject* hidden_layers = Py_None;
    PyObject* hidden_cells = Py_None;
    PyObject* hidden_references = Py_None;
    tessel::RasterWindow& window = out.window;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ddddOOOOOOOdsOO|OO:raster", const_cast<char**>(keywords),
                                     &window.x0, &window.y0, &window.x1, &window.y1, &integers[0], &integers[1],
                                     &integers[2], &integers[3], &integers[4], &integers[5], &integers[6],
                                     &out.effective_dpr, &display_mode, &integers[7], &hidden_layers, &hidden_cells,
                                     &hidden_references))
        return false;
    uint64_t* targets[8] = {&out.generation,      &out.content.width,    &out.content.height,   &out.viewport.width,
                            &out.viewport.height, &out.viewport_pixel_x, &out.viewport_pixel_y, &out.max_depth};
    for (int k = 0; k < 8; ++k) {
        if (!to_uint64(integers[k], *targets[k])) return false;
    }
    if (!all_finite({window.x0, window.y0, window.x1, window.y1, out.effective_dpr}))
        return raise_value_error("Viewport raster bounds and DPR must be finite.");
    const tessel::RasterSize& content = out.content;
    const tessel::RasterSize& viewport = out.viewport;
    const bool dimensions_fit =
        content.width >= 1 && content.width <= raster_content_limit && content.height >= 1 &&
        content.height <= raster_content_limit && viewport.width >= 1 && viewport.width <= raster_viewport_limit &&
        viewport.height >= 1 && viewport.height <= raster_viewport_limit && out.viewport_pixel_x <= viewport.width &&
        out.viewport_pixel_y <= viewport.height && viewport.width - out.viewport_pixel_x >= content.width &&
        viewport.height - out.viewport_pixel_y >= content.height;
    if (!dimensions_fit) return raise_value_error("Viewport raster dimensions are outside the supported range.");
    if (out.max_depth > raster_depth_limit)
        return raise_value_error("Viewport raster depth exceeds the supported range.");
    if (std::strcmp(display_mode, "outline") == 0) {
        out.display_mode = viewport_display_outline;
    } else if (std::strcmp(display_mode, "filled") == 0) {
        out.display_mode = viewport_display_filled;
    } else if (std::strcmp(display_mode, "hatched") == 0) {
        out.display_mode = viewport_display_hatched;
    } else {
        return raise_value_error("Viewport raster display mode must be outline, filled, or hatched.");
    }
    return parse_hidden_layers(hidden_layers, out.hidden_layers, id_sequence_limit) &&
           parse_visibility_filter(hidden_cells, hidden_references, out.visibility);
}

bool parse_pick_arguments(PyObject* args, PyObject* kwargs, ViewportPickArguments& out) {
    if (!keyword_only_beyond(args, 2, "Viewport pick options are keyword-only.")) return false;
    static const char* keywords[] = {"x",    "y", "max_depth", "hidden_layers", "hidden_cells", "hidden_references",
                                     nullptr};
    unsigned long long max_depth = 0;
    PyObject* hidden_layers = Py_None;
    PyObject* hidden_cells = Py_None;
    PyObject* hidden_references = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dd|KOOO:pick", const_cast<char**>(keywords), &out.x, &out.y,
                                     &max_depth, &hidden_layers, &hidden_cells, &hidden_references))
        return false;
    out.max_depth = max_depth;
    if (!all_finite({out.x, out.y})) return raise_value_error("Viewport pick position must be finite.");
    return parse_hidden_layers(hidden_layers, out.hidden_layers, no_hidden_layer_limit) &&
           parse_visibility_filter(hidden_cells, hidden_references, out.filters);
}

}  // namespace veltrix
