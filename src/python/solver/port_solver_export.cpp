// The solver objects of a planar port: its mode source, mode monitor, mode solver and impedance
// calculator, with the mode specification they share.
#include "python/solver/port_solver_export.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/rings.hpp"
#include "layout/component.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/path.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/structure3d.hpp"
#include "layout/technology.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/errors.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/layout/port_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/solver/solver_geometry.hpp"
#include "python/solver/solver_grid.hpp"
#include "python/solver/solver_mode_args.hpp"
#include "python/solver/solver_table.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

// Turns a planar port into the Python objects of the solver by building keyword dictionaries and
// calling the classes held in the solver module table. The four exports share make_port_mode_spec,
// which returns the mode specification and also fills in the axis-aligned frame from which they
// take centre, size and direction, so it has to run before the frame is read. The mode solver
// export adds a pipeline of its own: checked arguments, extruded stub, grid, background medium,
// simulation. Failures travel as a null result or false with the Python error set, and each step
// is tested before the next one starts.
constexpr double speed_of_light = 2.99792458e14;  // micrometres per second
constexpr const char* one_dimensional =
    "Port specification must have different lower and upper 'limits' to represent a 2D cross-section. Mode "
    "solving for 1D ports is not supported.";

// Null when the object has no usable core. The exports then return null at once without setting an
// error of their own, so they count on core_of having set it.
tessel::Port* port_of(PyObject* self) { return core_of<PortObject>(self); }

// Returns true when the port is refused, with the error already set, so callers just return null.
// Only equal limits are refused; limits in descending order pass, and later code has to sort them
// itself.
bool refuse_one_dimensional(const tessel::Port& port) {
    if (port.spec->limits[0] != port.spec->limits[1]) return false;
    PyErr_SetString(PyExc_RuntimeError, one_dimensional);
    return true;
}

// Three grid lengths as a tuple of user lengths, divided (source, monitor) or multiplied (mode
// solver) into user units as each export has always done.
PyObject* divided_triple(const tessel::Vector<int64_t, 3>& v) {
    // Division here and multiplication in multiplied_triple can round differently in the last bit,
    // so swapping one for the other can change the exported numbers slightly.
    return Py_BuildValue("(ddd)", double(v[0]) / tessel::units_per_user_length,
                         double(v[1]) / tessel::units_per_user_length, double(v[2]) / tessel::units_per_user_length);
}

PyObject* multiplied_triple(const tessel::Vector<double, 3>& v) {
    return Py_BuildValue("(ddd)", v[0] * tessel::user_length_per_unit, v[1] * tessel::user_length_per_unit,
                         v[2] * tessel::user_length_per_unit);
}

// Converting before any arithmetic means that make_mode_solver adds and scales the sides as
// doubles, where a sum of large 64-bit lengths cannot overflow.
tessel::Vector<double, 3> as_doubles(const tessel::Vector<int64_t, 3>& v) {
    return {{double(v[0]), double(v[1]), double(v[2])}};
}

// Any direction other than '+' reads as "-". The result is a string literal, so it needs no owner
// while a keyword dictionary is being built from it.
const char* direction_text(const tessel::AxisAlignedProperties& frame) { return frame.direction == '+' ? "+" : "-"; }

// The parsed vector carries no status, so failure is read from the Python error state. An empty
// list counts as success here, and each caller tests for it separately with its own error.
bool parse_frequency_list(PyObject* object, std::vector<double>& out) {
    out = parse_real_vector(object, "frequencies", true);
    return !PyErr_Occurred();
}

}  // namespace

