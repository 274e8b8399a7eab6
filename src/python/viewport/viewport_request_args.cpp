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
// The message in parse_visibility_filter spells this limit out as 1024, so a change of the
// constant must be made there as well; the same goes for the 65536 of the total below.
constexpr std::size_t reference_path_limit = tessel::visibility_max_filters;
// Counts IDs over all the paths together. 64 paths of 1024 IDs give exactly 65536 and pass; one
// more ID is refused.
constexpr std::size_t reference_id_limit = tessel::visibility_max_total_path_ids;

// These types are iterable, so they need a test of their own: iterating bytes yields ints, and
// b"\x05" would otherwise be read as the ID 5.
bool is_text_like(PyObject* object) {
    return PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object);
}

using tessel::all_finite;

// Returns false so that a reader can set the error and leave in a single return statement.
bool raise_value_error(const char* message) {
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

// The checked unsigned conversion: OverflowError for a negative int, TypeError for a non-int.
bool to_uint64(PyObject* object, uint64_t& out) {
    // The all-ones value is both the error marker and the largest valid input, so
    // 18446744073709551615 is accepted when no exception is pending.
    const unsigned long long value = PyLong_AsUnsignedLongLong(object);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = value;
    return true;
}

// The format strings used with this check have no '$' marker, so PyArg_ParseTupleAndKeywords alone
// would take the options by position. Must run before parsing for this message to come first.
bool keyword_only_beyond(PyObject* args, Py_ssize_t positional, const char* message) {
    if (PyTuple_GET_SIZE(args) <= positional) return true;
    PyErr_SetString(PyExc_TypeError, message);
    return false;
}

// The display mode by its exact (case-sensitive) name; false for any other name.
bool display_mode_named(const char* name, tessel::RasterDisplayMode& out) {
    struct Named {
        const char* name;
        tessel::RasterDisplayMode mode;
    };
    // The names must agree with the list in the error message of parse_raster_arguments.
    static constexpr Named modes[] = {{"outline", tessel::RasterDisplayMode::outline},
                                      {"filled", tessel::RasterDisplayMode::filled},
                                      {"hatched", tessel::RasterDisplayMode::hatched}};
    for (const Named& mode : modes) {
        if (std::strcmp(name, mode.name) != 0) continue;
        out = mode.mode;
        return true;
    }
    return false;
}

}  // namespace

// IDs are appended as they are read, so a failure part of the way leaves the earlier ones in out.
// An empty iterable is accepted and adds nothing.
bool parse_id_sequence(PyObject* object, std::vector<uint64_t>& out, const char* subject) {
    if (is_text_like(object)) {
        PyErr_Format(PyExc_TypeError, "%s must be a sequence of unsigned integers.", subject);
        return false;
    }
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) return false;
    std::size_t taken = 0;
    // PyIter_Next returns null both at the end and when the iterator raises; the return after the
    // loop tells the two apart.
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        // The 1024th item is taken and the 1025th raises before it is converted, so even an
        // endless generator stops here. The count is kept apart from out.size() because out may
        // already hold entries.
        if (taken == id_sequence_limit) {
            PyErr_Format(PyExc_ValueError, "%s must not contain more than %zu items.", subject, id_sequence_limit);
            return false;
        }
        // A negative int raises OverflowError and a non-int TypeError. The all-ones value is an
        // error only with an exception pending.
        const std::size_t value = PyLong_AsSize_t(item.borrow());
        if (value == static_cast<std::size_t>(-1) && PyErr_Occurred()) return false;
        out.push_back(value);
        ++taken;
    }
    return !PyErr_Occurred();
}

// Cells are read before references, so when both are bad the error about the cells is the one
// raised.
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
        // Measures the vector itself rather than a separate counter, so paths already in out count
        // towards the limit; pass a record with no references in it.
        if (out.hidden_references.size() == reference_path_limit)
            return raise_value_error("Hidden references must not contain more than 1024 paths.");
        // Each path gets a new vector because parse_id_sequence appends. An empty path is kept: it
        // adds no IDs but uses up one of the 1024 places.
        std::vector<uint64_t> path;
        if (!parse_id_sequence(item.borrow(), path, "Hidden reference paths")) return false;
        // The sum cannot overflow: parse_id_sequence caps each path at 1024 IDs, and the total is
        // checked after every path.
        total += path.size();
        if (total > reference_id_limit)
            return raise_value_error("Hidden references must not contain more than 65536 total IDs.");
        out.hidden_references.push_back(std::move(path));
    }
    return !PyErr_Occurred();
}

