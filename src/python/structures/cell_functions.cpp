// Module functions of the standard and grating cells: cross, ruler, vernier_scale, grating,
// linear_taper, mmi, apodized_grating, focused_grating and apodized_focused_grating.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "layout/grating_cells.hpp"
#include "layout/standard_cells.hpp"
#include "python/layout/content_lists.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/structures/expression_type.hpp"
#include "python/geometry/geometry_functions.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::SidePair;
using tessel::StructureList;

// Repeats the last element up to `size` elements (the list is not empty).
void extend_with_last(std::vector<double>& values, std::size_t size) {
    // The value is copied out before the resize, which may move the storage. A list already long
    // enough is left alone, never cut: {1, 2} extended to 4 becomes {1, 2, 2, 2}.
    const double last = values.back();
    if (values.size() < size) values.resize(size, last);
}

// A sequence of exactly two integers. None gives (0, 0), or TypeError when required.
bool parse_int_pair(PyObject* object, const char* name, bool required, SidePair& out) {
    // The pair is zeroed first, so an optional argument that is absent leaves (0, 0) behind and
    // still counts as success.
    out = {0, 0};
    // A true result from reject_none covers two cases, an accepted absence and a refused one. Only
    // the pending Python error tells them apart, so it decides the return value.
    if (reject_none(object, name, required)) return !PyErr_Occurred();
    if (!PySequence_Check(object) || PySequence_Size(object) != 2) {
        // PySequence_Size may have failed with an error of its own; it is cleared so that the
        // TypeError below is the one the caller sees.
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence of %zu numbers.", name, std::size_t(2));
        return false;
    }
    for (Py_ssize_t i = 0; i < 2; ++i) {
        // PySequence_GetItem returns a new reference, which the PyRef holds for the length of one
        // pass.
        PyRef item(PySequence_GetItem(object, i));
        if (!item) return false;
        const long long value = PyLong_AsLongLong(item.borrow());
        // -1 is also a valid integer, so it means failure only when an error is pending. The
        // conversion error is then replaced by one that names the item, such as 'num_ports[1]'.
        // Item 0 may already be stored in the output by then, so callers must not use the pair
        // after a false return.
        if (value == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Error parsing item '%s[%zu]'.", name, std::size_t(i));
            return false;
        }
        out[std::size_t(i)] = value;
    }
    return true;
}

// An integer for both sides, or a pair of integers. A number that is not an integer (a float
// included) raises RuntimeError "Unable to get value from '<name>'.".
bool parse_scalar_or_int_pair(PyObject* object, const char* name, bool required, SidePair& out) {
    // NumPy arrays also pass PyNumber_Check, so they are excluded here and read as sequences
    // below. The null test comes first because an omitted argument arrives as a null pointer. None
    // is not a number and also falls through to the pair parser, which applies the required rule.
    if (object && PyNumber_Check(object) && !PyArray_Check(object)) {
        const long long value = PyLong_AsLongLong(object);
        if (value == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Unable to get value from '%s'.", name);
            return false;
        }
        // A single number serves both sides: 3 becomes (3, 3).
        out = {value, value};
        return true;
    }
    return parse_int_pair(object, name, required, out);
}

// The fill factor as an expression of the single parameter "u": the argument's entries, or the
// constant 0.5 when it was not given; compiled. False with a Python error pending.
bool parse_fill_factor(PyObject* fill_factor, tessel::Expression& expression) {
    // Only an omitted argument takes the default. An explicit None is not null, so it goes to the
    // parser like any other value.
    if (!fill_factor) {
        expression.add_expression("ff", 0.5);
    } else if (!parse_expression_or_number(expression, fill_factor, "fill_factor", true)) {
        return false;
    }
    // Compilation reports through the handler instead of raising, so propagate_errors has to turn
    // its errors into a Python exception. It returns true when there is one, hence the negation.
    // The generators receive the expression already compiled.
    tessel::ErrorHandler errors;
    expression.compile(errors);
    return !propagate_errors(errors);
}

