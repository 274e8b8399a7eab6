"""The caller's arrays of the four calls that write one in place (`TimeDomainModel.step_single`,
`TimeStepper.step_single`, `_native_step_call`, `_CircuitKernel.step`): outputs that may not be
written and misaligned arrays are refused naming the array, and inputs sharing memory with the
outputs give what separate arrays give. A read-only page, which the calls once wrote, and Python
code run by a call that tries to move the caller's arrays, or the memory the extension writes in
place, are probed in child processes."""

import numpy as np
import pytest

from veltrix import PoleResidueMatrix, TimeDomainModel, TimeStepper, extension
from limited_child import run_limited


class S(TimeStepper):
    pass


def model():
    return TimeDomainModel(PoleResidueMatrix([-2e9 + 0j], {("A@0", "B@0"): [3e9, 0.25]}), 1e-10)


# Each call over a fresh one-pole model of two keys, as a function of (inputs, outputs).

def model_call():
    m = model()
    return lambda inputs, outputs: m.step_single(inputs, outputs)


def stepper_call():
    m = model()
    s = S()
    s.bind_native(m._native_step, m.keys)
    return lambda inputs, outputs: s.step_single(inputs, outputs, 0, True, False)


def native_call():
    entry = model()._native_step
    return lambda inputs, outputs: extension._native_step_call(entry, 2, inputs, outputs, 0, 1, 0)


def kernel_call():
    k = extension._CircuitKernel([(print, model()._native_step, 2, None)], [], [], [(0, 0, 0), (1, 0, 1)], [], 2,
                                 1e-12, 1e-9, 1)
    return lambda inputs, outputs: k.step(inputs, outputs, 0, True, False)


MAKERS = {"TimeDomainModel.step_single": model_call, "TimeStepper.step_single": stepper_call,
          "_native_step_call": native_call, "_CircuitKernel.step": kernel_call}


def offset_view(count, offset=1):
    """`count` complex values at an odd byte offset into a fresh buffer: not aligned for complex."""
    return np.frombuffer(bytearray(16 * count + offset), dtype=complex, offset=offset, count=count)


def read_only_bytes(count):
    return np.frombuffer(bytes(16 * count), dtype=complex)


INPUTS = [1, 2]


def read_only_outputs():
    outputs = np.zeros(2, complex)
    outputs.flags.writeable = False
    return np.array(INPUTS, complex), outputs


FAULTS = {
    "outputs over an immutable bytes object": (
        lambda: (np.array(INPUTS, complex), read_only_bytes(2)), "Array 'outputs' must be writable."),
    "outputs made read-only": (read_only_outputs, "Array 'outputs' must be writable."),
    "misaligned outputs": (
        lambda: (np.array(INPUTS, complex), offset_view(2)), "Array 'outputs' must be aligned."),
    "misaligned inputs": (
        lambda: (offset_view(2), np.zeros(2, complex)), "Array 'inputs' must be aligned."),
    "misaligned inputs, read-only outputs": (
        lambda: (offset_view(2, 4), read_only_bytes(2)), "Array 'inputs' must be aligned."),
}


@pytest.mark.parametrize("fault", FAULTS)
@pytest.mark.parametrize("call", MAKERS)
def test_arrays_the_call_may_not_use_are_refused_naming_them(call, fault):
    make_arrays, message = FAULTS[fault]
    inputs, outputs = make_arrays()
    before = outputs.tobytes()
    with pytest.raises(ValueError) as raised:
        MAKERS[call]()(inputs, outputs)
    assert str(raised.value) == message
    assert outputs.tobytes() == before


def separate(call, inputs):
    outputs = np.zeros(len(inputs), complex)
    MAKERS[call]()(np.array(inputs, complex), outputs)
    return outputs


# Inputs and outputs over one buffer: the same array, or views shifted by one value.
SHARED = {
    "the same array": lambda values: (values[:2], values[:2]),
    "outputs one value later": lambda values: (values[:2], values[1:3]),
    "outputs one value earlier": lambda values: (values[1:3], values[:2]),
}


