"""Binding compiled step functions to a TimeStepper: by kernel name, address and compiled function
object, failed bindings leaving the old one, the binding attributes, reset, the default step_single,
the kernel state checks, and tuples handed out that outlive their binding."""

import copy
import ctypes
import gc
import sys
import textwrap
import types

import numpy as np
import pytest

from veltrix import Expression, PoleResidueMatrix, TimeDomainModel, TimeSeries, TimeStepper, extension
from veltrix.time_steppers import generated, native
from limited_child import run_limited

STEP_FUNCTION = generated.STEP_FUNCTION


def complex_view(address, count):
    return np.ctypeslib.as_array(ctypes.cast(address, ctypes.POINTER(ctypes.c_double)), (2 * count,)).view(complex)


def address_of(function):
    return ctypes.cast(function, ctypes.c_void_p).value


def scaling_body(factor, fail_at=None, calls=None):
    """A Python step body writing `factor` times its two inputs; code 3 at `fail_at`."""
    def body(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
        if calls is not None:
            calls.append((time_index, update_state, shutdown))
        if time_index == fail_at:
            return 3
        complex_view(outputs, 2)[:] = factor * complex_view(inputs, 2)
        return 0
    return body


class Compiled:
    """A compiled function object as a JIT compiler hands it out: the Python function and the
    address of its compiled form."""

    def __init__(self, body):
        self._pyfunc = body
        self._compiled = STEP_FUNCTION(body)
        self.address = address_of(self._compiled)


class PythonOnly:
    """A compiled function object whose body was never compiled: it needs a guard."""

    def __init__(self, body):
        self._pyfunc = body
        self.address = None


class Stepper(TimeStepper):
    after_runs = 0

    def _after_native_run(self):
        self.after_runs += 1


def single(stepper, inputs, time_index=0, update_state=True, shutdown=False):
    outputs = np.zeros(len(inputs), complex)
    stepper.step_single(np.array(inputs, complex), outputs, time_index, update_state, shutdown)
    return outputs


def one_pole():
    return PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)


# --- binding -------------------------------------------------------------------------------------

def test_binding_a_kernel_by_name():
    stepper = Stepper()
    state = np.array([2.0, 0, 0, 0])  # gain 2, one-sample difference
    stepper.bind_native("differential", ["in", "out"], state=state)
    address, context, bound_state, cstate = stepper._native_step
    assert address != 0 and context == 0 and bound_state is state and cstate is None
    assert stepper.keys == ("in", "out") and stepper._native_state == (state, None)
    assert stepper._native_body is None
    assert single(stepper, [3, 0])[1] == 6 and single(stepper, [5, 0])[1] == 4
    assert state[2] == 5


def test_binding_an_address_and_compiled_function_objects():
    calls = []
    function = STEP_FUNCTION(scaling_body(3, calls=calls))
    by_address = Stepper()
    by_address.bind_native(address_of(function), ("A", "B"))
    assert by_address._native_step[0] == address_of(function) and by_address._native_body is None
    assert single(by_address, [1, 2j], 5, False, True).tolist() == [3, 6j]
    assert calls == [(5, 0, 1)] and by_address.after_runs == 1

    compiled = Compiled(scaling_body(-1))
    by_object = Stepper()
    by_object.bind_native(compiled, ("A", "B"))
    assert by_object._native_body is compiled and by_object._native_step[0] == compiled.address
    assert single(by_object, [1, 2]).tolist() == [-1, -2]


