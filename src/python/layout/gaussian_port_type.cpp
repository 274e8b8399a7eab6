// `veltrix.GaussianPort`: the 3D port of a Gaussian beam in a homogeneous medium; construction
// and the beam's attributes.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/units.hpp"
#include "layout/port_mode.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/solver/gaussian_beam_fields.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/solver/port3d_solver_export.hpp"

namespace veltrix {

namespace {

using tessel::GaussianMode;

// A user length kept as a double in grid units (neither rounded nor snapped), refused like every
// length that is not finite or lies beyond the 64-bit range of grid units.
bool real_length(double value, double& out) {
    // The converted integer is thrown away: the conversion runs only for its verdict on the value.
    // `out` is then computed from the original double, so a fraction of a grid unit survives,
    // whereas taking `checked` would round it off.
    int64_t checked = 0;
    if (!to_integer_length(value, checked)) return false;
    out = value * tessel::units_per_user_length;
    return true;
}

// NaN passes this test only to be refused as positive.
bool parse_waist_radius(double value, double& out) {
    // The comparison is written negated so that NaN is caught here: `NaN > 0` is false, so the
    // negation is true and the value is refused, while `value <= 0` would let it through. Infinity
    // does count as positive and goes on to `real_length`, which refuses it.
    if (!(value * tessel::units_per_user_length > 0)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'waist_radius' must be positive.");
        return false;
    }
    return real_length(value, out);
}

// Both ends are excluded, and NaN is refused as well because it fails both comparisons. The
// constructor and the attribute setter share this check, so the two ways of setting the tolerance
// accept the same range.
bool check_field_tolerance(double value) {
    if (value > 0 && value < 1) return true;
    PyErr_SetString(PyExc_ValueError, "Argument 'field_tolerance' must be strictly between 0 and 1.");
    return false;
}

// Arguments are parsed and checked one after another into locals, and the wrapper receives its
// port only in the last step. A refused argument therefore returns -1 before `self` has been given
// anything.
int gaussian_port_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"center",           "input_vector",    "waist_radius",   "waist_position",
                                     "polarization_angle", "field_tolerance", "waist_distance", nullptr};
    PyObject* center_arg = nullptr;
    PyObject* vector_arg = nullptr;
    double waist_radius_arg = 0;
    // NaN stands for an argument not given.
    double waist_position_arg = NAN;
    double polarization_angle = 0;
    double field_tolerance = 1.0e-3;
    double waist_distance_arg = NAN;
    // Centre, vector and radius are required. Position, angle and tolerance may follow by position
    // or by keyword, and `waist_distance`, after the `$`, is accepted by keyword only. An optional
    // argument left out keeps the value its variable was initialised with, which is why those
    // initial values are the defaults.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOd|ddd$d:GaussianPort", const_cast<char**>(keywords),
                                     &center_arg, &vector_arg, &waist_radius_arg, &waist_position_arg,
                                     &polarization_angle, &field_tolerance, &waist_distance_arg))
        return -1;
    // The centre is held in whole grid units, unlike the waist lengths below, which stay doubles.
    tessel::Vector3i center;
    if (!parse_port_center(center_arg, center)) return -1;
    tessel::Vector3d input_vector;
    if (!parse_input_vector(vector_arg, input_vector)) return -1;
    double waist_radius = 0;
    if (!parse_waist_radius(waist_radius_arg, waist_radius)) return -1;
    // Presence is recorded in flags because no ordinary number could mark an absent argument: zero
    // and negative values are meaningful for both the position and the distance.
    const bool has_position = !std::isnan(waist_position_arg);
    const bool has_distance = !std::isnan(waist_distance_arg);
    // Both arguments set the one stored `waist_position`, so accepting the two together would need
    // a rule for which wins. The conflict raises RuntimeError, while the range checks of this
    // constructor raise ValueError.
    if (has_position && has_distance) {
        PyErr_SetString(PyExc_RuntimeError, "Only one of 'waist_position' and 'waist_distance' must be specified.");
        return -1;
    }
    // At most one of the two conversions below runs, since the case of both was refused above.
    // With neither argument the waist stays at 0, that is, on the input plane.
    double waist = 0;
    if (has_position && !real_length(waist_position_arg, waist)) return -1;
    if (has_distance && !real_length(waist_distance_arg, waist)) return -1;
    if (!check_field_tolerance(field_tolerance)) return -1;
    // For a distance the mode is built with a provisional position, because the sign that turns it
    // into a position can only be asked of a finished port. `mode` is passed without being moved,
    // so that this function can still write to it afterwards.
    auto mode = std::make_shared<GaussianMode>(waist_radius, waist, polarization_angle, field_tolerance);
    auto port = std::make_shared<tessel::Port3D>(center, input_vector, mode);
    // A distance counts along the axis of the port's plane; the sign follows the input vector,
    // which normalisation does not change.
    if (has_distance) mode->waist_position = waist * waist_distance_sign(*port);
    // This has to stay after the sign correction: the move empties `port`, and `*port` above would
    // then dereference a null pointer.
    wrapper_install<GaussianPortObject>(self, std::move(port));
    return 0;
}

