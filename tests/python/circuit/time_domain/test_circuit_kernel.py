"""The compiled circuit stepping loop `_CircuitKernel`: construction and its checks, stepping of
Python and native instances, externals and monitors, mode factors and delay lines, the zero-delay
loop solvers against closed forms, failures, reset, the plan, and the lifetime of what it holds."""

import ctypes
import gc
import weakref

import numpy as np
import pytest

from veltrix import PoleResidueMatrix, TimeDomainModel, extension
from limited_child import run_limited

Kernel = extension._CircuitKernel
TOL = 1e-12


def gain(*factors, seen=None):
    """A Python step whose output at port p is factors[p] times its input there."""
    def step(inputs, outputs, time_index, update_state, shutdown):
        if seen is not None:
            seen.append(inputs.copy())
        outputs[:] = np.asarray(factors) * inputs
    return step


def kernel(instances, connections=(), externals=(), monitors=(), num_keys=1, max_iterations=20, **extra):
    return Kernel(instances, extra.pop("mode_factors", ()), connections, externals, monitors, num_keys, 1e-13, 1e-12,
                  max_iterations, **extra)


def step(k, *values, t=0, update=True, shutdown=False):
    inputs = np.array(values, complex)
    outputs = np.full(len(values), 99 + 99j)
    k.step(inputs, outputs, t, update, shutdown)
    return outputs


def chain(*gains, **extra):
    """One-port instances in a chain: key 0 feeds the first, key 1 monitors the last's output."""
    instances = [(gain(g), None, 1, None) for g in gains]
    connections = [(i, 0, i + 1, 0) for i in range(len(gains) - 1)]
    return kernel(instances, connections, [(0, 0, 0)], [(1, len(gains) - 1, 0, True)], num_keys=2, **extra)


# --- an object that was never constructed --------------------------------------------------------

def test_an_unconstructed_kernel_reports_empty_values():
    k = Kernel.__new__(Kernel)
    assert (k.schedule, k.plan, k._native_step, k.unconverged, k.failure, k.failure_message, k.inconsistent) == \
        (None,) * 7
    assert (k.loops, k.runs, k.applied, k.silent_outputs, k.path_delays, k.activated_by, k.evaluations) == \
        ([], [], [], [], {}, {}, 0)
    assert k.reset() is None
    with pytest.raises(RuntimeError, match=r"^Uninitialized _CircuitKernel\.$"):
        k.step(np.zeros(0, complex), np.zeros(0, complex), 0, True, False)


def test_the_type_is_final_and_documented():
    assert Kernel.__module__ == "veltrix" and Kernel.__qualname__ == "_CircuitKernel"
    assert Kernel.__text_signature__.startswith("(instances, mode_factors, connections, externals, monitors, num_keys")
    assert Kernel.__doc__.startswith("Flow-order stepping loop used by CircuitTimeStepper.")
    with pytest.raises(TypeError):
        class Sub(Kernel):
            pass


# --- construction checks --------------------------------------------------------------------------

ONE = (gain(1), None, 1, None)
TWO = (gain(1, 1), None, 2, None)
NO_PORTS = (gain(), None, 0, None)


def args(**changes):
    base = dict(instances=[TWO, NO_PORTS], mode_factors=(), connections=(), externals=(), monitors=(), num_keys=2,
                abs_tolerance=1e-9, rel_tolerance=1e-9, max_iterations=5)
    base.update(changes)
    return base


SEQUENCE = "Expected a sequence of tuples."
PORT = "Instance port ({}, {}) out of range."


