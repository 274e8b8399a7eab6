"""The note that explains a native step failure with code -2: an exception raised by a Python body
that a guard turned into that code."""

import threading

# The exception of the latest guarded body that raised, per thread: the stepping loop reports the
# failure on the thread that ran the step.
_last = threading.local()


def _record_raised(error):
    """Keeps `error` for the failure report that follows the -2 its guard returns."""
    _last.error = error


def _raised_note(stepper, code):
    """Text appended to the failure report of `stepper` for `code`, or None. The recorded exception
    is consumed, so a later failure never reports a stale one."""
    error = getattr(_last, "error", None)
    _last.error = None
    if code != -2 or error is None:
        return None
    return f"The step function raised {type(error).__name__}: {error}"
