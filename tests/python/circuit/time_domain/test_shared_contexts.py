"""Runs and calls that share one context: an expression evaluated by several runs and calls at once
gives each its own correct values; a model's state is stepped by one run at a time, and a second
run, a single step or a rebuild meanwhile is refused. Whatever order the threads take, each run
either gives the outputs it would give alone or is refused with the model's message; a run that
fails to start leaves nothing marked."""

import threading

import numpy as np
import pytest

from veltrix import Expression, PoleResidueMatrix, TimeDomainModel, TimeSeries, TimeStepper, extension

MODEL_STEPPED = "The time-domain model is being stepped; it cannot change until the run ends."
SAMPLES = 200_000


class S(TimeStepper):
    pass


def matrix():
    return PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)


def on_threads(*targets):
    """Runs the targets on threads of their own; what each returned, or the exception it raised."""
    results = [None] * len(targets)

    def run(index, target):
        try:
            results[index] = target()
        except Exception as error:  # noqa: BLE001 - handed to the test as a result
            results[index] = error

    threads = [threading.Thread(target=run, args=(i, target)) for i, target in enumerate(targets)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def expression_run(expression, value):
    def run():
        s = S()
        s.bind_native("expression", ("u", "y"), state=np.zeros(1), context=expression)
        return s.step(TimeSeries({"u": np.full(SAMPLES, value)}, 1e-10), show_progress=False)["u"].real
    return run


def test_steppers_sharing_an_expression_each_get_their_own_values():
    e = Expression(["u"], [("y", "2 * u + 1")])
    values = (1.0, 2.0, 3.0)
    results = on_threads(*(expression_run(e, value) for value in values))
    for value, result in zip(values, results):
        assert not isinstance(result, Exception), result
        assert np.count_nonzero(result != 2 * value + 1) == 0, value


def test_calling_an_expression_during_runs_changes_neither():
    e = Expression(["u"], [("v", "u * u"), ("y", "v + 1")])
    stop = threading.Event()

    def call():
        wrong = 0
        while not stop.is_set():
            wrong += int(list(e(3.0)) != [9.0, 10.0])
        return wrong

    caller = []
    thread = threading.Thread(target=lambda: caller.append(call()))
    thread.start()
    try:
        results = on_threads(expression_run(e, 2.0), expression_run(e, 4.0))
    finally:
        stop.set()
        thread.join()
    assert caller == [0]
    for value, result in zip((2.0, 4.0), results):
        assert not isinstance(result, Exception), result
        assert np.count_nonzero(result != value * value) == 0, value  # "u" receives v
    # One step on the calling thread evaluates the expression with its own values too.
    s = S()
    s.bind_native("expression", ("u", "y"), state=np.zeros(1), context=e)
    outputs = np.zeros(2, complex)
    s.step_single(np.array([5, 0], complex), outputs, 0, True, False)
    assert list(outputs) == [25, 26] and list(e(3.0)) == [9.0, 10.0]


def test_a_model_is_stepped_by_one_run_at_a_time():
    # The runs that went through did not overlap: in the order they ran, each continued from where
    # the one before left the model, so together they give the first runs of a model alone.
    series = TimeSeries({"A@0": np.linspace(0, 1, SAMPLES)}, 1e-10)
    reference = TimeDomainModel(matrix(), 1e-10)
    alone = [reference.step(series, show_progress=False)["B@0"] for _ in range(3)]
    assert not np.array_equal(alone[0], alone[1])
    model = TimeDomainModel(matrix(), 1e-10)
    results = on_threads(*(lambda: model.step(series, show_progress=False)["B@0"] for _ in range(3)))
    ran = []
    for result in results:
        if isinstance(result, Exception):
            assert isinstance(result, RuntimeError) and str(result) == MODEL_STEPPED, result
        else:
            ran.append(result)
    assert ran, "no run went through"
    matched = sorted(next(j for j, expected in enumerate(alone) if np.array_equal(result, expected))
                     for result in ran)
    assert matched == list(range(len(ran)))
    model.reset()  # nothing left marked
    assert np.array_equal(model.step(series, show_progress=False)["B@0"], alone[0])


@pytest.mark.parametrize("change", ["step_single", "init", "step", "bind"])
def test_a_model_being_stepped_refuses_what_would_share_its_state(change):
    # A Python instance of a circuit runs inside the step, while the kernel steps the model.
    model = TimeDomainModel(matrix(), 1e-10)
    core_keys = model.keys
    changes = {
        "step_single": lambda: model.step_single(np.ones(2, complex), np.zeros(2, complex)),
        "init": lambda: model.__init__(PoleResidueMatrix([-1e9 + 0j], {("C@0", "D@0"): [1e9, 0]}), 1e-10),
        "step": lambda: model.step(steps=3, time_step=1e-10, show_progress=False),
        "bind": lambda: extension._native_step_call(model._native_step, 2, np.ones(2, complex),
                                                     np.zeros(2, complex), 0, True, False),
    }
    attempts = []

    def body(inputs, outputs, time_index, update_state, shutdown):
        try:
            changes[change]()
            attempts.append("changed")
        except RuntimeError as error:
            attempts.append(str(error))

    kernel = extension._CircuitKernel([(body, None, 2, None), (print, model._native_step, 2, None)], [], [],
                                      [(0, 0, 0), (1, 1, 0)], [], 2, 1e-9, 1e-9, 1)
    kernel.step(np.ones(2, complex), np.zeros(2, complex), 0, True, False)
    assert attempts and set(attempts) == {MODEL_STEPPED}
    assert model.keys == core_keys
    changes[change]()  # free once the step ended


def test_two_members_stepping_one_model_are_refused_and_leave_nothing_marked():
    model = TimeDomainModel(matrix(), 1e-10)
    twice = extension._CircuitKernel([(print, model._native_step, 2, None), (print, model._native_step, 2, None)],
                                     [], [], [(0, 0, 0), (1, 1, 1)], [], 2, 1e-9, 1e-9, 1)
    with pytest.raises(RuntimeError, match="^" + MODEL_STEPPED.replace(".", r"\.") + "$"):
        twice.step(np.ones(2, complex), np.zeros(2, complex), 0, True, False)
    model.reset()
    model.time_step = 2e-10


def test_a_run_that_fails_to_start_leaves_nothing_marked():
    # The model is marked before the filter member's state fails its check: every road's failed
    # start lowers the marks it raised.
    model = TimeDomainModel(matrix(), 1e-10)
    state = np.array([1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1.0])
    member = S()
    member.bind_native("filter", ("a", "b"), state=state)
    kernel = extension._CircuitKernel([(print, model._native_step, 2, None), (print, member._native_step, 2, None)],
                                      [], [], [(0, 0, 0), (1, 1, 1)], [], 2, 1e-9, 1e-9, 1)
    circuit = S()
    circuit.bind_native(kernel._native_step, ("x", "y"))
    state[7] = 100000
    starts = [
        lambda: kernel.step(np.ones(2, complex), np.zeros(2, complex), 0, True, False),
        lambda: kernel.reset(),
        lambda: circuit.step(steps=2, time_step=1e-10, show_progress=False),
        lambda: circuit.step_single(np.ones(2, complex), np.zeros(2, complex), 0, True, False),
    ]
    for start in starts:
        with pytest.raises(ValueError, match="state array too short"):
            start()
        model.reset()
        model.time_step = 1e-10
        model.step_single(np.ones(2, complex), np.zeros(2, complex))
    state[7] = 1
    kernel.reset()
    circuit.step(steps=2, time_step=1e-10, show_progress=False)
