"""The solver objects that 3D ports make: which keywords each solver class receives and how their
values follow from the port, checked on the stand-in objects' fields."""

import math
import re
import warnings

import numpy as np
import pytest
import solvane

from port3d_helpers import plane_angles
from veltrix import Circle, FiberPort, GaussianPort, Rectangle, Technology, config

C_UM_PER_S = 2.99792458e14
FREQS = [1.9e14, 2.0e14, 2.1e14]
LOWER_WARNING = ("FiberPort lower extrusion limit is too high to build an axis aligned mode solver. Structures "
                 "might be partially missing from the mode solving plane.")
UPPER_WARNING = ("FiberPort upper extrusion limit is too small to build an axis aligned mode solver. Structures "
                 "might be partially missing from the mode solving plane.")


def exact(message):
    return re.escape(message)


def user_tuple(values):
    return tuple(round(v * 1e5) / 1e5 for v in values)


def expected_pulse(frequencies):
    """The Gaussian pulse over the frequency band and the number of frequencies a source samples."""
    f_min, f_max = min(frequencies), max(frequencies)
    band, centre = f_max - f_min, (f_max + f_min) / 2
    ratio = band / centre
    if any(f < 6e12 for f in frequencies):
        count = int((1 - 1 / (3 * ratio ** 2 + 1)) * 2.5 + 1)
    else:
        count = int((1 - 1 / (8 * ratio + 1)) * 5 + 1)
    if band < 0.02 * centre:
        f_min, f_max = 0.99 * centre, 1.01 * centre
    return solvane.GaussianPulse.from_frequency_range(fmin=f_min, fmax=f_max), count


def tilted_fiber(vector, medium, **kwargs):
    return FiberPort((0, 0, 0), vector, (2, 1), (-3, 3), [(Rectangle(size=(1, 0.5)), medium)], **kwargs)


@pytest.fixture
def technology():
    return Technology("media", "1", {}, [], {}, {"optical": solvane.ConstantMedium(permittivity=2.0),
                                                 "electrical": solvane.ConstantMedium(permittivity=3.0)})


# --- the fiber mode specification ---------------------------------------------------------------

def check_mode_spec(spec, port, group_index=False, angle_rotation=False):
    _, _, theta, phi = plane_angles(port.input_vector)
    assert type(spec) is solvane.ModeSpec
    assert spec.num_modes == port.num_modes + port.added_solver_modes
    assert spec.target_neff == port.target_neff
    assert spec.angle_theta == pytest.approx(math.radians(theta), abs=1e-15)
    assert spec.angle_phi == pytest.approx(math.radians(phi), abs=1e-15)
    assert spec.group_index_step is group_index and spec.angle_rotation is angle_rotation
    assert spec.precision == "double"
    key = {"TE": "TE_fraction", "TM": "TM_fraction"}.get(port.polarization)
    expected_sort = solvane.ModeSortSpec(filter_key=key, filter_reference=0.5) if key else solvane.ModeSortSpec()
    assert spec.sort_spec == expected_sort


def every_mode_spec(port, use_angle_rotation, technology):
    return [port.to_solvane_monitor(FREQS, "m", use_angle_rotation).mode_spec,
            port.to_solvane_source(FREQS, use_angle_rotation=use_angle_rotation).mode_spec,
            port.to_solvane_mode_solver(FREQS, technology=technology, use_angle_rotation=use_angle_rotation).mode_spec]


@pytest.mark.parametrize("polarization", ["", "TE", "TM"])
def test_mode_spec_counts_sort_and_precision(fiber, polarization, technology):
    fiber.polarization = polarization
    fiber.num_modes, fiber.added_solver_modes = 2, 3
    for spec in every_mode_spec(fiber, False, technology):
        check_mode_spec(spec, fiber)
        assert spec.num_modes == 5


def test_mode_spec_asks_for_both_counts_beyond_32_bits(fiber):
    fiber.num_modes = fiber.added_solver_modes = 4294967295
    assert fiber.to_solvane_monitor(FREQS, "m").mode_spec.num_modes == 2 * 4294967295


@pytest.mark.parametrize("vector, rotation", [
    ((1, 0, 0), False),  # untilted
    ((0, 0, -1), False),
    ((1, 0.3, 0), True),  # tilted in the x-y plane: phi 0
    ((0.2, 0, -1), True),  # phi 180
    ((0.2, -1, 0), True),
    ((1, 0.3, 0.2), False),  # phi off the quarter turns
    ((0.5, 0.5, 1), False),
])
@pytest.mark.parametrize("use_angle_rotation", [False, True])
def test_angle_rotation_needs_a_tilt_along_a_quarter_turn(core_medium, technology, vector, rotation,
                                                          use_angle_rotation):
    port = tilted_fiber(vector, core_medium)
    expected = rotation and use_angle_rotation
    for spec in every_mode_spec(port, use_angle_rotation, technology):
        check_mode_spec(spec, port, angle_rotation=expected)