@pytest.mark.parametrize("changes, error, message", [
    (dict(instances=5), TypeError, SEQUENCE),
    (dict(instances=[[gain(1), None, 1, None]]), TypeError, SEQUENCE),
    (dict(instances=[(gain(1), None, 1)]), TypeError, None),
    (dict(instances=[(5, None, 1, None)]), TypeError,
     "Argument 'instances' must hold (callable, native, size, paths) tuples."),
    (dict(instances=[(gain(1), None, -1, None)]), TypeError,
     "Argument 'instances' must hold (callable, native, size, paths) tuples."),
    (dict(instances=[(gain(1, 1), None, 2, [(2, 0, 0)])]), ValueError, "Invalid path (2, 0, 0) for instance 0."),
    (dict(instances=[ONE, (gain(1), None, 1, [(0, 0, -1)])]), ValueError, "Invalid path (0, 0, -1) for instance 1."),
    (dict(instances=[(gain(1), None, 1, [[0, 0, 0]])]), TypeError, SEQUENCE),
    (dict(instances=[(gain(1), (0, 0, None, None), 1, None)]), ValueError, "Native step address cannot be null."),
    (dict(mode_factors=[(0, 0)]), TypeError, None),
    (dict(connections=[(0, 0, 1)]), TypeError, None),
    (dict(delays=None), TypeError, SEQUENCE),
    (dict(stateless=3), TypeError, "Expected a sequence of instance indices."),
    (dict(stateless=["a"]), TypeError, None),
    (dict(num_keys=-1), ValueError, "Argument 'num_keys' cannot be negative."),
    (dict(abs_tolerance=np.nan), ValueError, "Argument 'abs_tolerance' cannot be NaN."),
    (dict(rel_tolerance=np.nan), ValueError, "Argument 'rel_tolerance' cannot be NaN."),
    (dict(num_keys=-1, monitors=[7]), TypeError, SEQUENCE),  # rows are read before num_keys is checked
    (dict(delays=[(0, 2, 1, 1)]), ValueError, PORT.format(0, 2)),
    (dict(delays=[(0, 1, -1, 0)]), ValueError, "Delays cannot be negative."),
    (dict(delays=[(0, 1, 0, 1 << 40)]), ValueError, None),
    (dict(mode_factors=[(2, 0, 1)]), ValueError, PORT.format(2, 0)),
    (dict(mode_factors=[(0, 1, 0j)]), ValueError, "Mode factor of instance port (0, 1) must be finite and nonzero."),
    (dict(mode_factors=[(0, 0, complex(np.nan, 0))]), ValueError,
     "Mode factor of instance port (0, 0) must be finite and nonzero."),
    (dict(mode_factors=[(0, 0, complex(1, np.inf))]), ValueError,
     "Mode factor of instance port (0, 0) must be finite and nonzero."),
    (dict(activations=[(0, 2, [])]), ValueError, PORT.format(0, 2)),
    (dict(activations=[(0, 0, 5)]), TypeError, "Activation inputs must be a sequence."),
    (dict(activations=[(0, 0, [0, 2])]), ValueError, PORT.format(0, 2)),
    (dict(stateless=[1]), ValueError, PORT.format(1, 0)),
    (dict(directs=[(1, np.zeros((0, 0)))]), ValueError, PORT.format(1, 0)),
    (dict(directs=[(0, np.zeros((3, 3)))]), TypeError, "Direct matrix of instance 0 must have shape (2, 2) or (4, 4)."),
    (dict(directs=[(0, np.zeros(4))]), TypeError, "Direct matrix of instance 0 must have shape (2, 2) or (4, 4)."),
    (dict(connections=[(0, 0, 1, 0)]), ValueError, PORT.format(1, 0)),
    (dict(connections=[(-1, 0, 0, 0)]), ValueError, PORT.format(-1, 0)),
    (dict(externals=[(2, 0, 0)]), ValueError, "External index 2 out of range."),
    (dict(externals=[(0, 0, 3)]), ValueError, PORT.format(0, 3)),
    (dict(monitors=[(-1, 0, 0, True)]), ValueError, "External index -1 out of range."),
    (dict(num_keys=0, monitors=[(0, 0, 0, False)]), ValueError, "External index 0 out of range."),
    # Checks run in order: delays before mode factors before connections before externals.
    (dict(delays=[(5, 0, 0, 0)], mode_factors=[(6, 0, 1)]), ValueError, PORT.format(5, 0)),
    (dict(externals=[(9, 0, 0)], connections=[(0, 0, 7, 0)]), ValueError, PORT.format(7, 0)),
])
def test_construction_errors(changes, error, message):
    with pytest.raises(error) as raised:
        Kernel(**args(**changes))
    if message:
        assert str(raised.value) == message


def test_sizes_beyond_the_kernel_bounds_are_refused_before_they_grow():
    # Run apart: were the bounds lost, these would ask for tens of GiB.
    result = run_limited("""
        from veltrix import extension

        def build(*instances):
            try:
                extension._CircuitKernel(list(instances), [], [], [], [], 1, 1e-9, 1e-9, 5)
                print("built")
            except ValueError as error:
                print(error)

        build((print, None, 2**31, ()))
        build((print, None, 10, ()), (print, None, 2**24 - 9, ()))
        build((print, None, 1500, None), (print, None, 1500, None))  # 2 x 1500^2 implied pairs
        build((print, None, 1500, None), (print, None, 1500, ()))
    """, seconds=120)
    assert result.returncode == 0, result.stderr
    ports = "Argument 'instances' holds more than 16777216 ports."
    paths = "Argument 'instances' implies more than 4194304 signal paths: give 'paths' for instances with many ports."
    assert result.lines == [ports, ports, paths, "built"]