// The limit is a parameter because the callers differ: raster requests pass
// raster_max_hidden_layers, while query and pick pass no_hidden_layer_limit, the largest size_t.
bool parse_hidden_layers(PyObject* object, std::vector<tessel::Layer>& out, std::size_t limit) {
    if (object == Py_None) return true;
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) return false;
    std::size_t taken = 0;
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (taken == limit) {
            PyErr_Format(PyExc_ValueError, "Hidden layers must not contain more than %zu items.", limit);
            return false;
        }
        // Each entry may be any iterable of two integers, so [5, 0] serves as well as (5, 0).
        PyRef values(PyObject_GetIter(item.borrow()));
        if (!values) return false;
        // Two values and a look for a third, which must not come.
        PyRef pair[3];
        std::size_t count = 0;
        // Stops after three values, so an over-long or endless entry is refused without being read
        // through: (1, 2, 3, 4) ends with count 3.
        while (count < 3) {
            pair[count].reset(PyIter_Next(values.borrow()));
            if (!pair[count]) break;
            ++count;
        }
        // Must come before the count check, or an exception raised by the entry's iterator would
        // be replaced by the message about 2 integers.
        if (PyErr_Occurred()) return false;
        if (count != 2) {
            PyErr_SetString(PyExc_TypeError, "Each hidden layer must contain 2 integers.");
            return false;
        }
        uint64_t layer = 0;
        uint64_t datatype = 0;
        // Converting to 64 bits first separates the errors: -1 raises OverflowError here, while
        // 4294967296 converts and then fails the uint32 check below. 4294967295 passes both.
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
    // The K format writes an unsigned long long, which may be a different type from uint64_t, so a
    // local takes the value and is then copied. It stays 0 when generation is omitted.
    unsigned long long value = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|K:assets", const_cast<char**>(keywords), &value)) return false;
    generation = value;
    return true;
}

// The doubles are parsed straight into out, so an omitted option keeps the value the record
// already had, and a failed call can leave out partly filled. The order of the bounds is not
// checked, just that they are finite.
bool parse_query_arguments(PyObject* args, PyObject* kwargs, ViewportQueryArguments& out) {
    if (!keyword_only_beyond(args, 4, "Viewport query options are keyword-only.")) return false;
    // The thirteen names, the format codes and the target addresses must stay in the same order;
    // the parser matches them by position and C++ cannot check the types behind the variadic call.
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
    // Repeats the default of ViewportQueryArguments, and this copy is the one that counts, since
    // it is assigned over the record's field after parsing. Change both together.
    unsigned long long max_instances = 200000;
    unsigned long long max_depth = 0;
    // The O format hands back borrowed references, so these pointers are not released here; args
    // and kwargs keep the objects alive during the call.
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
    // The finite test is needed beside the sign tests because NaN < 0 is false. Zero is accepted,
    // being the default of all three values.
    if (!all_finite({out.viewport_width, out.viewport_height, out.min_cell_pixels}) || out.viewport_width < 0 ||
        out.viewport_height < 0 || out.min_cell_pixels < 0) {
        return raise_value_error("Viewport dimensions and minimum cell pixels must be finite and non-negative.");
    }
    // The && stops at the first reader that fails, so no second reader runs with an exception
    // pending.
    return parse_hidden_layers(hidden_layers, out.hidden_layers, no_hidden_layer_limit) &&
           parse_visibility_filter(hidden_cells, hidden_references, out.filters);
}

