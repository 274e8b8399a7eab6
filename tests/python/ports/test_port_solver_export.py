"""Solver objects of planar ports: the keywords each export hands the solver, computed from the
port, its specification and the technology."""

import math

import numpy as np
import pytest
import solvane

import veltrix
from port_specs import electrical_spec, strip_spec
from veltrix import Port, PortSpec

OPTICAL = [1.9e14, 2.0e14]
ELECTRICAL = [1e9, 2e10]


def frame_of(port):
    center, size, direction, theta, phi = port._axis_aligned_properties()
    return center, size, direction, theta, phi


def test_source_keywords():
    spec = strip_spec(num_modes=2, polarization="TE", target_neff=2.5)
    port = Port((1, 2), 0, spec)
    source = port.to_solvane_source(OPTICAL, 1, "in")
    center, size, direction, _, _ = frame_of(port)
    assert source.name == "in" and source.mode_index == 1 and source.direction == direction
    assert np.allclose(source.center, center) and np.allclose(source.size, size)
    mode = source.mode_spec
    assert (mode.num_modes, mode.target_neff, mode.precision) == (2, 2.5, "double")
    assert mode.sort_spec.filter_key == "TE_fraction" and mode.sort_spec.filter_reference == 0.5
    assert mode.bend_radius is None and tuple(mode.num_pml) == (0, 0) and mode.bend_axis == 1
    assert (mode.group_index_step, mode.angle_rotation) == (False, False)
    # The pulse covers the band and the count grows with the relative bandwidth.
    pulse = source.source_time
    assert pulse.freq0 == pytest.approx(0.5 * sum(OPTICAL)) and pulse.fwidth == pytest.approx(0.5 * (OPTICAL[1] - OPTICAL[0]))
    ratio = (OPTICAL[1] - OPTICAL[0]) / (0.5 * sum(OPTICAL))
    assert source.num_freqs == int((1 - 1 / (8 * ratio + 1)) * 5 + 1)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda p: p.to_solvane_source([]), RuntimeError, "Argument 'frequencies' cannot be empty."),
        (lambda p: p.to_solvane_source(OPTICAL, 1), ValueError, "Argument 'mode_index' out of range 0 - 0."),
        (lambda p: p.to_solvane_source(OPTICAL, -1), ValueError, "Argument 'mode_index' out of range 0 - 0."),
        (lambda p: p.to_solvane_source([0.0]), ValueError, "Frequencies must be positive."),
        (lambda p: p.to_solvane_monitor([], "m"), RuntimeError, "Argument 'frequencies' cannot be empty."),
        (lambda p: p.to_solvane_mode_solver([]), ValueError, "At least 1 frequency value required."),
        (lambda p: p.to_solvane_mode_solver([-1e14]), ValueError, "Frequencies must be positive."),
        (lambda p: p.to_solvane_mode_solver(OPTICAL, mesh_refinement=0), ValueError,
         "Argument 'mesh_refinement' must be positive."),
        (lambda p: p.to_solvane_mode_solver(OPTICAL, technology=3), TypeError,
         "Argument 'technology' must be a Technology instance."),
        (lambda p: p.to_solvane_impedance_calculator(), TypeError,
         "Only electrical ports can export an impedance calculator."),
    ],
)
def test_export_errors(call, error, message):
    with pytest.raises(error) as raised:
        call(Port((0, 0), 0, strip_spec()))
    assert str(raised.value) == message


def test_one_dimensional_ports_are_refused():
    flat = PortSpec("Flat", 2, (0.5, 0.5), path_profiles=[(0.5, 0, (1, 0))])
    port = Port((0, 0), 0, flat)
    for call in (lambda: port.to_solvane_source(OPTICAL), lambda: port.to_solvane_monitor(OPTICAL, "m"),
                 lambda: port.to_solvane_mode_solver(OPTICAL)):
        with pytest.raises(RuntimeError, match="^Port specification must have different lower and upper 'limits'"):
            call()


def test_monitor_keywords():
    port = Port((0, 0), 180, strip_spec())
    frequencies = np.array(OPTICAL)
    monitor = port.to_solvane_monitor(frequencies, "out")
    center, size, direction, _, _ = frame_of(port)
    assert monitor.name == "out" and monitor.store_fields_direction == direction
    assert np.allclose(monitor.freqs, OPTICAL)
    assert np.allclose(monitor.center, center) and np.allclose(monitor.size, size)


@pytest.mark.parametrize("direction, sign", [(0, -1), (180, 1), (90, 1), (270, -1)])
def test_bend_radius_sign_follows_the_frame(direction, sign):
    port = Port((0, 0), direction, strip_spec(), bend_radius=10)
    mode = port.to_solvane_monitor(OPTICAL, "m").mode_spec
    assert mode.bend_radius == pytest.approx(sign * 10) and tuple(mode.num_pml) == (12, 12)


def test_oblique_ports_rotate_only_when_asked():
    port = Port((0, 0), 30, strip_spec())
    _, _, _, theta, phi = frame_of(port)
    mode = port.to_solvane_monitor(OPTICAL, "m", use_angle_rotation=True).mode_spec
    assert mode.angle_theta == pytest.approx(theta * math.pi / 180) and mode.angle_rotation is True
    assert port.to_solvane_monitor(OPTICAL, "m").mode_spec.angle_rotation is False
    straight = Port((0, 0), 0, strip_spec()).to_solvane_monitor(OPTICAL, "m", use_angle_rotation=True)
    assert straight.mode_spec.angle_rotation is False


