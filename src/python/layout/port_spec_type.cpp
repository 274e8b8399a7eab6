// `veltrix.PortSpec`: construction, the attributes with their checks and the shared members
// (properties, identifier, texts, comparison and copies).
#include "python/layout/port_spec_type.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "layout/polygon.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/interpolator_type.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/layout/port_spec_args.hpp"
#include "python/frame/py_ref.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::ElectricalSpec;
using tessel::PortSpec;
using tessel::Vector2i;

// The width and radius messages are used by the checks that the constructor and the attribute
// setters share, so both report a bad value in the same words.
constexpr const char* width_message = "Argument 'width' must be positive.";
constexpr const char* radius_message = "Argument 'default_radius' cannot be negative.";
// Used only by the setters of the two mode counts; the constructor words its own errors for those
// arguments.
constexpr const char* out_of_range_message = "Value out of range.";

// Width and default radius: checked sign, then rounded half up, as they have always been stored.
bool positive_width(double width, int64_t& out) {
    // The test is on the value in user units, before conversion, and refuses zero as well as
    // negative widths. A width of 0.5 is stored as 50000 units.
    if (width <= 0) {
        PyErr_SetString(PyExc_ValueError, width_message);
        return false;
    }
    return to_integer_length(width, out, LengthRounding::add_half_truncate);
}

bool non_negative_radius(double radius, int64_t& out) {
    // Zero passes, unlike for the width: it is the default that the constructor uses when no
    // radius is given.
    if (radius < 0) {
        PyErr_SetString(PyExc_ValueError, radius_message);
        return false;
    }
    return to_integer_length(radius, out, LengthRounding::add_half_truncate);
}

bool parse_limits(PyObject* object, std::array<int64_t, 2>& out) {
    // The bounds may come in either order and are sorted after conversion to grid units: (0.22, 0)
    // is stored as {0, 22000}. The constructor and the setter both go through here, which keeps
    // limits[0] <= limits[1].
    Vector2i limits{};
    if (!parse_grid_vector(object, "limits", true, limits)) return false;
    out = {std::min(limits[0], limits[1]), std::max(limits[0], limits[1])};
    return true;
}

// A current path: the outer ring of a planar structure (which must have no holes), or points.
bool parse_current_path(PyObject* object, std::vector<Vector2i>& out) {
    // A structure is tried first; an object that yields none is read as a sequence of points
    // instead.
    if (auto structure = structure_from_object(object)) {
        tessel::ErrorHandler errors;
        tessel::Polygon polygon = structure->to_polygon(errors);
        // The conversion reports problems through the handler, so they have to be turned into a
        // Python exception before the polygon is used.
        if (propagate_errors(errors)) return false;
        if (!polygon.holes.empty()) {
            PyErr_SetString(PyExc_RuntimeError, "Structures used as current paths cannot contain holes.");
            return false;
        }
        // Only the outer ring is stored, as a plain list of vertices. The structure itself is not
        // kept, so later changes to it do not reach the specification.
        out = polygon.vertices;
        return true;
    }
    return parse_grid_points(object, "current_path", true, out);
}

// The electrical part of a new specification; null (and no error) when none of its arguments is
// given.
bool parse_electrical_spec(PyObject* voltage, PyObject* current, PyObject* impedance, uint32_t num_modes,
                           std::shared_ptr<ElectricalSpec>& out) {
    // Omitted arguments arrive as null and count as None here. Leaving `out` null is what makes
    // the specification one without an electrical part. Any single argument is enough to create
    // that part: an impedance alone gives one with both paths empty.
    if (is_none(voltage) && is_none(current) && is_none(impedance)) return true;
    auto electrical = std::make_shared<ElectricalSpec>();
    if (!is_none(voltage) && !parse_grid_points(voltage, "voltage_path", true, electrical->voltage_path)) return false;
    if (!is_none(current) && !parse_current_path(current, electrical->current_path)) return false;
    // An impedance of None is no error at this point: it leaves the new part with a null
    // impedance, which the getter reports as None.
    if (!parse_port_impedance(impedance, num_modes, electrical->impedance)) return false;
    out = std::move(electrical);
    return true;
}

