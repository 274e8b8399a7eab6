"""GaussianPort: construction with its checks and messages, the waist given by position or by
distance, and the beam attributes."""

import math
import re

import numpy as np
import pytest

from veltrix import GaussianPort

POSITIVE_RADIUS = "Argument 'waist_radius' must be positive."
TOLERANCE = "Argument 'field_tolerance' must be strictly between 0 and 1."
NOT_FINITE = "Lengths and coordinates must be finite numbers."
OUT_OF_RANGE = "Length or coordinate value out of range."


def exact(message):
    return re.escape(message) if message else None


def dominant_sign(vector):
    """The sign of the input vector's largest component: y only when strictly larger than x, z only
    when strictly larger than the one chosen before."""
    x, y, z = (abs(c) for c in vector)
    axis = 1 if y > x else 0
    if z > (y if axis == 1 else x):
        axis = 2
    return 1 if vector[axis] > 0 else -1


def test_constructor_stores_every_argument():
    beam = GaussianPort((1, 2, 3), (3, 0, -4), 2.5, 1.25, 45, 0.5)
    assert beam.center.tolist() == [round(v * 1e5) * 1e-5 for v in (1, 2, 3)]
    np.testing.assert_allclose(beam.input_vector, [0.6, 0, -0.8])
    assert (beam.waist_radius, beam.waist_position, beam.polarization_angle, beam.field_tolerance) == \
        (2.5, 1.25, 45, 0.5)
    assert (beam.num_modes, beam.added_solver_modes, beam.classification) == (1, 0, "optical")


def test_defaults():
    beam = GaussianPort((0, 0, 0), (0, 0, 1), 2)
    assert (beam.waist_position, beam.polarization_angle, beam.field_tolerance) == (0, 0, 1e-3)


@pytest.mark.parametrize("vector", [(0, 0, 1), (0, 0, -1), (1, 1, 0), (-1, 1, 0), (1, -1, 0), (0.5, -1, 0.2),
                                    (1, 1, 1.0000001), (1, -1, -1.0000001), (-2, 1, 2), (3, -4, 0)])
def test_waist_distance_counts_along_the_dominant_axis(vector):
    beam = GaussianPort((0, 0, 0), vector, 2, waist_distance=5)
    sign = dominant_sign(vector)
    assert beam.waist_position == -sign * 5 and beam.waist_distance == 5
    beam.waist_distance = -1.5
    assert beam.waist_position == sign * 1.5 and beam.waist_distance == -1.5
    beam.waist_position = 0.75
    assert beam.waist_distance == -sign * 0.75


def test_waist_distance_examples():
    assert GaussianPort((0, 0, 0), (0, 0, 1), 2, waist_distance=5).waist_position == -5
    assert GaussianPort((0, 0, 0), (0, 0, -1), 2, waist_distance=5).waist_position == 5


def test_waist_given_once():
    with pytest.raises(RuntimeError, match=exact("Only one of 'waist_position' and 'waist_distance' must be "
                                                 "specified.")):
        GaussianPort((0, 0, 0), (0, 0, 1), 2, 1.0, waist_distance=3)
    assert GaussianPort((0, 0, 0), (0, 0, 1), 2, math.nan, waist_distance=3).waist_position == -3
    assert GaussianPort((0, 0, 0), (0, 0, 1), 2).waist_position == 0