def test_max_iterations_below_one_solves_lagged_and_empty_netlists_are_valid():
    k = Kernel(**args(max_iterations=-3))
    assert k.plan["max_iterations"] == 1
    empty = Kernel([], [], [], [], [], 0, 0.0, 0.0, 1)
    assert empty.plan["instances"] == empty.plan["units"] == empty.plan["schedule"] == () == empty.plan["plain"]
    assert empty._native_step is not None  # every one of no instances is native
    empty.step(np.zeros(0, complex), np.zeros(0, complex), 0, True, False)


def test_a_failed_reconstruction_keeps_the_working_kernel():
    k = chain(2)
    with pytest.raises(ValueError, match="External index 5 out of range"):
        k.__init__(**args(instances=[ONE], externals=[(5, 0, 0)]))
    assert step(k, 1, 0)[1] == 2
    k.__init__([(gain(3), None, 1, None)], (), (), [(0, 0, 0)], (), 1, 1e-9, 1e-9, 5)
    assert step(k, 1)[0] == 3


# --- stepping -------------------------------------------------------------------------------------

def test_a_feed_forward_chain_of_python_steps():
    seen = []
    k = kernel([(gain(2), None, 1, None), (gain(1j, seen=seen), None, 1, None)], [(0, 0, 1, 0)], [(0, 0, 0)],
               [(1, 1, 0, True), (2, 1, 0, False)], num_keys=4)
    out = step(k, 1 + 1j, 5, 5, 5, t=7)
    # Key 0: its external's output; keys 1 and 2: monitors of the second's output and input; key 3:
    # written by nobody.
    assert out.tolist() == [2 + 2j, (2 + 2j) * 1j, 2 + 2j, 0]
    assert seen[0].tolist() == [2 + 2j]
    assert k.evaluations == 2 and k.failure is None


def test_externals_and_monitors_on_one_key():
    k = kernel([(gain(2), None, 1, None), (gain(3), None, 1, None)], externals=[(0, 0, 0), (0, 1, 0)],
               monitors=[], num_keys=1)
    assert step(k, 1)[0] == 3  # both ports get the input; the later external's output wins
    k = kernel([(gain(2), None, 1, None)], externals=[(0, 0, 0)], monitors=[(0, 0, 0, False)])
    assert step(k, 5)[0] == 5  # the monitor is written last


def test_python_steps_get_the_time_index_object_and_flags():
    calls = []

    def record(inputs, outputs, time_index, update_state, shutdown):
        calls.append((time_index, update_state, shutdown))

    k = kernel([(record, None, 1, None)], externals=[(0, 0, 0)])
    index = np.int64(3)
    k.step(np.zeros(1, complex), np.zeros(1, complex), index, 0, "yes")
    assert calls == [(3, False, True)] and calls[0][0] is index
    with pytest.raises(OverflowError):
        k.step(np.zeros(1, complex), np.zeros(1, complex), 2**70, False, True)
    assert len(calls) == 1


@pytest.mark.parametrize("call, error, message", [
    (lambda k: k.step(), TypeError, "step() takes exactly 5 arguments."),
    (lambda k: k.step(np.zeros(2, complex), np.zeros(2, complex), 0, True), TypeError,
     "step() takes exactly 5 arguments."),
    (lambda k: k.step(np.zeros(3, complex), np.zeros(2, complex), 0, True, False), ValueError,
     "Array 'inputs' size (3) must match the number of keys (2)."),
    (lambda k: k.step(np.zeros(2, complex), np.zeros(2), 0, True, False), TypeError,
     "Array 'outputs' must be complex (np.complex128). Use array.astype(complex)."),
    (lambda k: k.step(np.zeros(2, complex), np.zeros(4, complex)[::2], 0, True, False), ValueError,
     "Array 'outputs' must be contiguous."),
    (lambda k: k.step(np.zeros(2, complex), np.zeros(2, complex), "0", True, False), TypeError, None),
])
def test_step_argument_errors(call, error, message):
    k = chain(2)
    with pytest.raises(error) as raised:
        call(k)
    if message:
        assert str(raised.value) == message
    assert k.evaluations == 0


def test_a_raising_python_step_propagates_without_failure_fields():
    def broken(*_):
        raise KeyError("body")

    k = kernel([(gain(1), None, 1, None), (broken, None, 1, None)], [(0, 0, 1, 0)], [(0, 0, 0)])
    outputs = np.full(1, 4 + 4j)
    with pytest.raises(KeyError, match="body"):
        k.step(np.ones(1, complex), outputs, 0, True, False)
    assert outputs[0] == 4 + 4j and k.failure is None and k.failure_message is None


def test_repeating_a_sample_that_does_not_commit_gives_the_same_outputs():
    k = chain(2, 3)
    first, second = step(k, 1 + 2j, 0, update=False), step(k, 1 + 2j, 0, update=False)
    assert first.tolist() == second.tolist()


