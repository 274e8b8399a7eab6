"""What every run of a native entry starts with: library kernels indexing only through a checked
copy of their structure, whoever made the entry; state arrays that overlap each other or a call's
arrays refused; models and circuit kernels refusing to change while they are stepped; contexts and
guards nobody vouches for refused. The probes that corrupted memory run in child processes."""

import textwrap

import numpy as np
import pytest

from veltrix import PoleResidueMatrix, TimeDomainModel, TimeSeries, TimeStepper, extension
from limited_child import run_limited

# The children's shared start: a stepper class, a model's matrix, a feed-forward filter state (one
# tap of 1, gain 1: the output is the input) and a circuit of one instance stepping such a filter.
PRELUDE = textwrap.dedent("""
    import gc, threading
    import numpy as np
    from veltrix import PoleResidueMatrix, TimeDomainModel, TimeSeries, TimeStepper, extension

    class S(TimeStepper):
        pass

    def matrix():
        return PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)

    def fir():
        return np.array([1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1.0])

    def filter_kernel(state):
        s = S()
        s.bind_native("filter", ("a", "b"), state=state)
        return s, extension._CircuitKernel([(print, s._native_step, 2, None)], [], [], [(0, 0, 0), (1, 0, 1)],
                                           [], 2, 1e-12, 1e-9, 1)

    def outcome(case):
        try:
            result = case()
            print("ok" if result is None else result)
        except (ValueError, RuntimeError) as error:
            print(type(error).__name__, error)
""")

FIR_TOO_SHORT = 'ValueError Native kernel "filter": state array too short: 11 values given, at least 200009 needed.'


def run_child(body, seconds=120):
    result = run_limited(PRELUDE + textwrap.dedent(body), seconds=seconds)
    assert result.returncode == 0, result.stderr
    return result.lines


def test_structure_rewritten_after_binding_is_seen_at_the_next_run():
    # Each case rewrites the feed-forward count far past the array after the kernel was built or
    # bound, then runs: every kind of run checks the structure again before the kernel indexes it.
    lines = run_child("""
        def rewritten():
            st = fir()
            s, k = filter_kernel(st)
            st[7] = 100000
            return s, k

        def kernel_step():
            s, k = rewritten()
            k.step(np.ones(2, complex), np.zeros(2, complex), 0, True, False)

        def kernel_reset():
            s, k = rewritten()
            k.reset()

        def kernel_native_road():
            s, k = rewritten()
            runner = S()
            runner.bind_native(k._native_step, ("a", "b"))
            runner.step(steps=3, time_step=1.0, show_progress=False)

        def stepper_step_single():
            s, k = rewritten()
            s.step_single(np.ones(2, complex), np.zeros(2, complex), 0, True, False)

        def stepper_run():
            s, k = rewritten()
            s.step(steps=3, time_step=1.0, show_progress=False)

        def handed_call():
            s, k = rewritten()
            extension._native_step_call(s._native_step, 2, np.ones(2, complex), np.zeros(2, complex), 0, True, False)

        for case in (kernel_step, kernel_reset, kernel_native_road, stepper_step_single, stepper_run, handed_call):
            outcome(case)
    """)
    assert lines == [FIR_TOO_SHORT] * 6


def test_entries_that_are_not_the_steppers_own_binding_are_checked():
    lines = run_child("""
        probe = S()
        probe.bind_native("filter", ("a", "b"), state=fir())
        filter_function = probe._native_step[0]

        def subclass(base, entry):
            class Forged(base):
                @property
                def _native_step(self):
                    return entry
            return Forged

        short = (filter_function, 0, np.zeros(1), None)
        unknown = (filter_function, 0, np.array([2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1.0]), np.zeros(4, complex))
        for entry in (short, unknown):
            stepper = subclass(S, entry)()
            stepper.keys = ("A@0", "B@0")
            outcome(lambda: stepper.step(steps=3, time_step=1.0, show_progress=False))
            model = subclass(TimeDomainModel, entry)(matrix(), 1e-10)
            outcome(lambda: model.step(steps=3, time_step=1e-10, show_progress=False))
    """)
    short = 'ValueError Native kernel "filter": state array too short: 1 values given, at least 10 needed.'
    unknown = 'ValueError Native kernel "filter": no time-domain model to filter with.'
    assert lines == [short, short, unknown, unknown]


