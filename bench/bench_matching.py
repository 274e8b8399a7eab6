"""Geometric path-length matching through `_match_geometry`: a bus of routes laid by the package's own
route function, matched under the "equal" bend contract by riding a bus above the fan.

Cases: 8, 32 and 128 routes of an ordered fan (pitch 10 um, rise 30 um, bend radius 2 um), each a
Manhattan route with two bends, all matched to one common target. Every route is re-laid once as a
stub that the reshape callable regenerates through the matcher's waypoints with `_route`.

Columns: the time of the `_match_geometry` call per matched route, and the Python calls per route:
the matcher's callbacks (measure, make_section, reshape, restore) plus the section factories that
`_route` calls inside reshape. Every run goes into a child interpreter with a time and memory budget.

Targets: under 40 Python calls and under 5 ms per matched route.
"""

import pathlib
import sys

_TESTS = pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"
sys.path[:0] = [str(_TESTS / "matching"), str(_TESTS)]
from child_rows import GIB, json_in_child  # noqa: E402

ROUTE_COUNTS = (8, 32, 128)
TARGET_CALLS = 40
TARGET_MS_PER_ROUTE = 5.0
REPEAT = 3
BUDGET_SECONDS = 300
BUDGET_MEMORY = 4 * GIB


def match_bus(count):
    """Matches a fresh fan of `count` routes once: (seconds, Python calls, matched routes)."""
    import gc
    import time

    import matching_routes as m
    from veltrix import extension

    routes = m.fan(count)
    callbacks = m.Callbacks(routes, 2.0)
    arguments = m.arguments(routes, [0.0] * count, 2.0, callbacks, bends=2)
    factories = m.Sections.calls
    enabled = gc.isenabled()
    gc.disable()
    try:
        start = time.perf_counter()
        result = extension._match_geometry(*arguments)
        seconds = time.perf_counter() - start
    finally:
        if enabled:
            gc.enable()
    calls = (callbacks.calls["measure"] + callbacks.calls["make_section"] + callbacks.calls["reshape"] +
             len(callbacks.calls["restore"]) + m.Sections.calls - factories)
    matched = count if result["handled"] else 0
    if matched:
        target = result["targets"][0]
        if any(abs(m.length(r) - target) > 0.001 for r in routes):
            raise AssertionError("a matched route misses the common target")
        if extension._route_collisions(routes, [], None, 0.0) != ([], []):
            raise AssertionError("matched routes collide")
    return seconds, calls, matched


def _match_in_child(count):
    script = f"""
        import json
        import bench_matching
        runs = [bench_matching.match_bus({count}) for _ in range({REPEAT})]
        print(json.dumps(min(runs)))
    """
    # A child ended by a signal is a failure here, not a row over the budget.
    return json_in_child(script, f"matching {count} routes", BUDGET_SECONDS, BUDGET_MEMORY,
                         signal_is_over_budget=False)


def _row(count):
    name = "bus of routes, equal bends"
    size = f"{count} routes"
    target = f"<{TARGET_CALLS} calls, <{TARGET_MS_PER_ROUTE:.0f} ms"
    measured = _match_in_child(count)
    if measured is None:
        print(f"{name:<28} {size:>12} {'-':>10} {'-':>12} {'-':>10} {target:>22}  MISSED over the "
              f"{BUDGET_SECONDS} s budget", flush=True)
        return False
    seconds, calls, matched = measured
    missed = []
    if matched != count:
        missed.append(f"{count - matched} routes unmatched")
    per_route_ms = seconds * 1e3 / max(matched, 1)
    calls_per_route = calls / count
    if calls_per_route >= TARGET_CALLS:
        missed.append(f"{calls_per_route:.1f} Python calls per route")
    if per_route_ms >= TARGET_MS_PER_ROUTE:
        missed.append(f"{per_route_ms:.2f} ms per route")
    line = (f"{name:<28} {size:>12} {seconds * 1e3:10.1f} {per_route_ms:12.3f} {calls_per_route:10.1f} "
            f"{target:>22}")
    print(line + ("  MISSED " + ", ".join(missed) if missed else ""), flush=True)
    return not missed


def run_table():
    print(f"{'operation':<28} {'size':>12} {'veltrix ms':>10} {'ms/route':>12} {'calls/route':>10} "
          f"{'target':>22}", flush=True)
    ok = True
    for count in ROUTE_COUNTS:
        ok = _row(count) and ok
    return ok


def cases():
    return []
