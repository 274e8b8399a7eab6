"""The kernel thread count: setting it, its errors, and booleans identical on every count."""

import multiprocessing
import os
import random
import signal
import threading
import time

import pytest

import veltrix
from veltrix import Polygon
from veltrix.extension import _kernel_threads


@pytest.fixture
def default_threads():
    yield _kernel_threads(0)
    _kernel_threads(0)


def test_set_and_get(default_threads):
    assert default_threads >= 1
    assert _kernel_threads() == default_threads
    assert _kernel_threads(3) == 3
    assert _kernel_threads() == 3
    assert _kernel_threads(threads=1) == 1
    assert _kernel_threads(0) == default_threads


@pytest.mark.parametrize(
    "value, error",
    [(-1, ValueError), (1025, ValueError), (2**80, ValueError), (1.5, TypeError), ("2", TypeError)],
)
def test_bad_values_leave_the_count(default_threads, value, error):
    _kernel_threads(2)
    with pytest.raises(error, match="Argument 'threads' must be"):
        _kernel_threads(value)
    assert _kernel_threads() == 2


def separated_scene(seed, clusters):
    """Small groups of overlapping squares and slanted quadrilaterals, a few units apart."""
    rng = random.Random(seed)
    first, second = [], []
    for c in range(clusters):
        x0, y0 = (c % 10) * 12.0, (c // 10) * 12.0
        for k in range(rng.randint(2, 5)):
            x, y = x0 + rng.uniform(0, 4), y0 + rng.uniform(0, 4)
            s = rng.uniform(1, 5)
            if rng.random() < 0.5:
                points = [(x, y), (x + s, y), (x + s, y + s), (x, y + s)]
            else:
                points = [(x, y), (x + s, y + 0.3 * s), (x + 0.8 * s, y + s), (x - 0.2 * s, y + 0.7 * s)]
            (first if k % 2 == 0 else second).append(Polygon(points))
    return first, second


def as_lists(polygons):
    return [(p.vertices.tolist(), [h.tolist() for h in p.holes]) for p in polygons]


@pytest.mark.parametrize("operation", ["+", "*", "-", "^"])
def test_boolean_identical_on_every_thread_count(default_threads, operation):
    first, second = separated_scene(7, 60)
    _kernel_threads(1)
    single = as_lists(veltrix.boolean(first, second, operation))
    assert single
    for threads in (2, 4):
        _kernel_threads(threads)
        assert as_lists(veltrix.boolean(first, second, operation)) == single


# Kernel workers are threads of the process, which Python warns about on fork; the child starts
# with an empty pool of its own.
fork_with_workers = pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")


def _boolean_in_child(operation):
    first, second = separated_scene(7, 60)
    return as_lists(veltrix.boolean(first, second, operation))


@pytest.mark.skipif("fork" not in multiprocessing.get_all_start_methods(), reason="no fork on this platform")
@fork_with_workers
def test_forked_process_runs_threaded_booleans(default_threads):
    # The parent has run threaded kernels before the fork; the child runs them again.
    first, second = separated_scene(7, 60)
    _kernel_threads(4)
    expected = as_lists(veltrix.boolean(first, second, "^"))
    with multiprocessing.get_context("fork").Pool(1) as pool:
        assert pool.apply_async(_boolean_in_child, ("^",)).get(timeout=60) == expected


def _wait_for_child(pid, seconds):
    give_up = time.monotonic() + seconds
    while time.monotonic() < give_up:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    pytest.fail("the forked child hung")


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork on this platform")
# The sanitizers' allocator is not fork-safe: a child forked while the other thread allocates can
# find its lock held for good.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="allocator not fork-safe under ASan")
@fork_with_workers
def test_fork_while_another_thread_runs_booleans(default_threads):
    # Another thread keeps threaded booleans running (the interpreter lock released inside them), so
    # the forks land while kernel workers are busy; each child runs threaded booleans of its own.
    first, second = separated_scene(11, 100)
    _kernel_threads(4)
    expected = as_lists(veltrix.boolean(first, second, "-"))
    stop = threading.Event()

    def keep_busy():
        while not stop.is_set():
            veltrix.boolean(first, second, "^")

    busy = threading.Thread(target=keep_busy)
    busy.start()
    try:
        for _ in range(4):
            time.sleep(0.02)
            pid = os.fork()
            if pid == 0:
                code = 1
                try:
                    # The alarm ends a hung child whatever disposition the test run handed down.
                    signal.signal(signal.SIGALRM, signal.SIG_DFL)
                    signal.alarm(60)
                    same = all(as_lists(veltrix.boolean(first, second, "-")) == expected for _ in range(3))
                    # The child's kernels make workers of their own rather than trust the parent's.
                    threaded = not os.path.isdir("/proc/self/task") or len(os.listdir("/proc/self/task")) > 1
                    code = 0 if same and threaded else 2
                finally:
                    os._exit(code)
            status = _wait_for_child(pid, 90)
            assert os.waitstatus_to_exitcode(status) == 0
    finally:
        stop.set()
        busy.join()