// Exactly one of `width` and `angle`, and the optional input width, into the focusing shape.
bool parse_focusing_shape(PyObject* width, PyObject* angle, PyObject* input_width, tessel::FocusingShape& shape) {
    // Both tests run before any conversion, so giving neither or both raises ValueError even when
    // a value could not be read as a number.
    const bool has_width = !is_none(width);
    const bool has_angle = !is_none(angle);
    if (!has_width && !has_angle) {
        PyErr_SetString(PyExc_ValueError, "One of 'width' and 'angle' must be defined.");
        return false;
    }
    if (has_width && has_angle) {
        PyErr_SetString(PyExc_ValueError, "Only one of 'width' and 'angle' can be defined.");
        return false;
    }
    // The one field width_or_angle holds either quantity, and angle_mode says which. With angle=30
    // and no width, angle_mode is true and the field is 30; with width=5 alone, it is false and
    // the field is 5. The value stays a double and is not converted to grid units here.
    shape.angle_mode = has_angle;
    shape.width_or_angle = PyFloat_AsDouble(has_angle ? angle : width);
    // -1.0 can be a genuine value, so the pending error is what marks a failed conversion.
    if (shape.width_or_angle == -1.0 && PyErr_Occurred()) return false;
    // The flag keeps an input width that was not given apart from an explicit 0, since input_width
    // is 0 in both cases.
    shape.input_taper = !is_none(input_width);
    shape.input_width = 0;
    if (shape.input_taper) {
        shape.input_width = PyFloat_AsDouble(input_width);
        if (shape.input_width == -1.0 && PyErr_Occurred()) return false;
    }
    return true;
}

// The generator's errors raised, or its structures as a new list.
PyObject* cell_result(const tessel::ErrorHandler& errors, const StructureList& structures) {
    // Errors are looked at before the list is built, so structures made by a generator that
    // reported an error are dropped and no partial result reaches Python.
    if (propagate_errors(errors)) return nullptr;
    return structures_to_list(structures);
}

PyObject* polygon_or_none(const std::shared_ptr<tessel::Polygon>& polygon) {
    // A generator that returns no polygon gives None in Python rather than an exception.
    if (!polygon) Py_RETURN_NONE;
    return get_polygon_object(polygon);
}

}  // namespace

PyObject* cross_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"arm_length", "arm_width", nullptr};
    double arm_length = 0, arm_width = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dd:cross", const_cast<char**>(keywords), &arm_length,
                                     &arm_width))
        return nullptr;
    int64_t length = 0, width = 0;
    // The generator works on integer lengths, so the doubles parsed above are converted as one
    // group. A false result returns null to the interpreter, which requires a Python error to be
    // pending.
    if (!to_integer_lengths({{arm_length, &length}, {arm_width, &width}})) return nullptr;
    return polygon_or_none(tessel::cross(length, width));
}

PyObject* ruler_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"unit",
                                     "minor_marker_length",
                                     "marker_width",
                                     "num_markers",
                                     "medium_marker_steps",
                                     "medium_marker_length",
                                     "major_marker_steps",
                                     "major_marker_length",
                                     "triangular_marker",
                                     nullptr};
    double unit = 0, minor_length = 0, marker_width = 0, medium_length = 0, major_length = 0;
    // These values stand when the optional arguments are omitted, because the parser leaves such
    // variables untouched. The flag is an int rather than a bool because the "p" format writes an
    // int.
    int num_markers = 11, medium_steps = 5, major_steps = 10, triangular = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ddd|iididp:ruler", const_cast<char**>(keywords), &unit,
                                     &minor_length, &marker_width, &num_markers, &medium_steps, &medium_length,
                                     &major_steps, &major_length, &triangular))
        return nullptr;
    // Zero means "derive from the minor marker", whether it was omitted or passed explicitly. A
    // minor length of 2 gives a medium length of 3 and a major length of 4. This is done on the
    // doubles, before conversion, so the derived lengths are not computed from an already
    // converted minor length.
    if (medium_length == 0) medium_length = 1.5 * minor_length;
    if (major_length == 0) major_length = 2 * minor_length;
    int64_t u = 0, minor = 0, width = 0, medium = 0, major = 0;
    if (!to_integer_lengths({{unit, &u}, {minor_length, &minor}, {marker_width, &width}, {medium_length, &medium},
                             {major_length, &major}}))
        return nullptr;
    tessel::ErrorHandler errors;
    // The generator takes its arguments in a different order from the Python keywords: major steps
    // before medium steps, and lengths from major down to minor. The types match, so the compiler
    // would not notice a swap.
    StructureList markers =
        tessel::ruler(u, num_markers, major_steps, medium_steps, major, medium, minor, width, triangular != 0, errors);
    return cell_result(errors, markers);
}

