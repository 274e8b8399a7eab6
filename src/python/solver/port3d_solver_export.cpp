// Solver objects made from 3D ports. Every object sits on the axis-aligned plane that stands for
// the port; centres and sizes are handed over in user units, angles in radians.
#include "python/solver/port3d_solver_export.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/global_config.hpp"
#include "core/units.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/extruded.hpp"
#include "layout/port_mode.hpp"
#include "layout/technology.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solver_geometry.hpp"
#include "python/solver/solver_mode_args.hpp"
#include "python/solver/solver_table.hpp"
#include "python/solver/solver_transforms.hpp"
#include "python/structures/structure3d_binding.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

using Plane = tessel::Port3D::AxisAlignedProperties;

using std::numbers::pi;
// Divided by a frequency in hertz it gives the wavelength in user lengths: 2e14 gives about 1.499.
constexpr double speed_of_light = 2.99792458e14;  // user lengths per second
// Handed over as `run_time` of the simulation that the mode solver is built on; no other export
// here uses it.
constexpr double mode_solver_run_time = 1e-12;

double radians(double degrees) { return degrees * pi / 180.0; }

// With a period of 90, the values 0, 90 and -180 are multiples; with a period of 360, 90 is not.
bool is_multiple(double value, double period) { return tessel::differs_by_multiple(value, 0.0, period); }

// A point of the plane (grid units) as a tuple of user lengths.
PyRef user_tuple(const tessel::Vector3d& v) {
    return PyRef(Py_BuildValue("(ddd)", to_user_length(v[0]), to_user_length(v[1]), to_user_length(v[2])));
}

// A solver class called with keywords (borrowed; null gives null); a result that comes with a
// pending Python error is released and counts as a failure.
PyRef call_checked(PyObject* callable, PyObject* keywords) {
    // Callers may pass a dictionary straight from `Py_BuildValue` without testing it: a null one
    // makes no call and leaves the builder's error pending.
    PyRef result(call_solvane(callable, keywords));
    if (result && PyErr_Occurred()) {
        // The error is set aside while the result is released, because releasing it may run Python
        // code that must not see or disturb a pending error.
        PyObject* raised = PyErr_GetRaisedException();
        result.reset();
        PyErr_SetRaisedException(raised);
    }
    return result;
}

// The reference is borrowed; the "O" format of `Py_BuildValue` adds its own.
PyObject* boolean(bool value) { return value ? Py_True : Py_False; }

// The mode specification of a fiber port, and in `plane` the port's axis-aligned plane.
PyRef make_fiber_mode_spec(const tessel::Port3D& port, const tessel::FiberMode& mode, bool group_index,
                           bool use_angle_rotation, Plane& plane) {
    // The plane of a fiber port is asked for with empty lists, as it needs no frequencies or
    // permittivities. The Gaussian exports have to pass both. Callers read `plane` only after a
    // non-null result.
    plane = port.axis_aligned_properties({}, {});
    PyRef sort(make_mode_sort_spec(mode.polarization));
    if (!sort) return {};
    // The request is honoured only for a tilted port whose azimuth lies along an in-plane axis
    // direction, and is otherwise dropped without a message. Theta 10 with phi 90 turns it on;
    // theta 10 with phi 45, or theta 0, leaves it off.
    const bool angle_rotation = use_angle_rotation && !is_multiple(plane.theta, 360.0) && is_multiple(plane.phi, 90.0);
    // The sum of the two counts is taken in 64 bits: each may reach 2^32 - 1.
    const unsigned long long num_modes = (unsigned long long)mode.mode_count + mode.added_mode_count;
    // The "K" format reads an unsigned long long from the variable arguments, so the type of
    // `num_modes` must stay in step with it. The plane's angles are in degrees and are converted
    // here.
    PyRef keywords(Py_BuildValue("{s:K,s:d,s:O,s:d,s:d,s:O,s:O,s:s}", "num_modes", num_modes, "target_neff",
                                 mode.target_neff, "sort_spec", sort.borrow(), "angle_theta", radians(plane.theta),
                                 "angle_phi", radians(plane.phi), "group_index_step", boolean(group_index),
                                 "angle_rotation", boolean(angle_rotation), "precision", "double"));
    return call_checked(solvane_modules().mode_spec, keywords.borrow());
}