PyObject* make_port_mode_spec(const std::shared_ptr<tessel::Port>& port, tessel::AxisAlignedProperties& frame,
                              bool group_index, bool use_angle_rotation) {
    // The frame is an output for the caller as well as an input here. It is assigned before
    // anything can fail, but callers use it only after a non-null result.
    frame = port->axis_aligned_properties();
    const tessel::PortSpec& spec = *port->spec;
    PyRef sort(make_mode_sort_spec(spec.polarization));
    if (!sort) return nullptr;
    PyRef bend_radius;
    int pml = 0;
    // A zero radius stands for a straight port: it becomes None and leaves the absorbing layers at
    // zero. A bent port gets a signed radius and 12 layers on both axes of the plane.
    if (port->bend_radius == 0) {
        bend_radius = PyRef(Py_NewRef(Py_None));
    } else {
        const double r = double(port->bend_radius);
        // The sign of the radius follows the orientation of the plane. It is negated for axis 0
        // with direction '+' and for axis 1 with '-', and kept for the other two pairs. A radius
        // worth 5 user lengths thus becomes -5 on a port facing +x and stays 5 on one facing +y.
        const bool negate = (frame.axis == 0) == (frame.direction == '+');
        bend_radius = PyRef(PyFloat_FromDouble((negate ? -r : r) / tessel::units_per_user_length));
        if (!bend_radius) return nullptr;
        pml = 12;
    }
    // The caller's request is not enough to turn rotation on. Both angles must pass their tests
    // too, theta against 0 with a step of 360 and phi against 0 with a step of 90, so the solver
    // can receive False although True was asked for.
    const bool angle_rotation = use_angle_rotation && !tessel::differs_by_multiple(frame.angle_theta, 0.0, 360.0) &&
                                tessel::differs_by_multiple(frame.angle_phi, 0.0, 90.0);
    // The K format reads an unsigned long long from the variable arguments, so the cast is
    // required; it also makes the sum of the two mode counts 64 bits wide. The O entries take
    // references of their own, which leaves the PyRef holders free to drop theirs on return.
    // Angles go from degrees to radians, for example 90 to pi / 2.
    PyRef keywords(Py_BuildValue("{s:K,s:d,s:O,s:d,s:d,s:i,s:O,s:(ii),s:O,s:O,s:s}", "num_modes",
                                 (unsigned long long)spec.num_modes + spec.added_solver_modes, "target_neff",
                                 spec.target_neff, "sort_spec", sort.borrow(), "angle_theta",
                                 frame.angle_theta * std::numbers::pi / 180.0, "angle_phi",
                                 frame.angle_phi * std::numbers::pi / 180.0, "bend_axis", 1, "bend_radius",
                                 bend_radius.borrow(), "num_pml", pml, pml, "group_index_step",
                                 group_index ? Py_True : Py_False, "angle_rotation",
                                 angle_rotation ? Py_True : Py_False, "precision", "double"));
    return call_solvane(solvane_modules().mode_spec, keywords.borrow());
}

PyObject* port_to_solvane_source(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* port = port_of(self);
    // The port is refused before the arguments are parsed, so a one-dimensional port reports this
    // error even when the call has bad arguments as well.
    if (!port || refuse_one_dimensional(*port)) return nullptr;
    static const char* keywords[] = {"frequencies", "mode_index", "name", "use_angle_rotation", nullptr};
    PyObject *frequencies_object = nullptr, *name = Py_None;
    int mode_index = 0, use_angle_rotation = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|iOp:to_solvane_source", const_cast<char**>(keywords),
                                     &frequencies_object, &mode_index, &name, &use_angle_rotation))
        return nullptr;
    std::vector<double> frequencies;
    if (!parse_frequency_list(frequencies_object, frequencies)) return nullptr;
    if (frequencies.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Argument 'frequencies' cannot be empty.");
        return nullptr;
    }
    // The negative case is tested first because the cast to unsigned would turn it into a large
    // number. The bound is num_modes without added_solver_modes: with 2 modes and 3 added ones the
    // solver computes 5, but only indices 0 and 1 are accepted.
    if (mode_index < 0 || uint32_t(mode_index) >= port->spec->num_modes) {
        PyErr_Format(PyExc_ValueError, "Argument 'mode_index' out of range 0 - %d.", int(port->spec->num_modes) - 1);
        return nullptr;
    }
    tessel::AxisAlignedProperties frame;
    // Group index computation is switched off for the source and the monitor; the mode solver
    // export is the one that lets the caller choose it.
    PyRef mode_spec(make_port_mode_spec(as<PortObject>(self)->core, frame, false, use_angle_rotation != 0));
    if (!mode_spec) return nullptr;
    int num_freqs = 1;
    PyRef source_time(make_solvane_source_time(frequencies, num_freqs));
    if (!source_time) return nullptr;
    PyRef center(divided_triple(frame.center));
    PyRef size(divided_triple(frame.size));
    if (!center || !size) return nullptr;
    PyRef keywords_dict(Py_BuildValue("{s:O,s:O,s:O,s:O,s:s,s:i,s:i,s:O}", "mode_spec", mode_spec.borrow(),
                                      "source_time", source_time.borrow(), "center", center.borrow(), "size",
                                      size.borrow(), "direction", direction_text(frame), "mode_index", mode_index,
                                      "num_freqs", num_freqs, "name", name));
    return call_solvane(solvane_modules().mode_source, keywords_dict.borrow());
}

