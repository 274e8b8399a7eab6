"""The small module functions of the circuit front: frequency classification, S-bend length, the
PRBS generator steps and the solver settings derived from a mesh refinement."""

import math
import re

import numpy as np
import pytest
import solvane

from veltrix import ExtrusionSpec, MaskSpec, config, extension, frequency_classification, s_bend_length


# --- frequency classification ------------------------------------------------------------------


@pytest.mark.parametrize("frequencies, expected", [
    (6e12, "optical"),
    (5.9e12, "electrical"),
    ([1e15, 5.9e12], "electrical"),
    ([1e15, 2e14], "optical"),
    ([], "optical"),
    (np.array([1e9]), "electrical"),
    ([float("nan")], "optical"),
    ([float("nan"), 1e9], "electrical"),
    (-1, "electrical"),
])
def test_frequency_classification(frequencies, expected):
    assert frequency_classification(frequencies) == expected


@pytest.mark.parametrize("argument, error, message", [
    (None, TypeError, "'frequencies' cannot be 'None'."),
    (["x"], RuntimeError, "Error parsing item 'frequencies[0]'."),
    (1j, RuntimeError, "Unable to get value from 'frequencies'."),
])
def test_frequency_classification_errors(argument, error, message):
    with pytest.raises(error, match=re.escape(message)):
        frequency_classification(argument)


# --- S-bend length -----------------------------------------------------------------------------


@pytest.fixture
def grid_and_radius():
    grid, kwargs = config.grid, dict(config.default_kwargs)
    yield
    config.grid = grid
    config.default_kwargs.clear()
    config.default_kwargs.update(kwargs)


def expected_s_bend(offset, radius, meander=True):
    """The rule in user units: two equal arcs of `radius` joining ends offset by `offset`."""
    a, r = abs(offset), radius
    if a < 2 * r or (meander and a < 4 * r):
        grid = config.grid
        return grid * math.ceil(math.sqrt((4 * r - a) * a) / grid)
    return 2 * r


@pytest.mark.parametrize("offset, radius, meander, expected", [
    (0, 5, True, 0.0),
    (10, 5, False, 10.0),
    (10, 5, True, 10.0),
    (25, 5, True, 10.0),
    (-10, 5, True, 10.0),
    (15, 5, False, 10.0),
])
def test_s_bend_worked_values(offset, radius, meander, expected):
    assert s_bend_length(offset, radius, meander) == expected
    assert s_bend_length(offset=offset, radius=radius, meander=meander) == expected


@pytest.mark.parametrize("offset, radius, meander", [
    (1, 5, True), (3.3, 5, False), (15, 5, True), (19.999, 5, True), (0.01, 100, True),
])
def test_s_bend_lengths_are_raised_to_the_grid(offset, radius, meander, grid_and_radius):
    for grid in [0.001, 0.05]:
        config.grid = grid
        length = s_bend_length(offset, radius, meander)
        assert length == pytest.approx(expected_s_bend(offset, radius, meander), rel=1e-12)
        assert length / grid == pytest.approx(round(length / grid), abs=1e-6)
        assert s_bend_length(-offset, radius, meander) == length


def test_s_bend_radius_defaults_to_the_configured_one(grid_and_radius):
    config.default_kwargs.pop("radius", None)
    with pytest.raises(RuntimeError, match=re.escape("Please set 'config.default_kwargs[\"radius\"]' before trying to "
                                                     "use it.")):
        s_bend_length(3)
    config.default_kwargs["radius"] = 5
    assert s_bend_length(25) == 10.0
    assert s_bend_length(10, None, False) == 10.0


@pytest.mark.parametrize("arguments, error, message", [
    ((1, 0), ValueError, "Arc radius must be positive."),
    ((1, -2), ValueError, "Arc radius must be positive."),
    ((1, 0.000001), ValueError, "Arc radius must be positive."),
    ((1, "5"), TypeError, None),
    (("1", 5), TypeError, None),
    ((float("nan"), 5), ValueError, None),
    ((1, float("inf")), ValueError, None),
])
def test_s_bend_errors(arguments, error, message):
    with pytest.raises(error, match=None if message is None else re.escape(message)):
        s_bend_length(*arguments)


# --- PRBS steps --------------------------------------------------------------------------------


PRBS = [(extension._prbs7, 7, 6, 5), (extension._prbs15, 15, 14, 13), (extension._prbs31, 31, 30, 27)]


@pytest.mark.parametrize("state, expected", [(1, 2), (0x40, 1), (0, 0), (0x60, 0x40), (0x7F, 0x7E)])
def test_prbs7_worked_values(state, expected):
    assert extension._prbs7(state) == expected


