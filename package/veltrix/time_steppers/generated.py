"""Guards around compiled step functions whose body is Python code, so that an exception raised
there becomes the failure code -2 instead of being lost inside a C callback."""

import ctypes
import weakref

from .. import extension

# The calling convention of a native step function: int64 f(inputs, outputs, time_index,
# update_state, shutdown, context, state, cstate).
STEP_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                                 ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)


class _Guard:
    """A C step function calling `function`, with its `address`; it must stay alive as long as the
    address is used (the bindings hold it, and `_guards` for as long as its body object lives). The
    callback calls the extension's call object over `function`, which turns an exception into the
    failure code -2. The extension lists the guard as it is made, with a lease of its own that lives
    exactly as long as the guard: not a weak reference's callback, which runs before a collection
    knows whether a binding made meanwhile has taken the guard back. When the lease ends, the call
    object lets go of `function` (a call that still reaches the address fails with -2), the
    address is refused from then on, and the callback's code is kept for good, outside the
    collector's walk: it is never freed nor given to another guard, so an address handed out for a
    guard never names another guard's body."""

    __slots__ = ("function", "address", "_callback", "_listing", "__weakref__")

    def __init__(self, function):
        self.function = function
        call = extension._guard_call(function)
        self._callback = STEP_FUNCTION(call)
        # The object that owns the callback's code: all ctypes keeps for a callback.
        (code,) = self._callback._objects.values()
        # Read from the callback's own memory: a cast would make the callback refer to itself.
        self.address = ctypes.c_void_p.from_buffer(self._callback).value
        self._listing = extension._list_guard(self, self.address, call, code)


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