PyObject* port_to_solvane_monitor(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* port = port_of(self);
    if (!port || refuse_one_dimensional(*port)) return nullptr;
    static const char* keywords[] = {"frequencies", "name", "use_angle_rotation", nullptr};
    // The name has no default here, unlike in the source export: the format "OO|p" makes it a
    // required argument, so the null is replaced whenever parsing succeeds.
    PyObject *frequencies_object = nullptr, *name = nullptr;
    int use_angle_rotation = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|p:to_solvane_monitor", const_cast<char**>(keywords),
                                     &frequencies_object, &name, &use_angle_rotation))
        return nullptr;
    // The vector serves to validate the argument. The monitor itself receives the caller's own
    // object, so its type and order reach the solver unchanged.
    std::vector<double> frequencies;
    if (!parse_frequency_list(frequencies_object, frequencies)) return nullptr;
    if (frequencies.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Argument 'frequencies' cannot be empty.");
        return nullptr;
    }
    tessel::AxisAlignedProperties frame;
    PyRef mode_spec(make_port_mode_spec(as<PortObject>(self)->core, frame, false, use_angle_rotation != 0));
    if (!mode_spec) return nullptr;
    PyRef center(divided_triple(frame.center));
    PyRef size(divided_triple(frame.size));
    if (!center || !size) return nullptr;
    PyRef keywords_dict(Py_BuildValue("{s:O,s:O,s:s,s:O,s:O,s:O}", "freqs", frequencies_object, "mode_spec",
                                      mode_spec.borrow(), "store_fields_direction", direction_text(frame), "center",
                                      center.borrow(), "size", size.borrow(), "name", name));
    return call_solvane(solvane_modules().mode_monitor, keywords_dict.borrow());
}

namespace {

// The arguments of `to_solvane_mode_solver`, converted and checked.
struct ModeSolverArguments {
    // Valid for as long as the arguments of the call are alive, so this struct must not outlive
    // the export that fills it.
    PyObject* frequencies_object = nullptr;  // borrowed from the call; handed to the solver as passed
    std::vector<double> frequencies;
    bool electrical = false;  // by the frequencies
    // The largest frequency, hence the shortest wavelength. It sets both the extrusion tolerance
    // at optical frequencies and the wavelength of the grid.
    double f_max = 0.0;
    double refinement = 0.0;
    // Owned, unlike the frequencies object, because the default technology arrives as a new
    // reference with no caller to hold it.
    PyRef technology;  // the Technology object
    bool group_index = false;
    bool use_angle_rotation = false;
};

// Parses and checks the arguments; false with the Python error set.
bool parse_mode_solver_arguments(PyObject* args, PyObject* kwargs, ModeSolverArguments& out) {
    static const char* keywords[] = {"frequencies", "mesh_refinement", "group_index", "technology",
                                     "use_angle_rotation", nullptr};
    PyObject *refinement_object = Py_None, *technology_object = Py_None;
    int group_index = 0, use_angle_rotation = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OpOp:to_solvane_mode_solver", const_cast<char**>(keywords),
                                     &out.frequencies_object, &refinement_object, &group_index, &technology_object,
                                     &use_angle_rotation))
        return false;
    out.group_index = group_index != 0;
    out.use_angle_rotation = use_angle_rotation != 0;
    if (!parse_frequency_list(out.frequencies_object, out.frequencies)) return false;
    if (out.frequencies.empty()) {
        PyErr_SetString(PyExc_ValueError, "At least 1 frequency value required.");
        return false;
    }
    // Frequencies that are not positive give no wavelength and no grid.
    if (!std::all_of(out.frequencies.begin(), out.frequencies.end(), [](double f) { return f > 0; })) {
        // The comparison is written as f > 0 so that NaN fails it too. The search for the largest
        // value further down depends on this, since NaN has no place in an ordering.
        PyErr_SetString(PyExc_ValueError, "Frequencies must be positive.");
        return false;
    }
    out.electrical = tessel::Component::is_electrical_request(out.frequencies);
    out.f_max = *std::max_element(out.frequencies.begin(), out.frequencies.end());
    out.refinement = tessel::global_config.default_mesh_refinement;
    if (refinement_object != Py_None) {
        out.refinement = PyFloat_AsDouble(refinement_object);
        // PyFloat_AsDouble signals failure with -1.0, which is also a value a caller can pass. A
        // genuine -1.0 has no Python error pending, so it goes on to the range check below and is
        // reported as not positive.
        if (out.refinement == -1.0 && PyErr_Occurred()) return false;
    }
    // Negating the comparison catches NaN as well as zero and negative values, and the second test
    // catches infinity. Later code divides by the refinement and derives a step count from it, so
    // it has to be finite and positive.
    if (!(out.refinement > 0) || !std::isfinite(out.refinement)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'mesh_refinement' must be positive.");
        return false;
    }
    if (technology_object == Py_None) {
        out.technology = PyRef(default_technology_object());
        if (!out.technology) return false;
    } else {
        if (!PyObject_TypeCheck(technology_object, technology_type())) {
            PyErr_SetString(PyExc_TypeError, "Argument 'technology' must be a Technology instance.");
            return false;
        }
        out.technology = PyRef(Py_NewRef(technology_object));
    }
    // The core is tested here because the export afterwards reads it from the technology object
    // without a check.
    return core_of<TechnologyObject>(out.technology.borrow()) != nullptr;
}

