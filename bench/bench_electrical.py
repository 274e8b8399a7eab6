"""Electrical routing: how the routing mesh of `_electrical_mesh` grows with its depth and with the
number of obstacles and what a mesh costs; then what `_electrical_route` costs on random pad fields.

Cases (one metal rule of width 0.6 um and spacing 0.4 um: a cell splits while it is at least twice
the 1 um pitch wide, so a mesh over the field reaches depth 10, cells of 1.96 um, and stops there):

1. Depth sweep: 10^4 random rectangles of 2 to 10 um (fixed seed) on the metal layer of a 2 mm
   square field, meshed at depths 0 to 12.
2. Obstacle sweep: 10, 100 and 1000 such rectangles at depth 10 (10^4 is the depth sweep's row).

The time is that of the whole call, best of three, with the cyclic garbage collector paused as in
the routing benchmark: gathering the component's polygons, building the mesh and returning one dict
per leaf cell (the dicts are most of it). Each row runs in a child interpreter with a time and a
memory budget, so that a runaway mesh ends its row (MISSED) rather than the benchmark.

3. Routing: `_electrical_route` on N pad pairs (10, 100, 200 and 500 nets) with 10 obstacles per
   net (so the 200-net row has 2,000), on two metal layers of width and spacing 3 um joined by
   one 3 um via kind, in a square field of 100 x 100 um per net (see `pad_field`). Every end has
   a 6 um square pad on its layer, given as the net's own metal. Depth 8 (the finest the 6 um
   pitch allows there), 8 negotiated passes, partial results allowed. The time is that of the
   whole call (best of three below 100 nets, one call above). The work counts (negotiated
   passes, searches, labels per search) come from build/electrical_route_counts, which routes
   the same field with the same router in C++ and reports what `_electrical_route` does not.

Targets: a mesh of 10^4 obstacles at depth 10 in under 100 ms; 200 two-pin nets on
two layers with 2,000 obstacle boxes in under 2 s on one thread.
"""

import json

from child_rows import GIB, bench_program, json_in_child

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
PAD_HALF = 3.0            # pads are squares of twice this side
PAD_CLEARANCE = 8.0       # pad centres keep this far from obstacles, twice this from each other
VIA_COST = 1.0
ROUTE_DEPTH = 8
ROUTE_ITERATIONS = 8
ROUTE_SIZES = (10, 100, 200, 500)
BOXES_PER_NET = 10
TARGET_NETS, TARGET_SECONDS = 200, 2.0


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


def route_arguments(field):
    """The positional arguments of `_electrical_route` for a `pad_field`, in um."""
    import veltrix

    def um(point):
        return (point[0] / UNITS, point[1] / UNITS)

    def pad(point):
        x, y = um(point)
        return veltrix.Rectangle((x - PAD_HALF, y - PAD_HALF), (x + PAD_HALF, y + PAD_HALF))

    obstacles = [[veltrix.Rectangle((x0 / UNITS, y0 / UNITS), (x1 / UNITS, y1 / UNITS)) for x0, y0, x1, y1 in boxes]
                 for boxes in field["obstacles"]]
    nets = [(um(a), ra, um(b), rb, [(ra, pad(a)), (rb, pad(b))], None, None, VIA_COST)
            for a, ra, b, rb in field["nets"]]
    vias = [(list(joined), list(metal), fx, fy) for joined, metal, fx, fy in field["vias"]]
    bounds = tuple(um(p) for p in field["bounds"])
    return ([tuple(rule) for rule in field["rules"]], obstacles, vias, nets, bounds, ROUTE_DEPTH, ROUTE_ITERATIONS,
            0, 0, 1, 0)


def counts_input(field):
    """The pad field as the text build/electrical_route_counts reads (grid units)."""
    lines = [str(len(field["rules"]))]
    lines += [f"{layer} {datatype} {round(width * UNITS)} {round(spacing * UNITS)}"
              for (layer, datatype), width, spacing in field["rules"]]
    lines.append(str(len(field["vias"])))
    lines += [f"{sum(1 << i for i in joined)} {sum(1 << i for i in metal)} {round(fx * UNITS)} {round(fy * UNITS)}"
              for joined, metal, fx, fy in field["vias"]]
    for boxes in field["obstacles"]:
        lines.append(str(len(boxes)))
        lines += [" ".join(map(str, box)) for box in boxes]
    lines.append(str(len(field["nets"])))
    lines += [f"{a[0]} {a[1]} {ra} {b[0]} {b[1]} {rb} {round(VIA_COST * UNITS)} {round(PAD_HALF * UNITS)}"
              for a, ra, b, rb in field["nets"]]
    (x0, y0), (x1, y1) = field["bounds"]
    lines += [f"{x0} {y0} {x1} {y1}", f"{ROUTE_DEPTH} {ROUTE_ITERATIONS}"]
    return "\n".join(lines) + "\n"