// False when the warning filters turn the warning into an exception, which is then pending; the
// export must stop in that case.
bool warn(const char* message) { return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1) == 0; }

// The cross-section extruded along z between the extrusion limits, turned so that z follows the
// input vector and moved to the port centre; one solver structure per (structure, medium) pair.
PyRef fiber_structures(const tessel::Port3D& port, const tessel::FiberMode& mode) {
    // Gives a new list, empty for an empty cross-section, or null with the Python error pending. A
    // failure at any entry drops the whole list, so no partial result gets out.
    const Plane plane = port.axis_aligned_properties({}, {});
    const int64_t reach = plane.extrusion_length;
    const tessel::Vector3d& n = port.input_vector;
    // Rounding can carry a unit vector's component slightly past 1, where `acos` would give NaN,
    // hence the clamp.
    const double tilt = std::acos(std::clamp(n[2], -1.0, 1.0)) * 180.0 / pi;
    // Turning z about x by `tilt` gives (0, -sin, cos), and turning that about z by `turn` gives
    // (sin tilt · sin turn, -sin tilt · cos turn, cos tilt). Matching this to `n` yields the two
    // arguments, with the minus on n[1]. For n = (1, 0, 0) both angles are 90: z goes to -y and
    // then to +x.
    const double turn = std::atan2(n[0], -n[1]) * 180.0 / pi;
    // The solids must cover -reach to reach along the fiber. With a reach of 40, limits (-50, 50)
    // pass quietly, while (-30, 50) draw the first warning. Limits that are too short only warn;
    // the structures are still built with them.
    const tessel::Vector2i& limits = mode.extrusion_limits;
    // -limits[0] < reach, written so that no limit is negated.
    if (limits[0] > -reach &&
        !warn("FiberPort lower extrusion limit is too high to build an axis aligned mode solver. Structures might be "
              "partially missing from the mode solving plane."))
        return {};
    if (limits[1] < reach &&
        !warn("FiberPort upper extrusion limit is too small to build an axis aligned mode solver. Structures might "
              "be partially missing from the mode solving plane."))
        return {};
    const double dx = double(port.center[0]) * tessel::user_length_per_unit;
    const double dy = double(port.center[1]) * tessel::user_length_per_unit;
    const double dz = double(port.center[2]) * tessel::user_length_per_unit;
    PyRef list(PyList_New(0));
    if (!list) return {};
    for (const tessel::FiberMode::Entry& entry : mode.cross_section) {
        // Axis 2 and zero dilations give straight walls along z, about the origin. The three steps
        // below then put the solid in place.
        auto solid = std::make_shared<tessel::Extruded>(entry.medium, entry.structure, limits, tessel::Vector2i{{0, 0}}, 2);
        PyRef geometry(structure3d_to_solvane(solid));
        if (!geometry) return {};
        // The order of the steps matters: the tilt about x comes first, then the turn about z, and
        // the move last. The turns are about the origin, so a solid already moved would be swung
        // away from the port centre.
        geometry = PyRef(solvane_rotated(geometry.borrow(), 0, tilt));
        if (!geometry) return {};
        geometry = PyRef(solvane_rotated(geometry.borrow(), 2, turn));
        if (!geometry) return {};
        geometry = PyRef(solvane_translated(geometry.borrow(), dx, dy, dz));
        if (!geometry) return {};
        PyRef structure(make_solvane_structure(geometry.borrow(), entry.medium));
        // The list takes its own reference, so `structure` releases its one at the end of each
        // pass.
        if (!structure || PyList_Append(list.borrow(), structure.borrow()) < 0) return {};
    }
    return list;
}

// Any direction other than '+' reads as "-". The texts are literals, so the pointer stays valid
// for the caller.
const char* direction_text(const Plane& plane) { return plane.direction == '+' ? "+" : "-"; }