def test_a_state_rewritten_by_another_thread_during_a_run_changes_no_address():
    # The native road runs without the interpreter lock. A "filter" over a model: once the other
    # thread finds the model being stepped (its reset refused), the run has checked and copied the
    # filter's map, and the thread rewrites the map's length and entries far out of range as fast as
    # it can. The run indexes through its copy: its outputs are the model's.
    lines = run_child("""
        model, twin = TimeDomainModel(matrix(), 1e-10), TimeDomainModel(matrix(), 1e-10)
        st = np.array([2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1.0])
        s = S()
        s.bind_native("filter", ("A@0", "B@0"), state=st, cstate=np.zeros(4, complex), context=model)
        inputs = TimeSeries({"A@0": np.arange(1.0, 300001.0)}, 1e-10)
        done = threading.Event()
        rewrites = []

        def rewrite():
            while not done.is_set():
                try:
                    model.reset()
                    continue
                except RuntimeError:
                    pass
                while not done.is_set():
                    st[9], st[10], st[13] = 1e9, -1e9, 1e9
                    rewrites.append(1)
                return

        thread = threading.Thread(target=rewrite)
        thread.start()
        try:
            out = s.step(inputs, show_progress=False)
        finally:
            done.set()
            thread.join()
        want = twin.step(inputs, show_progress=False)
        print(bool(np.allclose(out["A@0"], want["A@0"]) and np.allclose(out["B@0"], 3 * want["B@0"])))
    """)
    assert lines == ["True"]


def test_overlapping_arrays_are_refused_naming_both():
    lines = run_child("""
        big = np.zeros(20)
        st, cst = big[:14], big[9:17].view(complex)
        st[:] = [2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1]
        model = TimeDomainModel(matrix(), 1e-10)
        filtering = S()
        filtering.bind_native("filter", ("A@0", "B@0"), state=st.copy(), cstate=np.zeros(4, complex), context=model)
        entry = (filtering._native_step[0], model._native_step[1], st, cst)
        outcome(lambda: S().bind_native("filter", ("A@0", "B@0"), state=st, cstate=cst, context=model))
        outcome(lambda: extension._native_step_call(entry, 2, np.ones(2, complex), np.zeros(2, complex), 0, 1, 0))
        outcome(lambda: extension._CircuitKernel([(print, entry, 2, None)], [], [], [], [], 0, 1e-9, 1e-9, 1))

        # A state array over the call's inputs or outputs.
        shared = np.zeros(4)
        d = S()
        d.bind_native("differential", ("x", "y"), state=shared)
        view = shared.view(complex)
        outcome(lambda: d.step_single(view, np.zeros(2, complex), 0, True, False))
        outcome(lambda: extension._native_step_call(d._native_step, 2, np.zeros(2, complex), view, 0, 1, 0))
        k = extension._CircuitKernel([(print, d._native_step, 2, None)], [], [], [(0, 0, 0), (1, 0, 1)], [], 2,
                                     1e-9, 1e-9, 1)
        outcome(lambda: k.step(view, np.zeros(2, complex), 0, True, False))
        outcome(lambda: k.step(np.zeros(2, complex), view, 0, True, False))
        print(bool(np.all(shared == 0)))
    """)
    state_cstate = "ValueError Arrays 'state' and 'cstate' overlap."
    assert lines == [state_cstate] * 3 + [
        "ValueError Arrays 'state' and 'inputs' overlap.",
        "ValueError Arrays 'state' and 'outputs' overlap.",
        "ValueError Arrays 'state' and 'inputs' overlap.",
        "ValueError Arrays 'state' and 'outputs' overlap.",
        "True",
    ]


