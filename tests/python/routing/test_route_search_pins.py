"""Pinned searches: the routes and search counters of a few auto-routing cases stay exactly as they
were recorded, so that work on the search's speed is seen to change no result. The cases cover a
walled staircase, nets among obstacles, S bends, and nets that must swap sides (soft-mode searches
and rip-up rounds, where records are overwritten after they have children)."""

import hashlib
import random

import pytest

import route_sections as rs
import veltrix
from veltrix import extension

TECHNOLOGY = veltrix.basic_technology()

# Per net: iterations, graph nodes, queue pushes, stale pops, dominated candidates, candidates
# generated, 90-degree bends, crossings, total cost.
FIELDS = ("iterations", "graph_nodes", "queue_pushes", "stale_queue_pops", "dominated_candidates",
          "candidates_generated", "num_bends_90", "num_crossings", "total_cost")


def _staircase(steps, step, d=10.0, t=2.0):
    # A walled corridor climbing `steps` stairs; the route turns twice per stair.
    boxes = [(-d - t, -d, -d, d)]
    for k in range(steps + 1):
        x, y = k * step, k * step
        top_end = x + step - d if k < steps else x + step
        bottom_end = x + step + d if k < steps else x + step
        boxes.append((x - d, y + d, top_end, y + d + t))
        boxes.append((x + d if k else -d, y - d - t, bottom_end, y - d))
        if k < steps:
            boxes.append((x + step - d - t, y + d, x + step - d, y + step + d))
            boxes.append((x + step + d, y - d, x + step + d + t, y + step - d))
    return [((0.0, 0.0), ((steps + 1) * step, steps * step))], boxes


def _field(nets, size, obstacles, seed):
    # Parallel nets from the left edge to the right one across random small obstacles.
    rnd = random.Random(seed)
    boxes = []
    for _ in range(obstacles):
        w, h = rnd.uniform(4, 12), rnd.uniform(4, 12)
        x, y = rnd.uniform(30, size - 30), rnd.uniform(0, size)
        boxes.append((x - w / 2, y - h / 2, x + w / 2, y + h / 2))
    pitch = size / nets
    return [((0.0, (i + 0.5) * pitch), (size, (i + 0.5) * pitch)) for i in range(nets)], boxes


def _swapped(nets, size):
    # Each net ends on the opposite side of the one it starts on.
    pitch = size / nets
    return [((0.0, (i + 0.5) * pitch), (size, (nets - i - 0.5) * pitch)) for i in range(nets)], []


def _route(ends, boxes, **arguments):
    component = veltrix.Component("pinned_case", TECHNOLOGY)
    device = rs.terminal()
    nets = []
    for a, b in ends:
        ra = component.add_reference(rs.place(device, a, 180))
        rb = component.add_reference(rs.place(device, b, 0))
        nets.append(((ra, "P0", 0), (rb, "P0", 0)))
    args = rs.route_auto_arguments(
        component, nets, rs.SectionFactories(), obstacles=[veltrix.Rectangle(b[:2], b[2:]) for b in boxes],
        collision_offset=0.5, **arguments)
    return extension._route_auto(*args), component


def _placements(component):
    """Digest of every built route's sections: name, origin and rotation, rounded to 1e-6."""
    def rounded(values):
        return tuple(round(float(v), 6) for v in values)

    sections = []
    for ref in component.references:
        if ref.component.name.startswith("route_auto_"):
            sections.append([rounded(ref.origin), [(s.component.name, rounded(s.origin), round(float(s.rotation), 6))
                                                   for s in ref.component.references]])
    return hashlib.sha256(repr(sections).encode()).hexdigest()[:16]


CASES = {
    "stairs": (lambda: _staircase(2, 60.0), dict(s_bends=False, refine=False, bend90_cost=20.0)),
    "field": (lambda: _field(6, 200.0, 30, 7), dict(s_bends=False, refine=False, bend90_cost=20.0)),
    "crowd": (lambda: _field(12, 120.0, 20, 3), dict(s_bends=True, refine=False)),
    "swap": (lambda: _swapped(4, 80.0), dict(s_bends=False, refine=False, crossing="crossing")),
    "swap_nocross": (lambda: _swapped(3, 60.0), dict(s_bends=False, refine=False)),
}

PINNED = {
    'stairs' : ([(6980, 10742, 10742, 0, 4715, 15456, 4, 0, 340.0)], '710064e92d792286') ,
    'field' : ([(9859, 21889, 22226, 0, 6007, 28232, 4, 0, 254.0), (12214, 24189, 25578, 13, 8704, 34281, 4, 0, 266.0), (8450, 18401, 18898, 0, 4283, 23180, 4, 0, 264.0), (11352, 23606, 23634, 0, 7742, 31375, 4, 0, 254.0), (4914, 11407, 11440, 0, 2607, 14046, 4, 0, 260.0), (195, 549, 549, 0, 0, 548, 0, 0, 194.0)], '3ea5c7b0ac8d5c25') ,
    'crowd' : ([(935, 2020, 2020, 0, 528, 2547, 4, 0, 120.0), (1900, 2751, 2790, 0, 978, 3767, 4, 0, 123.81176462258823), (1514, 2521, 2525, 0, 918, 3442, 8, 0, 120.0), (1302, 2338, 2365, 0, 732, 3096, 4, 0, 122.43437269455696), (984, 1696, 1697, 0, 476, 2172, 8, 0, 122.43437269455696), (3015, 4131, 4349, 1, 2507, 6855, 8, 0, 121.1507462830717), (1534, 2306, 2350, 0, 980, 3329, 12, 0, 120.0), (1515, 2294, 2353, 0, 905, 3257, 8, 0, 122.43437269455696), (753, 1148, 1148, 0, 251, 1398, 12, 0, 121.1507462830717), (2081, 3168, 3252, 4, 1460, 4711, 12, 0, 120.0), (1353, 2197, 2197, 0, 765, 2961, 8, 0, 122.43437269455696), (1464, 2456, 2456, 0, 896, 3351, 8, 0, 120.0)], '91a4574914eb1750') ,
    'swap' : ([(33, 97, 97, 0, 0, 96, 12, 0, 80.0), (3668, 5127, 5447, 86, 3168, 8614, 12, 0, 104.0), (8595, 11059, 11815, 242, 7361, 19175, 8, 0, 132.0), (8164, 11309, 14067, 102, 6342, 20408, 8, 0, 144.0)], 'f77b9c49f925ebf8') ,
    'swap_nocross' : ([(29, 85, 85, 0, 0, 84, 8, 0, 60.0), (1791, 2871, 2930, 37, 1003, 3932, 8, 0, 84.0), (4945, 8200, 9021, 61, 3267, 12287, 12, 0, 104.0)], '8d7ffbbd6dc62588') ,
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_search_results_stay_as_recorded(name):
    make, arguments = CASES[name]
    if arguments.get("crossing") == "crossing":
        arguments = dict(arguments, crossing=rs.crossing())
    ends, boxes = make()
    result, component = _route(ends, boxes, **arguments)
    counters = [tuple(r[f] for f in FIELDS) for r in result["routes"]]
    expected_counters, expected_placements = PINNED[name]
    assert result["successful_nets"] == len(ends)
    assert counters == expected_counters
    assert _placements(component) == expected_placements