// The solver structures of a stub of the port's own waveguide extruded by the technology, those
// that reach the port's vertical span; `used` receives the extrusion specifications the
// extrusion used. Null with the Python error set.
PyObject* port_stub_structures(const std::shared_ptr<tessel::Port>& port, const ModeSolverArguments& arguments,
                               const std::shared_ptr<tessel::Technology>& technology,
                               std::vector<std::shared_ptr<tessel::ExtrusionSpec>>& used) {
    const tessel::PortSpec& spec = *port->spec;
    tessel::Component stub("ModeSolver", technology);
    stub.add_port(port);
    tessel::ErrorHandler errors;
    // The stub is four port widths long: a width of 500 gives 2000. Widths above a quarter of the
    // 64-bit range get the largest integer instead, because the product would overflow.
    const int64_t stub_length =
        spec.width > std::numeric_limits<int64_t>::max() / 4 ? std::numeric_limits<int64_t>::max() : 4 * spec.width;
    for (auto& [layer, path] : port->extension_paths(stub_length, errors)) stub.structures[layer].push_back(path);
    double tolerance_units;
    if (arguments.electrical) {
        // Starts at the configured tolerance and can only shrink to the thinnest layer. With a
        // tolerance of 20, layers 100 and 8 thick and a refinement of 4, the result is 8 / 4 = 2.
        // Layers of zero thickness are skipped, as they would bring the tolerance down to zero.
        int64_t thinnest = tessel::global_config.tolerance;
        for (const auto& extrusion : technology->extrusion_specs) {
            if (!extrusion) continue;
            const int64_t span = std::llabs(extrusion->limits[1] - extrusion->limits[0]);
            if (span != 0) thinnest = std::min(thinnest, span);
        }
        tolerance_units = double(thinnest) / arguments.refinement;
    } else {
        // One grid step of the shortest wavelength, converted to integer units. At 2e14 Hz and a
        // refinement of 20 this is 1.499 / 20, about 0.075 micrometres, before the conversion.
        tolerance_units = speed_of_light / arguments.f_max / arguments.refinement * tessel::units_per_user_length;
    }
    int64_t tolerance = 0;
    if (!to_integer_length(tolerance_units, tolerance)) return nullptr;
    // Fills `used`, which mode_solver_grid_spec reads later, so the extrusion has to come before
    // the grid is built. Errors gathered since the extension paths are raised right after it.
    auto solids = stub.extrude(stub_length, 0, tolerance, arguments.electrical, used, errors);
    if (propagate_errors(errors)) return nullptr;
    // The limits may be stored in either order, and the overlap test below needs them sorted.
    const int64_t low = std::min(spec.limits[0], spec.limits[1]);
    const int64_t high = std::max(spec.limits[0], spec.limits[1]);
    PyRef structures(PyList_New(0));
    if (!structures) return nullptr;
    for (const auto& solid : solids) {
        const tessel::Box3i box = solid->bounds(errors);
        // Both comparisons are strict, so a solid that merely touches the span is kept. For limits
        // 0 to 200, a solid from 200 to 300 stays and one from 201 to 300 is dropped.
        if (box.min[2] > high || box.max[2] < low) continue;
        PyRef geometry(structure3d_to_solvane(solid));
        if (!geometry) return nullptr;
        PyRef structure(make_solvane_structure(geometry.borrow(), solid->medium));
        // PyList_Append takes its own reference, so the holder can release the structure at the
        // end of each turn. Returning early frees the partly filled list in the same way.
        if (!structure || PyList_Append(structures.borrow(), structure.borrow()) < 0) return nullptr;
    }
    // Catches what bounds recorded during the loop, which is not looked at while the loop runs.
    if (propagate_errors(errors)) return nullptr;
    return structures.release();
}

