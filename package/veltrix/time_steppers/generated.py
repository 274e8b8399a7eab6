"""Guards around compiled step functions whose body is Python code, so that an exception raised
there becomes the failure code -2 instead of being lost inside a C callback."""

import collections
import ctypes
import weakref

from . import native

# The calling convention of a native step function: int64 f(inputs, outputs, time_index,
# update_state, shutdown, context, state, cstate).
STEP_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                                 ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)


class _Slot:
    """A C callback that runs the function of the guard it serves. Its code is never freed: once
    its guard has died it waits for the next guard, so the address of a dead guard never comes to
    name other code (the extension refuses such an address), and a call that reaches an idle slot
    fails with -2 instead of running freed code."""

    def __init__(self):
        self.function = None
        def body(*arguments):
            function = self.function
            if function is None:
                native._record_raised(RuntimeError("the guard of this step function is gone"))
                return -2
            try:
                result = function(*arguments)
                return 0 if result is None else int(result)
            except BaseException as error:  # a C caller cannot receive an exception
                native._record_raised(error)
                return -2

        self.callback = STEP_FUNCTION(body)
        self.address = ctypes.cast(self.callback, ctypes.c_void_p).value


# Slots whose guard has died, oldest first, so that an address stays idle as long as the others
# allow; every slot ever made stays referred to, by a guard or from here.
_idle_slots = collections.deque()


def _release_slot(slot):
    slot.function = None
    _idle_slots.append(slot)


class _Guard:
    """A C step function calling `function`, with its `address`; it must stay alive as long as the
    address is used (the bindings hold it, and `_guards` for as long as its body object lives)."""

    def __init__(self, function):
        self.function = function
        slot = _idle_slots.popleft() if _idle_slots else _Slot()
        slot.function = function
        self.address = slot.address
        weakref.finalize(self, _release_slot, slot).atexit = False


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
