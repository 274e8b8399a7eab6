"""Kernels run without the interpreter lock keep the grid of their call while another thread changes it."""

import json

from limited_child import run_limited

# A second thread toggles `config.grid` between two grids while the main thread runs each kernel
# many times. Every result must be exactly what the kernel gives under one of the two grids with no
# other thread running. The grids (700 and 1000 length units) share only every 7000th unit, so a
# result holding polygons snapped to both matches neither.
RACE = """
import json, random, sys, threading
import veltrix
from veltrix import Polygon, config

GRIDS = (0.01, 0.007)

def scene(seed, clusters):
    # Groups of overlapping slanted quadrilaterals a few units apart: many clusters, so the kernels
    # run long enough for the other thread to change the grid meanwhile, and slanted edges, whose
    # crossings are snapped.
    rng = random.Random(seed)
    first, second = [], []
    for c in range(clusters):
        x0, y0 = (c % 20) * 12.0, (c // 20) * 12.0
        for k in range(4):
            x, y, s = x0 + rng.uniform(0, 4), y0 + rng.uniform(0, 4), rng.uniform(1, 5)
            points = [(x, y), (x + s, y + 0.3 * s), (x + 0.8 * s, y + s), (x - 0.2 * s, y + 0.7 * s)]
            (first if k % 2 == 0 else second).append(Polygon(points))
    return first, second

first, second = scene(3, 200)
kernels = {
    "boolean": lambda: veltrix.boolean(first, second, "^"),
    "offset": lambda: veltrix.offset(first, 0.3, round_joins=True),
    "heal": lambda: veltrix.heal(first + second, 0.2),
    "envelope": lambda: [veltrix.envelope(first, 0.5, trim_x_min=True, round_joins=True)],
}

def as_lists(polygons):
    return [(p.vertices.tolist(), [h.tolist() for h in p.holes]) for p in polygons]

expected = {}
for name, kernel in kernels.items():
    expected[name] = []
    for grid in GRIDS:
        config.grid = grid
        expected[name].append(as_lists(kernel()))
    assert expected[name][0] != expected[name][1], name

stop = threading.Event()
toggles = 0
def toggle():
    global toggles
    while not stop.is_set():
        config.grid = GRIDS[toggles % 2]
        toggles += 1

sys.setswitchinterval(1e-5)
thread = threading.Thread(target=toggle)
thread.start()
counts = {name: [0, 0, 0] for name in kernels}  # results under the first grid, the second, neither
try:
    for _ in range(10):
        for name, kernel in kernels.items():
            result = as_lists(kernel())
            counts[name][expected[name].index(result) if result in expected[name] else 2] += 1
finally:
    stop.set()
    thread.join()
print(json.dumps({"counts": counts, "toggles": toggles}))
"""


def test_results_keep_one_grid_while_another_thread_changes_it():
    run = run_limited(RACE, seconds=240)
    assert run.returncode == 0, run.stderr
    report = json.loads(run.lines[-1])
    assert report["toggles"] > 0
    mixed = {name: counts[2] for name, counts in report["counts"].items() if counts[2]}
    assert not mixed, f"results snapped to two grids: {mixed}"
