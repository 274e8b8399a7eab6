"""Optical auto-routing through `_route_auto`: parallel nets across an obstacle field beside
networkx's A*, a dense fan-out, one long route with many bends, and how the time of such a route
grows with its length.

Cases (grid 1 um, bend radius 5 um, the straight and S-bend sections and the end devices of the
routing tests, a bend costing 20 cells of travel):

1. N parallel nets (10, 100, 500) across a 2 mm square field holding 200 random rectangular
   obstacles (fixed seed), from a column of device ends on the left edge to one on the right edge.
   The result dictionary gives the search nodes of every net's final search and the time of the
   rip-up rounds; it does not count the rounds, so the table shows their time.
2. A 64-pin fan-out from a pin row of 10 um pitch to one of 20 um pitch, 500 um further on.
3. One route of 5 mm with 20 bends, up a walled staircase corridor of 10 stairs. Routes up 2 to 16
   stairs (1.2 mm to 7.9 mm) give the growth of the time with the route length as the exponent of a
   power law fitted to them; the target is the exponent of n log n over the same lengths in cells.

Each of our runs goes into a child interpreter with a time budget, so that a slow router ends its
row (MISSED) rather than the benchmark.

The floor beside case 1 is networkx's `astar_path` with the Manhattan heuristic on the 4-connected
grid cells, routing the nets in the same order, each over the search window our search uses for it:
the bounds of the 64-cell tiles that hold obstacle or route cells and both ends, grown by the
default margin (four bend-stamp sides plus half the larger end-to-end distance in cells). That
window spans the whole field and more, so a networkx graph of it (millions of nodes) is not built:
the graph hands networkx the neighbours of a cell when its search asks for them, which is cheaper
than building the window. The floor routes a line of cells with free turns: its cells are blocked
where a route's centre line could not pass, which is obstacle cells and earlier routes' cells grown
by the waveguide's half width plus the collision offset. Its time is the search alone. For 500 nets
it routes the first 100 nets only; both sides are compared per net.

Targets: 100 nets in under 2 s (all routed), our time per net at least 10x below
networkx's, case 3 under 50 ms, and a length exponent no worse than n log n.
"""

import gc
import math
import pathlib
import sys
import time

import networkx as nx
import numpy as np

import veltrix
from veltrix import extension

_TESTS = pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"
sys.path[:0] = [str(_TESTS / "routing"), str(_TESTS)]
import route_sections  # noqa: E402
from child_rows import GIB, json_in_child  # noqa: E402

FIELD = 2000.0
GRID = 1.0
OBSTACLES = 200
SEED = 2026
NET_COUNTS = (10, 100, 500)
FLOOR_NETS = 100  # the networkx floor routes at most this many nets of a case
COLLISION_OFFSET = 0.5
TECHNOLOGY = veltrix.basic_technology()
# The sections and device ends are made without a technology of their own.
veltrix.config.default_technology = TECHNOLOGY
TILE = 64  # cells per side of an occupancy tile of our grid
TARGET_100_NETS_MS = 2000.0
TARGET_RATIO = 10.0
TARGET_LONG_ROUTE_MS = 50.0
LONG_ROUTE_BENDS = 20
SCALING_STAIRS = (2, 4, 8, 16)
REPEAT = 3
# A bend advances the route by its radius along both axes, the travel of 2 x 5 straight cells; it
# costs more than that, so that the cheapest route is also the one with the fewest bends.
BEND_COST = 20.0
# Every routing run goes into a child interpreter with these limits, so that a slow router ends its
# row (MISSED) instead of the benchmark.
BUDGET_SECONDS = 300
BUDGET_MEMORY = 8 * GIB


# --- cases ---------------------------------------------------------------------------------------

def _obstacle_boxes(rng):
    # Kept clear of the device ends at both edges so that every net can leave and enter its ports.
    boxes = []
    for _ in range(OBSTACLES):
        w, h = rng.uniform(4.0, 12.0, 2)
        x, y = rng.uniform(60.0, FIELD - 60.0), rng.uniform(0.0, FIELD)
        boxes.append((x - w / 2, y - h / 2, x + w / 2, y + h / 2))
    return boxes