PyObject* vernier_scale_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"unit", "marker_length", "marker_width", "divider", "gap", "triangular_marker",
                                     nullptr};
    double unit = 0, marker_length = 0, marker_width = 0, gap = 0;
    int divider = 10, triangular = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ddd|idp:vernier_scale", const_cast<char**>(keywords), &unit,
                                     &marker_length, &marker_width, &divider, &gap, &triangular))
        return nullptr;
    int64_t u = 0, length = 0, width = 0, g = 0;
    if (!to_integer_lengths({{unit, &u}, {marker_length, &length}, {marker_width, &width}, {gap, &g}})) return nullptr;
    tessel::ErrorHandler errors;
    auto scales = tessel::vernier_scale(u, divider, length, width, g, triangular != 0, errors);
    // There are two lists to return, so cell_result does not fit and the error check is made here,
    // before either list is built.
    if (propagate_errors(errors)) return nullptr;
    PyRef main_scale(structures_to_list(scales.first));
    if (!main_scale) return nullptr;
    PyRef secondary_scale(structures_to_list(scales.second));
    if (!secondary_scale) return nullptr;
    // PyTuple_Pack takes its own reference to each list, so the two PyRef holders can release
    // theirs on return. The main scale comes first.
    return PyTuple_Pack(2, main_scale.borrow(), secondary_scale.borrow());
}

PyObject* grating_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"period",      "num_periods", "width", "fill_factor", "taper_length",
                                     "taper_width", nullptr};
    double period = 0, width = 0, taper_length = 0, taper_width = 0;
    long long num_periods = 0;
    PyObject* fill_factor = nullptr;
    // "L" reads num_periods as a long long, matching its variable; the type letters and the
    // pointers after them must stay in step. The object behind "O" is borrowed and stays null when
    // omitted, which selects the constant fill factor.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dLd|Odd:grating", const_cast<char**>(keywords), &period,
                                     &num_periods, &width, &fill_factor, &taper_length, &taper_width))
        return nullptr;
    tessel::Expression expression({"u"});
    // The fill factor is handled before the lengths, so if both are bad the caller sees the fill
    // factor's error.
    if (!parse_fill_factor(fill_factor, expression)) return nullptr;
    int64_t p = 0, w = 0, tl = 0, tw = 0;
    if (!to_integer_lengths({{period, &p}, {width, &w}, {taper_length, &tl}, {taper_width, &tw}})) return nullptr;
    tessel::ErrorHandler errors;
    StructureList teeth = tessel::grating(p, num_periods, w, expression, tl, tw, errors);
    return cell_result(errors, teeth);
}

PyObject* linear_taper_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"length", "widths", nullptr};
    double length = 0;
    PyObject* widths = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dO:linear_taper", const_cast<char**>(keywords), &length,
                                     &widths))
        return nullptr;
    const tessel::Vector2d ends = parse_scalar_or_vector2(widths, "widths", true);
    // The pair is returned by value with no success flag, so a pending error is the only sign of
    // failure. It must be tested before the ends are used.
    if (PyErr_Occurred()) return nullptr;
    int64_t l = 0, start = 0, end = 0;
    // The first entry of the pair is the width at the start and the second the width at the end.
    if (!to_integer_lengths({{length, &l}, {ends[0], &start}, {ends[1], &end}})) return nullptr;
    return polygon_or_none(tessel::linear_taper(l, start, end));
}