@pytest.mark.parametrize("args, kwargs, error, message", [
    ((0,), {}, ValueError, POSITIVE_RADIUS),
    ((-1,), {}, ValueError, POSITIVE_RADIUS),
    ((math.nan,), {}, ValueError, POSITIVE_RADIUS),
    ((1e-6,), {}, None, None),
    ((math.inf,), {}, ValueError, NOT_FINITE),
    ((1e15,), {}, OverflowError, OUT_OF_RANGE),
    ((1, math.inf), {}, ValueError, NOT_FINITE),
    ((1, -1e15), {}, OverflowError, OUT_OF_RANGE),
    ((1,), {"waist_distance": -math.inf}, ValueError, NOT_FINITE),
    ((1, 0, 0, 0), {}, ValueError, TOLERANCE),
    ((1, 0, 0, 1), {}, ValueError, TOLERANCE),
    ((1, 0, 0, math.nan), {}, ValueError, TOLERANCE),
    ((1, 0, 0, 0.5), {}, None, None),
    ((1, None), {}, TypeError, None),
    ((1,), {"waist_radius": 2}, TypeError, None),
])
def test_constructor_checks(args, kwargs, error, message):
    make = lambda: GaussianPort((0, 0, 0), (0, 1, 0), *args, **kwargs)  # noqa: E731
    if error is None:
        assert make().waist_radius == args[0]
        return
    with pytest.raises(error, match=exact(message)):
        make()


@pytest.mark.parametrize("args, error, message", [
    (((0, 0, 0), (0, 0, 0), 1), ValueError, "Argument 'input_vector' must have non-negligible length."),
    (((0, 0), (0, 0, 1), 1), TypeError, "'center' must be a sequence of 3 numbers."),
    (((0, math.inf, 0), (0, 0, 1), 1), ValueError, NOT_FINITE),
    (((0, 0, 0), None, 1), TypeError, "'input_vector' cannot be 'None'."),
])
def test_center_and_input_vector_checks(args, error, message):
    with pytest.raises(error, match=exact(message)):
        GaussianPort(*args)


def test_waist_distance_is_keyword_only():
    with pytest.raises(TypeError):
        GaussianPort((0, 0, 0), (0, 0, 1), 1, 0, 0, 0.1, 2)


def test_setters(beam):
    beam.waist_radius = 4
    beam.waist_position = -3
    beam.polarization_angle = -90
    beam.field_tolerance = 0.25
    assert (beam.waist_radius, beam.waist_position, beam.polarization_angle, beam.field_tolerance) == \
        (4, -3, -90, 0.25)
    beam.input_vector = (0, 0, -2)
    assert beam.input_vector.tolist() == [0, 0, -1] and beam.waist_distance == -3


@pytest.mark.parametrize("name, value, error, message", [
    ("waist_radius", 0, ValueError, POSITIVE_RADIUS),
    ("waist_radius", math.nan, ValueError, POSITIVE_RADIUS),
    ("waist_radius", math.inf, ValueError, NOT_FINITE),
    ("waist_radius", "2", TypeError, None),
    ("waist_position", math.nan, ValueError, NOT_FINITE),
    ("waist_position", 1e15, OverflowError, OUT_OF_RANGE),
    ("waist_distance", math.inf, ValueError, NOT_FINITE),
    ("field_tolerance", 1, ValueError, TOLERANCE),
    ("field_tolerance", 0, ValueError, TOLERANCE),
    ("polarization_angle", None, TypeError, None),
    ("num_modes", 2, AttributeError, None),
    ("added_solver_modes", 1, AttributeError, None),
    ("classification", "optical", AttributeError, None),
])
def test_failed_assignment_leaves_the_port(beam, name, value, error, message):
    before = repr(beam)
    with pytest.raises(error, match=exact(message)):
        setattr(beam, name, value)
    assert repr(beam) == before


@pytest.mark.parametrize("name", ["waist_radius", "waist_position", "waist_distance", "polarization_angle",
                                  "field_tolerance"])
def test_deleting_a_beam_attribute_is_refused(beam, name):
    before = repr(beam)
    with pytest.raises(TypeError, match=exact(f"The '{name}' attribute cannot be deleted.")):
        delattr(beam, name)
    assert repr(beam) == before


def test_tilted_input_vector_is_stored_as_a_unit_vector():
    beam = GaussianPort((0, 0, 0), (1, 2, 2), 1)
    np.testing.assert_allclose(beam.input_vector, np.array([1, 2, 2]) / 3)