def _rectangles(boxes):
    return [veltrix.Rectangle((x0, y0), (x1, y1)) for x0, y0, x1, y1 in boxes]


class Case:
    """The inputs of one `_route_auto` call; `make` builds a fresh target component each time, since
    a call adds its routes to it."""

    def __init__(self, ends, boxes, **arguments):
        self.ends = ends  # per net: ((x, y), (x, y)), source and target port centres
        self.boxes = boxes
        self.arguments = arguments

    def make(self):
        component = veltrix.Component("routing_case", TECHNOLOGY)
        device = route_sections.terminal()
        nets = []
        for source, target in self.ends:
            # A left end's port is left along +x, a right end's entered along +x.
            a = component.add_reference(route_sections.place(device, source, 180))
            b = component.add_reference(route_sections.place(device, target, 0))
            nets.append(((a, "P0", 0), (b, "P0", 0)))
        return component, nets

    def route(self):
        """Routes the case once: (seconds, result dictionary, component)."""
        component, nets = self.make()
        factories = route_sections.SectionFactories()
        arguments = route_sections.route_auto_arguments(
            component, nets, factories, obstacles=_rectangles(self.boxes), grid_size=GRID,
            collision_offset=COLLISION_OFFSET, bend90_cost=BEND_COST, **self.arguments)
        enabled = gc.isenabled()
        gc.disable()
        try:
            start = time.perf_counter()
            result = extension._route_auto(*arguments)
            seconds = time.perf_counter() - start
        finally:
            if enabled:
                gc.enable()
        return seconds, result, component


def parallel_nets(count):
    rng = np.random.default_rng(SEED)
    boxes = _obstacle_boxes(rng)
    pitch = FIELD / count
    ends = [((0.0, (i + 0.5) * pitch), (FIELD, (i + 0.5) * pitch)) for i in range(count)]
    return Case(ends, boxes, s_bends=False, refine=False, max_iterations=400000)


def fan_out(pins=64, pitch=10.0, spread=20.0, distance=500.0):
    middle = (pins - 1) / 2
    ends = [((0.0, (i - middle) * pitch), (distance, (i - middle) * spread)) for i in range(pins)]
    return Case(ends, [], s_bends=False, refine=False, net_reorder=True)


def staircase(steps, step=240.0, half_width=15.0, thickness=2.0):
    """A walled corridor climbing `steps` stairs of `step` um: the route runs along it, turning twice per
    stair, over (2 steps + 1) x `step` um. Every way along it has the same length and the walls keep
    the search inside it, so the corridor grows with the route and nothing else does."""
    d, t = half_width, thickness
    boxes = [(-d - t, -d, -d, d)]  # closes the corridor behind the source
    for k in range(steps + 1):
        x, y = k * step, k * step
        top_end = x + step - d if k < steps else x + step
        bottom_end = x + step + d if k < steps else x + step
        boxes.append((x - d, y + d, top_end, y + d + t))  # above the run
        boxes.append((x + d if k else -d, y - d - t, bottom_end, y - d))  # below the run
        if k < steps:
            boxes.append((x + step - d - t, y + d, x + step - d, y + step + d))  # left of the climb
            boxes.append((x + step + d, y - d, x + step + d + t, y + step - d))  # right of the climb
    ends = [((0.0, 0.0), ((steps + 1) * step, steps * step))]
    return Case(ends, boxes, s_bends=False, refine=False, max_iterations=2000000)


def route_length(component):
    """Length of the built routes in um: straight sections end to end, bends along their arcs."""
    total = 0.0
    for route in component.references:
        if not route.component.name.startswith("route_auto_"):
            continue
        for section in route.component.references:
            c = section.component
            if c.name == "bend":
                total += math.pi / 2 * route_sections.RADIUS
            else:
                a, b = (c.ports[name].center for name in ("P0", "P1"))
                total += math.dist(a, b)
    return total


# --- networkx floor ------------------------------------------------------------------------------

_NO_DATA = {}


