"""pole_residue_fit: argument checks and their messages, the delay argument, the order search (its cap,
its stop at the tolerance, a search that finds nothing), starting poles with reflection and
conjugates, the warnings and their silencing, and what the returned model holds."""

import math
import sys
import warnings

import numpy as np
import pytest

from veltrix import PoleResidueMatrix, Port, PortSpec, SMatrix, pole_residue_fit

TEN = np.linspace(1e9, 2e9, 10)


def one_pole_data(frequencies=TEN, pole=-1e8 + 2 * np.pi * 1.5e9j, residue=5e7):
    """The S matrix of a two-element model with one known pole (in s = -i 2 pi f)."""
    values = residue / (-2j * np.pi * np.asarray(frequencies) - pole)
    return SMatrix(frequencies, {("P0@0", "P1@0"): values, ("P1@0", "P0@0"): values})


def fit(data, **kwargs):
    """The fit's result and the texts of the warnings it issued."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = pole_residue_fit(data, **kwargs)
    return result, [str(w.message) for w in caught if w.category is RuntimeWarning]


def start_poles_of(model):
    """The model's poles in the scale of the starting poles, s = -i 2 pi f."""
    return (model.poles * 2 * np.pi / model.frequency_scaling).tolist()


# --- arguments -----------------------------------------------------------------------------------

@pytest.mark.parametrize("kwargs, error, message", [
    ({"s_matrix": [1.0]}, TypeError, "Argument 's_matrix' must be an SMatrix instance."),
    ({"initial_poles": None}, TypeError, "'initial_poles' cannot be 'None'."),
    ({"initial_poles": ["x"]}, RuntimeError, "Error parsing item 'initial_poles[0]'."),
    ({"min_poles": -1}, ValueError,
     "Arguments 'min_poles', 'max_poles', 'max_iterations', and 'max_stale_iterations' cannot be negative."),
    ({"max_stale_iterations": -1}, ValueError,
     "Arguments 'min_poles', 'max_poles', 'max_iterations', and 'max_stale_iterations' cannot be negative."),
    ({"delays": "Auto"}, TypeError,
     "Argument 'delays' must be a mapping of port tuples to values, a single number, or 'auto'."),
    ({"delays": None}, TypeError,
     "Argument 'delays' must be a mapping of port tuples to values, a single number, or 'auto'."),
    ({"delays": -1e-12}, ValueError, "Delays cannot be negative."),
    ({"delays": {("a", "b"): "x"}}, RuntimeError, "Error parsing item 'delays['a', 'b']'."),
    ({"delays": {("a", "b"): -1.0}}, ValueError, "Delays cannot be negative (negative value in 'delays['a', 'b']')."),
    ({"delays": {("a",): 1.0}}, TypeError, "Keys in 'elements' must be sequences of 2 strings: input, output."),
    ({"min_poles": 3, "max_poles": 2}, TypeError, "'min_poles' cannot be greater than 'max_poles'."),
    # Values the arithmetic of the fit cannot use.
    ({"initial_poles": [-1e8, math.nan]}, ValueError, "Argument 'initial_poles' must hold finite values."),
    ({"initial_poles": [complex(-1e8, math.inf)]}, ValueError, "Argument 'initial_poles' must hold finite values."),
    ({"delays": math.nan}, ValueError, "Argument 'delays' must be finite."),
    ({"delays": math.inf}, ValueError, "Argument 'delays' must be finite."),
    ({"delays": {("a", "b"): math.nan}}, ValueError, "Delays must be finite (value in 'delays['a', 'b']')."),
    ({"rms_error_tolerance": math.nan}, ValueError, "Argument 'rms_error_tolerance' must be a number, not NaN."),
    ({"loss_factor": math.nan}, ValueError, "Argument 'loss_factor' must be a finite number."),
    ({"loss_factor": -math.inf}, ValueError, "Argument 'loss_factor' must be a finite number."),
])
def test_argument_errors(kwargs, error, message):
    arguments = {"s_matrix": one_pole_data()} | kwargs
    with pytest.raises(error) as info:
        pole_residue_fit(**arguments)
    assert str(info.value) == message


def test_frequency_counts_too_small():
    one = SMatrix([1e9], {("a", "b"): [1]})
    with pytest.raises(ValueError, match="^At least 2 frequencies are required.$"):
        pole_residue_fit(one)
    # Starting poles go to the fit, whose own pole-count check speaks.
    with pytest.raises(RuntimeError) as info:
        pole_residue_fit(one, initial_poles=[-1e8])
    assert "At least 2 frequencies" not in str(info.value)


def test_delays():
    data = one_pole_data()
    kwargs = {"initial_poles": [-1e8 + 9e9j], "passive": False, "silence_warnings": True}
    assert pole_residue_fit(data, delays=0, **kwargs)[0].delays == {}
    assert pole_residue_fit(data, delays=1e-12, **kwargs)[0].delays == {key: 1e-12 for key in data.elements}
    given = {("P0@0", "P1@0"): 2e-12}
    assert pole_residue_fit(data, delays=given, **kwargs)[0].delays == given
    estimated = pole_residue_fit(data, delays="auto", **kwargs)[0].delays
    assert set(estimated) == set(data.elements)
    assert estimated == pytest.approx(data.estimate_delays(lossless=True))


# --- the order search ----------------------------------------------------------------------------