def test_mode_solver_of_an_optical_port():
    technology = veltrix.basic_technology()
    port = Port((0, 0), 0, technology.ports["Strip"])
    solver = port.to_solvane_mode_solver(OPTICAL, mesh_refinement=10, group_index=True, technology=technology)
    center, size, direction, _, _ = frame_of(port)
    assert solver.direction == direction and np.allclose(solver.freqs, OPTICAL)
    assert solver.mode_spec.group_index_step is True
    assert np.allclose(solver.plane.center, center) and np.allclose(solver.plane.size, size)
    simulation = solver.simulation
    wavelength = 2.99792458e14 / max(OPTICAL)
    grid = simulation.grid_spec
    assert grid.wavelength == pytest.approx(wavelength) and grid.max_scale == 1.4
    assert grid.min_steps_per_wvl == 10 and tuple(grid.layer_refinement_specs) == ()
    # Normal size: half the smaller of the across and vertical sizes.
    assert simulation.size[0] == pytest.approx(0.5 * min(size[1], size[2]))
    assert simulation.run_time == 1e-12
    assert simulation.structures and all(isinstance(s, solvane.Structure) for s in simulation.structures)
    limits = technology.ports["Strip"].limits
    for structure in simulation.structures:
        low, high = structure.geometry.bounds
        assert low[2] <= max(limits) and high[2] >= min(limits)


def test_mode_solver_of_an_electrical_port():
    technology = veltrix.basic_technology()
    port = Port((0, 0), 0, technology.ports["CPW"])
    solver = port.to_solvane_mode_solver(ELECTRICAL, mesh_refinement=20, technology=technology)
    grid = solver.simulation.grid_spec
    assert grid.max_scale == pytest.approx(max(1.2, 1 / (20 * 0.4 - 1) + 1.1))
    steps = 2 * math.trunc((0.09 * (20 - 4)) ** 2) + 2
    refinements = grid.layer_refinement_specs
    assert refinements and all(r.axis == 2 for r in refinements)
    metal = [r for r in refinements if r.corner_finder.medium == "metal"]
    assert metal and metal[0].bounds_snapping == "bounds"
    assert metal[0].min_steps_along_axis == pytest.approx(steps - 0.1)
    assert metal[0].refinement_inside_sim_only is False


def test_impedance_calculator_of_axis_aligned_paths():
    port = Port((0, 0), 0, electrical_spec())
    calculator = port.to_solvane_impedance_calculator(extrapolate_to_endpoints=False, snap_to_grid=True)
    voltage, current = calculator.voltage_integral, calculator.current_integral
    assert isinstance(voltage, solvane.AxisAlignedVoltageIntegral)
    assert isinstance(current, solvane.AxisAlignedCurrentIntegral)
    assert voltage.extrapolate_to_endpoints is False and voltage.snap_path_to_grid is True
    assert current.snap_contour_to_grid is True
    # The voltage path runs along u at v = 0.5 from u = 2 to 1: across the x-normal port, along y.
    assert voltage.size[0] == 0 and voltage.size[1] == pytest.approx(1) and voltage.size[2] == 0
    assert voltage.center[2] == pytest.approx(0.5)
    assert current.size[1] == pytest.approx(3) and current.size[2] == pytest.approx(1)


def line_spec(voltage_path, current_path):
    """A coplanar line with the given integration paths."""
    profiles = {"signal": (2, 0, (3, 0)), "gnd0": (4, -4, (3, 0)), "gnd1": (4, 4, (3, 0))}
    return PortSpec("CPW", 12, (0, 1), path_profiles=profiles, voltage_path=voltage_path, current_path=current_path,
                    impedance=50)


def test_impedance_calculator_of_custom_paths():
    spec = line_spec([(0, 0), (1, 1)], [(0, 0), (2, 0), (1, 1)])
    calculator = Port((0, 0), 90, spec).to_solvane_impedance_calculator()
    voltage, current = calculator.voltage_integral, calculator.current_integral
    assert isinstance(voltage, solvane.CustomVoltageIntegral2D)
    assert isinstance(current, solvane.CustomCurrentIntegral2D)
    assert voltage.axis == 1 and np.asarray(voltage.vertices).shape == (2, 2)
    # The open current contour is closed by repeating its first point.
    vertices = np.asarray(current.vertices)
    assert vertices.shape == (4, 2) and np.allclose(vertices[0], vertices[-1])


def test_impedance_paths_that_are_too_short():
    only_current = line_spec([(0, 0)], [(1.5, 1), (-1.5, 1), (-1.5, 0), (1.5, 0)])
    with pytest.warns(RuntimeWarning, match="^Voltage integral path must have at least 2 vertices to be valid.$"):
        calculator = Port((0, 0), 0, only_current).to_solvane_impedance_calculator()
    assert calculator.voltage_integral is None
    neither = line_spec([], [(0, 0), (1, 0)])
    with pytest.raises(RuntimeError, match="^At least one of 'voltage_path' or 'current_path' must be specified"):
        Port((0, 0), 0, neither).to_solvane_impedance_calculator()
