"""Guards around compiled step functions whose body is Python code, so that an exception raised
there becomes the failure code -2 instead of being lost inside a C callback."""

import ctypes
import weakref

from . import native

# The calling convention of a native step function: int64 f(inputs, outputs, time_index,
# update_state, shutdown, context, state, cstate).
STEP_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                                 ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)


class _Slot:
    """A C callback that runs the function of the one guard it was made for. Its code is never
    freed and never serves another guard. The function sits in `calls`, a one-item list that the
    extension sets to None when the guard's own lease ends (native_step_registry.cpp): from then
    on the extension refuses the address, and a call that still reaches it fails with -2 instead
    of running freed code or another guard's body."""

    __slots__ = ("calls", "callback", "address")

    def __init__(self, function):
        calls = self.calls = [function]

        def body(*arguments):
            current = calls[0]
            if current is None:
                native._record_raised(RuntimeError("the guard of this step function is gone"))
                return -2
            try:
                result = current(*arguments)
                return 0 if result is None else int(result)
            except BaseException as error:  # a C caller cannot receive an exception
                native._record_raised(error)
                return -2

        self.callback = STEP_FUNCTION(body)
        self.address = ctypes.cast(self.callback, ctypes.c_void_p).value


# Every slot ever made, for the life of the process: a slot is never freed nor reused, so an
# address handed out for a guard never names another guard's body. A dead guard's slot keeps only
# its callback and closure, about 1.5 KB with the extension's record of the dead address.
_slots = []


class _Guard:
    """A C step function calling `function`, with its `address` and the slot's `_calls`; it must
    stay alive as long as the address is used (the bindings hold it, and `_guards` for as long as
    its body object lives). The extension lists it when it first sees it, with a lease of its own
    that empties `_calls` when the guard is collected: not a weak reference's callback, which runs
    before a collection knows whether a binding made meanwhile has taken the guard back."""

    def __init__(self, function):
        self.function = function
        slot = _Slot(function)
        _slots.append(slot)
        self.address = slot.address
        self._calls = slot.calls


# One guard per body object, for as long as the body lives: the address of its guard, handed out as an
# int, stays valid (and known to the binding) while the body can still be around to bind again.
_guards = weakref.WeakKeyDictionary()


def _guarded_body(step):
    """None when `step` is compiled (its `address` is an int); otherwise the guard over its Python
    function `_pyfunc`, called through a C callback: the same guard for the same body and function."""
    address = getattr(step, "address", None)
    if isinstance(address, int) and not isinstance(address, bool) and address:
        return None
    function = step._pyfunc
    try:
        guard = _guards.get(step)
    except TypeError:  # a body that cannot be referred to weakly gets a guard of its own
        return _Guard(function)
    if guard is None or guard.function is not function:
        guard = _Guard(function)
        _guards[step] = guard
    return guard
