// The section builders of `veltrix.Path`: argument parsing, profile and evaluation-count checks,
// then one core builder call with a fresh error collector.
#include "python/structures/py_path_builders.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/structures/expression_type.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/structures/path_profile_args.hpp"
#include "python/structures/path_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::Vector2d;
using tessel::Vector2i;
using Profile = std::shared_ptr<tessel::PathInterpolator>;

// Each public function here appends one kind of section to a path: it parses the Python arguments,
// resolves defaults, builds the width and offset profiles, checks the evaluation counts and then
// calls a core builder. The helpers convert lengths and points to grid units and leave a Python
// exception pending when they fail, so a builder can stop at once. Nothing is added to the path
// before all arguments have passed. The core reports its own problems into a local error
// collector, which `finish` turns into either an exception or the returned path.
constexpr uint64_t max_evals_limit = 4294967295u;
// Applied as a floor, not as a limit that raises an error: a smaller `max_evals` is lifted
// silently.
constexpr uint32_t least_max_evals = 100;
constexpr const char* euler_range_message = "Argument 'euler_fraction' must be between 0 and 1.";

// One point (a pair of numbers or a complex number) or a sequence of points.
std::vector<Vector2d> parse_point_or_points(PyObject* object, const char* name, bool required) {
    // All early exits return an empty vector, as does an empty sequence. Callers therefore look at
    // the pending exception first and at the size afterwards.
    if (reject_none(object, name, required)) return {};
    // A complex number is a point but not a sequence, so it has to be handled before the test
    // below, which would refuse it with a TypeError.
    if (PyComplex_Check(object)) return {parse_vector2(object, name, required)};
    if (!PySequence_Check(object)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence.", name);
        return {};
    }
    Py_ssize_t size = PySequence_Size(object);
    // Covers two cases: -1 means the size query failed and left an exception, while 0 is an empty
    // sequence without one. The builders raise their own error for the latter.
    if (size <= 0) return {};
    // The first item decides how the whole object is read. In (3, 4) it is the number 3, so the
    // object is one point; in [(3, 4), (5, 6)] it is a tuple, so the object is a list of points.
    PyRef first(PySequence_GetItem(object, 0));
    if (!first) return {};
    PyObject* item = first.borrow();
    // Arrays and complex numbers also pass `PyNumber_Check`, yet as first items they are whole
    // points. Without the two exclusions, an (n, 2) array, whose first item is a row, or a list
    // such as [1+2j, 3+0j] would be read as a single point.
    if (PyNumber_Check(item) && !PyArray_Check(item) && !PyComplex_Check(item)) {
        Vector2d point = parse_vector2(object, name, required);
        if (PyErr_Occurred()) return {};
        return {point};
    }
    return parse_vector2_sequence(object, name, required);
}

// One point or a sequence of points, in grid units; false with a Python error pending.
bool parse_grid_point_or_points(PyObject* object, const char* name, std::vector<Vector2i>& out) {
    // The pending exception must be tested before the conversion, since an empty vector alone does
    // not show whether parsing failed.
    std::vector<Vector2d> points = parse_point_or_points(object, name, true);
    return !PyErr_Occurred() && to_integer_points(points, out);
}

// The width and offset profiles of the new section, the width first.
bool parse_profiles(const tessel::Path& path, PyObject* width, PyObject* offset, Profile& width_out,
                    Profile& offset_out) {
    // The path's current end values go into the parse, so this has to run before the new section
    // is appended and changes them. An error in the width is reported before the offset is looked
    // at.
    width_out = parse_interpolator_spec(width, path.end_width, "width");
    if (PyErr_Occurred()) return false;
    offset_out = parse_interpolator_spec(offset, path.end_offset, "offset");
    return !PyErr_Occurred();
}