class _Adjacency:
    """The free 4-connected neighbours of a cell inside the current window, made on request."""

    def __init__(self, raster):
        self.raster = raster
        self.window = (0, 0, 0, 0)

    def __getitem__(self, node):
        raster, rows = self.raster.blocked, self.raster.rows
        x0, y0, x1, y1 = self.window
        ix, iy = divmod(node, rows)
        out = {}
        if ix > x0 and not raster[node - rows]:
            out[node - rows] = _NO_DATA
        if ix < x1 and not raster[node + rows]:
            out[node + rows] = _NO_DATA
        if iy > y0 and not raster[node - 1]:
            out[node - 1] = _NO_DATA
        if iy < y1 and not raster[node + 1]:
            out[node + 1] = _NO_DATA
        return out


class _Nodes:
    def __init__(self, raster, adjacency):
        self.raster, self.adjacency = raster, adjacency

    def __contains__(self, node):
        x0, y0, x1, y1 = self.adjacency.window
        ix, iy = divmod(node, self.raster.rows)
        return x0 <= ix <= x1 and y0 <= iy <= y1 and not self.raster.blocked[node]


class _WindowGraph(nx.Graph):
    """The grid cells of one search window as a networkx graph whose edges are made on request."""

    def __init__(self, raster):
        super().__init__()
        self._adj = _Adjacency(raster)
        self._node = _Nodes(raster, self._adj)