// --- attributes ----------------------------------------------------------------------------------

// An assigned number; deleting the attribute is refused.
bool assigned_number(PyObject* value, const char* name, double& out) {
    // Python calls a setter with a null value for `del`, so the deletion test must come before the
    // conversion, which needs a real object.
    if (refuse_deletion(value, name)) return false;
    out = PyFloat_AsDouble(value);
    // -1.0 is both the error result of `PyFloat_AsDouble` and a legitimate number, so it counts as
    // failure only when an error is pending. Assigning -1 to `polarization_angle`, for example, is
    // accepted.
    return !(out == -1.0 && PyErr_Occurred());
}

// Like the other getters here, this returns nullptr when no mode is found. To Python that means an
// exception is already set, so the getters depend on `gaussian_mode_of` having raised one.
PyObject* get_num_modes(PyObject* self, void*) {
    auto* mode = gaussian_mode_of(self);
    return mode ? PyLong_FromUnsignedLong(mode->num_modes()) : nullptr;
}

PyObject* get_added_solver_modes(PyObject* self, void*) {
    auto* mode = gaussian_mode_of(self);
    return mode ? PyLong_FromUnsignedLong(mode->added_solver_modes()) : nullptr;
}

// The radius is stored in grid units, so reading it has to convert back. It was never rounded to a
// whole unit, so the user gets the assigned value again up to floating-point error.
PyObject* get_waist_radius(PyObject* self, void*) {
    auto* mode = gaussian_mode_of(self);
    return mode ? PyFloat_FromDouble(to_user_length(mode->waist_radius)) : nullptr;
}

// The number is checked and converted into a local before the mode is touched, so a refused
// assignment leaves the old radius in place. The other number setters follow the same order.
int set_waist_radius(PyObject* self, PyObject* value, void*) {
    double number = 0;
    double radius = 0;
    if (!assigned_number(value, "waist_radius", number) || !parse_waist_radius(number, radius)) return -1;
    auto* mode = gaussian_mode_of(self);
    if (!mode) return -1;
    mode->waist_radius = radius;
    return 0;
}

PyObject* get_waist_position(PyObject* self, void*) {
    auto* mode = gaussian_mode_of(self);
    return mode ? PyFloat_FromDouble(to_user_length(mode->waist_position)) : nullptr;
}

// Zero and negative positions are legal, so the only check is the one in `real_length`; a negative
// value puts the waist behind the input plane.
int set_waist_position(PyObject* self, PyObject* value, void*) {
    double number = 0;
    double position = 0;
    if (!assigned_number(value, "waist_position", number) || !real_length(number, position)) return -1;
    auto* mode = gaussian_mode_of(self);
    if (!mode) return -1;
    mode->waist_position = position;
    return 0;
}