// Evaluation counts as unsigned 32-bit values (negative ones fail the range test too); a
// maximum below 100 is raised to 100.
bool check_eval_counts(long long min_evals, long long max_evals, uint32_t& min_out, uint32_t& max_out) {
    // The comparison is made in 64 bits, before narrowing. A count of -1 becomes
    // 18446744073709551615 and is refused, and 4294967296 is refused here where a direct cast to
    // 32 bits would have turned it into 0.
    if (uint64_t(min_evals) > max_evals_limit) {
        PyErr_SetString(PyExc_ValueError, "'min_evals' value is out of range.");
        return false;
    }
    if (uint64_t(max_evals) > max_evals_limit) {
        PyErr_SetString(PyExc_ValueError, "'max_evals' value is out of range.");
        return false;
    }
    min_out = uint32_t(min_evals);
    // A `max_evals` of 50 yields 100, while 10000 stays as it is. The minimum is passed on
    // unchanged.
    max_out = std::max(uint32_t(max_evals), least_max_evals);
    return true;
}

// A radius argument, or the configured default when it is None.
PyRef radius_object(PyObject* radius) {
    // Both branches give the caller a `PyRef` to hold, so it need not know whether the object came
    // from the argument or from the configuration.
    if (!is_none(radius)) return PyRef::borrowed(radius);
    // The callers return without setting an error when this is null, so the lookup is asked with
    // `true`, unlike the Euler fraction, for which having no default is acceptable.
    return PyRef(default_kwarg("radius", "Path", true));
}

bool float_value(PyObject* object, double& out) {
    // `PyFloat_AsDouble` returns -1.0 on failure, but -1.0 is also a valid input. Only together
    // with a pending exception does it mean an error.
    out = PyFloat_AsDouble(object);
    return !(out == -1.0 && PyErr_Occurred());
}

// The Euler fraction argument, or the configured default (0 when there is none).
bool euler_fraction_value(PyObject* euler_fraction, bool use_default, double& out) {
    // Set first, so the paths that find no value return success with a fraction of 0, which means
    // a plain arc.
    out = 0;
    if (!is_none(euler_fraction)) return float_value(euler_fraction, out);
    // `path_arc` passes false for elliptical arcs. A configured fraction would otherwise make each
    // elliptical arc fail, although the caller never asked for an Euler bend.
    if (!use_default) return true;
    PyRef configured(default_kwarg("euler_fraction", "Path", false));
    // A null here has two meanings: no default is configured, which is success with 0, or the
    // lookup failed and left an exception.
    if (!configured) return !PyErr_Occurred();
    return float_value(configured.borrow(), out);
}

// The fraction must lie in [0, 1]; NaN is refused with the same message.
bool check_euler_range(double fraction) {
    // Both comparisons are false for NaN, so it falls through to the error. The inverted form,
    // `fraction < 0 || fraction > 1`, would let NaN pass.
    if (fraction >= 0 && fraction <= 1) return true;
    PyErr_SetString(PyExc_ValueError, euler_range_message);
    return false;
}

// Tests the radius after conversion to grid units. At 1e-5 user units per grid unit, a radius of
// 0.000001 is a tenth of a unit and ends up as 0, so it is refused although the number given was
// positive.
bool positive_radius(int64_t radius) {
    if (radius > 0) return true;
    PyErr_SetString(PyExc_ValueError, "Arc radius must be positive.");
    return false;
}

// An optional end point in grid units.
bool parse_optional_endpoint(PyObject* endpoint, std::optional<Vector2i>& out) {
    // No end point is a success that leaves `out` empty. The builders then choose between their
    // variants with and without a target by testing the optional.
    if (is_none(endpoint)) return true;
    Vector2i point;
    if (!parse_grid_vector(endpoint, "endpoint", true, point)) return false;
    out = point;
    return true;
}

// Common tail of the builders, called after the core has filled `errors`. The path was extended in
// place, so success returns the same object with a new reference, which lets calls such as
// `path.segment(...).turn(...)` chain.
PyObject* finish(PyObject* self, const tessel::ErrorHandler& errors) {
    if (propagate_errors(errors)) return nullptr;
    return Py_NewRef(self);
}

// Appends one entry of a parametric curve: a string is a formula, anything else a number.
bool add_expression_entry(tessel::Expression& expression, const char* name, PyObject* object) {
    // Strings are sorted out first because `PyFloat_AsDouble` refuses them; here a text such as
    // "2*u" is a formula and not a malformed number.
    if (PyUnicode_Check(object)) {
        std::string text;
        if (!utf8_text_without_nul(object, text)) return false;
        expression.add_expression(name, std::move(text));
    } else {
        double number = 0;
        if (!float_value(object, number)) return false;
        expression.add_expression(name, number);
    }
    // Catches an exception left pending by either branch, so the caller has just one result to
    // test.
    return !PyErr_Occurred();
}