@pytest.mark.parametrize("kwargs, cap", [
    ({}, 5),
    ({"feedthrough": True}, 4),
    ({"real": True}, 8),
])
def test_the_order_is_capped_by_the_frequency_count(kwargs, cap):
    # The data need every pole the cap allows, so that the search reaches it.
    (model, _), messages = fit(one_pole_data(), min_poles=7, rms_error_tolerance=0, passive=False, **kwargs)
    assert messages[0] == f"'max_poles' can be at most {cap} due to the number of frequencies (10)."
    assert len(model.poles) == cap  # min_poles came down to the cap too


def test_the_search_stops_at_the_first_order_within_tolerance():
    data = one_pole_data()
    (model, error), messages = fit(data, max_poles=4, rms_error_tolerance=1e-6, passive=False)
    assert len(model.poles) == 1
    assert error <= 1e-6 and messages == []
    assert model.get_rms_error(data) == pytest.approx(error, abs=1e-12)


def test_a_search_that_accepts_nothing_is_an_error():
    # Errors that are not finite are never accepted; an empty model would pass for a result.
    for value in (math.nan, math.inf):
        data = SMatrix(TEN, {("a", "b"): [value] * 10})
        with pytest.raises(RuntimeError, match="^Vector fit failed: no model of 0 to 2 poles reached a finite"):
            pole_residue_fit(data, max_poles=2, passive=False, silence_warnings=True)


def test_a_tolerance_every_error_is_within_still_fits_one_order():
    (model, error), messages = fit(one_pole_data(), min_poles=2, max_poles=4, rms_error_tolerance=math.inf,
                                   passive=False)
    assert len(model.poles) == 2 and math.isfinite(error) and messages == []


# --- starting poles ------------------------------------------------------------------------------

REFLECTED = ("Initial poles with positive real part are anti-causal in the 's = -i h f' convention (see "
             "'PoleResidueMatrix') and were reflected onto the stable half-plane. If they come from the "
             "'exp(+i omega t)' convention, negate the poles and conjugate the S matrix data.")
CONJUGATES = "If 'real=True', 'initial_poles' must come in conjugate pairs. Adding conjugates of provided ones."

a, b = -1e8 + 2e9j, -2e8 + 3e9j


@pytest.mark.parametrize("given, real, stable, expected, messages", [
    # Taken from the last to the first.
    ([-3e8, -2e8, -1e8], False, True, [-1e8, -2e8, -3e8], []),
    ([a], True, True, [a, a.conjugate()], [CONJUGATES]),
    ([a, a.conjugate()], True, True, [a.conjugate(), a], []),
    ([-a.conjugate()], True, True, [a, a.conjugate()], [REFLECTED, CONJUGATES]),
    ([-a.conjugate()], True, False, [-a.conjugate(), -a], [CONJUGATES]),
    ([a, b, -3e8, a.conjugate()], True, True, [a.conjugate(), a, -3e8, b, b.conjugate()], [CONJUGATES]),
])
def test_starting_poles(given, real, stable, expected, messages):
    # Without relocation the model keeps the starting poles (the real variant in an order of its own).
    (model, _), caught = fit(one_pole_data(), initial_poles=given, real=real, stable=stable, max_iterations=0,
                             passive=False, rms_error_tolerance=math.inf)
    received = start_poles_of(model)
    if real:
        def order(poles):
            return sorted(poles, key=lambda p: (p.real, p.imag))
        received, expected = order(received), order(expected)
    assert received == pytest.approx(expected, rel=1e-12)
    assert caught == messages


def test_min_and_max_poles_do_not_apply_to_starting_poles():
    (model, _), _ = fit(one_pole_data(), initial_poles=[a, b], min_poles=4, max_poles=4, passive=False)
    assert len(model.poles) == 2


# --- warnings and the result ---------------------------------------------------------------------

def test_silenced_warnings_and_warnings_as_errors():
    data = one_pole_data()
    kwargs = {"initial_poles": [-a.conjugate()], "real": True, "max_iterations": 0, "rms_error_tolerance": 0}
    (_, error), caught = fit(data, **kwargs)
    assert caught[:2] == [REFLECTED, CONJUGATES]
    assert caught[-1] == f"Desired RMS error tolerance not reached: {error}."
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        pole_residue_fit(data, silence_warnings=True, **kwargs)
        pole_residue_fit(data, max_poles=30, rms_error_tolerance=0, silence_warnings=True)
        with pytest.raises(RuntimeWarning, match="^Initial poles with positive real part"):
            pole_residue_fit(data, **kwargs)
        with pytest.raises(RuntimeWarning, match="^'max_poles' can be at most 5"):
            pole_residue_fit(data)


def test_the_returned_model():
    spec = PortSpec("Strip", 0.5, (-1, 1))
    data = one_pole_data()
    data = SMatrix(data.frequencies, data.elements, {"P0": Port((0, 0), 0, spec), "P1": Port((9, 0), 180, spec)})
    result = pole_residue_fit(data, max_poles=3)
    assert isinstance(result, tuple) and len(result) == 2
    model, error = result
    assert isinstance(model, PoleResidueMatrix) and isinstance(error, float)
    assert model.ports == {}
    assert model.frequency_scaling == 1 / 1e9
    # Passivity enforcement fills in the elements between the same ports too.
    assert set(model.residues) >= set(data.elements)
    assert model.is_passive()
    assert model.get_rms_error(data) == pytest.approx(error, rel=1e-9, abs=1e-15)
    # The model is held by nothing but its names: dropping the tuple leaves the name and the argument.
    del result
    count = sys.getrefcount(model)
    assert count == 2