MODEL_STEPPED = "RuntimeError The time-domain model is being stepped; it cannot change until the run ends."
KERNEL_STEPPED = "RuntimeError The circuit kernel is being stepped; it cannot change until the run ends."


def test_a_model_changed_by_another_thread_while_it_is_stepped_is_refused():
    # Once the other thread finds the model being stepped (its reset refused), a new time step must
    # be refused too; the run's outputs are then those of the time step it started with.
    lines = run_child("""
        model = TimeDomainModel(matrix(), 1e-10)
        inputs = TimeSeries({"A@0": np.ones(1000000)}, 1e-10)
        expected = TimeDomainModel(matrix(), 1e-10).step(inputs, show_progress=False)
        done = threading.Event()
        refusals = []

        def change():
            while not done.is_set():
                try:
                    model.reset()
                except RuntimeError as error:
                    refusals.append(str(error))
                    try:
                        model.time_step = 5e-10
                    except RuntimeError as error:
                        refusals.append(str(error))
                    return

        thread = threading.Thread(target=change)
        thread.start()
        try:
            out = model.step(inputs, show_progress=False)
        finally:
            done.set()
            thread.join()
        assert set(refusals) <= {MODEL_STEPPED.split(" ", 1)[1]}, refusals
        assert len(refusals) in (0, 2), refusals
        print(bool(np.allclose(out["B@0"], expected["B@0"])))
        model.time_step = 5e-10  # after the run
        print(model.time_step)
    """.replace("MODEL_STEPPED", repr(MODEL_STEPPED)))
    assert lines == ["True", "5e-10"]


def test_models_and_kernels_refuse_to_change_while_they_are_stepped():
    # A Python instance of a circuit runs inside the step: the model and the kernel it tries to
    # change are being stepped, on every road that steps them.
    lines = run_child("""
        model = TimeDomainModel(matrix(), 1e-10)
        kernels = []
        changes = [
            lambda: setattr(model, "time_step", 5e-10),
            lambda: model.reset(),
            lambda: kernels[0].reset(),
            lambda: kernels[0].__init__([], [], [], [], [], 0, 1e-9, 1e-9, 1),
        ]
        attempts = []

        def body(inputs, outputs, time_index, update_state, shutdown):
            for change in changes:
                try:
                    change()
                    attempts.append("changed")
                except RuntimeError as error:
                    attempts.append(str(error))

        k = extension._CircuitKernel([(body, None, 2, None), (print, model._native_step, 2, None)], [], [],
                                     [(0, 0, 0), (1, 1, 0)], [], 2, 1e-9, 1e-9, 1)
        kernels.append(k)
        outcome(lambda: k.step(np.ones(2, complex), np.zeros(2, complex), 0, True, False))
        for attempt in sorted(set(attempts), reverse=True):
            print(attempt)
        outcome(lambda: setattr(model, "time_step", 5e-10))
        outcome(lambda: k.reset())
    """)
    assert lines == ["ok", MODEL_STEPPED.split(" ", 1)[1], KERNEL_STEPPED.split(" ", 1)[1], "ok", "ok"]


def test_the_kernels_that_read_a_context_refuse_one_nobody_vouches_for():
    lines = run_child("""
        probe = S()
        model = TimeDomainModel(matrix(), 1e-10)
        state = np.array([2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1.0])
        probe.bind_native("filter", ("A@0", "B@0"), state=state, cstate=np.zeros(4, complex), context=model)
        filter_function = probe._native_step[0]
        from veltrix import Expression
        expressing = S()
        expressing.bind_native("expression", ("u",), state=np.zeros(1), context=Expression("u", [("y", "2 * u")]))
        expression_function = expressing._native_step[0]

        def dead_model():
            m = TimeDomainModel(matrix(), 1e-10)
            address = m._native_step[1]
            del m
            gc.collect()
            return address

        kept = bytearray(8)
        contexts = [dead_model(), id(kept), 12345]
        for context in contexts:
            entry = (filter_function, context, state, np.zeros(4, complex))
            outcome(lambda: extension._native_step_call(entry, 2, np.ones(2, complex), np.zeros(2, complex), 0, 1, 0))
            outcome(lambda: extension._CircuitKernel([(print, entry, 2, None)], [], [], [], [], 0, 1e-9, 1e-9, 1))
            words = (expression_function, context, np.zeros(1), None)
            outcome(lambda: extension._native_step_call(words, 2, np.ones(2, complex), np.zeros(2, complex), 0, 1, 0))
    """)
    no_model = 'ValueError Native kernel "filter": no time-domain model to filter with.'
    no_expression = 'ValueError Native kernel "expression": no expression to evaluate.'
    assert lines == [no_model, no_model, no_expression] * 3