// Everything is converted into locals first, and `self` receives its core in the last step. A
// failure at any argument returns -1 with the error pending and whatever core `self` had before.
int port_spec_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"description",        "width",        "limits",       "num_modes",
                                     "polarization",       "target_neff",  "path_profiles", "added_solver_modes",
                                     "voltage_path",       "current_path", "default_radius", "impedance",
                                     nullptr};
    const char* description = nullptr;
    const char* polarization_text = nullptr;
    double width = 0, target_neff = 1, default_radius = 0;
    int num_modes = 1, added_solver_modes = 0;
    PyObject *limits_object = nullptr, *profiles_object = nullptr, *voltage_object = nullptr,
             *current_object = nullptr, *impedance_object = nullptr;
    // The format letters pair with `keywords` and with the output pointers by position, so the
    // three lists must change together: the eighth letter, `i`, is added_solver_modes. "z" accepts
    // None as a null pointer, while "s" insists on a string without embedded NULs. The "O" results
    // are borrowed references, null when omitted.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sdO|izdOiOOdO:PortSpec", const_cast<char**>(keywords),
                                     &description, &width, &limits_object, &num_modes, &polarization_text,
                                     &target_neff, &profiles_object, &added_solver_modes, &voltage_object,
                                     &current_object, &default_radius, &impedance_object))
        return -1;
    int64_t width_units = 0, radius_units = 0;
    if (!positive_width(width, width_units) || !non_negative_radius(default_radius, radius_units)) return -1;
    std::array<int64_t, 2> limits{};
    if (!parse_limits(limits_object, limits)) return -1;
    // The counts are parsed as signed ints so that negative input can be caught before the casts
    // to uint32_t below, where -1 would turn into 4294967295. This check must also precede the
    // impedance, which gets one series for each mode.
    if (num_modes < 1) {
        PyErr_SetString(PyExc_ValueError, "Argument 'num_modes' must be positive.");
        return -1;
    }
    if (added_solver_modes < 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'added_solver_modes' cannot be negative.");
        return -1;
    }
    tessel::Polarization polarization = tessel::Polarization::none;
    // A null text means that the argument was omitted or None; both leave the polarization at
    // none.
    if (polarization_text && !parse_polarization(polarization_text, polarization)) return -1;
    tessel::ProfileMap profiles;
    // None is allowed here and gives no profiles, whereas the `path_profiles` setter refuses it.
    if (!parse_path_profiles(profiles_object, true, profiles)) return -1;
    std::shared_ptr<ElectricalSpec> electrical;
    if (!parse_electrical_spec(voltage_object, current_object, impedance_object, uint32_t(num_modes), electrical))
        return -1;
    // The profiles and the electrical part are moved from, so nothing may read them after this
    // call.
    wrapper_install<PortSpecObject>(
        self, std::make_shared<PortSpec>(description, width_units, limits, radius_units, uint32_t(num_modes),
                                         uint32_t(added_solver_modes), polarization, target_neff,
                                         std::move(profiles), std::move(electrical)));
    return 0;
}

// --- attributes --------------------------------------------------------------------------------

PyObject* port_spec_get_description(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    // The length is passed along with the data, so the text is decoded as UTF-8 without relying on
    // a terminator.
    return s ? PyUnicode_FromStringAndSize(s->description.data(), Py_ssize_t(s->description.size())) : nullptr;
}

int port_spec_set_description(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "description")) return -1;
    std::string text;
    // Embedded NULs are refused, which matches the constructor, where the "s" format does the
    // same. The text is converted before the core is looked up, so a bad value changes nothing.
    if (!utf8_text_without_nul(value, text)) return -1;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return -1;
    s->description = std::move(text);
    return 0;
}

// A number attribute as a double; deletion refused, the float conversion's own error otherwise.
bool number_value(PyObject* value, const char* name, double& out) {
    if (refuse_deletion(value, name)) return false;
    // The same -1.0 test as for any float conversion: the value is an error only when an exception
    // is pending, so -1.0 itself reaches the caller's range check.
    out = PyFloat_AsDouble(value);
    return !(out == -1.0 && PyErr_Occurred());
}

PyObject* port_spec_get_width(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    return s ? length_object(s->width) : nullptr;
}

int port_spec_set_width(PyObject* self, PyObject* value, void*) {
    double width = 0;
    int64_t units = 0;
    // The short circuit keeps the first error: deletion or a non-number stops in number_value, and
    // only a real number reaches the sign check.
    if (!number_value(value, "width", width) || !positive_width(width, units)) return -1;
    // The core is looked up after the conversion because PyFloat_AsDouble can run a Python
    // `__float__`; no raw pointer to the core is held while such code runs. The other setters
    // follow the same order.
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return -1;
    s->width = units;
    return 0;
}