// The distance is not stored but derived from `waist_position` at each read. If a new input vector
// flips the sign, the stored position stays the same and the distance reads with the opposite
// sign.
PyObject* get_waist_distance(PyObject* self, void*) {
    auto* mode = gaussian_mode_of(self);
    if (!mode) return nullptr;
    // `port3d_of` is dereferenced without a test of its own and relies on the mode check just
    // above, so the two must keep this order.
    return PyFloat_FromDouble(to_user_length(mode->waist_position * waist_distance_sign(*port3d_of(self))));
}

// The inverse of the getter, writing the same field as `set_waist_position`: whichever of the two
// attributes is assigned last decides the waist. The sign is taken from the port as it is now, so
// when the direction is to change as well, assign `input_vector` first and the distance after it.
int set_waist_distance(PyObject* self, PyObject* value, void*) {
    double number = 0;
    double distance = 0;
    if (!assigned_number(value, "waist_distance", number) || !real_length(number, distance)) return -1;
    auto* mode = gaussian_mode_of(self);
    if (!mode) return -1;
    mode->waist_position = distance * waist_distance_sign(*port3d_of(self));
    return 0;
}

PyObject* get_polarization_angle(PyObject* self, void*) {
    auto* mode = gaussian_mode_of(self);
    return mode ? PyFloat_FromDouble(mode->polarization_angle) : nullptr;
}

// The angle is kept in degrees exactly as given, with no unit conversion, range check or reduction
// to one turn: 370 reads back as 370, not 10.
int set_polarization_angle(PyObject* self, PyObject* value, void*) {
    double angle = 0;
    if (!assigned_number(value, "polarization_angle", angle)) return -1;
    auto* mode = gaussian_mode_of(self);
    if (!mode) return -1;
    mode->polarization_angle = angle;
    return 0;
}

PyObject* get_field_tolerance(PyObject* self, void*) {
    auto* mode = gaussian_mode_of(self);
    return mode ? PyFloat_FromDouble(mode->field_tolerance) : nullptr;
}

// The tolerance is a ratio of field magnitudes, so unlike the lengths it is stored without scaling
// to grid units.
int set_field_tolerance(PyObject* self, PyObject* value, void*) {
    double tolerance = 0;
    if (!assigned_number(value, "field_tolerance", tolerance) || !check_field_tolerance(tolerance)) return -1;
    auto* mode = gaussian_mode_of(self);
    if (!mode) return -1;
    mode->field_tolerance = tolerance;
    return 0;
}

// `medium_arg` stays null when the caller leaves it out, and that null is handed to
// `parse_beam_medium`, which turns both arguments into the two number lists. The geometry itself
// comes from the port; this function only converts arguments and packs the result.
PyObject* gaussian_port_axis_aligned_properties(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", "medium", nullptr};
    PyObject* frequencies_arg = nullptr;
    PyObject* medium_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:_axis_aligned_properties", const_cast<char**>(keywords),
                                     &frequencies_arg, &medium_arg))
        return nullptr;
    std::vector<double> frequencies;
    std::vector<double> permittivities;
    if (!parse_beam_medium(frequencies_arg, medium_arg, frequencies, permittivities)) return nullptr;
    auto* port = port3d_of(self);
    // The port is looked up only after the arguments have been accepted, and a null port ends the
    // call before any property is computed.
    return port ? axis_aligned_tuple(port->axis_aligned_properties(frequencies, permittivities), false) : nullptr;
}