// The curve of a parametric section: a copy of an Expression argument, or an expression in "u"
// made from the position and gradient pairs. Null with a Python error on failure.
std::unique_ptr<tessel::Expression> parametric_curve(PyObject* position, PyObject* gradient) {
    if (PyObject_TypeCheck(position, expression_type())) {
        // An Expression already carries the whole curve, so a gradient given beside it is refused
        // instead of being silently ignored.
        if (!is_none(gradient)) {
            PyErr_SetString(PyExc_TypeError, "Argument 'gradient' must be None when 'position' is an Expression.");
            return nullptr;
        }
        std::shared_ptr<tessel::Expression> source = path_curve_expression(position, 4);
        if (!source) return nullptr;
        return std::make_unique<tessel::Expression>(*source);
    }
    // Only tuples are accepted, not lists. The type test must come first, because
    // `PyTuple_GET_SIZE` does no checking of its own and would misread another object.
    if (!PyTuple_Check(position) || PyTuple_GET_SIZE(position) != 2) {
        PyErr_SetString(PyExc_TypeError, "Argument 'position' must be a tuple with size 2.");
        return nullptr;
    }
    if (is_none(gradient) || !PyTuple_Check(gradient) || PyTuple_GET_SIZE(gradient) != 2) {
        PyErr_SetString(PyExc_TypeError, "Argument 'gradient' must be a tuple with size 2.");
        return nullptr;
    }
    // The one parameter is named "u", so formulas given as strings have to be written in terms of
    // u.
    auto curve = std::make_unique<tessel::Expression>(std::vector<std::string>{"u"});
    // Keeps the name, the value and the error text of one component together. The items are
    // borrowed from the argument tuples, which outlive the loop.
    struct Entry {
        const char* name;
        PyObject* item;
        const char* message;
    };
    // For position ("10*u", 0) and gradient ("10", 0) the entries are the formula "10*u" as x, the
    // number 0 as y, the formula "10" as dx and the number 0 as dy.
    const Entry entries[] = {
        {"x", PyTuple_GET_ITEM(position, 0), "Unable to evaluate 'position[0]' as an expression."},
        {"y", PyTuple_GET_ITEM(position, 1), "Unable to evaluate 'position[1]' as an expression."},
        {"dx", PyTuple_GET_ITEM(gradient, 0), "Unable to evaluate 'gradient[0]' as an expression."},
        {"dy", PyTuple_GET_ITEM(gradient, 1), "Unable to evaluate 'gradient[1]' as an expression."},
    };
    for (const Entry& entry : entries) {
        if (!add_expression_entry(*curve, entry.name, entry.item)) {
            // The conversion error would not say which component was at fault, so it is replaced
            // by a TypeError that names the element, such as 'gradient[1]'.
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, entry.message);
            return nullptr;
        }
    }
    tessel::ErrorHandler errors;
    // Compiling waits until all four entries are present. Problems found at this stage come
    // through `errors`, not through the per-element messages above, and the unfinished curve is
    // freed on return.
    curve->compile(errors);
    if (propagate_errors(errors)) return nullptr;
    return curve;
}

}  // namespace

