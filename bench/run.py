"""Runs the benchmark modules (bench_*.py, or those named) and exits non-zero when a target is missed."""

import importlib
import pathlib
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))

from timing import run_cases  # noqa: E402


def main(argv):
    selected = set(argv[1:])
    modules = [path.stem for path in sorted(here.glob("bench_*.py")) if not selected or path.stem in selected]
    # Each module's cases are made when the run reaches them (some build large inputs lazily).
    loaded = [importlib.import_module(name) for name in modules]
    cases = (case for module in loaded for case in module.cases())
    ok = run_cases(cases)
    # Modules whose measurements do not fit the common table print a table of their own.
    for module in loaded:
        if hasattr(module, "run_table"):
            print()
            ok = module.run_table() and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