// The beam keywords of the Gaussian monitor and source, in their order, added to `keywords`.
bool add_beam_keywords(PyObject* keywords, const tessel::GaussianMode& mode, const Plane& plane) {
    // The sign of the waist position depends on the direction: a position of 5 becomes a distance
    // of -5 for '+' and stays 5 for '-'.
    const double waist_distance = plane.direction == '+' ? -mode.waist_position : mode.waist_position;
    const struct {
        const char* name;
        double value;
    } items[] = {
        {"angle_theta", radians(plane.theta)},
        {"angle_phi", radians(plane.phi)},
        {"pol_angle", radians(mode.polarization_angle)},
        {"waist_radius", to_user_length(mode.waist_radius)},
        {"waist_distance", to_user_length(waist_distance)},
    };
    for (const auto& item : items) {
        // `PyDict_SetItemString` does not take over the reference, so each value is held here and
        // released after it is stored.
        PyRef value(PyFloat_FromDouble(item.value));
        if (!value || PyDict_SetItemString(keywords, item.name, value.borrow()) < 0) return false;
    }
    return true;
}

// A null value counts as a failure and its creation error stays pending. This lets callers chain
// these calls on objects they have not tested yet.
bool set_item(PyObject* keywords, const char* name, PyObject* value) {
    return value && PyDict_SetItemString(keywords, name, value) == 0;
}

// The technology argument of the mode solver: a Technology (or subclass) or, for None, the default
// technology. A new reference, or null with the Python error.
PyRef technology_argument(PyObject* object) {
    if (is_none(object)) return PyRef(default_technology_object());
    if (!PyObject_TypeCheck(object, technology_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'technology' must be a Technology instance.");
        return {};
    }
    // Adds a reference, so that the caller owns the result on this path just as it does for the
    // default technology.
    return PyRef::borrowed(object);
}

}  // namespace

// --- FiberPort ------------------------------------------------------------------------------------

PyObject* fiber_port_to_solvane_structures(PyObject* self) {
    // Gives the same list that the mode solver export puts into its simulation, including the
    // warnings about short extrusion limits.
    auto* mode = fiber_mode_of(self);
    if (!mode) return nullptr;
    return fiber_structures(*port3d_of(self), *mode).release();
}

PyObject* fiber_port_to_solvane_monitor(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", "name", "use_angle_rotation", nullptr};
    PyObject* frequencies_arg = nullptr;
    PyObject* name = nullptr;
    int use_angle_rotation = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|p:to_solvane_monitor", const_cast<char**>(keywords),
                                     &frequencies_arg, &name, &use_angle_rotation))
        return nullptr;
    // Parsed for the check alone: the monitor receives the caller's own object as `freqs`.
    std::vector<double> frequencies;
    if (!parse_port_frequencies(frequencies_arg, frequencies)) return nullptr;
    auto* mode = fiber_mode_of(self);
    if (!mode) return nullptr;
    Plane plane;
    // Group index steps are off for monitors and sources; only the mode solver export lets the
    // caller ask for them.
    PyRef mode_spec = make_fiber_mode_spec(*port3d_of(self), *mode, false, use_angle_rotation != 0, plane);
    if (!mode_spec) return nullptr;
    PyRef center = user_tuple(plane.center);
    if (!center) return nullptr;
    PyRef size = user_tuple(plane.size);
    if (!size) return nullptr;
    PyRef call_keywords(Py_BuildValue("{s:O,s:O,s:s,s:O,s:O,s:O}", "freqs", frequencies_arg, "mode_spec",
                                      mode_spec.borrow(), "store_fields_direction", direction_text(plane), "center",
                                      center.borrow(), "size", size.borrow(), "name", name));
    return call_checked(solvane_modules().mode_monitor, call_keywords.borrow()).release();
}