// Fills the request in stages: parse, convert the integers, check that the doubles are finite,
// check dimensions and depth, match the display mode, then read the visibility lists. The first
// stage to fail decides which error the caller sees, so moving a check changes that.
bool parse_raster_arguments(PyObject* args, PyObject* kwargs, tessel::RasterRequest& out) {
    if (!keyword_only_beyond(args, 4, "Viewport raster options are keyword-only.")) return false;
    // The first fifteen names are required, hidden_layers among them, though it may be None; just
    // hidden_cells and hidden_references come after the '|' in the format and may be left out.
    static const char* keywords[] = {"viewport_world_x0", "viewport_world_y0", "viewport_world_x1",
                                     "viewport_world_y1", "generation",        "content_width",
                                     "content_height",    "viewport_width",    "viewport_height",
                                     "viewport_pixel_x",  "viewport_pixel_y",  "effective_dpr",
                                     "display_mode",      "max_depth",         "hidden_layers",
                                     "hidden_cells",      "hidden_references", nullptr};
    // The integers are taken as objects and converted below, in keyword order, so that the first
    // one that is no unsigned 64-bit integer raises after every argument has been parsed.
    PyObject* generation = nullptr;
    // Null is a placeholder: these arguments are required, so a successful parse has set every one
    // before to_uint64 uses it.
    PyObject* content_width = nullptr;
    PyObject* content_height = nullptr;
    PyObject* viewport_width = nullptr;
    PyObject* viewport_height = nullptr;
    PyObject* viewport_pixel_x = nullptr;
    PyObject* viewport_pixel_y = nullptr;
    PyObject* max_depth = nullptr;
    // The s format accepts a str without embedded nulls and refuses None. The pointer refers to
    // the str object's own buffer, so it holds only as long as the argument does.
    const char* display_mode = nullptr;
    PyObject* hidden_layers = Py_None;
    PyObject* hidden_cells = Py_None;
    PyObject* hidden_references = Py_None;
    // An alias into out, so the four bounds are parsed directly into the request.
    tessel::RasterWindow& window = out.window;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ddddOOOOOOOdsOO|OO:raster", const_cast<char**>(keywords),
                                     &window.x0, &window.y0, &window.x1, &window.y1, &generation, &content_width,
                                     &content_height, &viewport_width, &viewport_height, &viewport_pixel_x,
                                     &viewport_pixel_y, &out.effective_dpr, &display_mode, &max_depth, &hidden_layers,
                                     &hidden_cells, &hidden_references))
        return false;
    // The || chain ends at the first failed conversion and leaves that one exception pending. A
    // negative width raises OverflowError instead of wrapping to a huge size.
    if (!to_uint64(generation, out.generation) || !to_uint64(content_width, out.content.width) ||
        !to_uint64(content_height, out.content.height) || !to_uint64(viewport_width, out.viewport.width) ||
        !to_uint64(viewport_height, out.viewport.height) || !to_uint64(viewport_pixel_x, out.viewport_pixel_x) ||
        !to_uint64(viewport_pixel_y, out.viewport_pixel_y) || !to_uint64(max_depth, out.max_depth))
        return false;
    // Runs before the dimension and depth checks, so those see a request whose doubles are all
    // finite.
    if (!all_finite({window.x0, window.y0, window.x1, window.y1, out.effective_dpr}))
        return raise_value_error("Viewport raster bounds and DPR must be finite.");
    // The request's own checks and messages, made here too so that they come first.
    if (!tessel::raster_dimensions_fit(out)) return raise_value_error(tessel::raster_dimensions_message);
    if (!tessel::raster_depth_fits(out)) return raise_value_error(tessel::raster_depth_message);
    // The match is exact, so "Filled" is refused. out.display_mode is left as it was when no name
    // matches.
    if (!display_mode_named(display_mode, out.display_mode))
        return raise_value_error("Viewport raster display mode must be outline, filled, or hatched.");
    return parse_hidden_layers(hidden_layers, out.hidden_layers, tessel::raster_max_hidden_layers) &&
           parse_visibility_filter(hidden_cells, hidden_references, out.visibility);
}

// Works like parse_query_arguments with a single point: x and y are required, and the four options
// must be given by keyword.
bool parse_pick_arguments(PyObject* args, PyObject* kwargs, ViewportPickArguments& out) {
    if (!keyword_only_beyond(args, 2, "Viewport pick options are keyword-only.")) return false;
    static const char* keywords[] = {"x",    "y", "max_depth", "hidden_layers", "hidden_cells", "hidden_references",
                                     nullptr};
    // Zero is passed on when max_depth is omitted, the same value as the default in
    // ViewportPickArguments.
    unsigned long long max_depth = 0;
    PyObject* hidden_layers = Py_None;
    PyObject* hidden_cells = Py_None;
    PyObject* hidden_references = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dd|KOOO:pick", const_cast<char**>(keywords), &out.x, &out.y,
                                     &max_depth, &hidden_layers, &hidden_cells, &hidden_references))
        return false;
    out.max_depth = max_depth;
    // Checked before the lists are read, so a bad position is reported without iterating over
    // them.
    if (!all_finite({out.x, out.y})) return raise_value_error("Viewport pick position must be finite.");
    return parse_hidden_layers(hidden_layers, out.hidden_layers, no_hidden_layer_limit) &&
           parse_visibility_filter(hidden_cells, hidden_references, out.filters);
}

}  // namespace veltrix
