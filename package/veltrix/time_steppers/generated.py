"""Guards around compiled step functions whose body is Python code, so that an exception raised
there becomes the failure code -2 instead of being lost inside a C callback."""

import ctypes

from . import native

# The calling convention of a native step function: int64 f(inputs, outputs, time_index,
# update_state, shutdown, context, state, cstate).
STEP_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                                 ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)


class _Guard:
    """A C step function calling `function`, with its `address`; it must stay alive as long as the
    address is used (the binding holds it)."""

    def __init__(self, function):
        def body(*arguments):
            try:
                result = function(*arguments)
                return 0 if result is None else int(result)
            except BaseException as error:  # a C caller cannot receive an exception
                native._record_raised(error)
                return -2

        self._callback = STEP_FUNCTION(body)
        self.address = ctypes.cast(self._callback, ctypes.c_void_p).value


def _guarded_body(step):
    """None when `step` is compiled (its `address` is an int); otherwise a guard over its Python
    function `_pyfunc`, called through a C callback."""
    address = getattr(step, "address", None)
    if isinstance(address, int) and not isinstance(address, bool) and address:
        return None
    return _Guard(step._pyfunc)
