"""Timing and the printed table shared by the benchmarks."""

import gc
import time
from contextlib import contextmanager
from dataclasses import dataclass, field
from typing import Callable


def best_time(fn: Callable[[], object], repeat: int) -> float:
    """Best wall time of `repeat` runs, in seconds, with the collector paused."""
    best = float("inf")
    enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeat):
            start = time.perf_counter()
            fn()
            best = min(best, time.perf_counter() - start)
    finally:
        if enabled:
            gc.enable()
    return best


def thread_setting():
    """The binding of the kernel's thread count, or None in builds that do not have it."""
    import veltrix

    return getattr(veltrix.extension, "_kernel_threads", None)


def default_threads():
    """The kernel's thread count in force, or None in builds without the setting."""
    setting = thread_setting()
    return None if setting is None else setting()


def thread_label():
    """The kernel's thread count in force as a table shows it ("?" in builds without the setting)."""
    threads = default_threads()
    return "?" if threads is None else str(threads)


@contextmanager
def single_thread():
    """Keeps the kernels on the calling thread inside the block, then restores the default."""
    setting = thread_setting()
    setting(1)
    try:
        yield
    finally:
        setting(0)


def default_then_single_thread(default_target, one_thread_target):
    """(threads, target) for a row on the default thread count, then for one on a single thread;
    the loop body of the second runs with the kernels on one thread."""
    yield default_threads(), default_target
    with single_thread():
        yield 1, one_thread_target


@dataclass
class Case:
    """One workload: our implementation beside reference libraries doing the same job.

    `target` is the largest acceptable ratio of our time to the fastest reference; a ratio keeps
    the target independent of the machine. `check` runs once before timing and asserts that the
    tools agree on the result, so the table never compares different work.
    """

    name: str
    size: str
    ours: Callable[[], object]
    references: dict = field(default_factory=dict)
    target: float = 2.0
    check: Callable[[], None] | None = None
    repeat: int = 3


REFERENCE_COLUMNS = ("shapely", "klayout")


def _ms(seconds):
    return f"{seconds * 1e3:10.1f}" if seconds < 10 else f"{seconds * 1e3:10.0f}"


def run_cases(cases) -> bool:
    """Times every case and prints one table; returns False when a case misses its target.

    Reference columns show the time and, in parentheses, that time divided by ours (above 1: we
    are faster).
    """
    ok = True
    header = f"{'operation':<34} {'size':>14} {'veltrix ms':>10}"
    for name in REFERENCE_COLUMNS:
        header += f" {name + ' ms':>20}"
    print(header + f" {'target':>8}", flush=True)
    for case in cases:
        if case.check is not None:
            case.check()
        ours = best_time(case.ours, case.repeat)
        line = f"{case.name:<34} {case.size:>14} {_ms(ours)}"
        fastest = float("inf")
        for name in REFERENCE_COLUMNS:
            fn = case.references.get(name)
            if fn is None:
                line += f" {'-':>20}"
                continue
            t = best_time(fn, case.repeat)
            fastest = min(fastest, t)
            line += f" {_ms(t)} ({t / ours:6.2f}x)"
        passed = ours <= case.target * fastest
        ok = ok and passed
        line += f" {case.target:>7.1f}x" + ("" if passed else "  MISSED")
        print(line, flush=True)
    return ok
