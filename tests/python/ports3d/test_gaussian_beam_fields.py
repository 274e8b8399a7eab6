"""GaussianPort.fields against a Gaussian beam written out here with NumPy: amplitudes at points
and frequencies, normalization coefficients and polarization vectors."""

import math
import re

import numpy as np
import pytest
import solvane

from veltrix import GaussianPort

C_UM_PER_S = 2.99792458e14
FREE_SPACE_IMPEDANCE = 376.73031366685353


def exact(message):
    return re.escape(message)


def reference_direction(n):
    """The direction a polarization angle is measured from: perpendicular to n in the plane of n and
    its largest component, or x (y for inputs along x) when n lies along an axis."""
    axis = 1 if abs(n[1]) > abs(n[0]) else 0
    if abs(n[2]) > abs(n[axis]):
        axis = 2
    along = np.zeros(3)
    along[axis] = 1
    if np.count_nonzero(n) == 1:
        return np.array([0.0, 1.0, 0.0]) if axis == 0 else np.array([1.0, 0.0, 0.0])
    u = along - np.dot(along, n) * n
    return u / np.linalg.norm(u)


def polarizations(beam):
    n = np.asarray(beam.input_vector)
    u = reference_direction(n)
    a = math.radians(beam.polarization_angle)
    e = u * math.cos(a) + np.cross(n, u) * math.sin(a) + n * np.dot(n, u) * (1 - math.cos(a))
    return e, np.cross(n, e)


def beam_oracle(beam, points, frequencies, permittivities):
    """Amplitudes (N, F) and the two normalization rows of the beam, in micrometres."""
    w0, z0 = beam.waist_radius, beam.waist_position
    n = np.asarray(beam.input_vector)
    d = np.asarray(points, float) - beam.center
    zeta = d @ n
    r = np.sqrt(np.maximum(0, np.sum(d * d, axis=1) - zeta ** 2))[:, None]
    zeta = zeta[:, None]
    k = 2 * np.pi * np.asarray(frequencies) * np.sqrt(permittivities) / C_UM_PER_S
    z_r = 0.5 * w0 ** 2 * k
    dz = zeta - z0
    w = w0 * np.sqrt(1 + (dz / z_r) ** 2)
    phase = k * (zeta + 0.5 * r ** 2 * dz / (dz ** 2 + z_r ** 2)) - (np.arctan(dz / z_r) + np.arctan(z0 / z_r))
    amplitude = w0 / w * np.exp(-(r / w) ** 2) * np.exp(1j * phase)
    impedance = FREE_SPACE_IMPEDANCE / np.sqrt(permittivities)
    electric = 2 / w0 * np.sqrt(impedance / np.pi)
    return amplitude, electric, electric / impedance


BEAMS = {
    "along z": lambda: GaussianPort((0, 0, 0), (0, 0, 1), 2.5),
    "backward, shifted waist": lambda: GaussianPort((1, -2, 3), (0, 0, -1), 3, -4, 20, 0.01),
    "along x, waist behind": lambda: GaussianPort((0, 0, 0), (1, 0, 0), 1.5, -1.5, 45),
    "tilted": lambda: GaussianPort((0.5, 0.5, 2), (0.3, -0.2, 1), 2, 3, -60),
    "tilted, y dominant": lambda: GaussianPort((0, 0, 0), (0.2, -1, 0.4), 4, 0, 135),
}


@pytest.mark.parametrize("name", list(BEAMS))
@pytest.mark.parametrize("medium", [None, 2.25, [1.0, 3.5]])
def test_fields_against_the_beam_formula(name, medium):
    beam = BEAMS[name]()
    rng = np.random.default_rng(7)
    points = beam.center + rng.uniform(-6, 6, size=(9, 3))
    frequencies = [1.9e14, 2.3e14]
    permittivities = np.broadcast_to(1.0 if medium is None else medium, (2,)).astype(float)
    args = (points[:, 0], points[:, 1].tolist(), tuple(points[:, 2]), frequencies)
    result = beam.fields(*args) if medium is None else beam.fields(*args, medium)
    amplitude, electric, magnetic, e, h = result
    expected, expected_electric, expected_magnetic = beam_oracle(beam, points, frequencies, permittivities)
    assert amplitude.dtype == np.complex128 and amplitude.shape == (9, 2)
    np.testing.assert_allclose(amplitude, expected, rtol=1e-9, atol=1e-12)
    assert electric.dtype == magnetic.dtype == np.float64 and electric.shape == magnetic.shape == (2,)
    np.testing.assert_allclose(electric, expected_electric, rtol=1e-14)
    np.testing.assert_allclose(magnetic, expected_magnetic, rtol=1e-14)
    expected_e, expected_h = polarizations(beam)
    np.testing.assert_allclose(e, expected_e, atol=1e-15)
    np.testing.assert_allclose(h, expected_h, atol=1e-15)
    np.testing.assert_allclose([np.linalg.norm(e), np.dot(e, beam.input_vector)], [1, 0], atol=1e-15)


def test_a_solver_medium_gives_its_permittivity():
    beam = BEAMS["tilted"]()
    medium = solvane.ConstantMedium(permittivity=2.1)
    by_object = beam.fields([0, 1], [1, 0], 3, [2e14, 2.5e14], medium)
    by_number = beam.fields([0, 1], [1, 0], 3, [2e14, 2.5e14], 2.1)
    for a, b in zip(by_object, by_number):
        np.testing.assert_array_equal(a, b)


