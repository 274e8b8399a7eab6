"""Electrical routing through `_electrical_mesh`: how the routing mesh grows with its depth and with the
number of obstacles, and what a mesh costs.

Cases (one metal rule of width 0.6 um and spacing 0.4 um: a cell splits while it is at least twice
the 1 um pitch wide, so a mesh over the field reaches depth 10, cells of 1.96 um, and stops there):

1. Depth sweep: 10^4 random rectangles of 2 to 10 um (fixed seed) on the metal layer of a 2 mm
   square field, meshed at depths 0 to 12.
2. Obstacle sweep: 10, 100 and 1000 such rectangles at depth 10 (10^4 is the depth sweep's row).

The time is that of the whole call, best of three, with the cyclic garbage collector paused as in
the routing benchmark: gathering the component's polygons, building the mesh and returning one dict
per leaf cell (the dicts are most of it). Each row runs in a child interpreter with a time and a
memory budget, so that a runaway mesh ends its row (MISSED) rather than the benchmark.

Target from the issue: a mesh of 10^4 obstacles at depth 10 in under 100 ms.
"""

import json
import pathlib
import sys

_TESTS = pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"
sys.path[:0] = [str(_TESTS)]
from limited_child import GIB, run_limited  # noqa: E402

FIELD = 2000.0
SEED = 2026
RULE = ((5, 0), 0.6, 0.4)  # the basic technology's metal layer
DEPTHS = (0, 2, 4, 6, 8, 10, 12)
OBSTACLE_COUNTS = (10, 100, 1000)
SWEEP_OBSTACLES = 10000
SWEEP_DEPTH = 10
TARGET_MS = 100.0
REPEAT = 3
BUDGET_SECONDS = 120
BUDGET_MEMORY = 4 * GIB

# Routing rows: two metal layers joined by one via kind, lengths in um.
UNITS = 100000  # grid units per um
ROUTE_RULES = (((1, 0), 3.0, 3.0), ((2, 0), 3.0, 3.0))
ROUTE_VIAS = (((0, 1), (0, 1), 1.5, 1.5),)
PAD_AREA = 100.0 * 100.0  # field area per net
PAD_CLEARANCE = 5.0       # pads keep this far from obstacles and from each other


# --- cases ---------------------------------------------------------------------------------------

def metal_field(count):
    """A component with `count` random metal rectangles over the field."""
    import numpy as np

    import veltrix

    rng = np.random.default_rng(SEED)
    corners = rng.uniform(0.0, FIELD, (count, 2))
    sizes = rng.uniform(2.0, 10.0, (count, 2))
    component = veltrix.Component("metal_field", veltrix.basic_technology())
    component.add(RULE[0], *[veltrix.Rectangle((x, y), (x + w, y + h)) for (x, y), (w, h) in zip(corners, sizes)])
    return component


def time_mesh(count, depth, repeat=REPEAT):
    """Best seconds of `repeat` meshes of `count` obstacles at `depth`, and the cell count."""
    import gc
    import time

    from veltrix import extension

    component = metal_field(count)
    best, cells = float("inf"), 0
    enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeat):
            start = time.perf_counter()
            result = extension._electrical_mesh(component, [RULE], [], depth)
            best = min(best, time.perf_counter() - start)
            cells = len(result)
            del result
    finally:
        if enabled:
            gc.enable()
    return best, cells