# --- structures ---------------------------------------------------------------------------------

def test_one_structure_per_pair_in_order(fiber):
    structures = fiber.to_solvane_structures()
    assert [type(s) for s in structures] == [solvane.Structure] * 2
    assert [s.medium for s in structures] == [m for _, m in fiber.cross_section]
    assert FiberPort((0, 0, 0), (1, 0, 0), (1, 1), (-1, 1)).to_solvane_structures() == []


@pytest.mark.parametrize("vector", [(1, 0, 0), (0, 0, 1), (0, -1, 0), (1, 2, -2), (-0.3, 0.1, 1)])
def test_structures_are_extruded_along_the_input_vector_at_the_center(core_medium, vector):
    face = Rectangle(center=(0.5, 0.25), size=(1, 0.5))
    port = FiberPort((1, 2, 3), vector, (2, 2), (-5, 4), [(face, core_medium)])
    (structure,) = port.to_solvane_structures()
    n = np.asarray(port.input_vector)
    theta, psi = math.acos(n[2]), math.atan2(n[0], -n[1])
    across = np.array([math.cos(psi), math.sin(psi), 0])
    up = np.array([-math.cos(theta) * math.sin(psi), math.cos(theta) * math.cos(psi), math.sin(theta)])
    corners = [port.center + x * across + y * up + z * n for x in (0, 1) for y in (0, 0.5) for z in (-5, 4)]
    np.testing.assert_allclose(np.array(structure.geometry.bounds),
                               [np.min(corners, axis=0), np.max(corners, axis=0)], atol=1e-9)


def test_short_extrusions_warn_and_still_give_the_structures(core_medium):
    port = FiberPort((0, 0, 0), (1, 0.4, 0), (2, 2), (-0.1, 0.1), [(Circle(0.5), core_medium)])
    reach = port._axis_aligned_properties()[5]
    assert reach > 0.1
    with pytest.warns(RuntimeWarning) as record:
        structures = port.to_solvane_structures()
    assert [str(w.message) for w in record] == [LOWER_WARNING, UPPER_WARNING] and len(structures) == 1
    port.extrusion_limits = (-reach, reach)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(port.to_solvane_structures()) == 1


def test_extrusion_warning_made_an_error_ends_the_export(core_medium, technology):
    port = FiberPort((0, 0, 0), (1, 0.4, 0), (2, 2), (-0.1, 0.1), [(Circle(0.5), core_medium)])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match=exact(LOWER_WARNING)):
            port.to_solvane_structures()
        with pytest.raises(RuntimeWarning, match=exact(LOWER_WARNING)):
            port.to_solvane_mode_solver(FREQS, technology=technology)


# --- monitor and source -------------------------------------------------------------------------

@pytest.mark.parametrize("vector", [(1, 0, 0), (0, -1, 0.2), (0.1, 0.2, -1)])
def test_fiber_monitor_keywords(core_medium, vector):
    port = tilted_fiber(vector, core_medium, polarization="TM")
    center, size, direction, _, _, _ = port._axis_aligned_properties()
    frequencies = np.array(FREQS)
    monitor = port.to_solvane_monitor(frequencies, "out", use_angle_rotation=True)
    assert type(monitor) is solvane.ModeMonitor and monitor.name == "out"
    assert monitor.freqs == tuple(FREQS)
    assert monitor.center == user_tuple(port.center) and monitor.size == tuple(size)
    assert monitor.store_fields_direction == direction == plane_angles(vector)[1]
    check_mode_spec(monitor.mode_spec, port, angle_rotation=monitor.mode_spec.angle_rotation)


@pytest.mark.parametrize("frequencies", [[2e14], FREQS, [1e9, 2e9], [5e12, 1e13]])
def test_fiber_source_keywords(fiber, frequencies):
    source = fiber.to_solvane_source(frequencies, 1, "in")
    pulse, count = expected_pulse(frequencies)
    center, size, direction, _, _, _ = fiber._axis_aligned_properties()
    assert type(source) is solvane.ModeSource
    assert (source.mode_index, source.num_freqs, source.name, source.direction) == (1, count, "in", direction)
    assert source.source_time == pulse
    assert source.center == user_tuple(fiber.center) and source.size == tuple(size)
    check_mode_spec(source.mode_spec, fiber)
    assert fiber.to_solvane_source(frequencies).name is None


