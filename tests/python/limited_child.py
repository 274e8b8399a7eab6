"""Runs a script in a child interpreter with a time and an address-space limit, for probes that
would hang or take the machine if the fault they guard against came back."""

import os
import subprocess
import sys
import textwrap
import threading
import time
from dataclasses import dataclass

GIB = 1 << 30


@dataclass
class ChildRun:
    returncode: int  # negative: the signal that ended the child; None: it ran out of time
    stdout: str
    stderr: str

    @property
    def lines(self):
        return self.stdout.splitlines()


def _limit_memory(limit):
    def apply():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def _sanitized():
    # AddressSanitizer reserves terabytes of address space, so an address-space limit cannot hold
    # in a sanitizer run; there the resident size is watched instead.
    return "libasan" in os.environ.get("LD_PRELOAD", "")


def allocation_failures_raise():
    """Whether an allocation that fails in a child raises MemoryError: not under the sanitizers,
    whose allocator ends the process instead and which take no address-space limit."""
    return not _sanitized()


def _resident_bytes(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def run_limited(script, seconds=60, memory=4 * GIB):
    """Runs `script` (dedented) with the test's import path. The child is killed after `seconds`
    (returncode None) or once it holds more than `memory` bytes (returncode -SIGKILL)."""
    # The BLAS libraries that NumPy and SciPy load reserve buffers for every core at import, over a
    # gigabyte on a many-core machine; one thread keeps the limit meaning the same on any machine.
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path), "OPENBLAS_NUM_THREADS": "1"}
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(script)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env,
                             preexec_fn=None if _sanitized() else _limit_memory(memory))
    outputs = {}
    reader = threading.Thread(target=lambda: outputs.update(zip(("out", "err"), child.communicate())))
    reader.start()
    deadline = time.monotonic() + seconds
    timed_out = False
    while reader.is_alive():
        if time.monotonic() > deadline:
            timed_out = True
            child.kill()
            break
        if _resident_bytes(child.pid) > memory:
            child.kill()
            break
        reader.join(0.02)
    reader.join()
    return ChildRun(None if timed_out else child.returncode, outputs.get("out", ""), outputs.get("err", ""))