def test_a_python_body_runs_guarded_and_its_exception_is_reported():
    def body(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
        if time_index == 4:
            raise ValueError("the laser is off")
        complex_view(outputs, 2)[:] = complex_view(inputs, 2)

    uncompiled = PythonOnly(body)
    stepper = Stepper()
    stepper.bind_native(uncompiled, ("A", "B"))
    assert stepper._native_body is uncompiled
    assert single(stepper, [1, 2]).tolist() == [1, 2]
    with pytest.raises(RuntimeError, match=r"^Stepper: native step failed with code -2 at time index 4\. "
                                           r"The step function raised ValueError: the laser is off$"):
        single(stepper, [1, 2], 4)
    # The note is consumed with its failure: a later -2 of another origin gets none.
    assert native._raised_note(stepper, -2) is None
    # The loop calls the guard without the interpreter lock; the guard takes it for the body.
    with pytest.raises(RuntimeError, match=r"^Stepper: native step failed with code -2 at time index 4\. "
                                           r"The step function raised ValueError: the laser is off$"):
        stepper.step(steps=6, time_step=1.0, show_progress=False)


class PlainGuard:
    def __init__(self, address, code):
        self.address, self.code = address, code


class SlotsGuard:
    __slots__ = ("address", "code")

    def __init__(self, address, code):
        self.address, self.code = address, code


@pytest.mark.parametrize("make_guard", [PlainGuard, SlotsGuard, lambda a, c: types.SimpleNamespace(address=a, code=c)],
                         ids=["plain object", "__slots__", "SimpleNamespace"])
def test_a_guard_of_another_package_is_bound_by_its_address_alone(make_guard, monkeypatch):
    # The guard module may wrap a body in anything that offers an `address`: the binding reads that
    # alone, sets nothing on the guard, and holds it (with the code it keeps) for as long as it lasts.
    guards = []

    def guarded_body(step):
        code = STEP_FUNCTION(scaling_body(4))
        guards.append(make_guard(address_of(code), code))
        return guards[-1]

    module = types.ModuleType("veltrix.time_steppers.generated")
    module._guarded_body = guarded_body
    monkeypatch.setitem(sys.modules, "veltrix.time_steppers.generated", module)
    body = PythonOnly(scaling_body(-1))  # what the package's own guard would run
    stepper = Stepper()
    stepper.bind_native(body, ("A", "B"))
    (guard,) = guards
    assert stepper._native_body is body and stepper._native_step[0] == guard.address
    attributes = {name: getattr(guard, name) for name in ("address", "code")}
    assert getattr(guard, "__dict__", attributes) == attributes
    del guards[:], guard, attributes
    gc.collect()
    [STEP_FUNCTION(scaling_body(1)) for _ in range(200)]
    assert single(stepper, [1, 2]).tolist() == [4, 8]
    values = stepper.step(TimeSeries({"A": [1, 2j]}, 1.0), show_progress=False).values
    assert values["B"].tolist() == [0, 0] and values["A"].tolist() == [4, 8j]
    # Bound again by the address it handed out, the binding recognises the first one's code.
    again = Stepper()
    again.bind_native(stepper._native_step[0], ("A", "B"))
    stepper._native_step = None
    gc.collect()
    assert single(again, [1, 0]).tolist() == [4, 0]


@pytest.mark.parametrize("make_copy", [copy.copy, copy.deepcopy], ids=["copy", "deepcopy"])
def test_a_copy_of_a_bound_stepper_says_it_has_no_binding(make_copy):
    stepper = Stepper()
    stepper.bind_native("differential", ("in", "out"), state=np.array([2.0, 0, 0, 0]))
    copied = make_copy(stepper)
    assert copied._native_step is None
    with pytest.raises(RuntimeError, match=r"^Stepper: this time stepper is a copy of one bound to a native step, "
                                           r"and a copy has no native binding \(nor the keys the binding set\)\. "
                                           r"Bind the copy with 'bind_native\(step, keys, \.\.\.\)'"):
        copied.step(steps=2, time_step=1.0, show_progress=False)
    copied.bind_native("differential", ("in", "out"), state=np.array([2.0, 0, 0, 0]))
    values = copied.step(TimeSeries({"in": [3, 5]}, 1.0), show_progress=False).values
    assert values["out"].tolist() == [6, 4]
    # A copy of a stepper that had no binding fails as the stepper itself does.
    with pytest.raises(AttributeError, match="keys"):
        make_copy(Stepper()).step(steps=1, time_step=1.0, show_progress=False)


READ_ONLY = np.zeros(4)
READ_ONLY.flags.writeable = False


@pytest.mark.parametrize("arguments, error, message", [
    (("no_such_kernel", ("A",)), ValueError, r"^Unknown native step 'no_such_kernel'\.$"),
    ((0, ("A",)), ValueError, r"^Native step address cannot be null\.$"),
    ((object(), ("A",)), AttributeError, "address"),
    (("differential", ("A", "B"), np.zeros(4, np.float32)), TypeError,
     r"^Native step 'state' must be None or a contiguous 1-D float64 array\.$"),
    (("differential", ("A", "B"), READ_ONLY), TypeError, r"^Native step 'state' must be None"),
    (("differential", ("A", "B"), np.zeros(8)[::2]), TypeError, r"^Native step 'state' must be None"),
    (("optical_noise", ("A",), np.zeros(4), np.zeros(2)), TypeError,
     r"^Native step 'cstate' must be None or a contiguous 1-D complex128 array\.$"),
    (("differential", ("A", "B"), np.zeros(4), None, "context"), TypeError, None),
    (("differential", 5, np.zeros(4)), TypeError, None),
    (("differential", ("A",), np.zeros(4)), ValueError, r'^Native kernel "differential": 1 keys given'),
])
def test_a_failed_binding_leaves_the_previous_one(arguments, error, message):
    stepper = Stepper()
    state = np.array([1.0, 0, 0, 0])
    stepper.bind_native("differential", ("x", "y"), state=state)
    before = stepper._native_step
    with pytest.raises(error, match=message):
        stepper.bind_native(*arguments)
    assert stepper._native_step == before and stepper._native_state == (state, None)
    assert stepper.keys == ("x", "y")
    assert single(stepper, [2, 0])[1] == 2


def test_a_read_only_keys_attribute_fails_the_binding():
    class Fixed(TimeStepper):
        @property
        def keys(self):
            return ("A", "B")

    stepper = Fixed()
    with pytest.raises(AttributeError):
        stepper.bind_native("differential", ("A", "B"), state=np.zeros(4))
    assert stepper._native_step is None


def test_the_native_step_attribute_only_unbinds():
    stepper = Stepper()
    compiled = Compiled(scaling_body(1))
    stepper.bind_native(compiled, ("A", "B"), state=np.zeros(2))
    for assign in (lambda: setattr(stepper, "_native_step", stepper._native_step),
                   lambda: delattr(stepper, "_native_step")):
        with pytest.raises(AttributeError,
                           match=r"^'_native_step' can only be cleared by assigning None; use bind_native\.$"):
            assign()
    assert stepper._native_body is compiled
    stepper._native_step = None
    assert (stepper._native_step, stepper._native_state, stepper._native_body) == (None, None, None)
    with pytest.raises(NotImplementedError, match=r"^Classes derived from TimeStepper must implement a "
                                                  r"'step_single' method or bind a native step\.$"):
        single(stepper, [1, 2])


def test_reset_restores_the_bound_arrays_in_place():
    stepper = Stepper()
    state = np.array([1.0, 0, 0, 0, 0.5])  # noise amplitude, drawn flag, generator (seed 0), spare
    state[2:4] = np.array([0, 0], np.uint64).view(float)
    cstate = np.array([0.5, 0], complex)   # reflection, current noise sample
    stepper.bind_native("optical_noise", ("A",), state=state, cstate=cstate)
    first = [single(stepper, [1])[0] for _ in range(3)]
    assert len(set(first)) == 3 and state[1] == 1
    state_data, cstate_data = state.ctypes.data, cstate.ctypes.data
    assert stepper.reset() is None
    assert state.ctypes.data == state_data and cstate.ctypes.data == cstate_data
    assert state[1] == 0 and cstate.tolist() == [0.5, 0]
    assert [single(stepper, [1])[0] for _ in range(3)] == first


# --- the default step_single ---------------------------------------------------------------------

@pytest.mark.parametrize("inputs, error, message", [
    (np.zeros(2, np.int64), TypeError, r"^Array 'inputs' must be complex \(np\.complex128\)\. "
                                       r"Use array\.astype\(complex\)\.$"),
    (np.zeros(3, complex), ValueError, r"^Array 'inputs' size \(3\) must match the number of keys \(2\)\.$"),
    (np.zeros((2, 1), complex), ValueError, r"^Array 'inputs' must be 1-dimensional\.$"),
    ([0, 0], TypeError, r"^Argument 'inputs' must be a numpy array\.$"),
])
def test_step_single_checks_its_arrays(inputs, error, message):
    calls = []
    stepper = Stepper()
    function = STEP_FUNCTION(scaling_body(1, calls=calls))
    stepper.bind_native(address_of(function), ("A", "B"))
    with pytest.raises(error, match=message):
        stepper.step_single(inputs, np.zeros(2, complex), 0, True, False)
    assert calls == []


def test_step_single_reports_a_failure_with_the_stepper_note():
    class Explained(Stepper):
        _native_error = "the carrier is lost"

    stepper = Explained()
    function = STEP_FUNCTION(scaling_body(1, fail_at=7))
    stepper.bind_native(address_of(function), ("A", "B"))
    with pytest.raises(RuntimeError, match=r"^Explained: native step failed with code 3 at time index 7\. "
                                           r"the carrier is lost$"):
        single(stepper, [1, 1], 7, True, True)
    assert stepper.after_runs == 0
    with pytest.raises(TypeError):
        stepper.step_single(np.zeros(2, complex), np.zeros(2, complex))


@pytest.mark.parametrize("kwargs, error, message", [
    ({"steps": -1, "time_step": 1.0}, ValueError, r"^The number of time steps cannot be negative\.$"),
    ({"steps": 3}, ValueError, r"^The duration of the time step must be positive\.$"),
    ({"inputs": [1, 2]}, TypeError, r"^Argument 'inputs' must be a TimeSeries instance\.$"),
    ({"steps": 10**12, "time_step": 1.0}, ValueError, r"^Argument 'steps' must be at most 1073741824\.$"),
])
def test_step_argument_errors(kwargs, error, message):
    stepper = Stepper()
    stepper.bind_native("differential", ("A", "B"), state=np.zeros(4))
    with pytest.raises(error, match=message):
        stepper.step(show_progress=False, **kwargs)


def test_a_run_of_a_bound_kernel_matches_its_single_steps():
    state = np.array([1.5, 2, 0, 0])
    stepper = Stepper()
    stepper.bind_native("differential", ("in", "out"), state=state)
    samples = [1, 2, 3, 4, 7]
    out = stepper.step(TimeSeries({"in": samples}, 1.0, 10), show_progress=False)
    stepper.reset()
    assert out["out"].tolist() == [single(stepper, [x, 0])[1] for x in samples] == [1.5, 3, 3, 3, 6]


def test_an_entry_handed_out_binds_with_its_context_and_arrays():
    model, twin = TimeDomainModel(one_pole(), 1e-10), TimeDomainModel(one_pole(), 1e-10)
    stepper = Stepper()
    stepper.bind_native(model._native_step, ("A@0", "B@0"))
    expected = np.zeros(2, complex)
    twin.step_single(np.array([1, 0], complex), expected)
    assert np.array_equal(single(stepper, [1, 0]), expected)

    # A stepper's entry brings its arrays along, unless others are given.
    source = Stepper()
    state = np.array([2.0, 0, 0, 0])
    source.bind_native("differential", ("in", "out"), state=state)
    copied, fresh = Stepper(), Stepper()
    copied.bind_native(source._native_step, ("in", "out"))
    fresh.bind_native(source._native_step, ("in", "out"), state=np.array([3.0, 0, 0, 0]))
    assert copied._native_state == (state, None)
    assert single(copied, [5, 0])[1] == 10 and single(fresh, [5, 0])[1] == 15

    with pytest.raises(ValueError, match=r"^Argument 'context' must be None when 'step' is a native step entry\.$"):
        stepper.bind_native(model._native_step, ("A@0", "B@0"), context=model)
    assert np.array_equal(single(stepper, [0, 0]), single(twin, [0, 0]))  # the earlier binding stays


def test_an_int_context_of_a_live_entry_is_known_for_what_it_is():
    model = TimeDomainModel(one_pole(), 1e-10)
    entry = model._native_step
    state = np.array([2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1], float)  # mode 2, gain 3, keys straight
    stepper = Stepper()
    stepper.bind_native("filter", ("A@0", "B@0"), state=state, cstate=np.zeros(4, complex), context=entry[1])
    expected = np.zeros(2, complex)
    TimeDomainModel(one_pole(), 1e-10).step_single(np.array([1, 0], complex), expected)
    assert np.allclose(single(stepper, [1, 0]), expected * [1, 3])


SIZE_ERROR = "Array 'inputs' size (1) must match the number of keys (2)."


def test_calls_with_fewer_keys_than_an_entry_reads_are_refused():
    # Run in a child: were they taken, the function would write past the one-value arrays.
    result = run_limited("""
        import numpy as np
        from veltrix import PoleResidueMatrix, TimeDomainModel, TimeSeries, TimeStepper, extension

        class Stepper(TimeStepper):
            pass

        def model_entry():
            matrix = PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)
            return TimeDomainModel(matrix, 1e-10)._native_step

        def differential_entry():
            stepper = Stepper()
            stepper.bind_native("differential", ("in", "out"), state=np.array([2.0, 0, 0, 0]))
            return stepper._native_step

        def circuit_entry():
            return extension._CircuitKernel([(print, differential_entry(), 2, None)], [], [], [(0, 0, 0)],
                                            [(1, 0, 1, True)], 2, 1e-9, 1e-9, 5)._native_step

        def call(native):
            extension._native_step_call(native, 1, np.ones(1, complex), np.zeros(1, complex), 0, True, False)

        def bound(entry):
            stepper = Stepper()
            stepper.bind_native(entry, ("A@0",))
            return stepper

        def instance(native):
            extension._CircuitKernel([(print, native, 1, None)], [], [], [(0, 0, 0)], [], 1, 1e-9, 1e-9, 5)

        for make in (model_entry, circuit_entry, differential_entry):
            entry = make()  # alive while its ints are given back, so they are known
            cases = (lambda: call(entry), lambda: call(tuple(entry)), lambda: bound(entry).step_single(
                np.ones(1, complex), np.zeros(1, complex), 0, True, False),
                lambda: bound(entry).step(TimeSeries({"A@0": [1, 2]}, 1.0), show_progress=False),
                lambda: instance(tuple(entry)))
            for case in cases:
                try:
                    case()
                    print("ran")
                except ValueError as error:
                    print(error)
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    kernel_error = 'Native kernel "differential": 1 keys given, at least 2 needed.'
    # Calls are refused by their arrays, bindings by the count the function's context has.
    expected = [SIZE_ERROR] * 2 + ["Native step needs 2 keys, not 1."] * 2 + [
        "Native step of instance 0 needs 2 ports, not 1."]
    expected = 2 * expected + [kernel_error] * 5
    assert result.lines == expected


# Run in a child: each case, were it taken, would read or write memory the function does not own.
EXTENSION_PAIRS = """
    import gc
    import numpy as np
    from veltrix import PoleResidueMatrix, TimeDomainModel, TimeSeries, TimeStepper, extension

    class Stepper(TimeStepper):
        pass

    def matrix():
        return PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)

    model = TimeDomainModel(matrix(), 1e-10)
    model_entry = model._native_step
    differential = Stepper()
    differential.bind_native("differential", ("in", "out"), state=np.array([2.0, 0, 0, 0]))
    kernel = extension._CircuitKernel([(print, differential._native_step, 2, None)], [], [], [(0, 0, 0)],
                                      [(1, 0, 1, True)], 2, 1e-9, 1e-9, 5)
    kernel_entry = kernel._native_step
    filtering = Stepper()
    filter_state = np.array([2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1], float)  # mode 2, two keys straight
    filtering.bind_native("filter", ("A@0", "B@0"), state=filter_state, cstate=np.zeros(4, complex), context=model)
    filter_function = filtering._native_step[0]

    def call(native, size=2):
        extension._native_step_call(native, size, np.ones(size, complex), np.zeros(size, complex), 0, True, False)

    def bind(step, keys=("A@0", "B@0"), **kwargs):
        Stepper().bind_native(step, keys, **kwargs)

    def instance(native, size=2):
        extension._CircuitKernel([(print, native, size, None)], [], [], [(0, 0, 0)], [], size, 1e-9, 1e-9, 5)

    def dead_model_ints():
        m = TimeDomainModel(matrix(), 1e-10)
        ints = m._native_step[:2]
        del m
        gc.collect()
        return ints

    class Series(Stepper):
        _native_series = model_entry

        def step_single(self, *arguments):
            raise AssertionError("the series road was expected")

    def series_stepper():
        stepper = Series()
        stepper.keys = ("A@0", "B@0")
        return stepper

    forged = type(model_entry)((model_entry[0], 0, None, None))
    cases = [
        lambda: bind(model_entry[0], ("A@0",), context=model),
        lambda: bind(model_entry[0], context=kernel_entry[1]),
        lambda: call((model_entry[0], kernel_entry[1], None, None)),
        lambda: call((kernel_entry[0], model_entry[1], None, None)),
        lambda: instance((kernel_entry[0], 12345, None, None)),
        lambda: bind(forged),
        lambda: call(forged),
        lambda: call((*dead_model_ints(), None, None)),
        lambda: bind("filter", state=filter_state, cstate=np.zeros(4, complex), context=kernel_entry[1]),
        lambda: call((filter_function, kernel_entry[1], filter_state, np.zeros(4, complex))),
        lambda: call((filter_function, 12345, np.zeros(1), None)),
        lambda: bind("expression", ("u",), state=np.zeros(1), context=model),
        lambda: series_stepper().step(TimeSeries({"A@0": [1], "B@0": [0]}, 1e-10), show_progress=False),
    ]
    for case in cases:
        try:
            case()
            print("ran")
        except ValueError as error:
            print(error)
"""


def test_the_extensions_own_functions_take_only_their_own_contexts():
    result = run_limited(EXTENSION_PAIRS, seconds=60)
    assert result.returncode == 0, result.stderr
    model_needs = "Native step of a time-domain model needs a time-domain model as its context, not {}."
    kernel_needs = "Native step of a circuit kernel needs a circuit kernel as its context, not {}."
    unknown = "an address no live object of the extension is at"
    assert result.lines == [
        "Native step needs 2 keys, not 1.",
        model_needs.format("a circuit kernel"),
        model_needs.format("a circuit kernel"),
        kernel_needs.format("a time-domain model"),
        kernel_needs.format(unknown),
        model_needs.format("a null pointer"),
        model_needs.format("a null pointer"),
        model_needs.format(unknown),
        'Native kernel "filter": its context must be a time-domain model, not a circuit kernel.',
        'Native kernel "filter": its context must be a time-domain model, not a circuit kernel.',
        'Native kernel "filter": state array too short: 1 values given, at least 10 needed.',
        'Native kernel "expression": its context must be an expression, not a time-domain model.',
        "'_native_series' must be a series function, not a native step function of the extension.",
    ]


# --- kernel state checks -------------------------------------------------------------------------

@pytest.mark.parametrize("kernel, keys, state, cstate, message", [
    ("differential", 2, 3, None, "state array too short: 3 values given, at least 4 needed."),
    ("integral", 2, 8, None, "state array too short: 8 values given, at least 9 needed."),
    ("mzm", 3, None, None, "state array too short: 0 values given, at least 14 needed."),
    ("optical_noise", 1, 4, None, "cstate array too short: 0 values given, at least 2 needed."),
    ("optical_amplifier", 1, 5, 1, "1 keys given, at least 2 needed."),
    ("filter", 2, [1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 1], None,
     "state array too short: 11 values given, at least 15 needed."),
    ("filter", 2, [2, 1, 0, 0, 0, 0, 0, 0, 0, 0], None, "no time-domain model to filter with."),
    ("filter", 3, [0, 1, 0, 0, 0, 1e300, 0, 0, 0, 0], None, "state slot 5 holds 1.0000000000000001e+300"),
    ("expression", 1, 1, None, "no expression to evaluate."),
    ("semiconductor_amplifier", 2, [0, 0, 0, 1e9, 0, 0, 0, 0, 0, 0, 0, 0], 1, "state slot 3 holds"),
])
def test_kernel_state_that_does_not_fit_is_refused(kernel, keys, state, cstate, message):
    def array(value, dtype):
        if value is None:
            return None
        return np.zeros(value, dtype) if isinstance(value, int) else np.array(value, dtype)

    stepper = Stepper()
    with pytest.raises(ValueError) as raised:
        stepper.bind_native(kernel, [f"k{i}" for i in range(keys)], state=array(state, float),
                            cstate=array(cstate, complex))
    assert str(raised.value).startswith(f'Native kernel "{kernel}": ')
    assert message in str(raised.value)
    assert stepper._native_step is None


def test_contexts_of_the_kernels_that_read_one():
    stepper = Stepper()
    expression = Expression("u", [("twice", "2 * u")])
    stepper.bind_native("expression", ("u",), state=np.zeros(1), context=expression)
    assert stepper._native_step[1] != 0
    assert single(stepper, [4])[0] == 8

    model = TimeDomainModel(one_pole(), 1e-10)
    twin = TimeDomainModel(one_pole(), 1e-10)
    # mode 2, gain 3, two model keys mapped straight through
    state = np.array([2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1], float)
    stepper.bind_native("filter", ("A@0", "B@0"), state=state, cstate=np.zeros(4, complex), context=model)
    expected = np.zeros(2, complex)
    twin.step_single(np.array([1, 0], complex), expected)
    assert np.allclose(single(stepper, [1, 0]), expected * [1, 3])
    # The model's address handed out is known for what it is while the model lives, its entry gone;
    # an int the extension never handed out may point anywhere: the kernels that read theirs refuse it.
    fresh, fresh_twin = TimeDomainModel(one_pole(), 1e-10), TimeDomainModel(one_pole(), 1e-10)
    stepper.bind_native("filter", ("A@0", "B@0"), state=state, cstate=np.zeros(4, complex),
                        context=fresh._native_step[1])
    fresh_twin.step_single(np.array([1, 0], complex), expected)
    assert np.allclose(single(stepper, [1, 0]), expected * [1, 3])
    with pytest.raises(ValueError, match="no time-domain model to filter with"):
        stepper.bind_native("filter", ("A@0", "B@0"), state=state, cstate=np.zeros(4, complex),
                            context=state.ctypes.data)


def test_reset_checks_the_kernel_again():
    stepper = Stepper()
    stepper.bind_native("differential", ("A", "B"), state=np.zeros(4))
    stepper.reset()
    stepper.keys = ("A",)
    with pytest.raises(ValueError, match=r'^Native kernel "differential": 1 keys given, at least 2 needed\.$'):
        stepper.reset()


def shrink_keys(stepper, state):
    stepper.keys = ("A",)


def grow_table(stepper, state):
    state[5] = 1e6  # the table length of the tuned filter, far past the array


@pytest.mark.parametrize("rewrite", [shrink_keys, grow_table])
def test_a_binding_rewritten_after_reset_is_refused_before_it_runs(rewrite):
    # Tuned low-pass with a one-point table; the kernel would index past the arrays it was given.
    state = np.array([0, 1, 0, 1e-12, 0, 1, 0, 0, 0, 0, 0, 1e9])
    stepper = Stepper()
    stepper.bind_native("filter", ("A", "B", "C"), state=state)
    rewrite(stepper, state)
    count = len(stepper.keys)
    with pytest.raises(ValueError, match=r'^Native kernel "filter": '):
        stepper.step_single(np.zeros(count, complex), np.zeros(count, complex), 0, True, False)
    with pytest.raises(ValueError, match=r'^Native kernel "filter": '):
        stepper.step(steps=3, time_step=1.0, show_progress=False)


# --- lifetime ------------------------------------------------------------------------------------
# What the lifetime tests' children share: a stepper class, a model's matrix, and a compiled body
# that writes five times its two inputs.
LIFETIME_PRELUDE = textwrap.dedent("""
    import ctypes, gc
    import numpy as np
    from veltrix import PoleResidueMatrix, TimeDomainModel, TimeSeries, TimeStepper, extension
    from veltrix.time_steppers.generated import STEP_FUNCTION

    class Stepper(TimeStepper):
        pass

    def matrix():
        return PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)

    def view(address):
        return np.ctypeslib.as_array(ctypes.cast(address, ctypes.POINTER(ctypes.c_double)), (4,)).view(complex)

    def body(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
        view(outputs)[:] = 5 * view(inputs)
        return 0

    class Compiled:
        def __init__(self):
            self._pyfunc = body
            self._compiled = STEP_FUNCTION(body)
            self.address = ctypes.cast(self._compiled, ctypes.c_void_p).value
""")


def test_tuples_handed_out_outlive_rebinding_and_the_stepper():
    # Run in a child: a dangling function or context would crash the interpreter.
    result = run_limited(LIFETIME_PRELUDE + textwrap.dedent("""

        class Uncompiled:
            _pyfunc = staticmethod(body)

        inputs = np.array([1, 0], complex)
        expected = np.zeros(2, complex)
        TimeDomainModel(matrix(), 1e-10).step_single(inputs, expected)
        expected[1] *= 3

        stepper = Stepper()
        model = TimeDomainModel(matrix(), 1e-10)
        state = np.array([2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1], float)
        stepper.bind_native("filter", ("A@0", "B@0"), state=state, cstate=np.zeros(4, complex), context=model)
        filtered = stepper._native_step
        model.__init__(matrix(), 5e-10)   # the wrapper lets go of the core the binding points into
        del model, state
        stepper.bind_native(Compiled(), ("A@0", "B@0"))
        compiled = stepper._native_step
        stepper.bind_native(Uncompiled(), ("A@0", "B@0"))
        guarded = stepper._native_step
        stepper._native_step = None
        del stepper
        gc.collect()
        [STEP_FUNCTION(body) for _ in range(1000)]
        [TimeDomainModel(matrix(), 1e-10) for _ in range(100)]
        for native, want in ((filtered, expected), (compiled, 5 * inputs), (guarded, 5 * inputs)):
            got = np.zeros(2, complex)
            extension._native_step_call(native, 2, inputs, got, 0, False, False)
            assert np.allclose(got, want), (got, want)
        print("ok")
    """), seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["ok"]


def test_addresses_given_back_as_ints_keep_what_they_point_into_alive():
    # Run in a child: a binding that outlives what its addresses point into crashes the interpreter.
    result = run_limited(LIFETIME_PRELUDE + textwrap.dedent("""
        def circuit():
            # Key 1 reads 2 (x - previous x) of key 0.
            inner = Stepper()
            inner.bind_native("differential", ("in", "out"), state=np.array([2.0, 0, 0, 0]))
            return extension._CircuitKernel([(print, inner._native_step, 2, None)], [], [], [(0, 0, 0)],
                                            [(1, 0, 1, True)], 2, 1e-9, 1e-9, 5)

        def model():
            m = TimeDomainModel(matrix(), 1e-10)
            entry = m._native_step
            m.__init__(matrix(), 5e-10)  # the wrapper lets go of the core the entry points into
            return [m, entry]

        def compiled():
            s = Stepper()
            s.bind_native(Compiled(), ("A@0", "B@0"))
            return s

        inputs = {"A@0": [4, 5, 0], "B@0": [0, 1j, 0]}
        filtered = TimeDomainModel(matrix(), 1e-10).step(TimeSeries(inputs, 1e-10), show_progress=False)
        sources = [
            ("circuit", circuit, lambda o: o._native_step, {"k0": [0, 0, 0], "k1": [8, 2, -10]}),
            ("model", model, lambda o: o[1], filtered.values),
            ("compiled", compiled, lambda o: o._native_step, {k: 5 * np.array(v) for k, v in inputs.items()}),
        ]
        for name, make, entry_of, expected in sources:
            keys = tuple(expected)
            for how in ("ints", "entry", "instance"):
                source = make()
                entry = entry_of(source)
                stepper = Stepper()
                if how == "ints":
                    stepper.bind_native(entry[0], keys, context=entry[1])
                elif how == "entry":
                    stepper.bind_native(entry, keys)
                else:
                    row = (print, tuple(int(x) if isinstance(x, int) else x for x in entry), 2, None)
                    k = extension._CircuitKernel([row], [], [], [(0, 0, 0), (1, 0, 1)], [], 2, 1e-9, 1e-9, 5)
                    stepper.bind_native(k._native_step, keys)
                    del k
                del source, entry
                gc.collect()
                [TimeDomainModel(matrix(), 1e-10) for _ in range(200)]
                [STEP_FUNCTION(body) for _ in range(200)]
                [circuit() for _ in range(50)]
                got = stepper.step(TimeSeries({k: v for k, v in zip(keys, inputs.values())}, 1e-10),
                                   show_progress=False).values
                assert all(np.allclose(got[k], expected[k]) for k in keys), (name, how, got, expected)
        print("ok")
    """), seconds=120)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["ok"]


def test_addresses_handed_out_stay_known_after_their_entries_are_gone():
    # Run in a child: a binding that does not hold what its addresses point into crashes the
    # interpreter once that is freed and its memory reused.
    result = run_limited(LIFETIME_PRELUDE + textwrap.dedent("""

        keys = ("A@0", "B@0")
        series = TimeSeries({"A@0": [4, 5, 0], "B@0": [0, 1j, 0]}, 1e-10)
        inputs = np.array([1, 2j], complex)

        # Each `_native_step` read makes an entry that is gone before the binding is made.
        first, second = TimeDomainModel(matrix(), 1e-10), TimeDomainModel(matrix(), 1e-10)
        by_ints = Stepper()
        by_ints.bind_native(first._native_step[0], keys, context=first._native_step[1])
        saved = first._native_step[:2]
        stripped = second._native_step
        del stripped._owner  # an entry that no longer holds its model
        by_entry = Stepper()
        by_entry.bind_native(stripped, keys)
        compiled = Stepper()
        compiled.bind_native(Compiled(), keys)
        by_code = Stepper()
        by_code.bind_native(compiled._native_step[0], keys)
        compiled._native_step = None
        del first, second, stripped, compiled
        gc.collect()
        [TimeDomainModel(matrix(), 1e-10) for _ in range(300)]
        [STEP_FUNCTION(body) for _ in range(300)]

        got, want = np.zeros(2, complex), np.zeros(2, complex)
        extension._native_step_call((*saved, None, None), 2, inputs, got, 0, False, False)
        TimeDomainModel(matrix(), 1e-10).step_single(inputs, want)
        assert np.allclose(got, want), (got, want)
        expected = TimeDomainModel(matrix(), 1e-10).step(series, show_progress=False).values
        for stepper in (by_ints, by_entry):
            values = stepper.step(series, show_progress=False).values
            assert all(np.allclose(values[k], expected[k]) for k in keys), (values, expected)
        values = by_code.step(series, show_progress=False).values
        assert all(np.allclose(values[k], 5 * np.array(series.values[k])) for k in keys), values
        print("ok")
    """), seconds=120)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["ok"]


def test_a_binding_that_refers_back_to_its_stepper_is_collected():
    collected = []

    class Body(Compiled):
        def __del__(self):
            collected.append(True)

    stepper = Stepper()
    body = Body(scaling_body(1))
    body.stepper = stepper
    state = np.zeros(2)
    stepper.bind_native(body, ("A", "B"), state=state)
    stepper.entry = stepper._native_step  # the tuple holds the body, which holds the stepper
    del stepper, body
    gc.collect()
    assert collected == [True]