PyObject* port_spec_get_default_radius(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    return s ? length_object(s->default_radius) : nullptr;
}

int port_spec_set_default_radius(PyObject* self, PyObject* value, void*) {
    double radius = 0;
    int64_t units = 0;
    // Existing objects are not touched by a new radius; only the stored default of this
    // specification changes, and only after both checks pass.
    if (!number_value(value, "default_radius", radius) || !non_negative_radius(radius, units)) return -1;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return -1;
    s->default_radius = units;
    return 0;
}

PyObject* port_spec_get_limits(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // The bounds are converted into a separate array, so writing to one of its elements does not
    // change the specification. To move a bound, assign the whole pair to `limits`.
    return make_real_array({to_user_length(double(s->limits[0])), to_user_length(double(s->limits[1]))});
}

int port_spec_set_limits(PyObject* self, PyObject* value, void*) {
    std::array<int64_t, 2> limits{};
    // The setter sorts as the constructor does: assigning (1, -1) stores the lower bound -1 first.
    if (!parse_limits(value, limits)) return -1;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return -1;
    s->limits = limits;
    return 0;
}

// An integer attribute within [low, high]: ValueError "Value out of range." outside it (huge
// integers included), the interpreter's TypeError for a value that is no integer.
bool counted_value(PyObject* value, const char* name, long long low, long long high, long long& out) {
    if (refuse_deletion(value, name)) return false;
    int overflow = 0;
    // For an integer beyond long long, this call returns -1 and sets `overflow` without raising.
    // For a non-integer it returns -1 with an exception. So 2**70 gets past the next test and is
    // refused by the range check, while "3" keeps the interpreter's TypeError.
    out = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (out == -1 && PyErr_Occurred()) return false;
    if (overflow != 0 || out < low || out > high) {
        PyErr_SetString(PyExc_ValueError, out_of_range_message);
        return false;
    }
    return true;
}

PyObject* port_spec_get_num_modes(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    return s ? PyLong_FromUnsignedLong(s->num_modes) : nullptr;
}

// The stored impedance keeps one value series per mode: it is resized with the count.
int port_spec_set_num_modes(PyObject* self, PyObject* value, void*) {
    long long count = 0;
    // The upper bound is the largest uint32_t, which makes the cast below exact. The constructor
    // reads the count as a C int and so stops at 2147483647.
    if (!counted_value(value, "num_modes", 1, 4294967295LL, count)) return -1;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return -1;
    s->num_modes = uint32_t(count);
    // Without an electrical part, or with one that has no impedance, there are no series to resize
    // and the count alone changes.
    if (s->electrical_spec && s->electrical_spec->impedance) {
        // This reference stays valid while the replacement is built, because the old part is
        // released only when the finished new one is assigned.
        const ElectricalSpec& old = *s->electrical_spec;
        // A new part is built instead of resizing in place, since other specifications may share
        // the old one. Going from two modes to three repeats the second series; going back to one
        // keeps the first. An interpolator obtained earlier from `impedance` is left as it was.
        s->electrical_spec = std::make_shared<ElectricalSpec>(old.voltage_path, old.current_path,
                                                              resized_impedance(*old.impedance, s->num_modes));
    }
    return 0;
}

PyObject* port_spec_get_added_solver_modes(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    return s ? PyLong_FromUnsignedLong(s->added_solver_modes) : nullptr;
}

int port_spec_set_added_solver_modes(PyObject* self, PyObject* value, void*) {
    long long count = 0;
    // Zero is allowed here, unlike for `num_modes`. The upper bound is the largest C int, the same
    // range that the constructor's "i" format accepts.
    if (!counted_value(value, "added_solver_modes", 0, 2147483647LL, count)) return -1;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return -1;
    s->added_solver_modes = uint32_t(count);
    return 0;
}

PyObject* port_spec_get_polarization(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    std::string_view text = tessel::polarization_text(s->polarization);
    // A string_view need not end in a NUL, so the size is passed explicitly.
    return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

int port_spec_set_polarization(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "polarization")) return -1;
    // Starting from none means that None needs no parsing: it simply skips the block below. The
    // strings "" and "None" reach the same value through parse_polarization.
    tessel::Polarization polarization = tessel::Polarization::none;
    if (value != Py_None) {
        std::string_view text;
        // Either call may fail, the first on a value that is not text and the second on an unknown
        // name; both leave the stored polarization unchanged.
        if (!utf8_view(value, text) || !parse_polarization(text, polarization)) return -1;
    }
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return -1;
    s->polarization = polarization;
    return 0;
}