// Appends straight pieces through one or more points. A single pair such as (5, 0) and a list of
// pairs are both accepted for `endpoint`.
PyObject* path_segment(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"endpoint", "width",     "offset",    "join_limit",
                                     "relative", "min_evals", "max_evals", nullptr};
    PyObject *endpoint = nullptr, *width = nullptr, *offset = nullptr, *join_limit = nullptr;
    // The `p` format writes an `int` and `L` writes a `long long`. These variable types must match
    // the format string, since the parser writes through untyped pointers.
    int relative = 0;
    // Straight pieces default to 10000 evaluations, whatever the signature shows.
    long long min_evals = 10000, max_evals = 10000;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOpLL:segment", const_cast<char**>(keywords), &endpoint,
                                     &width, &offset, &join_limit, &relative, &min_evals, &max_evals))
        return nullptr;
    // Holding a shared pointer keeps the core path alive through the call, even though converting
    // the arguments may run Python code.
    std::shared_ptr<tessel::Path> path = held_path(self);
    if (!path) return nullptr;
    std::vector<Vector2i> points;
    if (!parse_grid_point_or_points(endpoint, "endpoint", points)) return nullptr;
    // An empty sequence parses without an exception, so it has to be caught here; otherwise the
    // builder would be called with no points.
    if (points.empty()) {
        PyErr_SetString(PyExc_ValueError, "Argument 'endpoint' must have at least 2 point.");
        return nullptr;
    }
    Profile width_profile, offset_profile;
    if (!parse_profiles(*path, width, offset, width_profile, offset_profile)) return nullptr;
    // These values reach the core unchanged when `join_limit` is omitted. When it is given,
    // `parse_cap_value` overwrites them with a number or the round setting.
    double limit = -1.0;
    bool round_joins = false;
    if (join_limit && !parse_cap_value(join_limit, limit, round_joins)) {
        // Whatever the parser raised is replaced, so the user sees the name of this argument and
        // its accepted forms.
        PyErr_Clear();
        PyErr_SetString(PyExc_ValueError, "Argument 'join_limit' must be a float or 'round'.");
        return nullptr;
    }
    uint32_t min_count = 0, max_count = 0;
    if (!check_eval_counts(min_evals, max_evals, min_count, max_count)) return nullptr;
    tessel::ErrorHandler errors;
    path->segment(std::move(points), relative > 0, round_joins, limit, min_count, max_count, std::move(width_profile),
                  std::move(offset_profile), errors);
    return finish(self, errors);
}

// Appends a circular, elliptical or Euler arc. The radius decides which options are open: Euler
// bends need equal radii, and the rotation matters only without an Euler part.
PyObject* path_arc(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"initial_angle", "final_angle", "radius", "rotation",  "euler_fraction",
                                     "endpoint",      "width",       "offset", "min_evals", "max_evals",
                                     nullptr};
    double initial_angle = 0, final_angle = 0, rotation = 0;
    PyObject *radius = nullptr, *euler_fraction = nullptr, *endpoint = nullptr, *width = nullptr,
             *offset = nullptr;
    long long min_evals = 0, max_evals = 10000;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dd|OdOOOOLL:arc", const_cast<char**>(keywords), &initial_angle,
                                     &final_angle, &radius, &rotation, &euler_fraction, &endpoint, &width, &offset,
                                     &min_evals, &max_evals))
        return nullptr;
    std::shared_ptr<tessel::Path> path = held_path(self);
    if (!path) return nullptr;
    PyRef radius_value = radius_object(radius);
    if (!radius_value) return nullptr;
    // The argument is read as a pair, and the arc counts as circular when both components are
    // equal in grid units.
    Vector2i radii;
    if (!parse_grid_radius(radius_value.borrow(), "radius", true, radii)) return nullptr;
    const int64_t rx = radii[0], ry = radii[1];
    if (!positive_radius(rx) || !positive_radius(ry)) return nullptr;
    double fraction = 0;
    // The configured default applies to circular arcs only.
    if (!euler_fraction_value(euler_fraction, rx == ry, fraction)) return nullptr;
    // A fraction of 0 skips all Euler checks, so an ellipse with an explicit 0 is accepted. NaN
    // compares unequal to 0, enters this block and is refused for a circular arc by the range
    // check.
    if (fraction != 0) {
        if (rx != ry) {
            PyErr_SetString(PyExc_RuntimeError, "Argument 'euler_fraction' must be 0 for elliptical arcs.");
            return nullptr;
        }
        if (!check_euler_range(fraction)) return nullptr;
        // `PyErr_WarnEx` returns a negative value when the user's filters turn warnings into
        // exceptions. The builder must then stop, or it would return a result with an exception
        // pending.
        if (fraction > 0 && rotation != 0 &&
            PyErr_WarnEx(PyExc_RuntimeWarning, "Argument 'rotation' is ignored when 'euler_fraction' is not 0.", 1) <
                0)
            return nullptr;
    }
    Profile width_profile, offset_profile;
    if (!parse_profiles(*path, width, offset, width_profile, offset_profile)) return nullptr;
    uint32_t min_count = 0, max_count = 0;
    if (!check_eval_counts(min_evals, max_evals, min_count, max_count)) return nullptr;
    std::optional<Vector2i> end;
    if (!parse_optional_endpoint(endpoint, end)) return nullptr;
    tessel::ErrorHandler errors;
    // Picks one of four core builders by end point and fraction. With an end point and 0.5 it is
    // `euler_arc_to`; with neither it is `arc`. The Euler variants take `rx` alone, which is
    // enough because unequal radii were refused above for a nonzero fraction.
    if (end && fraction > 0)
        path->euler_arc_to(*end, rx, initial_angle, final_angle, fraction, min_count, max_count,
                           std::move(width_profile), std::move(offset_profile), errors);
    else if (end)
        path->arc_to(*end, rx, ry, initial_angle, final_angle, rotation, min_count, max_count,
                     std::move(width_profile), std::move(offset_profile), errors);
    else if (fraction > 0)
        path->euler_arc(rx, initial_angle, final_angle, fraction, min_count, max_count, std::move(width_profile),
                        std::move(offset_profile), errors);
    else
        path->arc(rx, ry, initial_angle, final_angle, rotation, min_count, max_count, std::move(width_profile),
                  std::move(offset_profile), errors);
    return finish(self, errors);
}