// Unlike the monitor, the source takes no frequency list. The parsed frequencies become a source
// time and a count, and `name` may be left out, which hands over None.
PyObject* fiber_port_to_solvane_source(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", "mode_index", "name", "use_angle_rotation", nullptr};
    PyObject* frequencies_arg = nullptr;
    int mode_index = 0;
    PyObject* name = Py_None;
    int use_angle_rotation = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|iOp:to_solvane_source", const_cast<char**>(keywords),
                                     &frequencies_arg, &mode_index, &name, &use_angle_rotation))
        return nullptr;
    std::vector<double> frequencies;
    if (!parse_port_frequencies(frequencies_arg, frequencies)) return nullptr;
    auto* mode = fiber_mode_of(self);
    if (!mode) return nullptr;
    // The sign is tested first because the cast would turn -1 into 4294967295. The limit is
    // `mode_count` alone, although the specification also asks for the added modes: with 2 modes
    // and 3 added, five are requested but index 2 is refused.
    if (mode_index < 0 || uint32_t(mode_index) >= mode->mode_count) {
        PyErr_Format(PyExc_ValueError, "Argument 'mode_index' out of range 0 - %lld.",
                     (long long)mode->mode_count - 1);
        return nullptr;
    }
    Plane plane;
    PyRef mode_spec = make_fiber_mode_spec(*port3d_of(self), *mode, false, use_angle_rotation != 0, plane);
    if (!mode_spec) return nullptr;
    int num_freqs = 0;
    // Also fills `num_freqs`, so it must run before the keywords are built.
    PyRef source_time(make_solvane_source_time(frequencies, num_freqs));
    if (!source_time) return nullptr;
    PyRef center = user_tuple(plane.center);
    if (!center) return nullptr;
    PyRef size = user_tuple(plane.size);
    if (!size) return nullptr;
    PyRef call_keywords(Py_BuildValue("{s:O,s:O,s:O,s:O,s:s,s:i,s:i,s:O}", "mode_spec", mode_spec.borrow(),
                                      "source_time", source_time.borrow(), "center", center.borrow(), "size",
                                      size.borrow(), "direction", direction_text(plane), "mode_index", mode_index,
                                      "num_freqs", num_freqs, "name", name));
    return call_checked(solvane_modules().mode_source, call_keywords.borrow()).release();
}