def test_the_address_of_a_guard_stays_valid_while_its_body_lives():
    # The entries and the stepper are gone; the body object lives, and so does its guard: the int
    # given back, alone or as an object's `address`, is recognised, the new binding holds the guard,
    # and stepping calls the body.
    lines = run_child("""
        calls = []

        class Uncompiled:
            @staticmethod
            def _pyfunc(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
                calls.append(time_index)
                return 0

        class Address:
            def __init__(self, address):
                self.address = address

        body = Uncompiled()
        s = S()
        s.bind_native(body, ("a", "b"))
        address = s._native_step[0]
        del s
        gc.collect()
        [np.zeros(8) for _ in range(1000)]
        again = S()
        again.bind_native(address, ("a", "b"))
        by_object = S()
        by_object.bind_native(Address(address), ("a", "b"))
        del body
        gc.collect()
        gc.collect()
        [np.zeros(8) for _ in range(1000)]
        again.step(steps=3, time_step=1.0, show_progress=False)
        outcome(lambda: calls)
        calls.clear()
        del again  # the binding by object is now all that holds the guard
        gc.collect()
        gc.collect()
        by_object.step(steps=2, time_step=1.0, show_progress=False)
        outcome(lambda: calls)
        rebound = S()
        rebound.bind_native(Uncompiled(), ("a", "b"))
        outcome(lambda: rebound._native_step[0] == address)
    """)
    assert lines == ["[0, 1, 2]", "[0, 1]", "False"]


def test_the_address_of_a_guard_whose_body_is_gone_is_refused():
    # Stepping through it called the freed callback (SIGSEGV). Every road that takes an address back
    # refuses it, an object naming it as its `address` too, without making it acceptable afterwards;
    # the guard's code, kept for good, fails a direct call with -2.
    lines = run_child("""
        import ctypes, re, weakref
        from veltrix.time_steppers import generated

        class Body:
            @staticmethod
            def _pyfunc(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
                return 0

        kept = []
        for n in range(50):
            b = Body()
            s = S()
            s.bind_native(b, ("a", "b"))
            kept.append((s._native_step[0], weakref.ref(generated._guards.get(b))))
            del b, s
        gc.collect()
        [np.zeros(8) for _ in range(1000)]
        address = next(a for a, guard in kept if guard() is None)
        class Address:
            def __init__(self, address):
                self.address = address

        def report(case):
            try:
                case()
                print("ok")
            except ValueError as error:
                print(re.sub(r"0x[0-9a-f]+", "ADDRESS", str(error)))

        def bound_and_stepped():
            t = S()
            t.bind_native(address, ("a", "b"))
            t.step(steps=2, time_step=1e-10, show_progress=False)

        report(bound_and_stepped)
        report(lambda: extension._native_step_call((address, 0, None, None), 2, np.zeros(2, complex),
                                                   np.zeros(2, complex), 0, 1, 0))
        report(lambda: extension._CircuitKernel([(print, (address, 0, None, None), 2, None)], [], [], [], [], 0,
                                                1e-9, 1e-9, 1))
        report(lambda: S().bind_native(Address(address), ("a", "b")))
        report(bound_and_stepped)
        print(generated.STEP_FUNCTION(address)(None, None, 0, 1, 0, None, None, None))

        # A guard made after it takes none of the addresses handed out; its own address is live.
        fresh = Body()
        again = S()
        again.bind_native(fresh, ("a", "b"))
        new_address = again._native_step[0]
        del again
        gc.collect()
        print(new_address in [a for a, _ in kept])
        report(lambda: S().bind_native(new_address, ("a", "b")))
    """)
    refused = ("Native step address ADDRESS no longer names a live step function: the Python body it was handed "
               "out for is gone.")
    assert lines == [refused] * 5 + ["-2", "False", "ok"]


