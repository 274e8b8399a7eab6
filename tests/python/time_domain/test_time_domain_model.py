"""The TimeDomainModel type: a one-pole model against its exact response, construction and argument
errors, copies, the native step tuple and its lifetime, the stepping loop's roads, warnings and
progress output, and stored models coming back equal."""

import copy
import ctypes
import gc
import signal
import warnings

import numpy as np
import pytest
from scipy.integrate import quad

import veltrix
from veltrix import PoleResidueMatrix, TimeDomainModel, TimeSeries, extension
from limited_child import allocation_failures_raise, run_limited
from storage_routes import ROUTES, exported_document

POLE = -2e9          # rad/s (frequency scaling 2 pi: poles in angular units)
RESIDUE = 3e9
CONSTANT = 0.25
STEP = 1e-10


def one_pole(**extra):
    return PoleResidueMatrix([POLE + 0j], {("A@0", "B@0"): [RESIDUE, CONSTANT]}, frequency_scaling=2 * np.pi,
                             **extra)


def exact_outputs(samples):
    """y(t_n) = r x(t_n) + d u_n for x' = p x + u, u linear between samples and zero before the
    first one, by quadrature of the convolution integral."""
    times = np.arange(-1, len(samples)) * STEP
    values = np.concatenate([[0.0], samples])
    result = []
    for n, u in enumerate(samples):
        t = n * STEP
        state, _ = quad(lambda s: np.exp(POLE * (t - s)) * np.interp(s, times, values), -STEP, t,
                        points=list(times[: n + 2]), limit=200, epsabs=0, epsrel=1e-12)
        result.append(RESIDUE * state + CONSTANT * u)
    return np.array(result)


SAMPLES = np.array([1.0, 1.0, 0.5, -0.25, 0.0, 2.0, 2.0, 2.0, -1.0, 0.0])


# --- stepping against the exact response ---------------------------------------------------------

def test_run_over_a_series_matches_the_exact_response():
    model = TimeDomainModel(one_pole(), STEP)
    out = model.step(TimeSeries({"A@0": SAMPLES}, STEP, 100), show_progress=False)
    assert out.time_index == 100 and out.time_step == STEP
    np.testing.assert_allclose(out["B@0"].real, exact_outputs(SAMPLES), rtol=1e-9, atol=1e-12)
    assert not out["B@0"].imag.any() and not out["A@0"].any()


def test_single_steps_match_a_run_and_respect_update_state():
    model = TimeDomainModel(one_pole(), STEP)
    inputs, outputs = np.zeros(2, complex), np.zeros(2, complex)
    got = []
    for u in SAMPLES:
        inputs[0] = u
        outputs[:] = 99  # every element is overwritten, also the input-only key's
        model.step_single(inputs, outputs)
        got.append(outputs.copy())
    got = np.array(got)
    np.testing.assert_allclose(got[:, 1].real, exact_outputs(SAMPLES), rtol=1e-9, atol=1e-12)
    assert not got[:, 0].any()
    # Without committing, the same inputs give the same outputs twice; committing moves the state.
    inputs[0] = 1.5
    first, second = np.zeros(2, complex), np.zeros(2, complex)
    model.step_single(inputs, first, 0, False)
    model.step_single(inputs, second, update_state=False)
    assert np.array_equal(first, second)
    model.step_single(inputs, second)
    assert np.array_equal(first, second)
    model.step_single(inputs, second)
    assert not np.array_equal(first, second)
    # reset returns the model and brings the start back
    assert model.reset() is model
    model.step_single(np.array([SAMPLES[0], 0], complex), outputs)
    assert outputs[1] == pytest.approx(exact_outputs(SAMPLES[:1])[0], rel=1e-9)


def test_output_keys_are_sorted_by_their_bytes():
    m = PoleResidueMatrix([-1e9 + 0j], {("P1@0", "P10@0"): [1e9, 0.5]}, frequency_scaling=2 * np.pi)
    out = TimeDomainModel(m, STEP).step(TimeSeries({"P1@0": [1, 2]}, STEP), show_progress=False)
    assert list(out.values) == ["P10@0", "P1@0"]
    assert out["P10@0"][0] == pytest.approx(0.5 + 1e9 * quad(lambda s: np.exp(-1e9 * -s) * (s + STEP) / STEP,
                                                             -STEP, 0)[0])