@pytest.mark.parametrize("sharing", SHARED)
@pytest.mark.parametrize("call", MAKERS)
def test_inputs_sharing_memory_with_the_outputs_give_what_separate_arrays_give(call, sharing):
    buffer = np.array([1, 2, 3], complex)
    inputs, outputs = SHARED[sharing](buffer)
    want = separate(call, inputs.copy())
    assert np.any(want != 0)  # the model answers these inputs: a wrong read would show
    MAKERS[call]()(inputs, outputs)
    assert np.array_equal(outputs, want)


def test_a_read_only_page_as_outputs_is_refused_by_every_call():
    # A write there ended the process with SIGSEGV.
    result = run_limited("""
        import mmap
        import numpy as np
        from test_step_call_arrays import MAKERS

        page = mmap.mmap(-1, mmap.PAGESIZE, prot=mmap.PROT_READ)
        for name, make in MAKERS.items():
            outputs = np.frombuffer(page, dtype=complex, count=2)
            try:
                make()(np.ones(2, complex), outputs)
                print(name, "wrote")
            except ValueError as error:
                print(name, error)
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == [f"{name} Array 'outputs' must be writable." for name in MAKERS]


def test_python_code_a_call_runs_cannot_move_the_callers_arrays():
    # A kernel's Python member, or a guarded Python body, that resized the array owning the
    # caller's memory made the call write freed memory (heap-use-after-free in the kernel's step).
    # While the call runs it holds each array's owner and a weak reference to it, so NumPy refuses
    # to move it, with or without its count of references; the call then gives what it gives when
    # nothing tries.
    result = run_limited("""
        import ctypes
        import numpy as np
        from veltrix import TimeStepper, extension
        from test_step_call_arrays import S, model

        targets = []  # the caller's arrays that the Python code below tries to move
        moves = []

        def move_owners():
            for array in targets:
                # Inline, so that nothing but the call holds the owner beside its view; NumPy's
                # unchecked road counts no references at all.
                for refcheck in (True, False):
                    try:
                        if array.base is None:
                            array.resize(1 << 16, refcheck=refcheck)
                        elif isinstance(array.base.base, np.ndarray):
                            array.base.base.resize(1 << 16, refcheck=refcheck)
                        else:
                            array.base.resize(1 << 16, refcheck=refcheck)
                        moves.append("moved")
                    except ValueError:
                        moves.append("held")

        def member(inputs, outputs, time_index, update_state, shutdown):
            move_owners()
            outputs[:] = 2 * inputs + 1

        def view(address):
            return np.ctypeslib.as_array(ctypes.cast(address, ctypes.POINTER(ctypes.c_double)), (4,)).view(complex)

        class Guarded:
            @staticmethod
            def _pyfunc(inputs, outputs, time_index, update_state, shutdown, context, state, cstate):
                move_owners()
                view(outputs)[:] = 2 * view(inputs) + 1

        def kernel():
            return extension._CircuitKernel([(member, None, 2, None), (print, model()._native_step, 2, None)],
                                            [], [], [(0, 0, 0), (1, 1, 0)], [], 2, 1e-9, 1e-9, 1)

        def guarded_stepper():
            s = S()
            s.bind_native(Guarded(), ("a", "b"))
            return s

        def guarded_kernel():
            # Keys 0 and 1 feed and receive ports 0 and 1 of the guarded member.
            return extension._CircuitKernel([(print, guarded_stepper()._native_step, 2, None)], [], [],
                                            [(0, 0, 0), (1, 0, 1)], [], 2, 1e-9, 1e-9, 1)

        def kernel_call(make):
            k = make()
            return lambda inputs, outputs: k.step(inputs, outputs, 0, True, False)

        def stepper_over_kernel_call():
            s = S()
            s.bind_native(guarded_kernel()._native_step, ("a", "b"))
            return lambda inputs, outputs: s.step_single(inputs, outputs, 0, True, False)

        def guarded_stepper_call():
            s = guarded_stepper()
            return lambda inputs, outputs: s.step_single(inputs, outputs, 0, True, False)

        def guarded_entry_call():
            s = S()
            s.bind_native(Guarded(), ("a", "b"))
            entry = s._native_step
            return lambda inputs, outputs: extension._native_step_call(entry, 2, inputs, outputs, 0, 1, 0)

        calls = {"_CircuitKernel.step, a Python member": lambda: kernel_call(kernel),
                 "_CircuitKernel.step, a guarded member": lambda: kernel_call(guarded_kernel),
                 "TimeStepper.step_single over that kernel": stepper_over_kernel_call,
                 "TimeStepper.step_single over a guard": guarded_stepper_call,
                 "_native_step_call over a guard": guarded_entry_call}
        # Views of the caller's memory: straight into its owner, or through a view between.
        views = {"owner": lambda values: values[:2].copy(), "view": lambda values: values[:2],
                 "view of a view": lambda values: values[1:][1:3]}
        for name, make in calls.items():
            targets.clear()
            want = np.zeros(2, complex)
            make()(np.array([1, 2j], complex), want)
            for how, cut in views.items():
                inputs, outputs = cut(np.zeros(64, complex)), cut(np.zeros(64, complex))
                inputs[:] = [1, 2j]
                targets[:] = [inputs, outputs]
                moves.clear()
                make()(inputs, outputs)
                print(name, how, moves, np.array_equal(outputs, want) and np.any(want != 0))
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    names = ["_CircuitKernel.step, a Python member", "_CircuitKernel.step, a guarded member",
             "TimeStepper.step_single over that kernel", "TimeStepper.step_single over a guard",
             "_native_step_call over a guard"]
    assert result.lines == [f"{name} {how} {['held'] * 4} True" for name in names
                            for how in ("owner", "view", "view of a view")]


def test_memory_the_extension_writes_in_place_cannot_be_moved_by_python_code():
    # Python code that resized, without NumPy's count of references, the memory the extension keeps
    # writing through raw pointers (a circuit kernel's buffer from its member, the stepping loop's
    # arrays from `step_single`, bound state arrays) made it write freed memory. NumPy refuses while
    # the extension holds the memory, and resizes again once it lets go.
    result = run_limited("""
        import numpy as np
        from veltrix import TimeSeries, TimeStepper, extension
        from test_step_call_arrays import S, model

        def move(array):
            try:
                array.resize(1 << 16, refcheck=False)
                return "moved"
            except ValueError:
                return "held"

        seen = []

        def member(inputs, outputs, time_index, update_state, shutdown):
            seen.append(move(inputs.base))
            outputs[:] = 2 * inputs

        k = extension._CircuitKernel([(member, None, 2, None), (print, model()._native_step, 2, None)],
                                     [], [], [(0, 0, 0), (1, 1, 0)], [], 2, 1e-9, 1e-9, 1)
        outputs = np.zeros(2, complex)
        k.step(np.array([1, 2j], complex), outputs, 0, True, False)
        print("kernel buffer", seen, np.all(np.isfinite(outputs)))

        class Python(TimeStepper):
            keys = ("a", "b")

            def step_single(self, inputs, outputs, time_index, update_state, shutdown):
                seen.extend([move(inputs), move(outputs)])
                outputs[:] = inputs

        seen.clear()
        values = Python().step(TimeSeries({"a": [1, 2, 3]}, 1.0), show_progress=False).values
        print("loop arrays", seen, values["a"].real.tolist())

        base = np.zeros(8)
        state, whole = base[:4], np.array([2.0, 0, 0, 0])
        s = S()
        s.bind_native("differential", ("in", "out"), state=state)
        t = S()
        t.bind_native("differential", ("in", "out"), state=whole)
        held = [move(base), move(whole)]
        s._native_step = None
        t._native_step = None
        print("state", held, [move(base), move(whole)])
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["kernel buffer ['held'] True", f"loop arrays {['held'] * 6} [1.0, 2.0, 3.0]",
                            "state ['held', 'held'] ['moved', 'moved']"]