@pytest.mark.parametrize("step, bits, p, q", PRBS, ids=["prbs7", "prbs15", "prbs31"])
def test_prbs_steps_follow_their_polynomial_and_have_maximal_period(step, bits, p, q):
    mask = (1 << bits) - 1
    rng = np.random.default_rng(bits)
    for state in [int(x) for x in rng.integers(0, 1 << 62, 50)] + [2**64 - 1]:
        assert step(state) == ((state << 1) | (((state >> p) ^ (state >> q)) & 1)) & mask
    if bits <= 15:
        state, period = 1, 0
        while True:
            state = step(state)
            period += 1
            if state == 1:
                break
        assert period == mask


@pytest.mark.parametrize("step", [extension._prbs7, extension._prbs15, extension._prbs31])
def test_prbs_argument_errors(step):
    with pytest.raises(OverflowError):
        step(-1)
    with pytest.raises(OverflowError):
        step(2**64)
    with pytest.raises(TypeError):
        step(1.0)
    for arguments in [(), (1, 2)]:
        with pytest.raises(RuntimeError, match=re.escape("Expected 1 positional argument.")):
            step(*arguments)
    with pytest.raises(TypeError):
        step(state=1)


# --- refinement helpers ------------------------------------------------------------------------


@pytest.mark.parametrize("refinement", [6, 0, -3, 6.5, 10, 20, 100])
def test_auto_scale_from_refinement(refinement):
    x = max(refinement, 6)
    expected = max(1.2, 1 / (0.4 * x - 1) + 1.1)
    assert extension._auto_scale_from_refinement(refinement) == expected


def test_auto_scale_worked_values():
    assert extension._auto_scale_from_refinement(6) == pytest.approx(1 / 1.4 + 1.1, rel=1e-15)
    assert extension._auto_scale_from_refinement(100) == 1.2
    assert math.isnan(extension._auto_scale_from_refinement(float("nan")))


@pytest.mark.parametrize("refinement, expected", [
    (4, 2), (20, 6), (4 - 16, 6), (0, 2), (30, 2 * math.trunc((0.09 * 26) ** 2) + 2),
    (1e3, 2 * math.trunc((0.09 * 996) ** 2) + 2),
])
def test_layer_steps_from_refinement(refinement, expected):
    assert extension._layer_steps_from_refinement(refinement) == expected


@pytest.mark.parametrize("refinement", [float("nan"), float("inf"), 1e300])
def test_layer_steps_without_a_count(refinement):
    assert extension._layer_steps_from_refinement(refinement) is None


@pytest.mark.parametrize("function", [extension._auto_scale_from_refinement, extension._layer_steps_from_refinement])
def test_refinement_argument_errors(function):
    for arguments in [(), (1, 2)]:
        with pytest.raises(RuntimeError, match=re.escape("Expected 1 positional argument.")):
            function(*arguments)
    with pytest.raises(TypeError):
        function("20")


def extrusion_spec(electrical_medium):
    optical = solvane.ConstantMedium(permittivity=2.25)
    return ExtrusionSpec(MaskSpec((1, 0)), {"optical": optical, "electrical": electrical_medium}, (0.5, 1.5))


def test_layer_refinement_spec_of_a_dielectric_and_of_a_metal():
    spec = extrusion_spec(solvane.PEC)
    optical = extension._make_layer_refinement_spec(spec, 3, "optical")
    assert isinstance(optical, solvane.LayerRefinementSpec)
    assert tuple(optical.bounds) == (0.5, 1.5) and optical.bounds_snapping == "lower"
    metal = extension._make_layer_refinement_spec(spec, 3, "electrical")
    assert tuple(metal.bounds) == (0.5, 1.5) and metal.bounds_snapping == "bounds"
    assert metal.min_steps_along_axis == pytest.approx(2.9)


@pytest.mark.parametrize("arguments, error, message", [
    ((), RuntimeError, "Expected 3 positional arguments."),
    ((1, 2), RuntimeError, "Expected 3 positional arguments."),
    ((1, 2, "optical", 4), RuntimeError, "Expected 3 positional arguments."),
    ((MaskSpec((1, 0)), 3, "optical"), TypeError, "Argument 0 must be an ExtrusionSpec instance."),
    ((None, 3, "optical"), TypeError, "Argument 0 must be an ExtrusionSpec instance."),
    (("spec", "3", "optical"), TypeError, None),
    (("spec", 3, "Optical"), ValueError, "Argument 2 must be 'optical' or 'electrical'."),
    (("spec", 3, b"optical"), ValueError, "Argument 2 must be 'optical' or 'electrical'."),
    (("spec", 3, None), ValueError, "Argument 2 must be 'optical' or 'electrical'."),
    (("spec", 2**70, "optical"), OverflowError, None),
])
def test_layer_refinement_spec_errors(arguments, error, message):
    spec = extrusion_spec(solvane.PEC)
    arguments = tuple(spec if a == "spec" else a for a in arguments)
    with pytest.raises(error, match=None if message is None else re.escape(message)):
        extension._make_layer_refinement_spec(*arguments)