class _Raster:
    """Blocked cells of the whole area any window can reach, one byte per cell, column by column."""

    def __init__(self, lo, hi):
        self.lo = lo
        self.columns, self.rows = hi[0] - lo[0] + 1, hi[1] - lo[1] + 1
        self.blocked = bytearray(self.columns * self.rows)
        self.tiles = set()  # occupancy tiles of our grid holding obstacle or route cells

    def node(self, cell):
        return (cell[0] - self.lo[0]) * self.rows + (cell[1] - self.lo[1])

    def cell(self, node):
        ix, iy = divmod(node, self.rows)
        return ix + self.lo[0], iy + self.lo[1]

    def block(self, x0, y0, x1, y1, grow):
        for x in range(x0 - grow, x1 + grow + 1):
            start = self.node((x, y0 - grow))
            self.blocked[start:start + (y1 - y0 + 2 * grow + 1)] = b"\x01" * (y1 - y0 + 2 * grow + 1)
        self.tiles.update((tx, ty) for tx in range(x0 // TILE, x1 // TILE + 1)
                          for ty in range(y0 // TILE, y1 // TILE + 1))


def _to_cell(v):
    # Nearest cell, halves up, as our grid converts coordinates.
    return math.floor(v / GRID + 0.5)


class NetworkxFloor:
    """Routes the nets of a case one after another with networkx's A*, earlier routes blocking."""

    def __init__(self, case):
        self.case = case
        self.clearance = math.ceil((route_sections.WIDTH / 2 + COLLISION_OFFSET) / GRID)
        self.bend_side = math.ceil(route_sections.RADIUS / GRID) + 1
        cells = [(_to_cell(x), _to_cell(y)) for end in case.ends for x, y in end]
        reach = max(abs(a[0] - b[0]) + abs(a[1] - b[1]) for a, b in zip(cells[::2], cells[1::2]))
        pad = 4 * self.bend_side + reach + 2 * TILE
        xs = [c[0] for c in cells] + [_to_cell(b[0]) for b in case.boxes] + [_to_cell(b[2]) for b in case.boxes]
        ys = [c[1] for c in cells] + [_to_cell(b[1]) for b in case.boxes] + [_to_cell(b[3]) for b in case.boxes]
        self.raster = _Raster((min(xs) - pad, min(ys) - pad), (max(xs) + pad, max(ys) + pad))
        for x0, y0, x1, y1 in case.boxes:
            self.raster.block(_to_cell(x0), _to_cell(y0), _to_cell(x1), _to_cell(y1), self.clearance)
        self.graph = _WindowGraph(self.raster)

    def _window(self, source, target):
        # Our search's bounds: occupied tiles, both ends, and the default margin.
        margin = 4 * self.bend_side + max(abs(target[0] - source[0]), abs(target[1] - source[1])) // 2
        tiles = self.raster.tiles
        lo = [min([t[axis] * TILE for t in tiles] + [source[axis], target[axis]]) - margin for axis in (0, 1)]
        hi = [max([t[axis] * TILE + TILE - 1 for t in tiles] + [source[axis], target[axis]]) + margin
              for axis in (0, 1)]
        r = self.raster
        return (lo[0] - r.lo[0], lo[1] - r.lo[1], hi[0] - r.lo[0], hi[1] - r.lo[1])

    def run(self, nets):
        """Routes the first `nets` nets; (search seconds, nets routed)."""
        rows = self.raster.rows
        seconds, routed = 0.0, 0

        def distance(a, b):
            ax, ay = divmod(a, rows)
            bx, by = divmod(b, rows)
            return abs(ax - bx) + abs(ay - by)

        for end in self.case.ends[:nets]:
            source, target = ((_to_cell(x), _to_cell(y)) for x, y in end)
            self.graph._adj.window = self._window(source, target)
            s, t = self.raster.node(source), self.raster.node(target)
            start = time.perf_counter()
            try:
                path = nx.astar_path(self.graph, s, t, heuristic=distance, cutoff=4 * distance(s, t) + 1000)
            except (nx.NetworkXNoPath, nx.NodeNotFound):
                path = None
            seconds += time.perf_counter() - start
            if path is None:
                continue
            routed += 1
            for node in path:
                x, y = self.raster.cell(node)
                self.raster.block(x, y, x, y, self.clearance)
        return seconds, routed


# --- table ---------------------------------------------------------------------------------------

def _figures(result):
    """Search nodes per net (final searches), rip-up time in ms and routed/total of a result."""
    routes = result["routes"]
    nodes = sum(r["graph_nodes"] for r in routes) / max(len(routes), 1)
    return nodes, result["reroute_time_us"] / 1e3, f"{result['successful_nets']}/{result['total_nets']}"


def _row(name, size, seconds, figures, floor, target, missed, nets):
    if figures is None:
        line = f"{name:<28} {size:>16} {'>' + format(seconds * 1e3, '.0f'):>10} {'-':>8} {'-':>10} {'-':>9} {'-':>8}"
    else:
        nodes, reroute_ms, routed = figures
        line = (f"{name:<28} {size:>16} {seconds * 1e3:10.1f} {nets / seconds:8.1f} {nodes:10.0f} "
                f"{reroute_ms:9.1f} {routed:>8}")
    line += f" {floor:>24} {target:>18}"
    print(line + ("  MISSED " + ", ".join(missed) if missed else ""), flush=True)
    return not missed


def _route_in_child(case, repeat=1):
    """Routes `case` (an expression of this module making a Case) in a child interpreter, `repeat`
    times while a run takes under a second; (best seconds, figures, routed nets, bends of the first
    route, route length in um), or (budget, None, 0, 0, 0) when a run outlives the budget."""
    script = f"""
        import json
        import bench_routing
        from bench_routing import *
        case = {case}
        runs = [case.route()]
        while len(runs) < {repeat} and runs[-1][0] < 1.0:
            runs.append(case.route())
        seconds, result, component = min(runs, key=lambda run: run[0])
        print(json.dumps([seconds, bench_routing._figures(result), result["successful_nets"],
                          result["routes"][0]["num_bends_90"], bench_routing.route_length(component)]))
    """
    # A child ended by a signal is a failure here, not a row over the budget.
    measured = json_in_child(script, f"routing {case}", BUDGET_SECONDS, BUDGET_MEMORY, signal_is_over_budget=False)
    return (BUDGET_SECONDS, None, 0, 0, 0.0) if measured is None else tuple(measured)


def _parallel_row(count):
    seconds, figures, routed, _, _ = _route_in_child(f"parallel_nets({count})")
    floor = NetworkxFloor(parallel_nets(count))
    floor_nets = min(count, FLOOR_NETS)
    floor_seconds, floor_routed = floor.run(floor_nets)
    floor_per_net = floor_seconds / floor_nets
    # Past the budget our time is only a lower bound, and so the ratio an upper one.
    ratio = floor_per_net / (seconds / count)
    missed = []
    target = f">={TARGET_RATIO:.0f}x"
    if figures is None:
        missed.append(f"over the {BUDGET_SECONDS} s budget")
    if ratio < TARGET_RATIO:
        missed.append("ratio")
    if count == 100:
        target = f"<{TARGET_100_NETS_MS / 1e3:.0f} s, " + target
        if seconds * 1e3 >= TARGET_100_NETS_MS:
            missed.append("time")
        if figures is not None and routed != count:
            missed.append("unrouted nets")
    floor_text = f"{floor_per_net * 1e3:8.1f} ({ratio:6.2f}x) {floor_routed}/{floor_nets}"
    return _row("parallel nets, obstacles", f"{count} nets", seconds, figures, floor_text, target, missed, count)


def _fan_out_row():
    seconds, figures, _, _, _ = _route_in_child("fan_out()")
    missed = [] if figures is not None else [f"over the {BUDGET_SECONDS} s budget"]
    return _row("fan-out", "64 pins", seconds, figures, "-", "-", missed, 64)


def _long_route(stairs):
    """Best time of the route up `stairs` stairs; (seconds, figures, bends, length in um)."""
    seconds, figures, routed, bends, length = _route_in_child(f"staircase({stairs})", REPEAT)
    if figures is not None and routed != 1:
        raise AssertionError(f"the staircase of {stairs} stairs was not routed")
    return seconds, figures, bends, length


def _long_route_row():
    seconds, figures, bends, length = _long_route(LONG_ROUTE_BENDS // 2)
    missed = []
    if figures is None:
        missed.append(f"over the {BUDGET_SECONDS} s budget")
        size = f"{LONG_ROUTE_BENDS} bends"
    else:
        if bends != LONG_ROUTE_BENDS:
            raise AssertionError(f"the 5 mm route has {bends} bends, not {LONG_ROUTE_BENDS}")
        size = f"{length / 1e3:.2f} mm, {bends} bends"
    if seconds * 1e3 >= TARGET_LONG_ROUTE_MS:
        missed.append("time")
    return _row("long route", size, seconds, figures, "-", f"<{TARGET_LONG_ROUTE_MS:.0f} ms", missed, 1)


def _scaling_row():
    runs = [_long_route(stairs) for stairs in SCALING_STAIRS]
    name = "time growth with length"
    if any(figures is None for _, figures, _, _ in runs):
        print(f"{name:<28} {'':>16} a route outlived the {BUDGET_SECONDS} s budget  MISSED", flush=True)
        return False
    lengths = np.array([length / GRID for _, _, _, length in runs])
    times = np.array([seconds for seconds, _, _, _ in runs])
    exponent = np.polyfit(np.log(lengths), np.log(times), 1)[0]
    bound = np.polyfit(np.log(lengths), np.log(lengths * np.log(lengths)), 1)[0]
    missed = ["exponent"] if exponent > bound else []
    size = f"{lengths[0] * GRID / 1e3:.1f}-{lengths[-1] * GRID / 1e3:.1f} mm"
    times_text = "ms: " + " ".join(f"{t * 1e3:.0f}" for t in times)
    line = (f"{name:<28} {size:>16} {times_text:<40} exponent {exponent:4.2f} "
            f"{'<=' + format(bound, '.2f') + ' (n log n)':>23}")
    print(line + ("  MISSED " + ", ".join(missed) if missed else ""), flush=True)
    return not missed


def run_table():
    print(f"{'operation':<28} {'size':>16} {'veltrix ms':>10} {'nets/s':>8} {'nodes/net':>10} {'rip-up ms':>9} "
          f"{'routed':>8} {'networkx ms/net (ratio)':>24} {'target':>18}", flush=True)
    ok = True
    for count in NET_COUNTS:
        ok = _parallel_row(count) and ok
    ok = _fan_out_row() and ok
    ok = _long_route_row() and ok
    ok = _scaling_row() and ok
    return ok


def cases():
    return []