// The solver's automatic grid for the shortest wavelength, refined over the conductor layers of an
// electrical port. Null with the Python error set.
PyObject* mode_solver_grid_spec(const tessel::PortSpec& spec,
                                const std::vector<std::shared_ptr<tessel::ExtrusionSpec>>& used, double refinement,
                                double f_max) {
    PyRef refinements;
    double max_scale = 1.4;
    // This follows the port's specification, whereas the extrusion tolerance and the background
    // medium follow the frequencies. The two can disagree, for example for an electrical port
    // solved at optical frequencies.
    if (spec.electrical()) {
        std::vector<std::shared_ptr<tessel::ExtrusionSpec>> layers;
        for (const auto& extrusion : used)
            if (extrusion->media.get(1u)) layers.push_back(extrusion);
        // The key is the lower limit minus the upper one, so for ascending limits the thickest
        // layer comes first: (0, 500) gives -500 and sorts ahead of (0, 200) with -200. The
        // 128-bit difference cannot overflow, and the stable sort keeps layers with equal keys in
        // extrusion order.
        std::stable_sort(layers.begin(), layers.end(), [](const auto& a, const auto& b) {
            return __int128(a->limits[0]) - a->limits[1] < __int128(b->limits[0]) - b->limits[1];
        });
        // The step count is even and at least 2. A refinement of 10 gives 0.54, squared 0.29,
        // truncated to 0, so 2 steps; a refinement of 20 gives 1.44, squared 2.07, truncated to 2,
        // so 6 steps. It stays at 2 until the refinement passes about 15.1.
        const double scaled = 0.09 * (refinement - 4.0);
        const int64_t steps = 2 * int64_t(std::trunc(scaled * scaled)) + 2;
        refinements = PyRef(PyTuple_New(Py_ssize_t(layers.size())));
        if (!refinements) return nullptr;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            PyObject* item = make_layer_refinement_spec(*layers[i], steps, 1);
            if (!item) return nullptr;
            // The macro takes over the reference to the item, which is why the item has no holder
            // of its own. If a later layer fails, the tuple is released with its remaining slots
            // still null, which Python allows.
            PyTuple_SET_ITEM(refinements.borrow(), Py_ssize_t(i), item);
        }
        // Finer meshes get a gentler growth between cells: a refinement of 6 gives 1 / 1.4 + 1.1,
        // about 1.81, 20 gives about 1.24, and 30 reaches the floor of 1.2. Raising the refinement
        // to at least 6 keeps the denominator at 1.4 or more; without that it would be zero at
        // 2.5.
        max_scale = std::max(1.2, 1.0 / (std::max(refinement, 6.0) * 0.4 - 1.0) + 1.1);
    } else {
        refinements = PyRef(PyTuple_New(0));
        if (!refinements) return nullptr;
    }
    const double wavelength = speed_of_light / f_max;
    // The temporary that owns the keywords lives until the end of the whole expression, so the
    // borrowed pointer stays valid throughout the call. The calls in make_mode_solver rely on the
    // same rule.
    return call_solvane(solvane_modules().auto_grid_spec,
                        PyRef(Py_BuildValue("{s:d,s:d,s:d,s:d,s:O}", "wavelength", wavelength, "max_scale", max_scale,
                                            "min_steps_per_wvl", refinement, "min_steps_per_sim_size", refinement,
                                            "layer_refinement_specs", refinements.borrow()))
                            .borrow());
}

