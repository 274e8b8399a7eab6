"""TimeStepper.step with input and output delay lines: the same delayed samples on every road
(native series entry, per-sample native, Python), the shift against a hand-computed one, lines
carried over between runs and cleared by reset, and declared delays that are refused."""

import ctypes

import numpy as np
import pytest

from veltrix import Component, TimeSeries, TimeStepper, basic_technology
from veltrix.time_steppers.generated import STEP_FUNCTION
from limited_child import run_limited

SERIES_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64,
                                   ctypes.c_int64, ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.c_void_p, ctypes.POINTER(ctypes.c_int64))
KEYS = ("A", "B")


def complex_view(address, count):
    return np.ctypeslib.as_array(ctypes.cast(address, ctypes.POINTER(ctypes.c_double)), (2 * count,)).view(complex)


def body(values):
    """The device: A passes through, B is twice A."""
    return np.array([values[0], 2 * values[0]])


def native_body(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
    complex_view(outputs, 2)[:] = body(complex_view(inputs, 2))
    return 0


def series_body(inputs, outputs, count, first, shutdown, context, state, cstate, failed):
    blocks = complex_view(inputs, 2 * count).reshape(count, 2)
    complex_view(outputs, 2 * count)[:] = np.concatenate([body(row) for row in blocks])
    return 0


NATIVE = STEP_FUNCTION(native_body)
SERIES = SERIES_FUNCTION(series_body)


class Delayed(TimeStepper):
    input_delay_steps = {"A": 2}
    output_delay_steps = {"B": 1}


class PerSample(Delayed):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.bind_native(ctypes.cast(NATIVE, ctypes.c_void_p).value, KEYS)


class Series(PerSample):
    """Offers a batched entry too: with delay lines the loop steps it sample by sample."""
    @property
    def _native_series(self):
        return (ctypes.cast(SERIES, ctypes.c_void_p).value, 0, None, None)


class Python(Delayed):
    keys = KEYS

    def step_single(self, inputs, outputs, time_index, update_state, shutdown):
        outputs[:] = body(inputs)


def run(stepper, samples):
    out = stepper.step(TimeSeries({"A": samples}, 1e-12), show_progress=False)
    return out["A"].tolist(), out["B"].tolist()


@pytest.mark.parametrize("make", [PerSample, Series, Python])
def test_every_road_delays_the_same_way(make):
    x = [1, 2, 3, 4, 5, 6]
    # The body sees A two samples late; B leaves one sample after the body made it.
    a = [0, 0, 1, 2, 3, 4]
    b = [0, 0, 0, 2, 4, 6]
    stepper = make()
    assert run(stepper, x) == (a, b)
    # The rings carry over: the next run continues from the last samples of this one.
    assert run(stepper, [7, 8]) == ([5, 6], [8, 10])
    stepper.reset()
    assert run(stepper, x) == (a, b)


def test_the_series_entry_is_used_without_delays():
    class Undelayed(Series):
        input_delay_steps = None
        output_delay_steps = {}

    assert run(Undelayed(), [1, 2, 3]) == ([1, 2, 3], [2, 4, 6])


def test_delays_are_fixed_when_the_lines_are_made():
    stepper = Python()
    run(stepper, [1])
    stepper.input_delay_steps = {"A": 0}
    assert run(stepper, [2, 3]) == ([0, 1], [0, 0])


def test_a_setup_drops_the_lines_and_the_next_run_reads_the_delays_again():
    stepper = Python()
    assert run(stepper, [1, 2, 3]) == ([0, 0, 1], [0, 0, 0])
    stepper.input_delay_steps = {"A": 1}
    stepper.output_delay_steps = None
    assert stepper.setup(Component("device", basic_technology()), 1e-12, show_progress=False) is stepper
    assert run(stepper, [4, 5, 6]) == ([0, 4, 5], [0, 8, 10])


def test_a_stepper_bound_to_other_keys_gets_new_lines():
    stepper = PerSample()
    run(stepper, [1, 2, 3])
    stepper.bind_native(ctypes.cast(NATIVE, ctypes.c_void_p).value, ("A", "B", "C"))
    stepper.input_delay_steps = {"C": 1}
    stepper.output_delay_steps = None
    out = stepper.step(TimeSeries({"A": [1, 2], "C": [5, 6]}, 1e-12), show_progress=False)
    assert out["A"].tolist() == [1, 2] and out["B"].tolist() == [2, 4]


@pytest.mark.parametrize("delays, error, message", [
    ({"A": -1}, ValueError, r"^'input_delay_steps' must map keys to non-negative delays in time steps\.$"),
    ({"Z": 1}, ValueError, r"^'input_delay_steps' must map keys to non-negative delays in time steps\.$"),
    ({1: 1}, ValueError, r"^'input_delay_steps' must map keys to non-negative delays in time steps\.$"),
    ([("A", 1)], ValueError, r"^'input_delay_steps' must map keys to non-negative delays in time steps\.$"),
    ({"A": 1.0}, TypeError, None),
    ({"A": 2 ** 70}, OverflowError, None),
    ({"A": (1 << 28) + 1}, ValueError, r"^Delay of 268435457 time steps exceeds the limit of 268435456"),
])
def test_declared_delays_that_are_refused(delays, error, message):
    class Refused(Python):
        input_delay_steps = delays

    stepper = Refused()
    with pytest.raises(error, match=message):
        run(stepper, [1, 2])
    # Nothing was kept: a corrected declaration takes effect on the next run.
    stepper.input_delay_steps = {"A": 1}
    assert run(stepper, [1, 2]) == ([0, 1], [0, 0])


def test_the_largest_delays_are_bounded_in_a_child():
    # The lines of the largest delays would take gigabytes: refused or allocated within the limit,
    # never a crash.
    result = run_limited("""
        from veltrix import Component, TimeSeries, TimeStepper

        class Long(TimeStepper):
            keys = tuple(f"k{i}" for i in range(3))
            input_delay_steps = {key: 1 << 28 for key in keys}

            def step_single(self, inputs, outputs, time_index, update_state, shutdown):
                outputs[:] = inputs

        try:
            Long().step(steps=1, time_step=1.0, show_progress=False)
        except (ValueError, MemoryError) as error:
            print(type(error).__name__, error)
    """, seconds=60, memory=2 << 30)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["ValueError Delay lines of more than 536870912 samples in total cannot be allocated."]