@pytest.mark.parametrize("index", [-1, 2, 3])
def test_mode_index_counts_the_port_modes_only(fiber, index):
    assert (fiber.num_modes, fiber.added_solver_modes) == (2, 1)
    with pytest.raises(ValueError, match=exact("Argument 'mode_index' out of range 0 - 1.")):
        fiber.to_solvane_source(FREQS, index)


@pytest.mark.parametrize("method", ["monitor", "source"])
def test_fiber_monitor_and_source_need_frequencies(fiber, method):
    call = (lambda f: fiber.to_solvane_monitor(f, "m")) if method == "monitor" else fiber.to_solvane_source
    with pytest.raises(RuntimeError, match=exact("Argument 'frequencies' cannot be empty.")):
        call([])
    with pytest.raises(TypeError, match=exact("'frequencies' cannot be 'None'.")):
        call(None)


@pytest.mark.parametrize("frequencies", [[0], [2e14, -1e14], [math.nan]])
def test_source_frequencies_must_be_positive(fiber, beam, frequencies):
    for make in (fiber.to_solvane_source, beam.to_solvane_source):
        with pytest.raises(ValueError, match=exact("Frequencies must be positive.")):
            make(frequencies)


def test_solver_errors_end_the_export(fiber):
    fiber.target_neff = -1  # the solver refuses a negative target index
    with pytest.raises(ValueError, match="target_neff"):
        fiber.to_solvane_monitor(FREQS, "m")
    fiber.target_neff = 1.5
    with pytest.raises(TypeError, match="name"):
        fiber.to_solvane_monitor(FREQS, 5)


# --- mode solver --------------------------------------------------------------------------------

@pytest.mark.parametrize("frequencies, classification", [(FREQS, "optical"), ([6e12, 7e12], "optical"),
                                                         ([5.9e12, 2e14], "electrical")])
@pytest.mark.parametrize("refinement", [None, 12.5])
def test_mode_solver_keywords(fiber, technology, frequencies, classification, refinement):
    solver = fiber.to_solvane_mode_solver(frequencies, refinement, True, technology)
    steps = config.default_mesh_refinement if refinement is None else refinement
    center, size, direction, _, _, _ = fiber._axis_aligned_properties()
    axis = plane_angles(fiber.input_vector)[0]
    simulation = solver.simulation
    assert type(solver) is solvane.plugins.mode.ModeSolver
    assert solver.freqs == tuple(frequencies) and solver.direction == direction
    check_mode_spec(solver.mode_spec, fiber, group_index=True)
    assert solver.plane == solvane.Box(center=user_tuple(fiber.center), size=tuple(size))
    assert simulation.structures == tuple(fiber.to_solvane_structures())
    assert simulation.medium == technology.background_medium[classification]
    assert simulation.center == user_tuple(fiber.center) and simulation.run_time == 1e-12
    expected_size = list(size)
    expected_size[axis] = 0.5 * sum(size)
    assert simulation.size == pytest.approx(expected_size, rel=1e-15)
    assert simulation.grid_spec == solvane.GridSpec.auto(
        wavelength=C_UM_PER_S / max(frequencies), min_steps_per_wvl=steps, min_steps_per_sim_size=steps)


def test_mode_solver_uses_the_default_technology(fiber, technology):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the basic default may be made here
        saved = config.default_technology
    config.default_technology = technology
    try:
        solver = fiber.to_solvane_mode_solver(FREQS)
    finally:
        config.default_technology = saved
    assert solver.simulation.medium == technology.background_medium["optical"]
    assert solver.mode_spec.group_index_step is False


@pytest.mark.parametrize("args, kwargs, error, message", [
    (([],), {}, ValueError, "At least 1 frequency value required."),
    ((FREQS,), {"technology": 1}, TypeError, "Argument 'technology' must be a Technology instance."),
    (([0, 2e14],), {}, ValueError, "Frequencies must be positive."),
    (([-2e14],), {}, ValueError, "Frequencies must be positive."),
    (([math.nan],), {}, ValueError, "Frequencies must be positive."),
    ((FREQS, 0), {}, ValueError, "Argument 'mesh_refinement' must be positive."),
    ((FREQS, -5), {}, ValueError, "Argument 'mesh_refinement' must be positive."),
    ((FREQS, math.nan), {}, ValueError, "Argument 'mesh_refinement' must be positive."),
    ((FREQS, "fine"), {}, TypeError, None),
    ((None,), {}, TypeError, "'frequencies' cannot be 'None'."),
])
def test_mode_solver_argument_errors(fiber, technology, args, kwargs, error, message):
    with pytest.raises(error, match=exact(message) if message else None):
        fiber.to_solvane_mode_solver(*args, **{"technology": technology, **kwargs})