# --- mode factors and delay lines -----------------------------------------------------------------

def test_mode_factors_scale_what_the_body_sees_and_are_removed_from_the_port():
    seen = []
    k = kernel([(gain(1, seen=seen), None, 1, None)], externals=[(0, 0, 0)], mode_factors=[(0, 0, 2j), (0, 0, 3)])
    out = step(k, 1.5 - 0.5j)
    assert abs(seen[0][0] - (1.5 - 0.5j) * 6j) < TOL
    assert abs(out[0] - (1.5 - 0.5j)) < TOL


def test_an_input_delay_line_delays_by_committing_samples():
    seen = []
    k = kernel([(gain(1, seen=seen), None, 1, None)], externals=[(0, 0, 0)], delays=[(0, 0, 2, 0)],
               mode_factors=[(0, 0, 2)])
    outputs = [step(k, s)[0] for s in (1, 2, 3, 4)]
    # The port output is the body output divided by the factor; the body saw the line value times 2.
    assert outputs == [0, 0, 1, 2] and [v[0] for v in seen] == [0, 0, 2, 4]
    step(k, 10, update=False)  # does not advance the line
    assert step(k, 5)[0] == 3
    k.reset()
    assert step(k, 9)[0] == 0


def test_an_output_delay_line_and_its_factor():
    k = kernel([(gain(1), None, 1, None)], externals=[(0, 0, 0)], delays=[(0, 0, 0, 1)], mode_factors=[(0, 0, 4)])
    assert step(k, 3)[0] == 0
    assert abs(step(k, 5)[0] - 3) < TOL  # stored as 12 in the line, read back divided by 4


def test_a_zero_delay_row_gives_body_buffers_without_storage():
    k = kernel([(gain(2), None, 1, None)], externals=[(0, 0, 0)], delays=[(0, 0, 3, 3), (0, 0, 0, 0)])
    plan = k.plan["instances"][0]
    assert plan["input_delays"] == plan["output_delays"] == (0,)
    assert step(k, 1)[0] == 2


# --- native instances ------------------------------------------------------------------------------

def one_pole():
    return PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)


def never(*_):
    raise AssertionError("a native instance is not called through Python")


def model_kernel(models, python_last=False):
    """A chain of two-port models: key 0 into port A of the first, port B of each into port A of the
    next; key 1 monitors port B of the last."""
    instances = [(never, m._native_step, 2, None) for m in models]
    if python_last:
        instances.append((gain(1, 1), None, 2, None))
    connections = [(i, 1, i + 1, 0) for i in range(len(instances) - 1)]
    return kernel(instances, connections, [(0, 0, 0)], [(1, len(instances) - 1, 1, True)], num_keys=2)


def test_native_instances_match_their_models_and_the_kernel_offers_its_own_entry():
    k = model_kernel([TimeDomainModel(one_pole(), 1e-10), TimeDomainModel(one_pole(), 1e-10)])
    twins = [TimeDomainModel(one_pole(), 1e-10), TimeDomainModel(one_pole(), 1e-10)]
    through = model_kernel([TimeDomainModel(one_pole(), 1e-10), TimeDomainModel(one_pole(), 1e-10)])
    entry = through._native_step
    assert isinstance(entry, tuple) and entry[2:] == (None, None)
    for sample in (1.0, 0.5, -2.0, 0.0):
        value = np.array([sample, 0], complex)
        for twin in twins:
            out = np.zeros(2, complex)
            twin.step_single(value, out)
            value = np.array([out[1], 0], complex)
        got = step(k, sample, 0)
        assert abs(got[1] - value[0]) < 1e-9 * max(1, abs(value[0]))
        native = np.zeros(2, complex)
        extension._native_step_call(entry, 2, np.array([sample, 0], complex), native, 0, True, False)
        assert np.allclose(native, got, rtol=1e-12, atol=0)
    assert model_kernel([TimeDomainModel(one_pole(), 1e-10)], python_last=True)._native_step is None


STEP_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                                 ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)