// The mode solver over a simulation of the structures around the port's plane, its box half as
// deep as the plane's smaller side. Null with the Python error set.
PyObject* make_mode_solver(PyObject* structures, PyObject* medium, PyObject* grid_spec, PyObject* mode_spec,
                           const tessel::AxisAlignedProperties& frame, PyObject* frequencies_object) {
    const tessel::Vector<double, 3> size = as_doubles(frame.size);
    tessel::Vector<double, 3> simulation_size = size;
    // The sum less the largest side leaves the smaller side of the plane, since the extent along
    // the normal is zero. For a size of (0, 4, 2) the depth is 0.5 * (6 - 4) = 1. The simulation
    // thus gets a thickness, while the plane passed to the mode solver keeps its original size.
    simulation_size[frame.axis] = 0.5 * (size[0] + size[1] + size[2] - std::max({size[0], size[1], size[2]}));
    PyRef center(multiplied_triple(as_doubles(frame.center)));
    PyRef plane_size(multiplied_triple(size));
    PyRef box_size(multiplied_triple(simulation_size));
    if (!center || !plane_size || !box_size) return nullptr;
    PyRef simulation(call_solvane(
        solvane_modules().simulation,
        PyRef(Py_BuildValue("{s:O,s:O,s:O,s:O,s:O,s:O,s:d}", "structures", structures, "medium", medium, "grid_spec",
                            grid_spec, "center", center.borrow(), "size", box_size.borrow(), "boundary_spec",
                            solvane_modules().periodic_boundaries, "run_time", 1e-12))
            .borrow()));
    if (!simulation) return nullptr;
    PyRef plane(call_solvane(
        solvane_modules().box,
        PyRef(Py_BuildValue("{s:O,s:O}", "center", center.borrow(), "size", plane_size.borrow())).borrow()));
    if (!plane) return nullptr;
    return call_solvane(solvane_modules().mode_solver,
                        PyRef(Py_BuildValue("{s:O,s:O,s:O,s:O,s:s}", "simulation", simulation.borrow(), "plane",
                                            plane.borrow(), "freqs", frequencies_object, "mode_spec", mode_spec,
                                            "direction", direction_text(frame)))
                            .borrow());
}

}  // namespace

PyObject* port_to_solvane_mode_solver(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* port = port_of(self);
    if (!port || refuse_one_dimensional(*port)) return nullptr;
    ModeSolverArguments arguments;
    if (!parse_mode_solver_arguments(args, kwargs, arguments)) return nullptr;
    // Holding the shared pointer keeps the technology alive through the extrusion and the lookup
    // of the background medium.
    const std::shared_ptr<tessel::Technology> technology = as<TechnologyObject>(arguments.technology.borrow())->core;
    const std::shared_ptr<tessel::Port>& shared_port = as<PortObject>(self)->core;

    std::vector<std::shared_ptr<tessel::ExtrusionSpec>> used;
    // The order of the steps matters: this call fills `used` for the grid, and the mode
    // specification that follows fills the frame for the final assembly.
    PyRef structures(port_stub_structures(shared_port, arguments, technology, used));
    if (!structures) return nullptr;

    tessel::AxisAlignedProperties frame;
    PyRef mode_spec(make_port_mode_spec(shared_port, frame, arguments.group_index, arguments.use_angle_rotation));
    if (!mode_spec) return nullptr;

    PyRef grid_spec(mode_solver_grid_spec(*shared_port->spec, used, arguments.refinement, arguments.f_max));
    if (!grid_spec) return nullptr;
    // Entry 1 serves electrical frequencies and entry 0 optical ones. A technology can lack the
    // one that is needed, and then the export ends with an error, because the simulation takes a
    // medium for its background.
    std::shared_ptr<tessel::Medium> background = technology->background_medium.get(arguments.electrical ? 1u : 0u);
    if (!background) {
        PyErr_SetString(PyExc_RuntimeError, "Missing base model.");
        return nullptr;
    }
    PyRef medium(base_model_object(*background, true));
    if (!medium) return nullptr;
    return make_mode_solver(structures.borrow(), medium.borrow(), grid_spec.borrow(), mode_spec.borrow(), frame,
                            arguments.frequencies_object);
}

namespace {

// Cross-section points (u across, v up) in the solver's frame of the port.
struct SectionFrame {
    int normal_axis = 0;        // 0 x, 1 y
    double normal = 0.0;        // frame centre on the normal axis, user units
    double across_center = 0.0; // frame centre on the other in-plane axis, user units
    double k = 1.0;             // across scale: 1 / cos(theta), signed

