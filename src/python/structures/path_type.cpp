// `veltrix.Path`: construction, the path attributes (origin, caps, profile scaling, size) and the
// queries along the path. The section builders are in py_path_builders.cpp.
#include "python/structures/path_type.hpp"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/py_path_builders.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::Vector2d;
using tessel::Vector2i;

// Raised by parse_output for a name missing from its table. The two lists are kept in step by
// hand, so a new output name has to be added in both places.
constexpr const char* output_message =
    "Argument 'output' must be one of 'all', 'position', 'width', 'offset', or 'gradient'.";

// Gives a bare pointer that does not keep the path alive. Callers return failure at once on null
// without setting an exception, so they count on core_of for that. Fetch it after the arguments
// are converted, since a conversion may run Python code that replaces the path.
tessel::Path* core(PyObject* self) { return core_of<PathObject>(self); }

// A new (n, 2) float64 array of the points as they are (no unit conversion).
PyObject* real_points_array(const std::vector<Vector2d>& points) {
    // One row per point and two columns, so an empty vector gives a (0, 2) array and callers can
    // still index the columns.
    Py_ssize_t shape[2] = {Py_ssize_t(points.size()), 2};
    PyObject* array = make_array(2, shape, NPY_DOUBLE);
    if (!array) return nullptr;
    auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    // Rows lie one after the other: point 3 fills slots 6 and 7. The caller gets the new
    // reference.
    for (std::size_t i = 0; i < points.size(); ++i) {
        data[2 * i] = points[i][0];
        data[2 * i + 1] = points[i][1];
    }
    return array;
}

// Which items of a query result are wanted; false (no error set) for an unknown name.
enum class Output { all, position, width, offset, gradient };

// Sets ValueError with the shared message on an unknown name and leaves `out` as it was, so
// callers just return null. The match is exact and case-sensitive: "width" is found, "Width" is
// not.
bool parse_output(const char* text, Output& out) {
    static constexpr std::pair<std::string_view, Output> names[] = {
        {"all", Output::all},       {"position", Output::position}, {"width", Output::width},
        {"offset", Output::offset}, {"gradient", Output::gradient},
    };
    for (const auto& [name, value] : names)
        if (name == text) {
            out = value;
            return true;
        }
    PyErr_SetString(PyExc_ValueError, output_message);
    return false;
}

// The four items (position, width, offset, gradient), all made, as a 4-tuple for "all" or the
// one asked for.
PyObject* query_result(Output output, PyRef position, PyRef width, PyRef offset, PyRef gradient) {
    // The items are owned by value here. release() hands the chosen one to the caller, and the
    // other three are dropped when the function returns.
    switch (output) {
        case Output::position: return position.release();
        case Output::width: return width.release();
        case Output::offset: return offset.release();
        case Output::gradient: return gradient.release();
        case Output::all: break;
    }
    // PyTuple_Pack takes its own references, so the items are only borrowed. Releasing them here
    // would leak one reference each.
    return PyTuple_Pack(4, position.borrow(), width.borrow(), offset.borrow(), gradient.borrow());
}

// --- construction ----------------------------------------------------------------------------

// The `caps` argument: two items read one by one, or one value for both ends.
bool parse_caps_argument(PyObject* caps, std::array<double, 2>& extensions, std::array<bool, 2>& round) {
    // A missing argument keeps what the caller put in the arrays; path_init starts them at
    // extension 0 and not round for both ends.
    if (!caps) return true;
    bool pair = false;
    // A string is also a sequence, so it is kept out of the pair branch: 'round' must be read as
    // one value and not letter by letter.
    if (!PyUnicode_Check(caps) && PySequence_Check(caps)) {
        Py_ssize_t size = PySequence_Size(caps);
        // An object whose size cannot be read is tried as a single value instead. Its error has to
        // go first, or a successful parse would return with an exception still pending.
        if (size < 0) PyErr_Clear();
        // A tuple of another length falls through to the single-value branch. With (0, 0, 0),
        // parse_cap_value finds neither a string nor a number, and the general 'caps' message is
        // raised.
        pair = size == 2;
    }
    if (pair) {
        for (int i = 0; i < 2; ++i) {
            PyRef item(PySequence_GetItem(caps, i));
            if (!item) return false;
            if (!parse_cap_value(item.borrow(), extensions[i], round[i])) {
                // The conversion may or may not have left an error of its own. Either way the user
                // sees one ValueError that names the bad item.
                PyErr_Clear();
                PyErr_Format(PyExc_ValueError, "Argument 'caps[%d]' must be a float or 'round'.", i);
                return false;
            }
        }
        return true;
    }
    if (!parse_cap_value(caps, extensions[0], round[0])) {
        PyErr_Clear();
        PyErr_SetString(PyExc_ValueError, "Argument 'caps' must be a float, 'round', or a sequence with 2 values.");
        return false;
    }
    // One value serves both ends: 0.5 gives extensions {0.5, 0.5} with neither end round, while
    // 'round' leaves the extensions at {0, 0} and makes both ends round.
    extensions[1] = extensions[0];
    round[1] = round[0];
    return true;
}