// Appends a turn by an angle. Unlike `path_arc` it takes a single radius length, so elliptical
// turns cannot be requested and the configured Euler fraction applies whenever none is given.
PyObject* path_turn(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"angle",  "radius",    "euler_fraction", "endpoint", "width",
                                     "offset", "min_evals", "max_evals",      nullptr};
    double angle = 0;
    PyObject *radius = nullptr, *euler_fraction = nullptr, *endpoint = nullptr, *width = nullptr,
             *offset = nullptr;
    long long min_evals = 0, max_evals = 10000;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d|OOOOOLL:turn", const_cast<char**>(keywords), &angle, &radius,
                                     &euler_fraction, &endpoint, &width, &offset, &min_evals, &max_evals))
        return nullptr;
    std::shared_ptr<tessel::Path> path = held_path(self);
    if (!path) return nullptr;
    PyRef radius_value = radius_object(radius);
    if (!radius_value) return nullptr;
    int64_t r = 0;
    // The order matters: `r` is tested for sign only after a successful parse, so a parse error is
    // not overwritten by the message about positive radii.
    if (!parse_length(radius_value.borrow(), r) || !positive_radius(r)) return nullptr;
    double fraction = 0;
    // The range check also runs for 0, which passes. The fraction then goes to the core in both
    // variants, with no separate Euler builder as for arcs.
    if (!euler_fraction_value(euler_fraction, true, fraction) || !check_euler_range(fraction)) return nullptr;
    Profile width_profile, offset_profile;
    if (!parse_profiles(*path, width, offset, width_profile, offset_profile)) return nullptr;
    uint32_t min_count = 0, max_count = 0;
    if (!check_eval_counts(min_evals, max_evals, min_count, max_count)) return nullptr;
    std::optional<Vector2i> end;
    if (!parse_optional_endpoint(endpoint, end)) return nullptr;
    tessel::ErrorHandler errors;
    if (end)
        path->turn_to(*end, r, angle, fraction, min_count, max_count, std::move(width_profile),
                      std::move(offset_profile), errors);
    else
        path->turn(r, angle, fraction, min_count, max_count, std::move(width_profile), std::move(offset_profile),
                   errors);
    return finish(self, errors);
}