// Builds from the inside out: mode specification, structures and grid go into a simulation, and
// the simulation with the port's plane goes into the mode solver. Any step that fails returns null
// and the holders release what was made before it.
PyObject* fiber_port_to_solvane_mode_solver(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", "mesh_refinement", "group_index", "technology",
                                     "use_angle_rotation", nullptr};
    PyObject* frequencies_arg = nullptr;
    PyObject* refinement_arg = nullptr;
    int group_index = 0;
    PyObject* technology_arg = nullptr;
    int use_angle_rotation = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OpOp:to_solvane_mode_solver", const_cast<char**>(keywords),
                                     &frequencies_arg, &refinement_arg, &group_index, &technology_arg,
                                     &use_angle_rotation))
        return nullptr;
    const std::vector<double> frequencies = parse_real_vector(frequencies_arg, "frequencies", true);
    if (PyErr_Occurred()) return nullptr;
    if (frequencies.empty()) {
        PyErr_SetString(PyExc_ValueError, "At least 1 frequency value required.");
        return nullptr;
    }
    // The grid is sized by the shortest wavelength, which a frequency that is not positive lacks.
    if (!std::all_of(frequencies.begin(), frequencies.end(), [](double f) { return f > 0; })) {
        PyErr_SetString(PyExc_ValueError, "Frequencies must be positive.");
        return nullptr;
    }
    // The highest frequency has the shortest wavelength. The list must be non-empty here, since
    // the result of `max_element` is dereferenced.
    const double f_max = std::max(0.0, *std::max_element(frequencies.begin(), frequencies.end()));
    double refinement = tessel::global_config.default_mesh_refinement;
    if (!is_none(refinement_arg)) {
        // -1.0 is also what the conversion returns on failure, so only a pending error tells the
        // two apart. A real -1.0 goes on to the range check below.
        refinement = PyFloat_AsDouble(refinement_arg);
        if (refinement == -1.0 && PyErr_Occurred()) return nullptr;
    }
    // Written as a negation so that NaN is refused as well.
    if (!(refinement > 0)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'mesh_refinement' must be positive.");
        return nullptr;
    }
    // This holder keeps the technology object alive while `tech`, taken from it, is in use further
    // down.
    PyRef technology = technology_argument(technology_arg);
    if (!technology) return nullptr;
    auto* tech = core_of<TechnologyObject>(technology.borrow());
    if (!tech) return nullptr;
    auto* mode = fiber_mode_of(self);
    if (!mode) return nullptr;
    const tessel::Port3D& port = *port3d_of(self);

    Plane plane;
    PyRef mode_spec = make_fiber_mode_spec(port, *mode, group_index != 0, use_angle_rotation != 0, plane);
    if (!mode_spec) return nullptr;
    PyRef structures = fiber_structures(port, *mode);
    if (!structures) return nullptr;
    // Frequencies 1.9e14 and 2e14 give a wavelength of about 1.499 user lengths, from the larger
    // one. The one refinement number sets both the steps per wavelength and the steps over the
    // simulation size.
    PyRef grid_keywords(Py_BuildValue("{s:d,s:d,s:d}", "wavelength", speed_of_light / f_max, "min_steps_per_wvl",
                                      refinement, "min_steps_per_sim_size", refinement));
    PyRef grid_spec = call_checked(solvane_modules().auto_grid_spec, grid_keywords.borrow());
    if (!grid_spec) return nullptr;
    // The frequencies decide which background medium of the technology fills the simulation, the
    // electrical or the optical one.
    const auto classification = tessel::Component::is_electrical_request(frequencies) ? tessel::MediumClassification::electrical
                                                                      : tessel::MediumClassification::optical;
    PyObject* medium = medium_model_object(tech->background_medium.get(classification).get(), false);
    if (!medium) return nullptr;
    // The simulation reaches along the normal as far as the mean of the plane's two extents.
    tessel::Vector3d simulation_size = plane.size;
    // The plane has no extent along its normal, so half the sum of all three is the mean of the
    // other two: a size of (10, 0, 6) with axis 1 becomes (10, 8, 6).
    simulation_size[plane.axis] = 0.5 * (plane.size[0] + plane.size[1] + plane.size[2]);
    PyRef center = user_tuple(plane.center);
    if (!center) return nullptr;
    PyRef sim_size = user_tuple(simulation_size);
    if (!sim_size) return nullptr;
    PyRef simulation_keywords(Py_BuildValue("{s:O,s:O,s:O,s:O,s:O,s:d}", "structures", structures.borrow(), "medium",
                                            medium, "grid_spec", grid_spec.borrow(), "center", center.borrow(),
                                            "size", sim_size.borrow(), "run_time", mode_solver_run_time));
    PyRef simulation = call_checked(solvane_modules().simulation, simulation_keywords.borrow());
    if (!simulation) return nullptr;
    // The flat size is needed again here: modes are solved on the port's plane, while the enlarged
    // size belongs to the simulation only. Both share the same centre.
    PyRef plane_size = user_tuple(plane.size);
    if (!plane_size) return nullptr;
    PyRef box_keywords(Py_BuildValue("{s:O,s:O}", "center", center.borrow(), "size", plane_size.borrow()));
    PyRef mode_plane = call_checked(solvane_modules().box, box_keywords.borrow());
    if (!mode_plane) return nullptr;
    // `freqs` is the caller's own object; the parsed vector served the checks, the grid and the
    // choice of medium.
    PyRef solver_keywords(Py_BuildValue("{s:O,s:O,s:O,s:O,s:s}", "simulation", simulation.borrow(), "plane",
                                        mode_plane.borrow(), "freqs", frequencies_arg, "mode_spec",
                                        mode_spec.borrow(), "direction", direction_text(plane)));
    return call_checked(solvane_modules().mode_solver, solver_keywords.borrow()).release();
}

// --- GaussianPort ---------------------------------------------------------------------------------