// Everything is parsed and checked into locals before wrapper_install is reached, so a failed
// second call of `__init__` leaves the object with the path it already had.
int path_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"origin", "width", "offset", "caps", "scale_profile", nullptr};
    PyObject* origin = nullptr;
    PyObject* caps = nullptr;
    double width = 0, offset = 0;
    int scale_profile = 1;
    // Only origin and width are required. `p` writes a C int, which is why the flag is an int and
    // not a bool. The two objects are borrowed references and must not be released here.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Od|dOp:Path", const_cast<char**>(keywords), &origin, &width,
                                     &offset, &caps, &scale_profile))
        return -1;
    Vector2i start;
    if (!parse_grid_vector(origin, "origin", true, start)) return -1;
    // Tested on the value as given, before rounding. A tiny negative width such as -0.1 grid units
    // could otherwise round to 0 and be accepted.
    if (width < 0) {
        PyErr_SetString(PyExc_ValueError, "Path width cannot be negative.");
        return -1;
    }
    // Widths round half up, as paths have always been built; offsets to the nearest unit.
    int64_t width_units = 0, offset_units = 0;
    if (!to_integer_length(width, width_units, LengthRounding::add_half_truncate) ||
        !to_integer_length(offset, offset_units))
        return -1;
    std::array<double, 2> extensions{0.0, 0.0};
    std::array<bool, 2> round{false, false};
    if (!parse_caps_argument(caps, extensions, round)) return -1;
    // The path is built complete and then handed to the wrapper. A shared pointer taken earlier
    // through held_path keeps the former path alive until that call ends.
    wrapper_install<PathObject>(self, std::make_shared<tessel::Path>(start, width_units, offset_units, extensions,
                                                                     round, scale_profile > 0));
    return 0;
}

// --- attributes --------------------------------------------------------------------------------

PyObject* path_get_origin(PyObject* self, void*) {
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    Vector2i position;
    Vector2d gradient;
    int64_t width = 0, offset = 0;
    tessel::ErrorHandler errors;
    // The origin is not read from a field but worked out as the position at path parameter 0.
    // Width, offset and gradient are fetched only because `at` fills them all.
    path->at(0, position, gradient, width, offset, errors);
    if (propagate_errors(errors)) return nullptr;
    // Positions are integers in grid units and become doubles in user units here; path_set_origin
    // goes the other way through parse_grid_vector.
    PyObject* array = make_real_array({double(position[0]) * tessel::user_length_per_unit,
                                      double(position[1]) * tessel::user_length_per_unit});
    if (!array) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "Unable to create position array.");
    }
    return array;
}