def test_centre_of_a_beam_with_its_waist_in_the_port_plane():
    amplitude, electric, magnetic, e, h = GaussianPort((0, 0, 0), (0, 0, 1), 2.5).fields(0, 0, 0, 2e14)
    assert amplitude.tolist() == [[1 + 0j]]
    assert e.tolist() == [1, 0, 0] and h.tolist() == [0, 1, 0]
    assert electric[0] == pytest.approx(2 / 2.5 * math.sqrt(FREE_SPACE_IMPEDANCE / math.pi), rel=1e-15)


@pytest.mark.parametrize("vector, angle, electric, magnetic", [
    ((1, 0, 0), 0, (0, 1, 0), (0, 0, 1)),
    ((0, 1, 0), 0, (1, 0, 0), (0, 0, -1)),
    ((0, 0, -1), 0, (1, 0, 0), (0, -1, 0)),
    ((0, 0, 1), 90, (0, 1, 0), (-1, 0, 0)),
    ((0, 0, 1), -90, (0, -1, 0), (1, 0, 0)),
    ((0, 0, 1), 180, (-1, 0, 0), (0, -1, 0)),
])
def test_polarization_vectors_of_axis_aligned_beams(vector, angle, electric, magnetic):
    _, _, _, e, h = GaussianPort((0, 0, 0), vector, 1, 0, angle).fields(0, 0, 0, 2e14)
    np.testing.assert_allclose(e, electric, atol=1e-15)
    np.testing.assert_allclose(h, magnetic, atol=1e-15)


def test_beam_radius_along_and_across_the_axis():
    w0, f = 2.0, 2e14
    beam = GaussianPort((0, 0, 0), (0, 0, 1), w0, 0)
    z_r = math.pi * w0 ** 2 * f / C_UM_PER_S
    distances = np.array([0, 1, 5, 20])
    widths = w0 * np.sqrt(1 + (distances / z_r) ** 2)
    on_axis = beam.fields(0, 0, distances, f)[0][:, 0]
    np.testing.assert_allclose(abs(on_axis), w0 / widths, rtol=1e-12)
    at_edge = beam.fields(widths, 0, distances, f)[0][:, 0]
    np.testing.assert_allclose(abs(at_edge), abs(on_axis) / math.e, rtol=1e-12)


def test_point_count_comes_from_the_longer_coordinate_lists():
    beam = BEAMS["tilted"]()
    amplitude = beam.fields([0, 1, 2], 0.5, [3, 4, 5], [2e14, 2.2e14])[0]
    assert amplitude.shape == (3, 2)
    single_x = beam.fields(0, [0, 1, 2, 3], 1, 2e14)[0]
    assert single_x.shape == (4, 1)
    np.testing.assert_allclose(amplitude[:, 0], beam.fields([0, 1, 2], [0.5] * 3, [3, 4, 5], 2e14)[0][:, 0])


@pytest.mark.parametrize("args, error, message", [
    (([0, 1], [0, 1, 2], 0, 2e14), RuntimeError, "Arguments 'x', 'y', and 'z' must have the same size."),
    ((0, [0, 1], [0, 1, 2], 2e14), RuntimeError, "Arguments 'x', 'y', and 'z' must have the same size."),
    (([], 0, 0, 2e14), RuntimeError, "Argument 'x' cannot be empty."),
    ((0, [], 0, 2e14), RuntimeError, "Argument 'y' cannot be empty."),
    ((0, 0, np.array([]), 2e14), RuntimeError, "Argument 'z' cannot be empty."),
    ((None, 0, 0, 2e14), TypeError, "'x' cannot be 'None'."),
    ((0, 0, 0, []), RuntimeError, "Argument 'frequencies' cannot be empty."),
    ((0, 0, 0, None), TypeError, "'frequencies' cannot be 'None'."),
    ((0, 0, 0, ["a"]), RuntimeError, "Error parsing item 'frequencies[0]'."),
    ((0, 0, 0, [2e14, 3e14], [1, 2, 3]), RuntimeError, "Arguments 'frequency' and 'medium' must have the same size."),
    ((0, 0, 0, 2e14, "glass"), TypeError, "Unable to get 'eps_comp' from medium object."),
    ((0, 0, 0, 0), ValueError, "Frequencies must be positive."),
    ((0, 0, 0, [2e14, -2e14]), ValueError, "Frequencies must be positive."),
    ((0, 0, 0, 2e14, -2.25), ValueError, "Relative permittivity must be positive."),
    ((0, 0, 0, [2e14, 3e14], [1, 0]), ValueError, "Relative permittivity must be positive."),
])
def test_argument_errors(args, error, message):
    with pytest.raises(error, match=exact(message)):
        BEAMS["along z"]().fields(*args)


def test_keywords():
    beam = BEAMS["tilted"]()
    by_keyword = beam.fields(z=1, y=2, x=3, frequency=2e14, medium=1.5)
    by_position = beam.fields(3, 2, 1, 2e14, 1.5)
    for a, b in zip(by_keyword, by_position):
        np.testing.assert_array_equal(a, b)