    // A negative k mirrors the section, so increasing u can give decreasing positions. Callers
    // must not assume that the order of two points is kept.
    double across(int64_t u) const { return across_center + double(u) * k / tessel::units_per_user_length; }
};

SectionFrame section_frame(const tessel::AxisAlignedProperties& frame) {
    SectionFrame section;
    section.normal_axis = int(frame.axis);
    section.normal = double(frame.center[frame.axis]) / tessel::units_per_user_length;
    // The expression 1 - axis picks the other in-plane axis, which requires the normal to be axis
    // 0 or 1.
    section.across_center = double(frame.center[1 - frame.axis]) / tessel::units_per_user_length;
    // The section is stretched along the axis when the port is tilted: at 60 degrees the cosine is
    // 0.5, so offsets across the port double.
    section.k = 1.0 / std::cos(frame.angle_theta * std::numbers::pi / 180.0);
    // The sign is negative for axis 0 with direction '-' and for axis 1 with '+', the opposite
    // pairs to those that negate the bend radius.
    if ((frame.axis == 0) == (frame.direction == '-')) section.k = -section.k;
    return section;
}

// (center, size) of the box of `points`, as 3-tuples in the solver's frame.
bool box_of(const SectionFrame& section, const std::vector<tessel::Vector2i>& points, PyRef& center, PyRef& size) {
    const tessel::Box2i box = tessel::points_bounds(points);
    // With a negative k, a0 is the larger end. For a centre of 10, k = -1 and u from -2 to 6 in
    // user lengths, the ends are 12 and 4, which gives centre 8 and size 8. The absolute value
    // below keeps the size from turning negative.
    const double a0 = section.across(box.min[0]), a1 = section.across(box.max[0]);
    const double vmin = double(box.min[1]) / tessel::units_per_user_length,
                 vmax = double(box.max[1]) / tessel::units_per_user_length;
    double c[3], z[3];
    c[section.normal_axis] = section.normal;
    z[section.normal_axis] = 0.0;
    c[1 - section.normal_axis] = 0.5 * (a0 + a1);
    z[1 - section.normal_axis] = std::fabs(a1 - a0);
    c[2] = 0.5 * (vmin + vmax);
    z[2] = vmax - vmin;
    center = PyRef(Py_BuildValue("(ddd)", c[0], c[1], c[2]));
    size = PyRef(Py_BuildValue("(ddd)", z[0], z[1], z[2]));
    return center && size;
}

PyObject* custom_integral(PyObject* cls, const SectionFrame& section, const std::vector<tessel::Vector2i>& points,
                          bool close) {
    // Closing adds one row that repeats the first point, which the modulo in the loop supplies:
    // four points give five rows, and row 4 reads point 0. The path must not be empty, and the
    // callers guarantee at least two or three points.
    const Py_ssize_t count = Py_ssize_t(points.size()) + (close ? 1 : 0);
    const Py_ssize_t shape[2] = {count, 2};
    PyRef vertices(make_array(2, shape, NPY_DOUBLE));
    if (!vertices) return nullptr;
    auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(vertices.borrow())));
    for (Py_ssize_t i = 0; i < count; ++i) {
        const tessel::Vector2i& p = points[std::size_t(i) % points.size()];
        data[2 * i] = section.across(p[0]);
        data[2 * i + 1] = double(p[1]) / tessel::units_per_user_length;
    }
    return call_solvane(cls, PyRef(Py_BuildValue("{s:i,s:d,s:O}", "axis", section.normal_axis, "position",
                                                 section.normal, "vertices", vertices.borrow()))
                                 .borrow());
}

}  // namespace