// Moves the whole path so that its start lands on the new origin.
int path_set_origin(PyObject* self, PyObject* value, void*) {
    Vector2i target;
    // The new origin is converted before the path is fetched, because reading a Python sequence
    // may run code that re-runs `__init__`. The path fetched afterwards is the one the object
    // holds now.
    if (!parse_grid_vector(value, "origin", true, target)) return -1;
    std::shared_ptr<tessel::Path> path = held_path(self);
    if (!path) return -1;
    Vector2i start;
    Vector2d gradient;
    int64_t width = 0, offset = 0;
    tessel::ErrorHandler errors;
    path->at(0, start, gradient, width, offset, errors);
    if (propagate_errors(errors)) return -1;
    Vector2i shift;
    // The shift is the target minus the present start: from (2, 3) to (10, 3) it is (8, 0). The
    // subtraction is done in 128 bits because two far-apart coordinates of opposite sign could
    // overflow 64. If narrow_length fails on either axis, the path has not moved yet.
    for (std::size_t i = 0; i < 2; ++i)
        if (!narrow_length(__int128(target[i]) - start[i], shift[i])) return -1;
    path->translate(shift, errors);
    return propagate_errors(errors) ? -1 : 0;
}

// A round end reports 'round' and hides its stored extension. Assigning the result back therefore
// keeps the kind of each cap, but resets the extension behind a round one to 0.
PyObject* path_get_caps(PyObject* self, void*) {
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    PyRef items[2];
    for (int i = 0; i < 2; ++i) {
        items[i] = path->round_caps[i] ? PyRef(PyUnicode_FromString("round"))
                                       : PyRef(PyFloat_FromDouble(path->cap_extensions[i]));
        // On failure of the second item the PyRef array releases the first one.
        if (!items[i]) return nullptr;
    }
    return PyTuple_Pack(2, items[0].borrow(), items[1].borrow());
}

// Unlike the constructor, the setter takes exactly two items and no single value for both ends.
// Both are parsed into locals first, so a bad second item leaves the caps of the path unchanged.
int path_set_caps(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "caps")) return -1;
    // -1 stands both for an object that is no sequence and for a size that could not be read; the
    // branch below clears any error from the latter. A two-letter string such as 'ab' does pass
    // this test, but then fails at item 0, as 'a' is not 'round'.
    Py_ssize_t size = PySequence_Check(value) ? PySequence_Size(value) : -1;
    if (size != 2) {
        PyErr_Clear();
        PyErr_SetString(PyExc_ValueError, "'caps' must be a tuple with 2 values.");
        return -1;
    }
    std::array<double, 2> extensions{0.0, 0.0};
    std::array<bool, 2> round{false, false};
    for (int i = 0; i < 2; ++i) {
        PyRef item(PySequence_GetItem(value, i));
        if (!item) return -1;
        if (!parse_cap_value(item.borrow(), extensions[i], round[i])) {
            PyErr_Clear();
            PyErr_Format(PyExc_ValueError, "'caps[%d]' must be a float or 'round'.", i);
            return -1;
        }
    }
    // Fetched only now because converting the items may call a Python `__float__`, which could
    // replace the path and leave an earlier bare pointer dangling.
    tessel::Path* path = core(self);
    if (!path) return -1;
    path->cap_extensions = extensions;
    path->round_caps = round;
    // The two fields are written directly, so the caches have to be dropped here by hand. Without
    // this call, results worked out with the old caps could still be returned.
    path->clear_caches();
    return 0;
}

PyObject* path_get_scale_profile(PyObject* self, void*) {
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    return PyBool_FromLong(path->scale_profile);
}

// Any object with a truth value is accepted, not just a bool. Finding that value may run Python
// code and may fail, so it comes before the path is fetched, and an error there changes nothing.
int path_set_scale_profile(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "scale_profile")) return -1;
    int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    tessel::Path* path = core(self);
    if (!path) return -1;
    path->scale_profile = truth > 0;
    // Goes with the direct write to the flag, as in path_set_caps.
    path->clear_caches();
    return 0;
}

// The count is also the upper end of the parameter `u` that `at` takes. There is no setter:
// sections are added through the builder methods.
PyObject* path_get_size(PyObject* self, void*) {
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    return PyLong_FromUnsignedLongLong(path->total_size());
}

// --- queries -----------------------------------------------------------------------------------