# --- Gaussian monitor and source ----------------------------------------------------------------

def check_beam_keywords(made, beam, frequencies, medium):
    center, size, direction, theta, phi = beam._axis_aligned_properties(frequencies, medium)
    assert made.center == user_tuple(beam.center) and made.size == tuple(size)
    _, expected_direction, expected_theta, expected_phi = plane_angles(beam.input_vector)
    assert direction == expected_direction
    assert made.angle_theta == pytest.approx(math.radians(expected_theta), abs=1e-15)
    assert made.angle_phi == pytest.approx(math.radians(expected_phi), abs=1e-15)
    assert made.pol_angle == pytest.approx(math.radians(beam.polarization_angle))
    assert made.waist_radius == beam.waist_radius
    assert made.waist_distance == (-beam.waist_position if direction == "+" else beam.waist_position)
    assert made.freqs == tuple(frequencies) if hasattr(made, "freqs") else True


BEAMS = [((0, 0, 1), 0), ((0, 0, -1), 45), ((1, 0.2, 0.1), -30), ((0.1, -1, 0.5), 90)]


@pytest.mark.parametrize("vector, angle", BEAMS)
@pytest.mark.parametrize("medium", [None, 2.25, [1.5, 2.0, 2.5]])
def test_gaussian_monitor_keywords(vector, angle, medium):
    beam = GaussianPort((1, 2, 3), vector, 2.5, 2, angle, 0.01)
    kwargs = {} if medium is None else {"medium": medium}
    monitor = beam.to_solvane_monitor(FREQS, "overlap", **kwargs)
    assert type(monitor) is solvane.GaussianOverlapMonitor and monitor.name == "overlap"
    check_beam_keywords(monitor, beam, FREQS, 1.0 if medium is None else medium)


@pytest.mark.parametrize("vector, angle", BEAMS)
@pytest.mark.parametrize("frequencies", [[2e14], FREQS])
def test_gaussian_source_keywords(vector, angle, frequencies):
    beam = GaussianPort((1, 2, 3), vector, 2.5, -1, angle, 0.01)
    source = beam.to_solvane_source(frequencies, "beam", 2.25)
    pulse, count = expected_pulse(frequencies)
    assert type(source) is solvane.GaussianBeam and source.name == "beam"
    assert source.source_time == pulse and source.num_freqs == count
    assert source.direction == plane_angles(vector)[1]
    check_beam_keywords(source, beam, frequencies, 2.25)
    assert beam.to_solvane_source(frequencies).name is None


def test_waist_distance_sign_follows_the_direction():
    forward = GaussianPort((0, 0, 0), (0, 0, 1), 1, 2)
    backward = GaussianPort((0, 0, 0), (0, 0, -1), 1, 2)
    assert forward.to_solvane_monitor([2e14], "m").waist_distance == -2
    assert backward.to_solvane_monitor([2e14], "m").waist_distance == 2


def test_medium_sizes_the_gaussian_plane(beam):
    plain = beam.to_solvane_monitor([2e14], "m").size
    assert beam.to_solvane_monitor([2e14], "m", 1.0).size == plain
    assert beam.to_solvane_monitor([2e14], "m", solvane.ConstantMedium(permittivity=1.0)).size == plain
    assert beam.to_solvane_monitor([2e14], "m", 4.0).size != plain


@pytest.mark.parametrize("method", ["to_solvane_monitor", "to_solvane_source"])
@pytest.mark.parametrize("frequencies, medium, error, message", [
    ([], 1.0, RuntimeError, "Argument 'frequencies' cannot be empty."),
    (FREQS, [1, 2], RuntimeError, "Arguments 'frequency' and 'medium' must have the same size."),
    (FREQS, object(), TypeError, "Unable to get 'eps_comp' from medium object. Argument 'medium' must be a "
                                 "float, float sequence, or a Solvane medium."),
])
def test_gaussian_export_argument_errors(beam, method, frequencies, medium, error, message):
    with pytest.raises(error, match=exact(message)):
        getattr(beam, method)(frequencies, "n", medium)


def test_gaussian_plane_summary_needs_frequencies(beam):
    with pytest.raises(RuntimeError, match=exact("Argument 'frequencies' cannot be empty.")):
        beam._axis_aligned_properties([])