PyObject* port_spec_get_target_neff(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    return s ? PyFloat_FromDouble(s->target_neff) : nullptr;
}

int port_spec_set_target_neff(PyObject* self, PyObject* value, void*) {
    double index = 0;
    // No range is imposed: the number is stored as converted, just as the constructor stores it.
    if (!number_value(value, "target_neff", index)) return -1;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return -1;
    s->target_neff = index;
    return 0;
}

PyObject* port_spec_get_classification(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // The text is derived from the specification on each read and not stored, which is why its
    // table row has no setter.
    return PyUnicode_FromString(s->electrical() ? "electrical" : "optical");
}

PyObject* port_spec_get_path_profiles(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // Profiles given as a sequence carry only positional keys, so they read back as a list of
    // tuples; named ones read back as a dictionary. Either form can be assigned back to the
    // attribute.
    if (tessel::profiles_unnamed(s->path_profiles)) return port_spec_path_profiles_list(self);
    // The dictionary is built anew on each read, so adding or removing keys in it does not alter
    // the specification; the changed dictionary has to be assigned back.
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [name, profile] : s->path_profiles) {
        PyRef item(path_profile_to_tuple(profile.width, profile.offset, profile.layer));
        if (!item) return nullptr;
        PyRef key(PyUnicode_DecodeUTF8(name.data(), Py_ssize_t(name.size()), nullptr));
        // PyDict_SetItem takes its own references to key and value, so both PyRefs still release
        // theirs. An early return also frees the partly filled dictionary.
        if (!key || PyDict_SetItem(dict.borrow(), key.borrow(), item.borrow()) < 0) return nullptr;
    }
    // Ownership passes to the caller; without the release, the PyRef would drop the only reference
    // on return.
    return dict.release();
}

int port_spec_set_path_profiles(PyObject* self, PyObject* value, void*) {
    tessel::ProfileMap profiles;
    // None is refused here, and a deletion, which arrives as a null value, ends in the same
    // TypeError. An empty sequence or dictionary clears the profiles.
    if (!parse_path_profiles(value, false, profiles)) return -1;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return -1;
    // The whole map is replaced, never merged: assigning {"core": ...} to a specification with
    // "core" and "clad" leaves only "core".
    s->path_profiles = std::move(profiles);
    return 0;
}

// The electrical part to replace, or RuntimeError "'<name>' can only be set on electrical port
// specs." for an optical specification. The part itself is never changed in place: specifications
// may share it.
const ElectricalSpec* electrical_for_setting(const PortSpec& spec, const char* name) {
    if (!spec.electrical_spec)
        PyErr_Format(PyExc_RuntimeError, "'%s' can only be set on electrical port specs.", name);
    // The pointer is borrowed from the specification and is null exactly when the error above was
    // set. The setters use it only as a yes-or-no answer and read the part again through the
    // specification.
    return spec.electrical_spec.get();
}

// An integration path as an (n, 2) array. Like every length attribute of the specification, its
// coordinates read back as units / 100000 (not units * 1e-5, as structure outlines do).
PyObject* path_array(const std::vector<Vector2i>& points) {
    // An empty path gives an array of shape (0, 2), so it stays distinct from the None returned
    // when there is no electrical part.
    Py_ssize_t shape[2] = {Py_ssize_t(points.size()), 2};
    PyObject* array = make_array(2, shape, NPY_DOUBLE);
    if (!array) return nullptr;
    auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    // The new array is filled row by row: point i occupies elements 2i and 2i + 1. A first point
    // of {150000, -50000} units becomes 1.5 and -0.5.
    for (std::size_t i = 0; i < points.size(); ++i) {
        data[2 * i] = to_user_length(double(points[i][0]));
        data[2 * i + 1] = to_user_length(double(points[i][1]));
    }
    return array;
}

PyObject* port_spec_get_voltage_path(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // None stands for a missing electrical part, not for a missing path. The coordinates are
    // copied into the array, so editing it does not change the stored path.
    return s->electrical_spec ? path_array(s->electrical_spec->voltage_path) : Py_NewRef(Py_None);
}