def test_threads_binding_earlier_addresses_never_run_another_guards_body():
    # Threads make guards for bodies of their own, drop most of them, and bind ints handed out
    # earlier by any thread. A guard taking a dead guard's code ran the other thread's body over
    # this binding; now an int runs the body it was handed out for or is refused, and a binding
    # accepted never finds its guard gone (-2) when it steps.
    lines = run_child("""
        import ctypes, random

        def tagged_body(tag):
            class Body:
                @staticmethod
                def _pyfunc(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
                    (ctypes.c_double * 4).from_address(outputs)[2] = tag
            return Body()

        handed = []  # (address, tag) of every guard handed out
        kept = {}    # tag -> body kept alive
        tally = {"ran": 0, "refused": 0, "failed": 0, "wrong": 0}
        lock = threading.Lock()

        def run_through(address):
            s = S()
            s.bind_native(address, ("a", "b"))
            outputs = np.zeros(2, complex)
            s.step_single(np.ones(2, complex), outputs, 0, True, False)
            return outputs[1].real

        def outcome_of(address, tag):
            try:
                got = run_through(address)
            except ValueError:
                return "refused"
            except RuntimeError:
                return "failed"
            return "ran" if got == tag else "wrong"

        def worker(seed, rounds):
            rng = random.Random(seed)
            for n in range(rounds):
                tag = float(seed * 100000 + n)
                body = tagged_body(tag)
                s = S()
                s.bind_native(body, ("a", "b"))
                with lock:
                    handed.append((s._native_step[0], tag))
                    if rng.random() < 0.2:
                        kept[tag] = body
                del body, s
                if n % 16 == 0:
                    gc.collect()
                with lock:
                    address, tag = rng.choice(handed)
                result = outcome_of(address, tag)
                with lock:
                    tally[result] += 1

        threads = [threading.Thread(target=worker, args=(seed, 300)) for seed in range(1, 5)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(tally["wrong"], tally["failed"], sum(tally.values()) == len(handed))
        addresses = [address for address, _ in handed]
        print(len(set(addresses)) == len(addresses))
        # Once everything dropped is collected: the bodies kept run, every other address is refused.
        gc.collect()
        gc.collect()
        after = [outcome_of(address, tag) == ("ran" if tag in kept else "refused") for address, tag in handed]
        print(all(after), len(kept) > 0, len(kept) < len(handed))
    """, seconds=240)
    assert lines == ["0 0 True", "True", "True True True"]


# --- without a child: the refusals themselves -----------------------------------------------------

def one_pole():
    return PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}, frequency_scaling=2 * np.pi)


class Stepper(TimeStepper):
    pass


def test_a_rewritten_structure_is_used_again_once_it_fits():
    state = np.array([1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1.0])
    stepper = Stepper()
    stepper.bind_native("filter", ("a", "b"), state=state)
    state[7] = 100000
    with pytest.raises(ValueError, match="state array too short"):
        stepper.step(steps=2, time_step=1.0, show_progress=False)
    state[7] = 1
    state[10] = 4  # a value, read in place
    out = stepper.step(TimeSeries({"a": [1, 2]}, 1.0), show_progress=False)
    assert np.array_equal(out["b"], [4, 8])


def test_a_model_is_free_to_change_between_runs():
    model = TimeDomainModel(one_pole(), 1e-10)
    model.step(steps=3, time_step=1e-10, show_progress=False)
    model.time_step = 2e-10
    model.reset()
    assert model.time_step == 2e-10