PyObject* path_updated_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"width", "offset", "constant_width", "constant_offset", "relative", nullptr};
    double width = 0, offset = 0;
    int constant_width = 0, constant_offset = 0, relative = 0;
    // Only width is required, and a missing offset means 0, not "unchanged". On a path starting at
    // offset 0.2, updated_copy(0.8) asks for a start offset of 0, while with `relative` the same 0
    // asks for no change.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d|dppp:updated_copy", const_cast<char**>(keywords), &width,
                                     &offset, &constant_width, &constant_offset, &relative))
        return nullptr;
    int64_t width_units = 0, offset_units = 0;
    // The width goes through the default rounding here and not the add_half_truncate mode of
    // path_init. Signs are not tested, since under `relative` the values are amounts to add: a
    // width of -0.1 makes the path narrower.
    if (!to_integer_length(width, width_units) || !to_integer_length(offset, offset_units)) return nullptr;
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    tessel::ErrorHandler errors;
    // Take a width profile running from 0.5 to 1.5. A width of 0.8 shifts it by 0.3, to 0.8 up to
    // 1.8; with `constant_width` it is 0.8 throughout; with `relative`, passing 0.3 gives the same
    // shift.
    std::shared_ptr<tessel::Path> copy = path->updated_copy(width_units, offset_units, constant_width > 0,
                                                            constant_offset > 0, relative > 0, errors);
    if (propagate_errors(errors)) return nullptr;
    // A null copy with no reported error still needs an exception, because Python treats a null
    // return without one as an internal error.
    if (!copy) {
        PyErr_SetString(PyExc_RuntimeError, "Unable to copy the path.");
        return nullptr;
    }
    return get_path_object(copy);
}

PyObject* path_at(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"u", "output", nullptr};
    double u = 0;
    const char* output_name = "all";
    // `s` refuses None, so output_name is never null when it reaches parse_output. It points into
    // the argument string, which the caller keeps alive for the length of the call.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d|s:at", const_cast<char**>(keywords), &u, &output_name))
        return nullptr;
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    Vector2i position;
    Vector2d gradient;
    int64_t width = 0, offset = 0;
    tessel::ErrorHandler errors;
    // The path is evaluated before the output name is looked at, so if both `u` and the name are
    // bad, the error of the path is the one raised.
    path->at(u, position, gradient, width, offset, errors);
    if (propagate_errors(errors)) return nullptr;
    Output output;
    if (!parse_output(output_name, output)) return nullptr;
    const double k = tessel::user_length_per_unit;
    // All four items are made whatever the output, since query_result expects a full set. Each
    // sits in a PyRef, so an early return releases those already made.
    PyRef position_item(make_real_array({double(position[0]) * k, double(position[1]) * k}));
    if (!position_item) return nullptr;
    PyRef width_item(length_object(width));
    if (!width_item) return nullptr;
    PyRef offset_item(length_object(offset));
    if (!offset_item) return nullptr;
    // The gradient takes the same factor as the position: it is a change of position per step of
    // `u`, and `u` has no unit.
    PyRef gradient_item(make_real_array({gradient[0] * k, gradient[1] * k}));
    if (!gradient_item) return nullptr;
    return query_result(output, std::move(position_item), std::move(width_item), std::move(offset_item),
                        std::move(gradient_item));
}

PyObject* path_length(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"include_offset", nullptr};
    int include_offset = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:length", const_cast<char**>(keywords), &include_offset))
        return nullptr;
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    tessel::ErrorHandler errors;
    // The core measures in grid units but returns a double, so a curved path keeps its fraction of
    // a unit until the conversion below.
    const double length = path->length(include_offset > 0, errors);
    if (propagate_errors(errors)) return nullptr;
    return PyFloat_FromDouble(to_user_length(length));
}