namespace {

// The parts both Gaussian exports share: the plane sized for the frequencies in the medium, the
// centre and size tuples, and the port's mode.
struct GaussianExport {
    std::vector<double> frequencies;
    Plane plane;
    // The two tuples are owned here and released with the struct, on every way out of an export.
    PyRef center;
    PyRef size;
    // Both pointers borrow from the port object passed as `self` and are valid only while it
    // lives.
    const tessel::Port3D* port = nullptr;
    const tessel::GaussianMode* mode = nullptr;
};

// On false a Python error is pending and `out` may be partly filled, so callers must not read it.
bool prepare_gaussian_export(PyObject* self, PyObject* frequencies_arg, PyObject* medium_arg, GaussianExport& out) {
    std::vector<double> permittivities;
    // Must come before the plane is asked for: the beam's size there depends on the frequencies
    // and on the permittivities of the medium.
    if (!parse_beam_medium(frequencies_arg, medium_arg, out.frequencies, permittivities)) return false;
    out.mode = gaussian_mode_of(self);
    if (!out.mode) return false;
    out.port = port3d_of(self);
    out.plane = out.port->axis_aligned_properties(out.frequencies, permittivities);
    out.center = user_tuple(out.plane.center);
    if (!out.center) return false;
    out.size = user_tuple(out.plane.size);
    return bool(out.size);
}

}  // namespace

// The monitor gets no direction keyword; the port's direction reaches it only through the plane's
// angles and the sign of the waist distance. `name` is required here and optional for the source.
PyObject* gaussian_port_to_solvane_monitor(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", "name", "medium", nullptr};
    PyObject* frequencies_arg = nullptr;
    PyObject* name = nullptr;
    PyObject* medium_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:to_solvane_monitor", const_cast<char**>(keywords),
                                     &frequencies_arg, &name, &medium_arg))
        return nullptr;
    GaussianExport e;
    if (!prepare_gaussian_export(self, frequencies_arg, medium_arg, e)) return nullptr;
    PyRef call_keywords(PyDict_New());
    // The chain stops at the first entry that fails, with that error pending.
    if (!call_keywords || !set_item(call_keywords.borrow(), "name", name) ||
        !set_item(call_keywords.borrow(), "freqs", frequencies_arg) ||
        !set_item(call_keywords.borrow(), "center", e.center.borrow()) ||
        !set_item(call_keywords.borrow(), "size", e.size.borrow()) ||
        !add_beam_keywords(call_keywords.borrow(), *e.mode, e.plane))
        return nullptr;
    return call_checked(solvane_modules().gaussian_overlap_monitor, call_keywords.borrow()).release();
}

PyObject* gaussian_port_to_solvane_source(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", "name", "medium", nullptr};
    PyObject* frequencies_arg = nullptr;
    PyObject* name = Py_None;
    PyObject* medium_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:to_solvane_source", const_cast<char**>(keywords),
                                     &frequencies_arg, &name, &medium_arg))
        return nullptr;
    GaussianExport e;
    if (!prepare_gaussian_export(self, frequencies_arg, medium_arg, e)) return nullptr;
    int num_freqs = 0;
    // Uses the frequencies already parsed with the medium and sets `num_freqs`, which the next
    // line turns into a Python number.
    PyRef source_time(make_solvane_source_time(e.frequencies, num_freqs));
    if (!source_time) return nullptr;
    // Neither this object nor the direction text is tested here; `set_item` refuses a null one in
    // the chain below.
    PyRef count(PyLong_FromLong(num_freqs));
    PyRef direction(PyUnicode_FromString(direction_text(e.plane)));
    PyRef call_keywords(PyDict_New());
    if (!call_keywords || !set_item(call_keywords.borrow(), "source_time", source_time.borrow()) ||
        !set_item(call_keywords.borrow(), "num_freqs", count.borrow()) ||
        !set_item(call_keywords.borrow(), "center", e.center.borrow()) ||
        !set_item(call_keywords.borrow(), "size", e.size.borrow()) ||
        !set_item(call_keywords.borrow(), "direction", direction.borrow()) ||
        !add_beam_keywords(call_keywords.borrow(), *e.mode, e.plane) ||
        !set_item(call_keywords.borrow(), "name", name))
        return nullptr;
    return call_checked(solvane_modules().gaussian_beam, call_keywords.borrow()).release();
}

}  // namespace veltrix