# --- construction and arguments ------------------------------------------------------------------

@pytest.mark.parametrize("args, error, message", [
    (("not a matrix", 1e-12), TypeError, "Argument 'pole_residue_matrix' must be a PoleResidueMatrix instance."),
    ((None, -1e-12), TypeError, "Argument 'pole_residue_matrix' must be a PoleResidueMatrix instance."),
    ((one_pole(), -1e-12), ValueError, "Cannot have negative 'time_step'."),
    ((one_pole(), -np.inf), ValueError, "Cannot have negative 'time_step'."),
    # A model that could not step (NaN) or would step to NaN outputs (infinity); 0 is "not set".
    ((one_pole(), np.nan), ValueError, "Argument 'time_step' must be finite."),
    ((one_pole(), np.inf), ValueError, "Argument 'time_step' must be finite."),
])
def test_constructor_errors(args, error, message):
    with pytest.raises(error) as raised:
        TimeDomainModel(*args)
    assert str(raised.value) == message


@pytest.mark.parametrize("time_step, message", [
    (-1e-12, "Cannot have negative 'time_step'."),
    (np.nan, "Argument 'time_step' must be finite."),
    (np.inf, "Argument 'time_step' must be finite."),
])
def test_the_setter_refuses_what_no_model_can_hold(time_step, message):
    model = TimeDomainModel(one_pole(), STEP)
    with pytest.raises(ValueError) as raised:
        model.time_step = time_step
    assert str(raised.value) == message and model.time_step == STEP


def _unset(model):
    model.time_step = 0  # "not set"
    return model


NO_STEP = "Time-stepping requires the attribute 'time_step' to be positive."


@pytest.mark.parametrize("unset", [
    lambda: TimeDomainModel(one_pole(), 0),
    lambda: _unset(TimeDomainModel(one_pole(), STEP)),
], ids=["built with 0", "set to 0"])
def test_a_model_whose_time_step_is_unset_refuses_to_step(unset):
    model = unset()
    assert model.time_step == 0
    assert model._direct_matrix is None and model._stateless is False
    arrays = np.zeros(2, complex), np.zeros(2, complex)
    with pytest.raises(TypeError, match=f"^{NO_STEP}$"):
        model.step_single(*arrays)
    with pytest.raises(TypeError, match=f"^{NO_STEP}$"):
        model.step(steps=3, time_step=1.0)
    model.time_step = STEP
    model.step_single(*arrays)
    assert model._direct_matrix.shape == (2, 2) and model._direct_matrix.flags.c_contiguous
    assert model._direct_matrix[1, 0] != 0 and model._direct_matrix[0, 1] == 0  # [output, input]


@pytest.mark.parametrize("make, error, message", [
    (lambda: [0j, 0j], TypeError, "Argument 'inputs' must be a numpy array."),
    (lambda: np.zeros((1, 2), complex), ValueError, "Array 'inputs' must be 1-dimensional."),
    (lambda: np.zeros(3, complex), ValueError, "Array 'inputs' size (3) must match the number of keys (2)."),
    (lambda: np.zeros(2), TypeError, "Array 'inputs' must be complex (np.complex128). Use array.astype(complex)."),
    (lambda: np.zeros(2, ">c16"), TypeError,
     "Array 'inputs' must be complex (np.complex128). Use array.astype(complex)."),
    (lambda: np.zeros(4, complex)[::2], ValueError, "Array 'inputs' must be contiguous."),
])
def test_step_arrays_are_checked_before_the_model_is_touched(make, error, message):
    model = TimeDomainModel(one_pole(), STEP)
    untouched = model.copy()
    model.step_single(np.ones(2, complex), np.zeros(2, complex), update_state=False)
    with pytest.raises(error) as raised:
        model.step_single(make(), np.zeros(2, complex))
    assert str(raised.value) == message
    with pytest.raises(error) as raised:
        model.step_single(np.zeros(2, complex), make())
    assert str(raised.value) == message.replace("'inputs'", "'outputs'")
    assert model == untouched