PyObject* port_spec_get_current_path(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    return s->electrical_spec ? path_array(s->electrical_spec->current_path) : Py_NewRef(Py_None);
}

// The closure names the path: "voltage_path" or "current_path".
int port_spec_set_integration_path(PyObject* self, PyObject* value, void* closure) {
    // One setter serves both attributes, so the table rows have to supply the closure. Its text
    // names the attribute in messages, and its first letter selects the path further down.
    const char* name = static_cast<const char*>(closure);
    // The shared pointer, rather than a raw one, keeps the core alive while the points are
    // converted.
    auto spec = held_port_spec(self);
    // Checking before the conversion means that an optical specification gets the RuntimeError
    // even when the value is malformed as well.
    if (!spec || !electrical_for_setting(*spec, name)) return -1;
    std::vector<Vector2i> points;
    if (!parse_grid_points(value, name, true, points)) return -1;
    // The electrical part is tested again because converting the value can run Python code in
    // between, and the next line dereferences it.
    if (!electrical_for_setting(*spec, name)) return -1;
    // The part is copied, changed and swapped in, so specifications that share the old part keep
    // their paths. Only the path chosen by the closure is overwritten; the rest comes from the
    // copy.
    auto electrical = std::make_shared<ElectricalSpec>(*spec->electrical_spec);
    (name[0] == 'v' ? electrical->voltage_path : electrical->current_path) = std::move(points);
    spec->electrical_spec = std::move(electrical);
    return 0;
}

PyObject* port_spec_get_impedance(PyObject* self, void*) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // None has two meanings here: the specification has no electrical part, or it has one without
    // an impedance. `classification` is the attribute to ask when the difference matters.
    if (!s->electrical_spec || !s->electrical_spec->impedance) Py_RETURN_NONE;
    // The stored pointer itself is handed over, with no copy made here.
    return get_interpolator_object(s->electrical_spec->impedance);
}

int port_spec_set_impedance(PyObject* self, PyObject* value, void*) {
    // Deletion is refused, yet assigning None is accepted: parse_port_impedance turns it into a
    // null impedance, and the specification keeps its electrical part.
    if (refuse_deletion(value, "impedance")) return -1;
    auto spec = held_port_spec(self);
    if (!spec || !electrical_for_setting(*spec, "impedance")) return -1;
    std::shared_ptr<tessel::Interpolator> impedance;
    // The current mode count sets the number of series: a constant is repeated for each mode, and
    // an interpolator with several series must have exactly that many.
    if (!parse_port_impedance(value, spec->num_modes, impedance)) return -1;
    // Tested a second time because reading a complex constant can call a Python `__complex__`,
    // which may do anything before the part is dereferenced below.
    if (!electrical_for_setting(*spec, "impedance")) return -1;
    auto electrical = std::make_shared<ElectricalSpec>(*spec->electrical_spec);
    // Replacing the pointer in a copied part leaves the old interpolator unchanged for whoever
    // else holds it.
    electrical->impedance = std::move(impedance);
    spec->electrical_spec = std::move(electrical);
    return 0;
}

// --- copies and comparison -------------------------------------------------------------------------

PyObject* port_spec_copy(PyObject* self) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // Each call starts with an empty memo, so nothing is reused from an earlier copy.
    tessel::CopyMemo memo;
    return get_port_spec_object(PortSpec::copy(*s, memo));
}

// The memo dictionary that Python passes is ignored. `copy.deepcopy` records the returned object
// in it by itself, so repeated references within one deep copy still lead to a single new object.
PyObject* port_spec_deepcopy(PyObject* self, PyObject*, PyObject*) { return port_spec_copy(self); }

// Gives operator== a plain function address, which the comparison template in the type definition
// needs as its argument.
bool port_specs_equal(const PortSpec& a, const PortSpec& b) { return a == b; }

// The closure field of a getset row is a non-const void*, so these are writable arrays and not
// string literals. They have static storage because the table keeps pointers to them.
char voltage_path_name[] = "voltage_path", current_path_name[] = "current_path";

