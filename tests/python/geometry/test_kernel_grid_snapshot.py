"""Kernels and layout loads run without the interpreter lock keep the grid of their call while another
thread changes it."""

import json

from limited_child import run_limited

# Shared by both scripts: `while_toggling` runs every call ten times while a second thread toggles
# `config.grid` between two grids; `report` prints how many results matched each grid or neither.
TOGGLER = """
import json, sys, threading
from veltrix import config

def while_toggling(calls, grids):
    stop = threading.Event()
    toggles = 0
    def toggle():
        nonlocal toggles
        while not stop.is_set():
            config.grid = grids[toggles % 2]
            toggles += 1

    # The calls start on one of the two grids: the toggling thread may not have set one yet when
    # the first call reads it.
    config.grid = grids[0]
    sys.setswitchinterval(1e-5)
    thread = threading.Thread(target=toggle)
    thread.start()
    results = {name: [] for name in calls}
    try:
        for _ in range(10):
            for name, call in calls.items():
                results[name].append(call())
    finally:
        stop.set()
        thread.join()
    return results, toggles

def report(results, toggles, expected, describe):
    # Per call: how many results matched the run under the first grid, the second, or neither.
    counts = {name: [0, 0, 0] for name in results}
    for name, outputs in results.items():
        for output in outputs:
            shapes = describe(output)
            counts[name][expected[name].index(shapes) if shapes in expected[name] else 2] += 1
    print(json.dumps({"counts": counts, "toggles": toggles}))
"""


def mixed_runs(script):
    """Runs a race script; gives the calls whose results matched neither grid, by name."""
    run = run_limited(TOGGLER + script, seconds=240)
    assert run.returncode == 0, run.stderr
    report = json.loads(run.lines[-1])
    assert report["toggles"] > 0
    return {name: counts[2] for name, counts in report["counts"].items() if counts[2]}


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

report(*while_toggling(kernels, GRIDS), expected, as_lists)
"""


def test_results_keep_one_grid_while_another_thread_changes_it():
    mixed = mixed_runs(RACE)
    assert not mixed, f"results snapped to two grids: {mixed}"


# The same race for `load_layout`, which reads the file without the lock. The file is written on a
# 1 nm grid: slanted quadrilaterals with vertices anywhere on it, which a load snaps to the grid in
# force, and paths on multiples of 35 nm with a width of 70 nm, which both grids represent exactly,
# so that they load under either. Loads are compared after the other thread has stopped, on a grid
# fine enough not to move a path's points again.
LOAD_RACE = """
import json, os, random, sys, tempfile, threading, warnings
import veltrix
from veltrix import Component, Path, Polygon, config

# A database unit of 1 nm fits neither grid: the load warns about it every time.
warnings.simplefilter("ignore")
GRIDS = (0.01, 0.007)

rng = random.Random(5)
config.grid = 0.001
cell = Component("SCENE")
for c in range(3000):
    x0, y0 = (c % 60) * 3.0, (c // 60) * 3.0
    x, y, s = x0 + rng.uniform(0, 1), y0 + rng.uniform(0, 1), rng.uniform(0.5, 2)
    cell.add((1, 0), Polygon([(x, y), (x + s, y + 0.3 * s), (x + 0.8 * s, y + s), (x - 0.2 * s, y + 0.7 * s)]))
for c in range(200):
    x0, y0 = (c % 20) * 10.5, (c // 20) * 10.5
    cell.add((2, 0), Path((x0, y0), 0.07).segment([(x0 + 3.5, y0), (x0 + 3.5, y0 + 7.0)]))

def describe(components):
    config.grid = 0.00004
    shapes = []
    for component in components.values():
        for layer, structures in sorted(component.structures.items()):
            for s in structures:
                if isinstance(s, Path):
                    shapes.append([repr(s), s.spine().tolist()])
                else:
                    shapes.append([type(s).__name__, s.vertices.tolist()])
    return shapes

with tempfile.TemporaryDirectory() as directory:
    filename = os.path.join(directory, "scene.gds")
    veltrix.write_layout(filename, cell, paths_to_polygons=False)
    loads = {
        "load_layout": lambda: veltrix.load_layout(filename, compact=False),
        "load_layout compact": lambda: veltrix.load_layout(filename, compact=True),
    }
    expected = {}
    for name, load in loads.items():
        expected[name] = []
        for grid in GRIDS:
            config.grid = grid
            expected[name].append(describe(load()))
        assert expected[name][0] != expected[name][1], name
        assert sum(1 for shape in expected[name][0] if shape[0].startswith("Path(")) == 200, name

    results, toggles = while_toggling(loads, GRIDS)

report(results, toggles, expected, describe)
"""


def test_layout_loads_keep_one_grid_while_another_thread_changes_it():
    mixed = mixed_runs(LOAD_RACE)
    assert not mixed, f"layouts loaded on two grids: {mixed}"
