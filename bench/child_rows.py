"""Benchmark rows measured away from the table's process: a script in a limited child interpreter
whose last printed line is its JSON result, and the C++ bench programs built beside the extension."""

import json
import pathlib
import sys

sys.path[:0] = [str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python")]
from limited_child import GIB, run_limited  # noqa: E402,F401  (GIB: the budgets' unit, for callers)


def json_in_child(script, what, seconds, memory, signal_is_over_budget=True):
    """The JSON value of the last line `script` prints in a child interpreter held to `seconds` and
    `memory` bytes, or None past the budget: out of time, or (with `signal_is_over_budget`) ended by
    a signal, which is how the memory limit ends it. Any other failure raises, naming `what`."""
    run = run_limited(script, seconds=seconds, memory=memory)
    if run.returncode is None or (signal_is_over_budget and run.returncode < 0):
        return None
    if run.returncode != 0:
        raise RuntimeError(f"{what} failed:\n{run.stderr}")
    return json.loads(run.lines[-1])


def bench_program(name):
    """The path of the bench program `name`, built beside the extension by `make build`."""
    from veltrix import extension

    program = pathlib.Path(extension.__file__).resolve().parents[2] / name
    if not program.exists():
        raise RuntimeError(f"{program} is missing: build with `make build` first")
    return program