PyObject* mmi_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"length",     "width",         "num_ports",       "port_length",
                                     "port_width", "tapered_width", "port_separation", nullptr};
    double length = 0, width = 0;
    PyObject *num_ports = nullptr, *port_length = nullptr, *port_width = nullptr;
    PyObject *tapered_width = nullptr, *port_separation = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ddOOO|OO:mmi", const_cast<char**>(keywords), &length, &width,
                                     &num_ports, &port_length, &port_width, &tapered_width, &port_separation))
        return nullptr;
    SidePair counts{};
    // Port counts are integers, not lengths, so they have their own parser and are left out of the
    // conversion below.
    if (!parse_scalar_or_int_pair(num_ports, "num_ports", true, counts)) return nullptr;
    const tessel::Vector2d port_lengths = parse_scalar_or_vector2(port_length, "port_length", true);
    // Each parse is followed by its own check, because going on with an error pending could let a
    // later call hide or replace the first one.
    if (PyErr_Occurred()) return nullptr;
    const tessel::Vector2d port_widths = parse_scalar_or_vector2(port_width, "port_width", true);
    if (PyErr_Occurred()) return nullptr;
    // Without a tapered width the port widths are reused, so they have to be parsed before this
    // line. Port widths of (1, 2) then give tapered widths of (1, 2) as well.
    const tessel::Vector2d tapered_widths =
        is_none(tapered_width) ? port_widths : parse_scalar_or_vector2(tapered_width, "tapered_width", true);
    if (PyErr_Occurred()) return nullptr;
    // The last argument marks the separation as optional, unlike the other pairs, so leaving it
    // out is not an error.
    const tessel::Vector2d port_separations = parse_scalar_or_vector2(port_separation, "port_separation", false);
    if (PyErr_Occurred()) return nullptr;
    // Every argument is read before any is converted, so a parse error wins over a range error.
    int64_t l = 0, w = 0;
    SidePair lengths{}, widths{}, tapered{}, separations{};
    if (!to_integer_lengths({{length, &l},
                             {width, &w},
                             {port_lengths[0], &lengths[0]},
                             {port_lengths[1], &lengths[1]},
                             {port_widths[0], &widths[0]},
                             {port_widths[1], &widths[1]},
                             {tapered_widths[0], &tapered[0]},
                             {tapered_widths[1], &tapered[1]},
                             {port_separations[0], &separations[0]},
                             {port_separations[1], &separations[1]}}))
        return nullptr;
    tessel::ErrorHandler errors;
    StructureList parts = tessel::mmi(l, w, counts, lengths, widths, tapered, separations, errors);
    return cell_result(errors, parts);
}

PyObject* apodized_grating_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"teeth_gaps", "teeth_widths", "width", "taper_length", "taper_width", nullptr};
    PyObject *gaps_object = nullptr, *widths_object = nullptr;
    double width = 0, taper_length = 0, taper_width = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOd|dd:apodized_grating", const_cast<char**>(keywords),
                                     &gaps_object, &widths_object, &width, &taper_length, &taper_width))
        return nullptr;
    std::vector<double> gaps = parse_real_sequence(gaps_object, "teeth_gaps", true);
    if (PyErr_Occurred()) return nullptr;
    std::vector<double> widths = parse_real_sequence(widths_object, "teeth_widths", true);
    if (PyErr_Occurred()) return nullptr;
    // This must precede the extension below, which reads the last element and is undefined for an
    // empty vector. Both sequences have been parsed by now, so a value that cannot be read is
    // reported before an empty sequence.
    if (gaps.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Length of teeth spacings must be > 0.");
        return nullptr;
    }
    if (widths.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Length of teeth widths must be > 0.");
        return nullptr;
    }
    // The longer sequence sets the number of teeth and the shorter one repeats its last value.
    // Gaps {0.5} with widths {0.3, 0.4, 0.6} become gaps {0.5, 0.5, 0.5}, so a single entry serves
    // as a constant.
    const std::size_t count = std::max(gaps.size(), widths.size());
    extend_with_last(gaps, count);
    extend_with_last(widths, count);
    std::vector<int64_t> gap_units, width_units;
    int64_t w = 0, tl = 0, tw = 0;
    // The conversions run left to right and stop at the first that fails, so gap errors come
    // before width errors, and those before errors of the three single lengths.
    if (!to_integer_lengths(gaps, gap_units) || !to_integer_lengths(widths, width_units) ||
        !to_integer_lengths({{width, &w}, {taper_length, &tl}, {taper_width, &tw}}))
        return nullptr;
    tessel::ErrorHandler errors;
    StructureList teeth = tessel::apodized_grating(gap_units, width_units, w, tl, tw, errors);
    return cell_result(errors, teeth);
}