// A row with a null setter makes its attribute read-only, and Python itself raises the
// AttributeError on assignment. `waist_position` and `waist_distance` are two views of one stored
// number. The row of nulls must stay last, because Python reads the table up to the first null
// name.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<GaussianPortObject>>,
     guarded<&wrapper_set_properties<GaussianPortObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<GaussianPortObject>>, guarded<&wrapper_set_id<GaussianPortObject>>,
     "Internal object ID.", nullptr},
    {"classification", guarded<&port3d_get_classification>, nullptr,
     "Literal[\"optical\", \"electrical\"]: Port classification: optical or electrical (read only).", nullptr},
    {"center", guarded<&port3d_get_center>, guarded<&port3d_set_center>, "ndarray: Gaussian port center.", nullptr},
    {"input_vector", guarded<&port3d_get_input_vector>, guarded<&port3d_set_input_vector>,
     "ndarray: Gaussian port input direction.", nullptr},
    {"num_modes", guarded<&get_num_modes>, nullptr, "int: Number of modes supported by this port (read only).",
     nullptr},
    {"added_solver_modes", guarded<&get_added_solver_modes>, nullptr,
     "int: Additinal modes to include in mode solver runs for this port (read only).", nullptr},
    {"waist_radius", guarded<&get_waist_radius>, guarded<&set_waist_radius>, "float: Gaussian beam waist radius.",
     nullptr},
    {"waist_position", guarded<&get_waist_position>, guarded<&set_waist_position>,
     "float: Gaussian beam waist position.", nullptr},
    {"waist_distance", guarded<&get_waist_distance>, guarded<&set_waist_distance>,
     "float: Gaussian beam waist distance.", nullptr},
    {"polarization_angle", guarded<&get_polarization_angle>, guarded<&set_polarization_angle>,
     "float: Gaussian beam polarization angle.", nullptr},
    {"field_tolerance", guarded<&get_field_tolerance>, guarded<&set_field_tolerance>,
     "float: Gaussian beam field tolerance.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each documented row opens with the method's signature followed by `--` and a blank line. Python
// cuts that part off the docstring and offers it as the text signature used by `help` and
// `inspect`, so a new row has to keep this exact form. The null row ends the table.
PyMethodDef methods[] = {
    method_row<&port3d_copy>("copy",
        "copy(self, deep=False)\n--\n\nCreate a copy of this port.\n\n"
        "Args:\n   deep (bool): Make a deep copy (a Gaussian port shares nothing either way).\n\n"
        "Returns:\n   GaussianPort"),
    method_row<&port3d_shallow_copy>("__copy__", nullptr),
    method_row<&port3d_deep_copy>("__deepcopy__", nullptr),
    method_row<&port3d_matches>("matches",
        "matches(self, port)\n--\n\nCheck if this port matches another one.\n\n"
        "The field tolerance is not compared.\n\nArgs:\n   port: Port to compare against.\n\nReturns:\n   bool"),
    method_row<&port3d_is_connected_to>("is_connected_to",
        "is_connected_to(self, port)\n--\n\nCheck if this port is connected to another one.\n\n"
        "Args:\n   port: Port to test.\n\nReturns:\n   bool"),
    method_row<&port3d_reflected>("reflected",
        "reflected(self)\n--\n\nCreate a reflected version of this port.\n\nReturns:\n   GaussianPort"),
    method_row<&gaussian_port_axis_aligned_properties>("_axis_aligned_properties",
        "_axis_aligned_properties(self, frequencies, medium=1.0)\n--\n\nCompute port properties as a Solvane "
        "axis-aligned source or monitor.\n\n"
        "Args:\n   frequencies (Sequence[float]): Frequencies that the plane must hold the beam for.\n"
        "   medium: Solvane medium, relative permittivity, or one permittivity per frequency.\n\n"
        "Returns:\n   tuple[ndarray, ndarray, str, float, float]: center, size, direction ('+' or '-'), and "
        "theta and phi (degrees)."),
    method_row<&gaussian_port_to_solvane_monitor>("to_solvane_monitor",
        "to_solvane_monitor(self, frequencies, name, medium=1.0)\n--\n\n"
        "Create a Solvane Gaussian overlap monitor for this port.\n\n"
        "Args:\n   frequencies (Sequence[float]): Monitor frequencies.\n   name (str): Monitor name.\n"
        "   medium: Solvane medium, relative permittivity, or one permittivity per frequency; it only sizes "
        "the monitor plane.\n\nReturns:\n   solvane.GaussianOverlapMonitor"),
    method_row<&gaussian_port_to_solvane_source>("to_solvane_source",
        "to_solvane_source(self, frequencies, name=None, medium=1.0)\n--\n\n"
        "Create a Solvane Gaussian beam source for this port.\n\n"
        "Args:\n   frequencies (Sequence[float]): Source frequencies.\n   name (str | None): Source name.\n"
        "   medium: Solvane medium, relative permittivity, or one permittivity per frequency; it only sizes "
        "the source plane.\n\nReturns:\n   solvane.GaussianBeam"),
    method_row<&gaussian_port_fields>("fields",
        "fields(self, x, y, z, frequency, medium=1.0)\n--\n\n"
        "Calculate the fields from this Gaussian beam.\n\n"
        "Args:\n   x (float | Sequence[float]): x coordinates.\n   y (float | Sequence[float]): y coordinates.\n"
        "   z (float | Sequence[float]): z coordinates.\n"
        "   frequency (float | Sequence[float]): Positive frequencies.\n"
        "   medium: Solvane medium, relative permittivity, or one permittivity per frequency (positive).\n\n"
        "x, y and z must all have the same size or be a single value.\n\n"
        "Returns:\n   tuple[ndarray, ndarray, ndarray, ndarray, ndarray]: The complex amplitude, a 2-dimensional "
        "array of shape (N, F), N the size of the coordinate sequences and F the size of the frequency "
        "sequence; the electric and magnetic normalization coefficients, with one element per frequency; and "
        "the electric and magnetic polarization vectors. Each component of the electric (magnetic) field is the "
        "complex amplitude times the electric (magnetic) normalization coefficient times the corresponding "
        "vector component."),
    {nullptr, nullptr, 0, nullptr},
};

// The defaults shown in this signature are plain text and have no effect on parsing. The real ones
// are the initial values in `gaussian_port_init`, such as 1.0e-3 for the tolerance, so a change
// must be made in both places.
constexpr const char* documentation =
    "GaussianPort(center, input_vector, waist_radius, waist_position=0, polarization_angle=0, "
    "field_tolerance=1.0e-3, *, waist_distance=None)\n--\n\n"
    "Gaussian beam port.\n\n"
    "Models a Gaussian beam in a homogeneous medium, for grating and edge couplers.\n\n"
    "Args:\n"
    "   center (Sequence[float]): Port position in 3D.\n"
    "   input_vector (Sequence[float]): Beam propagation direction.\n"
    "   waist_radius (float): Beam waist radius.\n"
    "   waist_position (float): Waist position along the input direction (positive: in front of the input "
    "plane, negative: behind it).\n"
    "   polarization_angle (float): Angle in degrees of the electric field measured from the plane formed by "
    "the input direction and its largest component, or, for an input along a Cartesian axis, from the x axis "
    "(inputs along y or z) or from the y axis (input along x).\n"
    "   field_tolerance (float): Relative field magnitude that defines the port size: the field at the port "
    "boundary is below this fraction of its maximum.\n"
    "   waist_distance (float): Distance from the waist to the input plane measured along the global axis "
    "(positive: the input plane lies on the positive side of a waist at the origin), the convention of the "
    "Solvane Gaussian beam. Only one of waist_position and waist_distance may be given.\n";

}  // namespace

// The type object is built on the first call and lives until the process ends, so every caller
// gets the same address. That matters because Python identifies a type by its address. The method
// and attribute tables are referred to by pointer and therefore need static storage too.
PyTypeObject* gaussian_port_type() {
    static PyTypeObject type = wrapper_type<GaussianPortObject>({
        .name = "veltrix.GaussianPort",
        .doc = documentation,
        .init = guarded<&gaussian_port_init>,
        .richcompare = guarded<&port3d_richcompare>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

}  // namespace veltrix