def pad_field(nets, boxes, seed=SEED):
    """A random field of `nets` pad pairs and `boxes` obstacles on two metal layers, in grid units.

    The field is a square of PAD_AREA per net. Obstacles are rectangles of 2 to 10 um, alternately
    on either layer. Each net joins a start pad to an end pad at most a quarter of the field away
    in x and y, each on a random layer; pads keep clear of the obstacles and of each other. Returns
    a dict of rules, vias, obstacle boxes per rule, nets (start, start rule, end, end rule) and
    bounds.
    """
    import numpy as np

    rng = np.random.default_rng(seed)
    side = round((PAD_AREA * nets) ** 0.5)
    obstacles = [[], []]
    for k in range(boxes):
        x, y = rng.uniform(0.0, side, 2)
        w, h = rng.uniform(2.0, 10.0, 2)
        obstacles[k % 2].append(tuple(round(v * UNITS) for v in (x, y, x + w, y + h)))
    margin = PAD_CLEARANCE * UNITS
    every_box = np.array(obstacles[0] + obstacles[1], dtype=np.int64).reshape(-1, 4)

    def clear(point, taken):
        x, y = point
        hit = ((every_box[:, 0] - margin <= x) & (x <= every_box[:, 2] + margin) &
               (every_box[:, 1] - margin <= y) & (y <= every_box[:, 3] + margin))
        return not hit.any() and all(abs(x - u) >= 2 * margin or abs(y - v) >= 2 * margin for u, v in taken)

    pads, pairs = [], []
    edge = 5.0
    while len(pairs) < nets:
        a = rng.uniform(edge, side - edge, 2)
        b = np.clip(a + rng.uniform(-side / 4, side / 4, 2), edge, side - edge)
        a, b = tuple(int(round(v)) * UNITS for v in a), tuple(int(round(v)) * UNITS for v in b)
        layers = rng.integers(0, 2, 2)
        if a == b or not clear(a, pads) or not clear(b, pads + [a]):
            continue
        pads += [a, b]
        pairs.append((a, int(layers[0]), b, int(layers[1])))
    return {"rules": ROUTE_RULES, "vias": ROUTE_VIAS, "obstacles": obstacles, "nets": pairs,
            "bounds": ((0, 0), (side * UNITS, side * UNITS))}


# --- table ---------------------------------------------------------------------------------------

def _mesh_in_child(count, depth):
    """(seconds, cells) of `time_mesh` in a child interpreter, or None past the budget."""
    script = f"""
        import json
        import bench_electrical
        print(json.dumps(bench_electrical.time_mesh({count}, {depth})))
    """
    run = run_limited(script, seconds=BUDGET_SECONDS, memory=BUDGET_MEMORY)
    if run.returncode is None or run.returncode < 0:
        return None
    if run.returncode != 0:
        raise RuntimeError(f"meshing {count} obstacles at depth {depth} failed:\n{run.stderr}")
    return tuple(json.loads(run.lines[-1]))


def _row(name, count, depth):
    measured = _mesh_in_child(count, depth)
    size = f"{count} boxes, depth {depth}"
    targeted = (count, depth) == (SWEEP_OBSTACLES, SWEEP_DEPTH)
    target = f"<{TARGET_MS:.0f} ms" if targeted else "-"
    missed = []
    if measured is None:
        line = f"{name:<24} {size:>24} {'>' + str(BUDGET_SECONDS * 1000):>10} {'-':>9} {'-':>8}"
        missed.append(f"over the {BUDGET_SECONDS} s or {BUDGET_MEMORY // GIB} GiB budget")
    else:
        seconds, cells = measured
        line = f"{name:<24} {size:>24} {seconds * 1e3:10.1f} {cells:9d} {seconds * 1e6 / max(cells, 1):8.2f}"
        if targeted and seconds * 1e3 >= TARGET_MS:
            missed.append(f"{seconds * 1e3:.0f} ms for {cells} cells, "
                          f"{seconds * 1e6 / max(cells, 1):.2f} us per cell returned")
    line += f" {target:>10}"
    print(line + ("  MISSED " + "; ".join(missed) if missed else ""), flush=True)
    return not missed


def _mesh_rows():
    ok = True
    for depth in DEPTHS:
        ok = _row("mesh, depth sweep", SWEEP_OBSTACLES, depth) and ok
    for count in OBSTACLE_COUNTS:
        ok = _row("mesh, obstacle sweep", count, SWEEP_DEPTH) and ok
    return ok


def run_table():
    print(f"{'operation':<24} {'size':>24} {'veltrix ms':>10} {'cells':>9} {'us/cell':>8} {'target':>10}", flush=True)
    ok = _mesh_rows()
    # The routing rows (`_electrical_route`) follow the mesh rows here, in the same columns.
    return ok


def cases():
    return []