PyObject* focused_grating_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"wavelength", "period",      "n_sin",       "focal_length", "length",
                                     "width",      "angle",       "input_width", "fill_factor",  nullptr};
    double wavelength = 0, period = 0, length = 0;
    tessel::FocusingShape shape;
    PyObject *width = nullptr, *angle = nullptr, *input_width = nullptr, *fill_factor = nullptr;
    // Two of the required numbers are written straight into the shape, and parse_focusing_shape
    // fills in the rest. Width and angle are optional to the parser because exactly one of them is
    // demanded there.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ddddd|OOOO:focused_grating", const_cast<char**>(keywords),
                                     &wavelength, &period, &shape.n_sin, &shape.focal_length, &length, &width, &angle,
                                     &input_width, &fill_factor))
        return nullptr;
    if (!parse_focusing_shape(width, angle, input_width, shape)) return nullptr;
    tessel::Expression expression({"u"});
    if (!parse_fill_factor(fill_factor, expression)) return nullptr;
    tessel::ErrorHandler errors;
    // Unlike in grating, the wavelength, period and lengths are passed on as the doubles the
    // caller gave, with no conversion to integer lengths in this function.
    StructureList teeth = tessel::focused_grating(wavelength, period, length, shape, expression, errors);
    return cell_result(errors, teeth);
}

PyObject* apodized_focused_grating_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"teeth_gaps", "teeth_widths", "n_eff",       "n_sin", "focal_length",
                                     "width",      "angle",        "input_width", nullptr};
    PyObject *gaps_object = nullptr, *widths_object = nullptr, *n_eff_object = nullptr;
    PyObject *width = nullptr, *angle = nullptr, *input_width = nullptr;
    tessel::FocusingShape shape;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOdd|OOO:apodized_focused_grating", const_cast<char**>(keywords),
                                     &gaps_object, &widths_object, &n_eff_object, &shape.n_sin, &shape.focal_length,
                                     &width, &angle, &input_width))
        return nullptr;
    // The shape is settled before the sequences are read, so a missing or doubled width and angle
    // is reported ahead of any problem in the teeth.
    if (!parse_focusing_shape(width, angle, input_width, shape)) return nullptr;
    // Widths are read before gaps, so when neither can be parsed the error names teeth_widths.
    std::vector<double> widths = parse_real_sequence(widths_object, "teeth_widths", true);
    if (PyErr_Occurred()) return nullptr;
    std::vector<double> gaps = parse_real_sequence(gaps_object, "teeth_gaps", true);
    if (PyErr_Occurred()) return nullptr;
    std::vector<double> n_eff = parse_real_sequence(n_eff_object, "n_eff", true);
    if (PyErr_Occurred()) return nullptr;
    // Emptiness is tested only after all three sequences have parsed, in the order gaps, widths,
    // n_eff. If several are empty, the first in that order supplies the message; a null pointer
    // means that none is.
    const char* empty_message = gaps.empty()    ? "Length of teeth spacings must be > 0."
                                : widths.empty() ? "Length of teeth widths must be > 0."
                                : n_eff.empty()  ? "Length of n_eff must be > 0."
                                                 : nullptr;
    if (empty_message) {
        PyErr_SetString(PyExc_RuntimeError, empty_message);
        return nullptr;
    }
    // All three lists are brought to one length, so that each tooth has a gap, a width and an
    // index. With 3 gaps, 1 width and 2 n_eff values the count is 3: the width is used three times
    // and the second n_eff value twice.
    const std::size_t count = std::max({gaps.size(), widths.size(), n_eff.size()});
    extend_with_last(gaps, count);
    extend_with_last(widths, count);
    extend_with_last(n_eff, count);
    tessel::ErrorHandler errors;
    StructureList teeth = tessel::apodized_focused_grating(gaps, widths, n_eff, shape, errors);
    return cell_result(errors, teeth);
}

}  // namespace veltrix