// Appends an S-shaped connection to a required end point. The optional direction and Euler
// fraction shape the bend, and `relative` is handed on for the core to interpret the end point.
PyObject* path_s_bend(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"endpoint", "euler_fraction", "direction", "width",
                                     "offset",   "relative",       "min_evals", "max_evals",
                                     nullptr};
    PyObject *endpoint = nullptr, *euler_fraction = nullptr, *direction = nullptr, *width = nullptr,
             *offset = nullptr;
    int relative = 0;
    long long min_evals = 0, max_evals = 10000;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOOpLL:s_bend", const_cast<char**>(keywords), &endpoint,
                                     &euler_fraction, &direction, &width, &offset, &relative, &min_evals,
                                     &max_evals))
        return nullptr;
    std::shared_ptr<tessel::Path> path = held_path(self);
    if (!path) return nullptr;
    Vector2i end;
    if (!parse_grid_vector(endpoint, "endpoint", true, end)) return nullptr;
    double fraction = 0;
    if (!euler_fraction_value(euler_fraction, true, fraction)) return nullptr;
    // The direction stays in user units: only its orientation matters.
    std::optional<Vector2d> bend_direction;
    Vector2d given = parse_vector2(direction, "direction", false);
    if (PyErr_Occurred()) return nullptr;
    // The parsed vector alone cannot show whether a direction was given, so the optional is filled
    // only for a real argument. The core can thus tell an absent direction from an explicit (0,
    // 0).
    if (!is_none(direction)) bend_direction = given;
    Profile width_profile, offset_profile;
    if (!parse_profiles(*path, width, offset, width_profile, offset_profile)) return nullptr;
    if (!check_euler_range(fraction)) return nullptr;
    uint32_t min_count = 0, max_count = 0;
    if (!check_eval_counts(min_evals, max_evals, min_count, max_count)) return nullptr;
    tessel::ErrorHandler errors;
    path->s_bend(end, relative > 0, bend_direction, fraction, min_count, max_count, std::move(width_profile),
                 std::move(offset_profile), errors);
    return finish(self, errors);
}

// Appends a Bézier curve from a list of control points, which are converted to grid units like
// segment end points.
PyObject* path_bezier(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"controls", "width", "offset", "relative", "min_evals", "max_evals", nullptr};
    PyObject *controls = nullptr, *width = nullptr, *offset = nullptr;
    int relative = 0;
    long long min_evals = 0, max_evals = 10000;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOpLL:bezier", const_cast<char**>(keywords), &controls, &width,
                                     &offset, &relative, &min_evals, &max_evals))
        return nullptr;
    std::shared_ptr<tessel::Path> path = held_path(self);
    if (!path) return nullptr;
    std::vector<Vector2i> points;
    if (!parse_grid_point_or_points(controls, "controls", points)) return nullptr;
    // Besides an empty sequence this catches a lone pair: (3, 4) is read as one point, so it gives
    // a size of 1 and the error below.
    if (points.size() < 2) {
        PyErr_SetString(PyExc_ValueError,
                        "Argument 'controls' must have at least 2 points. Use a segment instead of a Bézier curve "
                        "with a single control point.");
        return nullptr;
    }
    Profile width_profile, offset_profile;
    if (!parse_profiles(*path, width, offset, width_profile, offset_profile)) return nullptr;
    uint32_t min_count = 0, max_count = 0;
    if (!check_eval_counts(min_evals, max_evals, min_count, max_count)) return nullptr;
    tessel::ErrorHandler errors;
    path->bezier(std::move(points), relative > 0, min_count, max_count, std::move(width_profile),
                 std::move(offset_profile), errors);
    return finish(self, errors);
}

// Appends a section that follows a curve given as an Expression or as position and gradient pairs.
// The profiles and counts are checked first, so errors in them are reported before those in the
// curve.
PyObject* path_parametric(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"position", "gradient",  "width",     "offset",
                                     "relative", "min_evals", "max_evals", nullptr};
    PyObject *position = nullptr, *gradient = nullptr, *width = nullptr, *offset = nullptr;
    // True by default, unlike `segment`, `s_bend` and `bezier`, where `relative` starts as false.
    int relative = 1;
    long long min_evals = 0, max_evals = 10000;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOpLL:parametric", const_cast<char**>(keywords), &position,
                                     &gradient, &width, &offset, &relative, &min_evals, &max_evals))
        return nullptr;
    std::shared_ptr<tessel::Path> path = held_path(self);
    if (!path) return nullptr;
    Profile width_profile, offset_profile;
    if (!parse_profiles(*path, width, offset, width_profile, offset_profile)) return nullptr;
    uint32_t min_count = 0, max_count = 0;
    if (!check_eval_counts(min_evals, max_evals, min_count, max_count)) return nullptr;
    std::unique_ptr<tessel::Expression> curve = parametric_curve(position, gradient);
    if (!curve) return nullptr;
    tessel::ErrorHandler errors;
    // The curve is passed by reference and destroyed when this function returns, so the core must
    // take what it needs from it during the call.
    path->parametric(*curve, relative > 0, min_count, max_count, std::move(width_profile), std::move(offset_profile),
                     errors);
    return finish(self, errors);
}

}  // namespace veltrix