def failing_native(code, at):
    """A native copy step that fails with `code` at time index `at`."""
    def body(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
        if time_index == at:
            return code
        ctypes.memmove(outputs, inputs, 16)
        return 0
    function = STEP_FUNCTION(body)
    return function, (ctypes.cast(function, ctypes.c_void_p).value, 0, None, None)


def test_a_native_failure_names_instance_and_code():
    function, native = failing_native(9, at=5)
    keep, copier = failing_native(0, at=-1)
    instances = [(never, copier, 1, None), (never, copier, 1, None), (never, native, 1, None)]
    k = kernel(instances, [(0, 0, 1, 0), (1, 0, 2, 0)], [(0, 0, 0)], [(1, 2, 0, True)], num_keys=2)
    assert step(k, 2, 0, t=4)[1] == 2
    outputs = np.full(2, 7j)
    with pytest.raises(RuntimeError, match=r"^Native step of instance 2 failed with code 9\.$"):
        k.step(np.ones(2, complex), outputs, 5, True, False)
    assert k.failure == (2, 9) and k.failure_message is None and outputs.tolist() == [7j, 7j]
    assert k._native_step is not None
    with pytest.raises(RuntimeError, match="failed with code 9"):
        extension._native_step_call(k._native_step, 2, np.ones(2, complex), outputs, 5, True, False)
    assert step(k, 3, 0, t=6)[1] == 3 and k.failure is None
    del function, keep


# --- zero-delay loops -------------------------------------------------------------------------------

G1, G2 = 0.3 + 0.4j, -0.5 + 0.2j


def ring(max_iterations, directs=(), g1=G1, g2=G2):
    """Instance 0 sums its external input (port 0) with g1 times what comes back at port 1 and
    sends it on from port 1; instance 1 multiplies by g2 and sends it back. Key 0 reads port 0 of
    instance 0, which reports the returning wave: u g2 / (1 - g1 g2) at the fixed point."""
    def adder(inputs, outputs, time_index, update_state, shutdown):
        outputs[0] = inputs[1]
        outputs[1] = inputs[0] + g1 * inputs[1]

    instances = [(adder, None, 2, None), (gain(g2), None, 1, None)]
    return kernel(instances, [(0, 1, 1, 0), (1, 0, 0, 1)], [(0, 0, 0)], max_iterations=max_iterations,
                  directs=directs)


def ring_directs(g1=G1, g2=G2):
    return [(0, np.array([[0, 1], [1, g1]])), (1, np.array([[g2]]))]


def fixed_point(u, g1=G1, g2=G2):
    return u * g2 / (1 - g1 * g2)


def test_a_linear_loop_reaches_the_fixed_point_with_one_update():
    k = ring(10, ring_directs())
    assert k.loops == [((0, 1), "linear")]
    for u in (1, 0.5 - 2j, 3j):
        assert abs(step(k, u)[0] - fixed_point(u)) < 1e-12
    assert k.inconsistent is None and k.unconverged is None
    loop = k.plan["schedule"][[e[1] for e in k.plan["schedule"]].index(True)][3]
    assert loop["affine"] and loop["predictable"] == (True, True) and not loop["use_sparse"]


def test_a_linear_loop_records_a_body_that_misses_its_direct_term():
    k = ring(10, [(0, np.array([[0, 1], [1, G1]])), (1, np.array([[G2 / 2]]))])
    step(k, 1)
    assert k.inconsistent == 1
    k.reset()
    assert k.inconsistent is None


def test_a_newton_loop_converges_to_the_fixed_point():
    k = ring(10)
    assert k.loops == [((0, 1), "newton")]
    assert abs(step(k, 1)[0] - fixed_point(1)) < 1e-9
    loop = next(e[3] for e in k.plan["schedule"] if e[1])
    assert loop["entries"] and loop["affine"] is False and loop["predictable"] is None
    # The Jacobian is kept: the next sample costs two evaluations per update, the first and the
    # committing ones, and no new differences (eight more).
    before = k.evaluations
    assert abs(step(k, 2)[0] - fixed_point(2)) < 1e-9
    assert k.evaluations - before in (6, 8)
    k.reset()
    assert k.evaluations == 0


def test_a_lagged_loop_carries_the_last_committed_value():
    k = ring(1)
    assert k.loops == [((0, 1), "lagged")]
    assert next(e[3] for e in k.plan["schedule"] if e[1]) is None
    values = [step(k, 1)[0] for _ in range(40)]
    assert values[0] == 0 and abs(values[1] - G2) < TOL
    assert abs(values[-1] - fixed_point(1)) < 1e-9  # |g1 g2| < 1: the lagged recursion settles


def test_exhausted_newton_iterations_are_recorded_not_raised():
    def cubic(inputs, outputs, time_index, update_state, shutdown):
        outputs[0] = inputs[1]
        outputs[1] = inputs[0] + 0.2 * inputs[1] + 0.3 * inputs[1] ** 3

    k = kernel([(cubic, None, 2, None)], [(0, 1, 0, 1)], [(0, 0, 0)], max_iterations=2)
    step(k, 1)
    assert k.unconverged == (0,) and k.failure is None


def test_a_singular_newton_loop_fails_on_every_sample():
    def unit_gain(inputs, outputs, time_index, update_state, shutdown):
        outputs[0] = inputs[0] + 1

    k = kernel([(unit_gain, None, 1, None)], [(0, 0, 0, 0)], num_keys=1)
    for sample in range(2):
        with pytest.raises(RuntimeError) as raised:
            step(k, 0, t=sample)
        assert str(raised.value) == \
            "Newton update of the zero-delay loop through instances 0 has a singular jacobian."
        assert k.failure == (None, -1) and k.failure_message == str(raised.value)
        # One evaluation and four differenced ones per sample: the failed factorization is not
        # taken for the next sample's.
        assert k.evaluations == 5 * (sample + 1)
    k.reset()
    assert k.failure is None and k.failure_message is None


@pytest.mark.parametrize("value", [np.inf, complex(1, -np.inf), np.nan])
def test_a_newton_loop_whose_body_gives_no_finite_value_fails_the_sample(value):
    # Taken for converged, an infinite loop output would leave the outputs at the assumed zero.
    def body(inputs, outputs, time_index, update_state, shutdown):
        outputs[0] = inputs[1]
        outputs[1] = inputs[0] + value

    k = kernel([(body, None, 2, None)], [(0, 1, 0, 1)], [(0, 0, 0)])
    assert k.loops == [((0,), "newton")]
    outputs = np.full(1, 7j)
    with pytest.raises(RuntimeError) as raised:
        k.step(np.ones(1, complex), outputs, 0, True, False)
    assert str(raised.value) == "Newton update of the zero-delay loop through instances 0 is not finite."
    assert k.failure == (None, -1) and outputs[0] == 7j


# --- plan and attributes ----------------------------------------------------------------------------

def test_plan_keys_and_instance_tables():
    model = TimeDomainModel(one_pole(), 1e-10)
    nan = complex(np.nan, 0)
    k = kernel([(never, model._native_step, 2, None), (gain(1, 2), None, 2, [(0, 1, 0), (1, 0, 2)])],
               [(0, 1, 1, 0)], [(0, 0, 0)], num_keys=1, mode_factors=[(1, 1, 2)], delays=[(1, 0, 1, 0)],
               directs=[(0, np.array([[0, 0.5], [nan, 0]]))], stateless=[0])
    plan = k.plan
    assert list(plan) == ["version", "num_keys", "max_iterations", "abs_tolerance", "rel_tolerance", "fuse",
                          "instances", "units", "schedule", "commit_pass", "members", "plain", "line_propagate",
                          "externals", "monitors"]
    first, second = plan["instances"]
    assert list(first) == ["size", "native", "mode_factors", "input_delays", "output_delays", "connections", "paths",
                           "silent", "direct", "stateless", "body_direct", "commit_pass"]
    assert first["native"][:2] == model._native_step[:2] and first["native"][2:] == (None, None)
    assert first["paths"] is None and first["stateless"] and first["input_delays"] is None
    assert first["direct"].shape == first["body_direct"].shape == (4, 4)
    assert np.isnan(first["body_direct"][2:, :2]).all() and first["body_direct"][0, 2] == 0.5
    assert second["native"] is None and second["paths"] == ((0, 1, 0), (1, 0, 2))
    assert second["mode_factors"] == ((1, 2 + 0j),) and second["input_delays"] == (1, 0)
    assert second["direct"] is None and second["silent"] == (False, False)
    assert plan["externals"] == ((0, 0, 0),) and plan["monitors"] == ()
    # Every attribute is a fresh object.
    assert k.plan is not plan and k.plan["instances"][0]["direct"] is not first["direct"]


def test_schedule_lists_a_commit_pass_instance_twice():
    # Output 1 depends on input 0 only and feeds input 1: one unit, no loop, committed afterwards.
    k = kernel([(gain(1, 1), None, 2, [(0, 1, 0)])], [(0, 1, 0, 1)], [(0, 0, 0)])
    assert k.schedule == [(0, False, False), (0, True, False)]
    assert k.plan["commit_pass"] == (0,) and k.plan["instances"][0]["commit_pass"] is True
    assert k.loops == []


def test_silence_activation_and_path_delays():
    # Instance 0 output 0 is always zero; instance 1 output 0 is zero unless its driven input is not.
    k = kernel([(gain(1), None, 1, None), (gain(1), None, 1, [(0, 0, 3)])], externals=[(0, 0, 0), (1, 1, 0)],
               num_keys=2, activations=[(0, 0, []), (1, 0, [0])], delays=[(1, 0, 2, 0)])
    assert k.silent_outputs == [0]
    assert k.activated_by == {0: [], 1: [1]}  # the always-silent output has no activating input
    assert k.path_delays == {(1, 1): 5}


def test_runs_and_applied_members():
    models = [TimeDomainModel(one_pole(), 1e-10) for _ in range(3)]
    direct = np.array([[0.25, 0], [0.5, 0]])
    instances = [(never, models[0]._native_step, 2, None), (never, models[1]._native_step, 2, None),
                 (gain(1, 1), None, 2, None), (never, models[2]._native_step, 2, None)]
    connections = [(0, 1, 1, 0), (1, 1, 2, 0), (2, 1, 3, 0)]
    k = kernel(instances, connections, [(0, 0, 0)], [(1, 3, 1, True)], num_keys=2, stateless=[1],
               directs=[(1, direct)])
    assert k.runs == [(0, 1), (3,)] and k.applied == [1]
    assert k.plan["members"][1] == (1, True, ((0, 0, 0.25, -0.0, 0.0, 0.25), (0, 1, 0.5, -0.0, 0.0, 0.5)))
    assert k.plan["plain"] == (2,)
    before = k.evaluations
    step(k, 1, 0)
    assert k.evaluations - before == 4  # one per member, applied or called, and one Python call
    unfused = kernel(instances, connections, [(0, 0, 0)], [(1, 3, 1, True)], num_keys=2, fuse=False)
    assert unfused.runs == [] and unfused.applied == [] and unfused.plan["plain"] == (0, 1, 2, 3)


def test_a_real_direct_matrix_given_as_complex_keeps_its_real_parts():
    real = np.arange(16.0).reshape(4, 4) + 1j
    k = kernel([(gain(1, 1), None, 2, None)], stateless=[0], directs=[(0, real), (0, real * 2)])
    assert np.array_equal(k.plan["instances"][0]["body_direct"], (real * 2).real)


# --- lifetime -------------------------------------------------------------------------------------

def test_a_kernel_in_a_reference_cycle_is_collected():
    class Body:
        def __call__(self, inputs, outputs, time_index, update_state, shutdown):
            outputs[:] = inputs

    body = Body()
    body.kernel = kernel([(body, None, 1, None)], externals=[(0, 0, 0)])
    body.entry = body.kernel._native_step
    gone = weakref.ref(body)
    del body
    gc.collect()
    assert gone() is None


def test_native_tuples_keep_their_owners_alive():
    # In a child: a dangling context would crash the interpreter rather than fail an assertion.
    result = run_limited("""
        import gc
        import numpy as np
        from veltrix import PoleResidueMatrix, TimeDomainModel, extension

        def matrix():
            return PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)

        def make():
            model = TimeDomainModel(matrix(), 1e-10)
            return extension._CircuitKernel([(print, model._native_step, 2, None)], [], [], [(0, 0, 0)],
                                            [(1, 0, 1, True)], 2, 1e-9, 1e-9, 5)

        kernel = make()                  # the row holds the model's tuple, and the tuple the model
        entry = make()._native_step      # the kernel's tuple holds the kernel
        rebuilt = make()
        old_entry = rebuilt._native_step
        rebuilt.__init__([], [], [], [], [], 2, 1e-9, 1e-9, 5)  # the old record stays with its tuple
        gc.collect()
        [TimeDomainModel(matrix(), 1e-10) for _ in range(200)]
        twin = TimeDomainModel(matrix(), 1e-10)
        inputs, expected = np.array([1, 0], complex), np.zeros(2, complex)
        twin.step_single(inputs, expected)
        got = np.zeros(2, complex)
        kernel.step(inputs, got, 0, True, False)
        assert abs(got[1] - expected[1]) < 1e-9, (got, expected)
        for native in (entry, old_entry):
            got = np.zeros(2, complex)
            extension._native_step_call(native, 2, inputs, got, 0, True, False)
            assert abs(got[1] - expected[1]) < 1e-9, (got, expected)
        print("ok")
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["ok"]


def test_a_step_callable_cannot_rebuild_its_kernel_but_argument_conversion_may():
    result = run_limited("""
        import numpy as np
        from veltrix import extension

        holder = {}

        def rebuilding(inputs, outputs, time_index, update_state, shutdown):
            try:
                holder["k"].__init__([], [], [], [], [], 1, 1e-9, 1e-9, 5)
            except RuntimeError as error:
                holder["refused"] = str(error)
            outputs[:] = 2 * inputs

        class Rebuilding:
            def __index__(self):
                holder["k"].__init__([], [], [], [], [], 1, 1e-9, 1e-9, 5)
                return 0

        k = extension._CircuitKernel([(rebuilding, None, 1, None)], [], [], [(0, 0, 0)], [], 1, 1e-9, 1e-9, 5)
        holder["k"] = k
        out = np.zeros(1, complex)
        k.step(np.ones(1, complex), out, 0, True, False)
        assert out[0] == 2, out
        # The kernel being stepped is kept whole until the step ends.
        assert holder["refused"] == "The circuit kernel is being stepped; it cannot change until the run ends."
        assert len(k.plan["instances"]) == 1
        # The same while the time index is converted, before any instance runs.
        k.__init__([(rebuilding, None, 1, None)], [], [], [(0, 0, 0)], [], 1, 1e-9, 1e-9, 5)
        [np.zeros(8) for _ in range(100)]
        k.step(np.ones(1, complex), out, Rebuilding(), True, False)
        print("ok")
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["ok"]


def test_rows_may_change_while_they_are_read():
    # An index conversion that empties the argument lists must not free rows still being read.
    result = run_limited("""
        import numpy as np
        from veltrix import extension

        calls = []
        instances = [(lambda i, o, t, u, s: calls.append(t), None, 1, None)]
        inputs = [0]

        class Emptying:
            def __index__(self):
                instances.clear()
                inputs.clear()
                [object() for _ in range(1000)]
                return 0

        inputs.append(Emptying())
        k = extension._CircuitKernel(instances, [], [], [], [], 1, 1e-9, 1e-9, 5,
                                     activations=[(0, 0, inputs)], stateless=[Emptying()])
        k.step(np.zeros(1, complex), np.zeros(1, complex), 3, True, False)
        assert calls == [3], calls
        print("ok")
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["ok"]


def test_a_replaced_record_lives_exactly_as_long_as_a_tuple_points_into_it():
    keep, copier = failing_native(0, at=-1)

    def construct(k=None):
        state = np.zeros(2)  # held by the instance row, so its life shows the record's
        row = (never, (copier[0], 0, state, None), 1, None)
        if k is None:
            return kernel([row]), weakref.ref(state)
        k.__init__([row], (), (), (), (), 1, 1e-9, 1e-9, 5)
        return k, weakref.ref(state)

    k, first = construct()
    entry = k._native_step
    k, second = construct(k)
    gc.collect()
    assert first() is not None and entry._owner[0] is k and entry._owner[1] is not k._native_step._owner[1]
    del entry
    gc.collect()
    assert first() is None
    construct(k)  # no tuple was taken: the replaced record goes at once
    assert second() is None
    del keep


def test_bound_library_kernels_outlive_their_rebound_and_collected_steppers():
    result = run_limited("""
        import gc
        import numpy as np
        from veltrix import TimeStepper, extension

        class Stepper(TimeStepper):
            pass

        stepper = Stepper()
        stepper.bind_native("differential", ["in", "out"], state=np.array([2.0, 0, 0, 0]))  # 2 (x - previous x)
        k = extension._CircuitKernel([(print, stepper._native_step, 2, None)], [], [], [(0, 0, 0)],
                                     [(1, 0, 1, True)], 2, 1e-9, 1e-9, 5)
        stepper.bind_native("differential", ["in", "out"], state=np.array([5.0, 0, 0, 0]))
        del stepper
        gc.collect()
        [np.zeros(4) for _ in range(1000)]
        got = []
        for x in (3, 5):
            out = np.zeros(2, complex)
            k.step(np.array([x, 0], complex), out, 0, True, False)
            got.append(out[1])
        out = np.zeros(2, complex)
        extension._native_step_call(k._native_step, 2, np.array([4, 0], complex), out, 0, True, False)
        got.append(out[1])
        assert got == [6, 4, -2], got
        print("ok")
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["ok"]


def _model():
    return TimeDomainModel(PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}), 1e-10)


def _holding(member):
    """A circuit kernel of one instance stepping `member` (a model or a kernel) over two ports."""
    return Kernel([(print, member._native_step, 2, None)], [], [], [(0, 0, 0)], [(1, 0, 1, True)], 2, 1e-9, 1e-9, 1)


@pytest.mark.parametrize("members, first, second", [
    (lambda k: [k, k], 0, 1),
    (lambda k: [_model(), k, _holding(k)], 1, 2),  # the kernel again one level down
    (lambda k: [_holding(k), k], 0, 1),
])
def test_a_member_kernel_stepped_through_two_instances_is_refused_where_the_kernel_is_built(members, first, second):
    inner = _holding(_model())
    rows = [(print, member._native_step, 2, None) for member in members(inner)]
    with pytest.raises(ValueError, match=rf"^Instances {first} and {second} of the circuit kernel step the same "
                                         rf"circuit kernel: a member kernel can be stepped by one instance only.$"):
        Kernel(rows, [], [], [(0, 0, 0)], [], 2, 1e-9, 1e-9, 1)
    # one instance of it steps
    out = np.zeros(2, complex)
    _holding(inner).step(np.array([1, 0], complex), out, 0, True, False)
    assert out[1] != 0