PyObject* port_to_solvane_impedance_calculator(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* port = port_of(self);
    if (!port) return nullptr;
    // This test comes before the electrical specification is dereferenced further down, so it has
    // to stay ahead of that.
    if (!port->spec->electrical()) {
        PyErr_SetString(PyExc_TypeError, "Only electrical ports can export an impedance calculator.");
        return nullptr;
    }
    static const char* keywords[] = {"extrapolate_to_endpoints", "snap_to_grid", nullptr};
    PyObject *extrapolate = Py_True, *snap = Py_True;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:to_solvane_impedance_calculator", const_cast<char**>(keywords),
                                     &extrapolate, &snap))
        return nullptr;
    tessel::AxisAlignedProperties frame;
    // Called for the frame it fills in, from which the section is derived. A failure to build the
    // mode specification therefore fails this export too.
    PyRef mode_spec(make_port_mode_spec(as<PortObject>(self)->core, frame, false, false));
    if (!mode_spec) return nullptr;
    const SectionFrame section = section_frame(frame);
    const tessel::ElectricalSpec& electrical = *port->spec->electrical_spec;
    const std::vector<tessel::Vector2i>& voltage = electrical.voltage_path;
    const std::vector<tessel::Vector2i>& current = electrical.current_path;
    const SolvaneModuleTable& table = solvane_modules();

    PyRef voltage_integral;
    // A voltage path needs two vertices and a current path three. One usable path is enough, and
    // the other integral is then None; with neither there is nothing to integrate and the export
    // fails.
    if (voltage.size() < 2) {
        if (current.size() < 3) {
            PyErr_SetString(PyExc_RuntimeError,
                            "At least one of 'voltage_path' or 'current_path' must be specified in the electrical "
                            "PortSpec to export an impedance calculator. Fully automatic impedance calculation will be "
                            "available in a future release.");
            return nullptr;
        }
        // A single vertex draws a warning, while an empty path is taken as left out and passes
        // silently. PyErr_WarnEx returns a negative value when warnings are turned into errors,
        // and the export must then stop.
        if (voltage.size() == 1 &&
            PyErr_WarnEx(PyExc_RuntimeWarning, "Voltage integral path must have at least 2 vertices to be valid.", 1) < 0)
            return nullptr;
        voltage_integral = PyRef(Py_NewRef(Py_None));
    } else {
        const tessel::Box2i box = tessel::points_bounds(voltage);
        // A path whose bounds are flat in one direction is a straight line along an axis, so it
        // can be given as a box and a sign. Other paths go to the custom integral with their
        // vertices.
        if (box.min[0] == box.max[0] || box.min[1] == box.max[1]) {
            // The sum of two 64-bit coordinates may not fit in 64 bits, so it is formed in 128
            // bits; the midpoint itself fits again.
            const int64_t mu = int64_t((__int128(box.min[0]) + box.max[0]) / 2);
            const int64_t mv = int64_t((__int128(box.min[1]) + box.max[1]) / 2);
            // Since the box loses the direction of the path, it is recovered from which side of
            // the midpoint the first vertex lies on. A path from (0, 0) to (300, 0) has its
            // midpoint at 150, so p is true: the sign is "+" for positive k and "-" for negative
            // k, where the section is mirrored.
            const bool p = voltage[0][0] < mu || (voltage[0][0] == mu && voltage[0][1] < mv);
            const bool flip = section.k < 0;
            PyRef center, size;
            if (!box_of(section, voltage, center, size)) return nullptr;
            voltage_integral = PyRef(call_solvane(
                table.voltage_integral,
                PyRef(Py_BuildValue("{s:O,s:O,s:s,s:O,s:O}", "center", center.borrow(), "size", size.borrow(), "sign",
                                    p != flip ? "+" : "-", "extrapolate_to_endpoints", extrapolate,
                                    "snap_path_to_grid", snap))
                    .borrow()));
        } else {
            voltage_integral = PyRef(custom_integral(table.custom_voltage_integral, section, voltage, false));
        }
        if (!voltage_integral) return nullptr;
    }

    PyRef current_integral;
    // Reaching this point with too few current vertices means that the voltage integral exists, so
    // the two integrals are never both None.
    if (current.size() < 3) {
        if (!current.empty() &&
            PyErr_WarnEx(PyExc_RuntimeWarning, "Current integral path must have at least 3 vertices to be valid.", 1) < 0)
            return nullptr;
        current_integral = PyRef(Py_NewRef(Py_None));
    } else {
        const tessel::Box2i box = tessel::points_bounds(current);
        const tessel::Area area = tessel::exact_polygon_area(current);
        const tessel::Area box_area =
            tessel::exact_product(__int128(box.max[0]) - box.min[0], __int128(box.max[1]) - box.min[1]);
        // An outline whose area equals that of its bounding box is an axis-aligned rectangle.
        // Corners (0, 0), (4, 0), (4, 2), (0, 2) give 8 = 4 * 2 and take the box form, while an L
        // shape of area 6 in the same box goes to the custom integral. The areas are exact, so
        // large coordinates cannot upset the equality through rounding.
        if (area.abs() == box_area) {
            PyRef center, size;
            if (!box_of(section, current, center, size)) return nullptr;
            // The sign of the area records the winding, which the box does not keep. The integral
            // gets "+" when a positive winding meets direction '+' or a negative one meets '-',
            // and "-" otherwise.
            const bool positive = area.sign() > 0;
            current_integral = PyRef(call_solvane(
                table.current_integral,
                PyRef(Py_BuildValue("{s:O,s:O,s:s,s:O}", "center", center.borrow(), "size", size.borrow(), "sign",
                                    (frame.direction == '+') == positive ? "+" : "-", "snap_contour_to_grid", snap))
                    .borrow()));
        } else {
            // The contour must end where it began, so the first vertex is repeated unless the path
            // already does so. Voltage paths are passed with false because they run from one end
            // to the other.
            current_integral = PyRef(custom_integral(table.custom_current_integral, section, current,
                                                     current.back() != current.front()));
        }
        if (!current_integral) return nullptr;
    }
    return call_solvane(table.impedance_calculator,
                        PyRef(Py_BuildValue("{s:O,s:O}", "voltage_integral", voltage_integral.borrow(),
                                            "current_integral", current_integral.borrow()))
                            .borrow());
}

}  // namespace veltrix