def time_route(nets):
    """Best seconds of `_electrical_route` on the `nets`-pair field, and the number of nets routed."""
    import gc
    import time
    import warnings

    from veltrix import extension

    arguments = route_arguments(pad_field(nets, BOXES_PER_NET * nets))
    best, routed = float("inf"), 0
    enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(REPEAT if nets < 100 else 1):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", RuntimeWarning)  # nets left out are counted below
                start = time.perf_counter()
                result = extension._electrical_route(*arguments)
                best = min(best, time.perf_counter() - start)
            routed = sum(route is not None for route in result)
            del result
    finally:
        if enabled:
            gc.enable()
    return best, routed


def route_counts(nets):
    """What build/electrical_route_counts reports for the `nets`-pair field, or None past the budget."""
    import subprocess

    program = bench_program("electrical_route_counts")
    try:
        run = subprocess.run([str(program)], input=counts_input(pad_field(nets, BOXES_PER_NET * nets)),
                             capture_output=True, text=True, timeout=BUDGET_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    if run.returncode != 0:
        raise RuntimeError(f"routing {nets} nets in the bench program failed:\n{run.stderr}")
    return json.loads(run.stdout)


# --- table ---------------------------------------------------------------------------------------

def _mesh_in_child(count, depth):
    """(seconds, cells) of `time_mesh` in a child interpreter, or None past the budget."""
    script = f"""
        import json
        import bench_electrical
        print(json.dumps(bench_electrical.time_mesh({count}, {depth})))
    """
    measured = json_in_child(script, f"meshing {count} obstacles at depth {depth}", BUDGET_SECONDS, BUDGET_MEMORY)
    return None if measured is None else tuple(measured)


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


def _route_in_child(nets):
    """(seconds, routed) of `time_route` in a child interpreter, or None past the budget."""
    script = f"""
        import json
        import bench_electrical
        print(json.dumps(bench_electrical.time_route({nets})))
    """
    measured = json_in_child(script, f"routing {nets} nets", BUDGET_SECONDS, BUDGET_MEMORY)
    return None if measured is None else tuple(measured)


def _route_rows():
    print(f"\n{'operation':<24} {'size':>24} {'veltrix s':>10} {'routed':>7} {'passes':>6} {'searches':>8} "
          f"{'labels/search':>13} {'tracks':>8} {'target':>8}", flush=True)
    ok = True
    for nets in ROUTE_SIZES:
        measured = _route_in_child(nets)
        counts = route_counts(nets)
        size = f"{nets} nets, {BOXES_PER_NET * nets} boxes"
        targeted = nets == TARGET_NETS
        target = f"<{TARGET_SECONDS:g} s" if targeted else "-"
        missed = []
        if measured is None:
            time_text, routed_text = f">{BUDGET_SECONDS}", "-"
            missed.append(f"over the {BUDGET_SECONDS} s or {BUDGET_MEMORY // GIB} GiB budget")
        else:
            seconds, routed = measured
            time_text, routed_text = f"{seconds:.2f}", f"{routed}/{nets}"
            if targeted and seconds >= TARGET_SECONDS:
                missed.append(f"{seconds:.1f} s")
        if counts is None:
            work = f"{'-':>6} {'-':>8} {'-':>13} {'-':>8}"
        else:
            per_search = counts["labels"] / max(counts["searches"], 1)
            work = f"{counts['passes']:6d} {counts['searches']:8d} {per_search:13.0f} {counts['tracks']:8d}"
            if missed and counts["passes"] == ROUTE_ITERATIONS:
                missed.append(f"the passes never ended clean ({counts['passes']} of {ROUTE_ITERATIONS}), "
                              f"{counts['searches']} searches of {per_search:.0f} labels each")
        line = f"{'route, pad pairs':<24} {size:>24} {time_text:>10} {routed_text:>7} {work} {target:>8}"
        print(line + ("  MISSED " + "; ".join(missed) if missed else ""), flush=True)
        ok = ok and not missed
    return ok


def run_table():
    print(f"{'operation':<24} {'size':>24} {'veltrix ms':>10} {'cells':>9} {'us/cell':>8} {'target':>10}", flush=True)
    ok = _mesh_rows()
    return _route_rows() and ok


def cases():
    return []