// A null setter makes an attribute read-only, as for `classification`. The last field is the
// closure, which only the two integration paths use. The row of nulls ends the table and must stay
// last.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<PortSpecObject>>, guarded<&wrapper_set_properties<PortSpecObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<PortSpecObject>>, guarded<&wrapper_set_id<PortSpecObject>>,
     "Internal object ID.", nullptr},
    {"description", guarded<&port_spec_get_description>, guarded<&port_spec_set_description>,
     "str: Description of this port specification.", nullptr},
    {"width", guarded<&port_spec_get_width>, guarded<&port_spec_set_width>, "float: In-plane port width.", nullptr},
    {"limits", guarded<&port_spec_get_limits>, guarded<&port_spec_set_limits>,
     "ndarray: Out-of-plane lower and upper port bounds.", nullptr},
    {"default_radius", guarded<&port_spec_get_default_radius>, guarded<&port_spec_set_default_radius>,
     "float: Default radius of bends made with this port specification.", nullptr},
    {"num_modes", guarded<&port_spec_get_num_modes>, guarded<&port_spec_set_num_modes>,
     "int: Number of modes supported by this port specification.", nullptr},
    {"added_solver_modes", guarded<&port_spec_get_added_solver_modes>,
     guarded<&port_spec_set_added_solver_modes>, "int: Additional modes to include in mode solver runs.", nullptr},
    {"polarization", guarded<&port_spec_get_polarization>, guarded<&port_spec_set_polarization>,
     "Literal['TE', 'TM', '']: Mode polarization used to sort the modes.", nullptr},
    {"target_neff", guarded<&port_spec_get_target_neff>, guarded<&port_spec_set_target_neff>,
     "float: Target effective index for mode solving.", nullptr},
    {"classification", guarded<&port_spec_get_classification>, nullptr,
     "Literal['optical', 'electrical']: Port classification (read only).", nullptr},
    {"path_profiles", guarded<&port_spec_get_path_profiles>, guarded<&port_spec_set_path_profiles>,
     "list | dict: Path profiles (width, offset, layer) of this port specification.", nullptr},
    {"voltage_path", guarded<&port_spec_get_voltage_path>, guarded<&port_spec_set_integration_path>,
     "ndarray | None: Voltage integration path of an electrical port specification.", voltage_path_name},
    {"current_path", guarded<&port_spec_get_current_path>, guarded<&port_spec_set_integration_path>,
     "ndarray | None: Current integration path of an electrical port specification.", current_path_name},
    {"impedance", guarded<&port_spec_get_impedance>, guarded<&port_spec_set_impedance>,
     "Interpolator | None: Impedance of an electrical port specification, one value per mode.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// In each text, the part up to "--" is the signature that the interpreter shows for the method, so
// it has to follow the keyword names and defaults in the implementation. `copy`, `__copy__` and
// `__deepcopy__` all lead to the same function. The null row ends the table.
PyMethodDef methods[] = {
    method_row<&port_spec_copy>("copy",
        "copy(self)\n--\n\nCreate a copy of this port specification.\n\nReturns:\n   PortSpec: New copy."),
    method_row<&port_spec_copy>("__copy__", nullptr),
    method_row<&port_spec_deepcopy>("__deepcopy__", nullptr),
    method_row<&port_spec_symmetric>("symmetric",
        "symmetric(self)\n--\n\nWhether every path profile has a mirrored counterpart.\n\nReturns:\n   bool"),
    method_row<&port_spec_inverted>("inverted",
        "inverted(self)\n--\n\nThis port specification with every path profile offset negated (itself when "
        "symmetric).\n\nReturns:\n   PortSpec"),
    method_row<&port_spec_profile_matches>("profile_matches",
        "profile_matches(self, port_spec)\n--\n\nWhether the path profiles of both port specifications "
        "match.\n\nArgs:\n   port_spec (PortSpec): Port specification to compare with.\n\nReturns:\n   bool"),
    method_row<&port_spec_combined_with>("combined_with",
        "combined_with(self, port_spec, offset=0)\n--\n\nA new port specification with the path profiles of "
        "this one followed by those of another, shifted by an offset.\n\nArgs:\n   port_spec (PortSpec): Port "
        "specification to combine with.\n   offset (float): Offset added to the other's profiles.\n\nReturns:\n"
        "   PortSpec"),
    method_row<&port_spec_path_profile_for>("path_profile_for",
        "path_profile_for(self, layer, technology=None)\n--\n\nWidths and offsets of the path profiles on a "
        "layer.\n\nArgs:\n   layer (tuple[int, int] | str): Layer.\n   technology (Technology): Technology "
        "used to look up layer names.\n\nReturns:\n   None, (width, offset), or (widths, offsets) for several "
        "profiles."),
    method_row<&port_spec_path_profiles_list>("path_profiles_list",
        "path_profiles_list(self)\n--\n\nAll path profiles as (width, offset, layer) tuples.\n\nReturns:\n"
        "   list[tuple[float, float, tuple[int, int]]]"),
    method_row<&port_spec_get_paths>("get_paths",
        "get_paths(self, origin, scale_width=True)\n--\n\nOne path per path profile, starting at an origin."
        "\n\nArgs:\n   origin (Sequence[float] | complex): Path origin.\n   scale_width (bool): Scale the "
        "profile widths with the path.\n\nReturns:\n   list[tuple[tuple[int, int], Path]]"),
    method_row<&port_spec_is_1d>("_is_1D",
        "_is_1D(self)\n--\n\nWhether the lower and upper limits are equal.\n\nReturns:\n   bool"),
    method_row<&port_spec_to_solvane>("to_solvane",
        "to_solvane(self, frequencies, mesh_refinement=None, group_index=False, technology=None)\n--\n\n"
        "Mode solver for the cross-section of this port specification, at the origin facing +x.\n\n"
        "Returns:\n   Mode solver."),
    method_row<&port_spec_to_solvane_impedance_calculator>("to_solvane_impedance_calculator",
        "to_solvane_impedance_calculator(self, extrapolate_to_endpoints=True, snap_to_grid=True)\n--\n\n"
        "Impedance calculator of this electrical port specification, at the origin facing +x.\n\nReturns:\n"
        "   Impedance calculator."),
    {nullptr, nullptr, 0, nullptr},
};

// The first line is read as the constructor's signature and must list the arguments in the order
// of `keywords` in port_spec_init, since they may also be passed by position.
constexpr const char* documentation =
    "PortSpec(description, width, limits, num_modes=1, polarization=None, target_neff=1, path_profiles=(), "
    "added_solver_modes=0, voltage_path=None, current_path=None, default_radius=0, impedance=None)\n--\n\n"
    "Port specification: the cross-section of a port.\n\n"
    "Args:\n"
    "   description (str): Description.\n"
    "   width (float): In-plane width.\n"
    "   limits (Sequence[float]): Out-of-plane lower and upper bounds.\n"
    "   num_modes (int): Number of modes.\n"
    "   polarization (str | None): 'TE', 'TM' or None: polarization used to sort the modes.\n"
    "   target_neff (float): Target effective index for mode solving.\n"
    "   path_profiles (Sequence | dict): Path profiles (width, offset, layer), as a sequence or by name.\n"
    "   added_solver_modes (int): Modes solved in addition to those of the S parameters.\n"
    "   voltage_path (Sequence[Sequence[float]] | None): Voltage integration path (electrical ports).\n"
    "   current_path (Sequence[Sequence[float]] | Rectangle | Circle | Polygon | Path | None): Current "
    "integration path (electrical ports).\n"
    "   default_radius (float): Default bend radius.\n"
    "   impedance (complex | Interpolator | None): Impedance (electrical ports).\n";

}  // namespace

PyTypeObject* port_spec_type() {
    // The static local is initialized once, on the first call, and each later call returns the
    // same address. Type checks depend on that, because they compare type pointers. The tables and
    // the text it refers to have static storage and outlive it.
    static PyTypeObject type = wrapper_type<PortSpecObject>({
        .name = "veltrix.PortSpec",
        .doc = documentation,
        .init = guarded<&port_spec_init>,
        .richcompare = compared_by<PortSpecObject, &port_specs_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_port_spec_object(const std::shared_ptr<tessel::PortSpec>& spec) {
    // The wrapper refers to the given core and does not copy it. Callers that need an independent
    // specification, such as `copy` and `inverted`, therefore create a new core before calling
    // this.
    return get_or_create_wrapper<PortSpecObject>(port_spec_type(), spec);
}

std::shared_ptr<tessel::PortSpec> held_port_spec(PyObject* self) {
    // The core is tested before the member is read, so an object without one gives a null pointer,
    // which callers must check. The result is a second owner of the core: it stays valid even if
    // the Python object is given another core during the call.
    return core_of<PortSpecObject>(self) ? as<PortSpecObject>(self)->core : nullptr;
}

}  // namespace veltrix