PyObject* path_interpolate(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"distances", "include_offset", "output", nullptr};
    PyObject* distances_object = nullptr;
    int include_offset = 1;
    const char* output_name = "all";
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|ps:interpolate", const_cast<char**>(keywords),
                                     &distances_object, &include_offset, &output_name))
        return nullptr;
    std::vector<double> distances = parse_real_sequence(distances_object, "distances", true);
    // The vector comes back by value, so an empty one cannot signal failure: it may just be an
    // empty input. The pending exception is the only sure test.
    if (PyErr_Occurred()) return nullptr;
    // From here on the distances are in grid units, as the core expects. They are scaled in place
    // because the vector is a private copy.
    for (double& d : distances) d *= tessel::units_per_user_length;
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    tessel::ErrorHandler errors;
    tessel::PathInterpolation result = path->interpolate(distances, include_offset > 0, errors);
    if (propagate_errors(errors)) return nullptr;
    Output output;
    if (!parse_output(output_name, output)) return nullptr;
    // Widths and offsets arrive as integers in grid units and need a second pair of vectors to
    // become doubles in user units. The positions are passed on to make_points_array unchanged.
    std::vector<double> widths, offsets;
    widths.reserve(result.widths.size());
    offsets.reserve(result.offsets.size());
    for (int64_t w : result.widths) widths.push_back(to_user_length(double(w)));
    for (int64_t o : result.offsets) offsets.push_back(to_user_length(double(o)));
    PyRef positions(make_points_array(result.positions));
    if (!positions) return nullptr;
    PyRef width_array(make_real_array(widths));
    if (!width_array) return nullptr;
    PyRef offset_array(make_real_array(offsets));
    if (!offset_array) return nullptr;
    // Gradients leave as the core gives them, without the unit factor that path_at applies to its
    // own.
    PyRef gradients(real_points_array(result.gradients));
    if (!gradients) return nullptr;
    return query_result(output, std::move(positions), std::move(width_array), std::move(offset_array),
                        std::move(gradients));
}

PyObject* path_integration_points(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"width_rtol", "offset_rtol", "curvature_rtol", "include_offset", nullptr};
    double width_rtol = 0, offset_rtol = 0, curvature_rtol = 0;
    int include_offset = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|dddp:integration_points", const_cast<char**>(keywords),
                                     &width_rtol, &offset_rtol, &curvature_rtol, &include_offset))
        return nullptr;
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    tessel::ErrorHandler errors;
    std::vector<tessel::PathIntegrationPoint> points =
        path->integration_points(include_offset > 0, width_rtol, offset_rtol, curvature_rtol, errors);
    if (propagate_errors(errors)) return nullptr;
    const std::size_t n = points.size();
    // The core returns one record per point. They are split into six parallel arrays here, so
    // entry i of every array belongs to the same point.
    std::vector<double> lengths(n), curvatures(n), widths(n), offsets(n);
    std::vector<Vector2i> positions(n);
    std::vector<Vector2d> directions(n);
    for (std::size_t i = 0; i < n; ++i) {
        const tessel::PathIntegrationPoint& p = points[i];
        lengths[i] = p.length * tessel::user_length_per_unit;
        positions[i] = p.position;
        directions[i] = p.direction;
        // Curvature is one over a length, so it takes the inverse of the factor used for lengths.
        // With 1000 grid units to a user unit, a radius of 5000 has curvature 0.0002 per grid
        // unit, which becomes 0.2 per user unit, or 1/5. Directions are not scaled at all.
        curvatures[i] = p.curvature * tessel::units_per_user_length;
        widths[i] = p.width * tessel::user_length_per_unit;
        offsets[i] = p.offset * tessel::user_length_per_unit;
    }
    PyRef tuple(PyTuple_New(6));
    if (!tuple) return nullptr;
    // Items are made in order and the first failure stops; unset slots of the tuple stay null.
    const auto set = [&](Py_ssize_t i, PyObject* item) {
        if (!item) return false;
        // PyTuple_SET_ITEM takes over the reference, so the item must not be released as well. The
        // macro does no checks and suits only a new tuple that no other code has seen.
        PyTuple_SET_ITEM(tuple.borrow(), i, item);
        return true;
    };
    // The slot order is the order promised in the docstring of `_integration_points`; callers
    // unpack by position, so the two must change together.
    if (!set(0, make_real_array(lengths)) || !set(1, make_points_array(positions)) ||
        !set(2, real_points_array(directions)) || !set(3, make_real_array(curvatures)) ||
        !set(4, make_real_array(widths)) || !set(5, make_real_array(offsets)))
        return nullptr;
    return tuple.release();
}

// The joined curve at width_fraction · width + offset_fraction · offset to the left of the spine.
PyObject* lateral_curve(PyObject* self, double width_fraction, double offset_fraction) {
    // Serves the four vertex queries below, which differ only in the fractions they pass. Points
    // are collected in grid units, and an error from the core discards them all.
    tessel::Path* path = core(self);
    if (!path) return nullptr;
    std::vector<Vector2i> points;
    tessel::ErrorHandler errors;
    path->offset_curve(points, true, width_fraction, offset_fraction, errors);
    if (propagate_errors(errors)) return nullptr;
    return make_points_array(points);
}

