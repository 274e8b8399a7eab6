"""Runs the benchmark modules (bench_*.py, or those named) and exits non-zero when a target is missed.

The first and last lines give the machine's conditions (hardware threads, the cores this run may
use, the load average), which every figure taken from the tables holds for.
"""

import importlib
import os
import pathlib
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))

from timing import default_threads, run_cases  # noqa: E402


def _load():
    return ", ".join(f"{value:.1f}" for value in os.getloadavg())


def main(argv):
    selected = set(argv[1:])
    modules = [path.stem for path in sorted(here.glob("bench_*.py")) if not selected or path.stem in selected]
    unknown = selected - set(modules)
    if unknown:
        print(f"no benchmark module named {', '.join(sorted(unknown))}", file=sys.stderr)
        return 2
    threads = default_threads()
    print(f"machine: {os.cpu_count()} hardware threads, {len(os.sched_getaffinity(0))} cores available to this "
          f"run, kernel threads by default {'?' if threads is None else threads}, load average {_load()} "
          f"(1, 5, 15 min)", flush=True)
    # Each module's cases are made when the run reaches them (some build large inputs lazily).
    loaded = [importlib.import_module(name) for name in modules]
    cases = (case for module in loaded for case in module.cases())
    ok = run_cases(cases)
    # Modules whose measurements do not fit the common table print a table of their own.
    for module in loaded:
        if hasattr(module, "run_table"):
            print()
            ok = module.run_table() and ok
    print(f"\nload average at the end {_load()} (1, 5, 15 min)", flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