@pytest.mark.parametrize("kwargs, error, message", [
    ({"steps": -1, "time_step": 1.0}, ValueError, "The number of time steps cannot be negative."),
    ({"steps": 5}, ValueError, "The duration of the time step must be positive."),
    ({"steps": 5, "time_step": float("nan")}, ValueError, "The duration of the time step must be positive."),
    ({"inputs": {"A@0": [1]}}, TypeError, "Argument 'inputs' must be a TimeSeries instance or None."),
    ({"steps": 10**12, "time_step": 1.0}, ValueError, "Argument 'steps' must be at most 1073741824."),
    ({"steps": 2**62, "time_step": 1.0}, ValueError, "Argument 'steps' must be at most 1073741824."),
])
def test_step_argument_errors(kwargs, error, message):
    with pytest.raises(error) as raised:
        TimeDomainModel(one_pole(), STEP).step(show_progress=False, **kwargs)
    assert str(raised.value) == message


def test_an_output_beyond_the_sample_bound_is_refused_before_the_run():
    # Run apart: were the bound lost, the run would allocate 32 GiB for its output.
    result = run_limited("""
        import numpy as np
        from veltrix import PoleResidueMatrix, TimeDomainModel, TimeSeries

        class Wide(TimeDomainModel):
            keys = ("k",) * 2**21

            def step_single(self, inputs, outputs, time_index, update_state, shutdown):
                print("stepped")

        model = Wide(PoleResidueMatrix([-1 + 0j], {("k", "k"): [1, 0]}), 1.0)
        for inputs in (TimeSeries({"k": np.zeros(1024)}, 1.0), None):
            try:
                model.step(inputs, steps=1024, time_step=1.0, show_progress=False)
            except ValueError as error:
                print(error)
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["The output of 2097152 keys over 1024 samples would hold more than 1073741824 samples."] * 2


@pytest.mark.skipif(not allocation_failures_raise(), reason="no MemoryError under the sanitizers")
def test_an_output_within_the_bound_that_cannot_be_allocated_says_how_large():
    # Exactly at the bound: 2 keys over 2^29 samples are 16 GiB, more than the child's 4 GiB.
    result = run_limited("""
        from veltrix import PoleResidueMatrix, TimeDomainModel

        model = TimeDomainModel(PoleResidueMatrix([-1 + 0j], {("A@0", "B@0"): [1, 0]}), 1.0)
        try:
            model.step(steps=2**29, time_step=1.0, show_progress=False)
        except MemoryError as error:
            print(error)
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["Unable to allocate 16.0 GiB for the output samples (2 keys x 536870912 samples)."]


def test_runs_without_inputs():
    model = TimeDomainModel(one_pole(), STEP)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        out = model.step(steps=5, time_step=1.0, show_progress=False)
    assert out.time_index == 0 and out.time_step == 1.0 and len(out) == 5
    assert sorted(out.values) == ["A@0", "B@0"] and not any(v.any() for v in out.values.values())
    empty = model.step(None, 0, 1e-12, False)
    assert len(empty) == 1 and sorted(empty.values) == ["A@0", "B@0"]  # the map constructor's one zero column


def test_inputs_the_model_does_not_list_are_named_in_a_warning():
    model = TimeDomainModel(one_pole(), STEP)
    series = TimeSeries({"Z": [1, 2], "A@0": [1, 1], "": [3]}, STEP)
    with pytest.warns(RuntimeWarning) as caught:
        out = model.step(series, show_progress=False)
    assert [str(w.message) for w in caught] == ["Input keys not in 'keys' are being ignored: [, Z]"]
    assert out["B@0"][1] == pytest.approx(exact_outputs(np.array([1.0, 1.0]))[1], rel=1e-9)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            model.step(series, show_progress=False)


def test_progress_goes_to_the_process_output(capfd):
    model = TimeDomainModel(one_pole(), STEP)
    model.step(steps=0, time_step=1e-12)
    assert capfd.readouterr().out == "Starting\u2026\rProgress: 0/0\n"
    model.step(TimeSeries({"A@0": SAMPLES}, STEP))
    assert capfd.readouterr().out == "Starting\u2026\rProgress: 0/10\rProgress: 10/10\n"
    model.step(TimeSeries({"A@0": SAMPLES}, STEP), show_progress=False)
    assert capfd.readouterr().out == ""


# --- attributes and copies -----------------------------------------------------------------------

def test_attributes():
    matrix = PoleResidueMatrix([POLE + 0j], {("A@0", "B@0"): [RESIDUE, 0], ("B@0", "A@0"): [0, 0.5]},
                               frequency_scaling=2 * np.pi, delays={("A@0", "B@0"): 2 * STEP})
    model = TimeDomainModel(pole_residue_matrix=matrix, time_step=STEP)
    assert model.pole_residue_matrix is matrix
    assert model.keys == ("A@0", "B@0")
    assert model.path_delays == {("A@0", "B@0"): 2, ("B@0", "A@0"): 0}
    assert model._delay_split == {("A@0", "B@0"): (2, 0.0), ("B@0", "A@0"): (0, 0.0)}
    assert model._stateless is False and model._native_error is None
    assert str(model) == "Time-domain model with 1 poles and 2 ports"
    assert repr(model).startswith("TimeDomainModel(pole_residue_matrix=PoleResidueMatrix(")
    stateless = TimeDomainModel(PoleResidueMatrix([], {("A@0", "B@0"): [0.5]}, frequency_scaling=1.0), STEP)
    assert stateless._stateless is True
    assert TimeDomainModel.__doc__.startswith(
        "Time-domain model based on a pole-residue representation of an S matrix.")
    assert "cannot be added to components" in TimeDomainModel.__doc__


@pytest.mark.parametrize("make_copy", [lambda m: m.copy(), copy.copy, copy.deepcopy])
def test_copies_start_from_reset_over_a_new_matrix(make_copy):
    model = TimeDomainModel(one_pole(), STEP)
    model.properties.tag = 3
    fresh = TimeDomainModel(one_pole(), STEP)
    model.step(TimeSeries({"A@0": SAMPLES}, STEP), show_progress=False)
    assert model != fresh
    duplicate = make_copy(model)
    assert type(duplicate) is TimeDomainModel and duplicate == fresh and duplicate != model
    assert duplicate.pole_residue_matrix is not model.pole_residue_matrix
    assert duplicate.pole_residue_matrix == model.pole_residue_matrix
    assert duplicate.properties.tag == 3 and duplicate._id != model._id
    assert duplicate._native_step[1] != model._native_step[1]
    assert model._native_step[1] == model._native_step[1]
    assert (model == "text") is False and model != 1
    with pytest.raises(TypeError):
        model < fresh


def test_the_model_shares_its_matrix():
    matrix = one_pole()
    first, second = TimeDomainModel(matrix, STEP), TimeDomainModel(matrix, STEP)
    assert first.pole_residue_matrix is second.pole_residue_matrix is matrix
    with pytest.raises(TypeError, match="^Value must be an instance of 'Properties'.$"):
        first.properties = {"a": 1}


# --- the native step tuple -----------------------------------------------------------------------

def test_native_entry_of_a_model_runs_its_step():
    model = TimeDomainModel(one_pole(), STEP)
    entry = model._native_step
    assert isinstance(entry, tuple) and len(entry) == 4 and entry[2:] == (None, None)
    assert extension._native_entry(model) == entry
    twin = TimeDomainModel(one_pole(), STEP)
    inputs, expected, got = np.array([1, 0], complex), np.zeros(2, complex), np.zeros(2, complex)
    twin.step_single(inputs, expected)
    assert extension._native_step_call(entry, 2, inputs, got, 0, True, False) is None
    assert np.array_equal(got, expected)
    assert model == twin  # the call through the tuple stepped the model itself


def test_a_native_tuple_keeps_its_model_alive():
    # Run in a child: a dangling context would crash the interpreter, not fail an assertion.
    result = run_limited("""
        import gc
        import numpy as np
        from veltrix import PoleResidueMatrix, TimeDomainModel, extension

        def matrix():
            return PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)

        model = TimeDomainModel(matrix(), 1e-10)
        entry = model._native_step
        del model
        reused = TimeDomainModel(matrix(), 1e-10)
        replaced_entry = reused._native_step
        reused.__init__(matrix(), 5e-10)  # the wrapper lets go of the model the tuple points into
        gc.collect()
        [PoleResidueMatrix([-1.0 + 0j], {("X", "Y"): [1.0, 1.0]}) for _ in range(1000)]
        twin = TimeDomainModel(matrix(), 1e-10)
        inputs, expected = np.array([1, 0], complex), np.zeros(2, complex)
        twin.step_single(inputs, expected)
        for native in (entry, replaced_entry):
            got = np.zeros(2, complex)
            extension._native_step_call(native, 2, inputs, got, 0, True, False)
            assert np.array_equal(got, expected), (got, expected)
        print("ok")
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["ok"]


STATE_ERROR = "Native step 'state' must be None or a contiguous 1-D float64 array."
CSTATE_ERROR = "Native step 'cstate' must be None or a contiguous 1-D complex128 array."


def readonly_state():
    state = np.zeros(3)
    state.flags.writeable = False
    return state


@pytest.mark.parametrize("native, error, message", [
    (lambda e: list(e), TypeError, "'_native_step' must be a tuple (address, context, state, cstate)."),
    (lambda e: (0, e[1], None, None), ValueError, "Native step address cannot be null."),
    (lambda e: e[:3], TypeError, None),
    (lambda e: ("x", e[1], None, None), TypeError, None),
    (lambda e: (e[0], e[1], np.zeros(3, np.float32), None), TypeError, STATE_ERROR),
    (lambda e: (e[0], e[1], np.zeros(6)[::2], None), TypeError, STATE_ERROR),
    (lambda e: (e[0], e[1], readonly_state(), None), TypeError, STATE_ERROR),
    (lambda e: (e[0], e[1], np.zeros(3, ">f8"), None), TypeError, STATE_ERROR),
    (lambda e: (e[0], e[1], np.zeros((1, 3)), None), TypeError, STATE_ERROR),
    (lambda e: (e[0], e[1], None, np.zeros(3)), TypeError, CSTATE_ERROR),
])
def test_native_tuples_are_checked(native, error, message):
    model = TimeDomainModel(one_pole(), STEP)
    arrays = np.zeros(2, complex), np.zeros(2, complex)
    with pytest.raises(error) as raised:
        extension._native_step_call(native(model._native_step), 2, *arrays, 0, True, False)
    if message:
        assert str(raised.value) == message
    assert model == TimeDomainModel(one_pole(), STEP)


@pytest.mark.parametrize("size, inputs, error, message", [
    (-1, np.zeros(2, complex), ValueError, "Argument 'size' cannot be negative."),
    (2, np.zeros(2, np.int64), TypeError, "Array 'inputs' must be complex (np.complex128). Use array.astype(complex)."),
    (2, np.zeros(3, complex), ValueError, "Array 'inputs' size (3) must match the number of keys (2)."),
])
def test_native_step_call_checks_its_arrays(size, inputs, error, message):
    model = TimeDomainModel(one_pole(), STEP)
    with pytest.raises(error) as raised:
        extension._native_step_call(model._native_step, size, inputs, np.zeros(2, complex), 0, True, False)
    assert str(raised.value) == message


def test_a_failing_native_step_reports_its_code_and_time_index():
    model = TimeDomainModel(one_pole(), STEP)
    model.time_step = 0
    with pytest.raises(RuntimeError, match=r"^Native step failed with code 1 at time index 42\.$"):
        extension._native_step_call(model._native_step, 2, np.zeros(2, complex), np.zeros(2, complex), 42, True,
                                    False)
    assert model._native_error  # the model tells why


# --- the stepping loop's roads -------------------------------------------------------------------

STEP_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                                 ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
SERIES_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64,
                                   ctypes.c_int64, ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.c_void_p, ctypes.POINTER(ctypes.c_int64))


def complex_view(address, count):
    return np.ctypeslib.as_array(ctypes.cast(address, ctypes.POINTER(ctypes.c_double)), (2 * count,)).view(complex)


def doubling_step(fail_at=None, calls=None):
    """A step function that writes twice its inputs and fails with code 3 at `fail_at`."""
    def step(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
        if calls is not None:
            calls.append((time_index, update_state, shutdown))
        if time_index == fail_at:
            return 3
        complex_view(outputs, 2)[:] = 2 * complex_view(inputs, 2)
        return 0
    return STEP_FUNCTION(step)


class NativeModel(TimeDomainModel):
    """A model whose native entry is a test function."""
    function = None
    after_runs = 0

    @property
    def _native_step(self):
        return (ctypes.cast(self.function, ctypes.c_void_p).value, 1, None, None)

    def _after_native_run(self):
        self.after_runs += 1


def test_per_sample_native_road_and_its_failure_report():
    calls = []
    model = NativeModel(one_pole(), STEP)
    model.function = doubling_step(calls=calls)
    out = model.step(TimeSeries({"A@0": [1, 2, 3], "B@0": [1j]}, STEP, 100), show_progress=False)
    assert out["A@0"].tolist() == [2, 4, 6] and out["B@0"].tolist() == [2j, 0, 0]
    assert calls == [(100, 1, 0), (101, 1, 0), (102, 1, 1)] and model.after_runs == 1
    model.function = doubling_step(fail_at=107)
    with pytest.raises(RuntimeError) as raised:
        model.step(TimeSeries({"A@0": np.ones(10)}, STEP, 100), show_progress=False)
    assert str(raised.value) == "NativeModel: native step failed with code 3 at time index 107."
    assert model.after_runs == 1

    class Explained(NativeModel):
        _native_error = "lost the carrier"

    explained = Explained(one_pole(), STEP)
    explained.function = doubling_step(fail_at=107)
    with pytest.raises(RuntimeError, match=r"^Explained: native step failed with code 3 at time index 107\. "
                                           r"lost the carrier$"):
        explained.step(TimeSeries({"A@0": np.ones(10)}, STEP, 100), show_progress=False)


def test_a_run_of_zero_samples_still_calls_the_after_run_hook():
    model = NativeModel(one_pole(), STEP)
    model.function = doubling_step()
    out = model.step(steps=0, time_step=1e-12, show_progress=False)
    assert model.after_runs == 1 and len(out) == 1


def test_series_road_reports_the_failing_sample_of_its_block():
    blocks = []

    def series(inputs, outputs, count, first, shutdown, context, state, cstate, failed):
        blocks.append((count, first, shutdown))
        if first == 4096:
            failed[0] = 5
            return 4
        complex_view(outputs, 2 * count)[:] = -complex_view(inputs, 2 * count)
        return 0

    function = SERIES_FUNCTION(series)

    class SeriesModel(TimeDomainModel):
        @property
        def _native_series(self):
            return (ctypes.cast(function, ctypes.c_void_p).value, 0, None, None)

    model = SeriesModel(one_pole(), STEP)
    out = model.step(TimeSeries({"A@0": np.arange(4096)}, STEP), show_progress=False)
    assert blocks == [(4096, 0, 1)] and np.array_equal(out["A@0"], -np.arange(4096))
    with pytest.raises(RuntimeError, match=r"^SeriesModel: native step failed with code 4 at time index 4101\.$"):
        model.step(TimeSeries({"A@0": np.arange(5000)}, STEP), show_progress=False)
    assert blocks[1:] == [(4096, 0, 0), (904, 4096, 1)]


class PythonModel(TimeDomainModel):
    def step_single(self, inputs, outputs, time_index=0, update_state=True, shutdown=False):
        self.calls.append((time_index, update_state, shutdown))
        outputs[:] = inputs * 3
        return outputs


def test_a_step_single_override_takes_the_python_road():
    model = PythonModel(one_pole(), STEP)
    model.calls = []
    assert extension._native_entry(model) is None
    with pytest.warns(RuntimeWarning) as caught:
        out = model.step(TimeSeries({"A@0": [1, 2, 3]}, STEP, 7), show_progress=False)
    assert len(caught) == 1 and str(caught[0].message).startswith("'step_single' returned an array")
    assert out["A@0"].tolist() == [3, 6, 9]
    assert model.calls == [(7, True, False), (8, True, False), (9, True, True)]


def test_moving_the_input_series_during_a_run_changes_nothing_of_the_run():
    series = TimeSeries({"A@0": [1, 2, 3]}, STEP, 7)

    class Moving(PythonModel):
        def step_single(self, inputs, outputs, time_index=0, update_state=True, shutdown=False):
            series.time_index += 10
            self.calls.append(time_index)
            outputs[:] = inputs

    model = Moving(one_pole(), STEP)
    model.calls = []
    out = model.step(series, show_progress=False)
    assert model.calls == [7, 8, 9] and out.time_index == 7 and out["A@0"].tolist() == [1, 2, 3]


@pytest.mark.parametrize("keys, error, message", [
    (["A@0"], TypeError, "'keys' must return a tuple."),
    (("A@0", 1), TypeError, "Keys must be strings."),
])
def test_keys_are_checked(keys, error, message):
    class Keyed(PythonModel):
        pass

    Keyed.keys = keys
    with pytest.raises(error) as raised:
        Keyed(one_pole(), STEP).step(steps=1, time_step=1.0, show_progress=False)
    assert str(raised.value) == message


def test_a_key_listed_twice_keeps_its_later_position():
    class Twice(PythonModel):
        keys = ("A@0", "B@0", "A@0")

        def step_single(self, inputs, outputs, *args):
            outputs[:] = inputs + np.arange(3)

    out = Twice(one_pole(), STEP).step(TimeSeries({"A@0": [10]}, STEP), show_progress=False)
    assert out["A@0"].tolist() == [12] and out["B@0"].tolist() == [1]


def test_a_stepper_without_keys_steps_every_sample_and_gives_the_keyless_series():
    class Keyless(PythonModel):
        keys = ()

        def step_single(self, inputs, outputs, time_index, update_state, shutdown):
            self.calls.append((time_index, update_state, shutdown))

    model = Keyless(one_pole(), STEP)
    model.calls = []
    with pytest.warns(RuntimeWarning, match=r"^Input keys not in 'keys' are being ignored: \[A@0\]$"):
        out = model.step(TimeSeries({"A@0": [1, 2, 3]}, STEP, 7), show_progress=False)
    assert model.calls == [(7, True, False), (8, True, False), (9, True, True)]
    assert out == TimeSeries({}, STEP, 7) and len(out) == 1 and out.values == {}
    keys, raw = out._raw_data
    assert keys == [] and raw.tolist() == [[0j]]


# --- a matrix changed in place -------------------------------------------------------------------

def non_passive():
    """A two-pole matrix whose gain peaks above 1, so that enforce_passivity corrects it."""
    return PoleResidueMatrix([-2e9 + 1e9j, -2e9 - 1e9j], {("A@0", "B@0"): [8e9 + 1e9j, 8e9 - 1e9j, 0.9],
                                                          ("B@0", "A@0"): [8e9, 8e9, 0.9]})


PASSIVITY_FREQUENCIES = np.linspace(1e6, 2e10, 400)
SINE = np.sin(np.arange(2000) * 0.05)


def sine(first=0, end=len(SINE)):
    return TimeSeries({"A@0": SINE[first:end]}, 1e-11)


def test_a_model_steps_its_matrix_as_corrected_in_place():
    matrix = non_passive()
    model = TimeDomainModel(matrix, 1e-11)
    before = model.step(sine(), show_progress=False)["B@0"]
    model.reset()
    assert not matrix.is_passive()
    assert matrix.enforce_passivity(PASSIVITY_FREQUENCIES)
    assert model.pole_residue_matrix is matrix
    now = model.step(sine(), show_progress=False)["B@0"]
    model.reset()
    assert np.abs(now - before).max() > 0.1  # the correction is large enough to show
    assert np.array_equal(now, copy.copy(model).step(sine(), show_progress=False)["B@0"])
    fresh = TimeDomainModel(matrix.copy(), 1e-11)
    assert model == fresh and np.array_equal(model._direct_matrix, fresh._direct_matrix)
    outputs, out = [], np.zeros(2, complex)
    for u in SINE[:50]:
        model.step_single(np.array([u, 0], complex), out)
        outputs.append(out[1])
    assert np.array_equal(outputs, now[:50])


@pytest.mark.parametrize("route", ROUTES, ids=lambda route: route.__name__)
def test_a_model_corrected_in_mid_run_goes_on_as_its_stored_form(route, tmp_path):
    matrix = non_passive()
    model = TimeDomainModel(matrix, 1e-11)
    model.step(sine(0, 1000), show_progress=False)
    matrix.enforce_passivity(PASSIVITY_FREQUENCIES)
    (loaded,) = route([model], tmp_path)
    assert loaded == model
    ours = model.step(sine(1000), show_progress=False)["B@0"]
    assert np.array_equal(ours, loaded.step(sine(1000), show_progress=False)["B@0"])
    # the state was carried over: a model started from reset over the corrected matrix differs
    restarted = TimeDomainModel(matrix.copy(), 1e-11).step(sine(1000), show_progress=False)["B@0"]
    assert not np.allclose(ours[:10], restarted[:10])


def test_the_matrix_cannot_change_while_a_model_over_it_is_stepped():
    matrix = non_passive()
    model = TimeDomainModel(matrix, 1e-11)
    other = TimeDomainModel(matrix, 1e-11)
    refusals = []

    def body(inputs, outputs, time_index, update_state, shutdown):
        try:
            matrix.enforce_passivity(PASSIVITY_FREQUENCIES)
        except RuntimeError as error:
            refusals.append(str(error))

    kernel = extension._CircuitKernel([(body, None, 2, None), (print, model._native_step, 2, None)], [], [],
                                      [(0, 0, 0), (1, 1, 0)], [], 2, 1e-9, 1e-9, 1)
    kernel.step(np.ones(2, complex), np.zeros(2, complex), 0, True, False)
    assert refusals == ["A time-domain model over the pole-residue matrix is being stepped; the matrix cannot "
                        "change until the run ends."]
    assert not matrix.is_passive()
    # free again once the run has ended; every model over the matrix follows it
    assert matrix.enforce_passivity(PASSIVITY_FREQUENCIES)
    assert other == TimeDomainModel(matrix.copy(), 1e-11)
    kernel.step(np.ones(2, complex), np.zeros(2, complex), 1, True, False)
    assert len(refusals) == 2


def resonant_two_port(pairs=5, seed=3):
    """2 `pairs` poles of a resonant two-port whose gain peaks well above 1: its correction takes
    long enough for the signal watch to run handlers in the middle of it."""
    rng = np.random.default_rng(seed)
    w = 2 * np.pi * np.linspace(1e9, 2.5e10, pairs)
    poles = np.concatenate([-0.05 * w + 1j * w, -0.05 * w - 1j * w])
    residues = {}
    for key in [("A@0", "B@0"), ("B@0", "A@0"), ("A@0", "A@0"), ("B@0", "B@0")]:
        r = (rng.normal(size=pairs) + 1j * rng.normal(size=pairs)) * 0.15 * w
        residues[key] = [*r, *np.conj(r), 0.1]
    return PoleResidueMatrix(list(poles), residues, frequency_scaling=2 * np.pi)


def test_a_model_read_by_a_handler_during_a_correction_follows_the_corrected_matrix():
    # The handler reads the model in the middle of the correction (and of the final passivity test
    # the call makes): it keeps its tables then, and follows once the call ends. Whether or not the
    # timer fires, the model must step as one made of the corrected matrix afterwards.
    matrix = resonant_two_port()
    assert not matrix.is_passive()
    model = TimeDomainModel(matrix, 1e-11)
    reads = []

    def handler(signum, frame):
        reads.append(model.time_step)
        signal.setitimer(signal.ITIMER_REAL, 0.005)

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.005)
        matrix.enforce_passivity(np.linspace(1e6, 3e10, 600))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert reads == [1e-11] * len(reads)
    ours = model.step(sine(), show_progress=False)["B@0"]
    fresh = TimeDomainModel(matrix.copy(), 1e-11)
    assert np.array_equal(ours, fresh.step(sine(), show_progress=False)["B@0"])
    model.reset()
    fresh.reset()
    assert model == fresh


# --- stored forms --------------------------------------------------------------------------------

@pytest.mark.parametrize("route", ROUTES, ids=lambda route: route.__name__)
def test_round_trip(route, tmp_path):
    model = TimeDomainModel(one_pole(), STEP)
    model.properties.tag = 5
    model.step(TimeSeries({"A@0": SAMPLES}, STEP), show_progress=False)
    unset = TimeDomainModel(one_pole(), STEP)
    unset.time_step = 0
    (loaded, other) = route([model, [unset]], tmp_path)
    assert type(loaded) is TimeDomainModel and loaded == model and loaded.properties.tag == 5
    # read back over the stored matrix, unable to step as the stored one
    assert other[0].time_step == 0 and other[0].keys == unset.keys and other[0]._direct_matrix is None
    # the stored state goes on where the original's does
    outputs = [np.zeros(2, complex), np.zeros(2, complex)]
    for m, out in zip((model, loaded), outputs):
        m.step_single(np.array([0.5, 0], complex), out)
    assert np.array_equal(*outputs)


def test_json_form_carries_no_address():
    model = TimeDomainModel(one_pole(), STEP)
    _, entry = exported_document(model)
    assert entry["type"] == 29 and entry["type_version"] == "0.0"
    text = repr(entry)
    assert str(model._native_step[1]) not in text and str(model._native_step[0]) not in text