// With width 0.5 and offset 0.2 at some point, the spine lies at 0, the center at 0.2, the left
// edge at 0.5 · 0.5 + 0.2 = 0.45 and the right edge at -0.25 + 0.2 = -0.05. A negative result is
// to the right of the spine.
PyObject* path_spine(PyObject* self) { return lateral_curve(self, 0, 0); }
PyObject* path_center(PyObject* self) { return lateral_curve(self, 0, 1); }
PyObject* path_left_vertices(PyObject* self) { return lateral_curve(self, 0.5, 1); }
PyObject* path_right_vertices(PyObject* self) { return lateral_curve(self, -0.5, 1); }

// Gives the comparison a plain function whose address can be the template argument of compared_by
// in path_type. Equality is by the content of the paths, not by wrapper identity.
bool paths_equal(const tessel::Path& a, const tessel::Path& b) { return a == b; }

// --- tables --------------------------------------------------------------------------------------

char x_min[] = "x_min", y_min[] = "y_min", x_max[] = "x_max", y_max[] = "y_max", x_mid[] = "x_mid",
     y_mid[] = "y_mid";

// The six bound attributes share one getter and one setter, told apart by the last column, which
// Python passes back as the closure. It is a plain `void*`, so the names are non-const arrays and
// not literals. A null setter makes `size` read only, and the row of nulls ends the table.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<PathObject>>, guarded<&wrapper_set_properties<PathObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<PathObject>>, guarded<&wrapper_set_id<PathObject>>, "Internal object ID.",
     nullptr},
    {"x_min", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Lower bound in the x axis.", x_min},
    {"y_min", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Lower bound in the y axis.", y_min},
    {"x_max", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Upper bound in the x axis.", x_max},
    {"y_max", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Upper bound in the y axis.", y_max},
    {"x_mid", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Middle of the bounds in the x axis.",
     x_mid},
    {"y_mid", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Middle of the bounds in the y axis.",
     y_mid},
    {"origin", guarded<&path_get_origin>, guarded<&path_set_origin>, "ndarray: Path origin.", nullptr},
    {"caps", guarded<&path_get_caps>, guarded<&path_set_caps>,
     "tuple[float | Literal[\"round\"], float | Literal[\"round\"]]: Path cap extensions.", nullptr},
    {"scale_profile", guarded<&path_get_scale_profile>, guarded<&path_set_scale_profile>,
     "bool: Profile scaling flag.", nullptr},
    {"size", guarded<&path_get_size>, nullptr, "int: Number of path sections (read only).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Where a docstring starts with a signature, Python takes the text before `--` as the one shown by
// help tools. It is not checked against the parser, so changed keywords or defaults must be copied
// here by hand. `copy` and `__copy__` run the same function, and the null row ends the table.
PyMethodDef methods[] = {
    method_row<&structure_add_gds_property>("add_gds_property",
        "add_gds_property(attribute, value)\n--\n\nAdd a GDSII property to this path."),
    method_row<&structure_copy>("copy", "copy(self)\n--\n\nCreate a copy of this path.\n\nReturns:\n   Path"),
    method_row<&structure_copy>("__copy__", nullptr),
    method_row<&structure_deepcopy>("__deepcopy__", nullptr),
    method_row<&structure_area>("area", "area(self)\n--\n\nPath area.\n\nReturns:\n   float"),
    method_row<&structure_perimeter>("perimeter", "perimeter(self)\n--\n\nPath perimeter.\n\nReturns:\n   float"),
    method_row<&structure_bounds>("bounds",
        "bounds(self)\n--\n\nBounding box of the path.\n\nReturns:\n   tuple[ndarray, ndarray]"),
    method_row<&structure_to_polygon>("to_polygon",
        "to_polygon(self)\n--\n\nPolygon of the path outline, with its joins and caps.\n\nReturns:\n   Polygon"),
    method_row<&path_updated_copy>("updated_copy",
        "updated_copy(self, width, offset=0, constant_width=False, constant_offset=False, relative=False)\n--\n\n"
        "Copy of this path with new width and offset profiles.\n\n"
        "Args:\n"
        "   width (float): Width at the path start; every width profile is shifted by the difference, or\n"
        "     replaced by this constant with 'constant_width'.\n"
        "   offset (float): Offset at the path start, used like 'width'.\n"
        "   constant_width (bool): Replace every width profile by a constant.\n"
        "   constant_offset (bool): Replace every offset profile by a constant.\n"
        "   relative (bool): 'width' and 'offset' are added to the current start values.\n\n"
        "Returns:\n   Path"),
    method_row<&path_segment>("segment", path_segment_doc),
    method_row<&path_arc>("arc", path_arc_doc),
    method_row<&path_turn>("turn", path_turn_doc),
    method_row<&path_s_bend>("s_bend", path_s_bend_doc),
    method_row<&path_bezier>("bezier", path_bezier_doc),
    method_row<&path_parametric>("parametric", path_parametric_doc),
    method_row<&path_spine>("spine",
        "spine(self)\n--\n\nVertices of the path spine (without offsets).\n\nReturns:\n   ndarray"),
    method_row<&path_center>("center",
        "center(self)\n--\n\nVertices of the path center (the spine with offsets).\n\nReturns:\n   ndarray"),
    method_row<&path_left_vertices>("left_vertices",
        "left_vertices(self)\n--\n\nVertices of the left edge of the path.\n\nReturns:\n   ndarray"),
    method_row<&path_right_vertices>("right_vertices",
        "right_vertices(self)\n--\n\nVertices of the right edge of the path.\n\nReturns:\n   ndarray"),
    method_row<&path_at>("at",
        "at(self, u, output=\"all\")\n--\n\n"
        "Path values at the path parameter u (from 0 to 'size').\n\n"
        "Args:\n"
        "   u (float): Path parameter.\n"
        "   output (str): One of 'all', 'position', 'width', 'offset' or 'gradient'.\n\n"
        "Returns:\n"
        "   The item asked for, or a tuple (position, width, offset, gradient) for 'all'."),
    method_row<&path_length>("length",
        "length(self, include_offset=True)\n--\n\n"
        "Length of the path center (with offsets) or of its spine.\n\nReturns:\n   float"),
    method_row<&path_interpolate>("interpolate",
        "interpolate(self, distances, include_offset=True, output=\"all\")\n--\n\n"
        "Path values at distances along the path center (with offsets) or its spine.\n\n"
        "Args:\n"
        "   distances (float | Sequence[float]): Distances from the path start.\n"
        "   include_offset (bool): Measure along the center instead of the spine.\n"
        "   output (str): One of 'all', 'position', 'width', 'offset' or 'gradient'.\n\n"
        "Returns:\n"
        "   The array asked for, or a tuple (positions, widths, offsets, gradients) for 'all'."),
    method_row<&path_integration_points>("_integration_points",
        "_integration_points(self, width_rtol=0, offset_rtol=0, curvature_rtol=0, include_offset=True)\n--\n\n"
        "Internal use: points for integrals along the path.\n\n"
        "Returns:\n"
        "   Tuple of arc lengths, positions, directions, curvatures, widths and offsets."),
    method_row<&structure_transform>("transform",
        "transform(self, translation=(0, 0), rotation=0, scaling=1, x_reflection=False)\n--\n\n"
        "Scale, reflect across the x axis, rotate and translate this path.\n\nReturns:\n   Path"),
    method_row<&structure_translate>("translate",
        "translate(self, translation)\n--\n\nTranslate this path.\n\nReturns:\n   Path"),
    method_row<&structure_rotate>("rotate",
        "rotate(self, rotation,  center=(0, 0))\n--\n\nRotate this path (degrees).\n\nReturns:\n   Path"),
    method_row<&structure_scale>("scale",
        "scale(self, scaling, center=(0, 0))\n--\n\nScale this path.\n\nReturns:\n   Path"),
    method_row<&structure_mirror>("mirror",
        "mirror(self, axis_endpoint=(1, 0), axis_origin=(0, 0))\n--\n\nMirror this path across an axis.\n\n"
        "Returns:\n   Path"),
    method_row<&structure_repr_svg>("_repr_svg_", "_repr_svg_(self)\n--\n\nSVG representation."),
    {nullptr, nullptr, 0, nullptr},
};

// The first line must start with the type's short name for Python to read it as a signature, and
// its defaults repeat those in path_init. In the last example the width 0.5 + u^2 runs from 0.5 at
// u = 0 to 1.5 at u = 1, and 2 * u is its derivative.
constexpr const char* documentation =
    "Path(origin, width, offset=0, caps=(0, 0), scale_profile=True)\n--\n\n"
    "Path made of sections (segments, arcs, turns, S bends, Bézier and parametric curves), each with\n"
    "its own width and offset profiles.\n\n"
    "Args:\n"
    "   origin (Sequence[float]): Start point of the path.\n"
    "   width (float): Width at the start.\n"
    "   offset (float): Lateral offset from the spine at the start (positive to the left).\n"
    "   caps (float | 'round' | Sequence): Extensions of the start and end caps as fractions of the\n"
    "     width, or 'round' for round caps; a single value applies to both ends.\n"
    "   scale_profile (bool): Scale widths and offsets when the path is scaled.\n\n"
    "Width and offset specifications of the section builders:\n"
    "   None: keep the current value constant.\n"
    "   value: linear transition from the current value to 'value'.\n"
    "   (value, 'constant'): constant 'value'.\n"
    "   (value, 'linear'): linear transition from the current value to 'value'.\n"
    "   (start, end, 'linear'): linear transition from 'start' to 'end'.\n"
    "   (value, 'smooth'): smooth (cubic) transition from the current value to 'value'.\n"
    "   (start, end, 'smooth'): smooth transition from 'start' to 'end'.\n"
    "   (value_expression, derivative_expression): strings in the parameter 'u' (0 to 1 over the\n"
    "     section) giving the value and its derivative.\n"
    "   Expression: an Expression of one parameter whose last two entries are the value and its\n"
    "     derivative.\n\n"
    "Examples:\n"
    "   >>> path = Path((0, 0), 0.5)\n"
    "   >>> path.segment((10, 0)).turn(90, 5).segment((15, 20), width=(0.5, 1.5, 'smooth'))\n"
    "   >>> taper = Path((0, 0), 0.5).segment((20, 0), ('0.5 + u^2', '2 * u'))\n";

}  // namespace

// Returns a copy of the wrapper's shared pointer, so the path outlives a replacement made during
// the call. Work done through the copy then goes to the path held at the time of the call, not to
// the new one.
std::shared_ptr<tessel::Path> held_path(PyObject* self) {
    std::shared_ptr<tessel::Path> path = as<PathObject>(self)->core;
    if (!path) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return path;
}

bool parse_cap_value(PyObject* object, double& value, bool& round) {
    if (PyUnicode_Check(object)) {
        // Any other string fails without setting an exception, so a caller has to raise its own.
        if (PyUnicode_CompareWithASCIIString(object, "round") != 0) return false;
        round = true;
        return true;
    }
    if (!PyNumber_Check(object)) return false;
    const double number = PyFloat_AsDouble(object);
    // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also a possible input; only the
    // pending exception tells them apart. `value` is written after this test, so a failure leaves
    // it alone.
    if (number == -1.0 && PyErr_Occurred()) return false;
    value = number;
    return true;
}

// The type object is set up on the first call and keeps one address from then on, which Python
// needs because each instance points to its type. The method and attribute tables and the
// documentation have static storage and last as long as it does.
PyTypeObject* path_type() {
    static PyTypeObject type = wrapper_type<PathObject>({
        .name = "veltrix.Path",
        .doc = documentation,
        .init = guarded<&path_init>,
        .richcompare = compared_by<PathObject, &paths_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

// Calls path_type() and does not touch the type directly, so the type is set up even if this is
// its first use.
PyObject* get_path_object(const std::shared_ptr<tessel::Path>& path) {
    return get_or_create_wrapper<PathObject>(path_type(), path);
}

}  // namespace veltrix
