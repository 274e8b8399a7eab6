"""`_electrical_route`: its arguments and their messages, the form of its result, and routed pad
fields checked for clearance between nets, vias at layer changes and joined terminals."""

import json
import random
import warnings

import pytest
import shapely
from shapely.geometry import LineString, box

import veltrix
from veltrix import extension
from limited_child import GIB, run_limited

M1 = (1, 0)
M2 = (2, 0)
RULES = [(M1, 1.0, 1.0), (M2, 1.0, 1.0)]
VIAS = [([0, 1], [0, 1], 0.75, 0.75)]
BOUNDS = ((-20, -20), (40, 40))


def net(start, start_rule, end, end_rule, own_metal=[], start_joinable=None, end_joinable=None, via_cost=1.0):
    return (start, start_rule, end, end_rule, own_metal, start_joinable, end_joinable, via_cost)


def route(nets, rules=RULES, obstacles=None, vias=VIAS, bounds=BOUNDS, depth=8, iterations=4, bundle=0,
          diagonal=0, allow_partial=0, join_connected=0):
    if obstacles is None:
        obstacles = [[] for _ in rules] if isinstance(rules, list) else []
    return extension._electrical_route(rules, obstacles, vias, nets, bounds, depth, iterations, bundle, diagonal,
                                       allow_partial, join_connected)


STRAIGHT = net((0, 0), 0, (20, 0), 0)
pad = veltrix.Rectangle((-1, -1), (1, 1))


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"rules": 5}, TypeError, "'rules' must be a sequence."),
        ({"rules": [("no such layer", 1.0, 1.0)]}, ValueError, "Layer name not found in technology."),
        ({"obstacles": 5}, TypeError, "'obstacles' must be a sequence."),
        ({"obstacles": [[]]}, ValueError, "'obstacles' must hold one entry per routing rule."),
        ({"obstacles": [[], 5]}, TypeError, "Obstacles must be 2D structures"),
        ({"vias": 5}, TypeError, "'vias' must be a sequence."),
        ({"vias": [[[0, 1], [0, 1], 0.5, 0.5]]}, TypeError, "Each via must be a tuple"),
        ({"vias": [(0, [0, 1], 0.5, 0.5)]}, TypeError, "Via layers must be a sequence."),
        ({"vias": [([0, 2], [0, 1], 0.5, 0.5)]}, ValueError, "Via layer index is out of range."),
        ({"vias": [([0, 1], [-1], 0.5, 0.5)]}, ValueError, "Via layer index is out of range."),
        ({"vias": [([0, 1.0], [0, 1], 0.5, 0.5)]}, ValueError, "Via layer index is out of range."),
        ({"vias": [([0, 1], [0, 1], -0.5, 0.5)]}, RuntimeError, "Via footprint may not be negative."),
        ({"vias": [([0, 1], [0], 0.5, 0.5)]}, RuntimeError, "A via's metal layers must include the layers it joins."),
        ({"nets": 5}, TypeError, "'nets' must be a sequence."),
        ({"nets": [list(STRAIGHT)]}, TypeError, "Each net must be a tuple"),
        ({"nets": [net((0, 0), 0, (20, 0), 0, own_metal=None)]}, TypeError,
         "A net's own metal must be a sequence of (layer, structure) pairs."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, own_metal=[[0, pad]])]}, TypeError,
         "A net's own metal must be a sequence of (layer, structure) pairs."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, own_metal=[(2, pad)])]}, ValueError,
         "A net's own metal names a layer out of range."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, own_metal=[(-1, pad)])]}, ValueError,
         "A net's own metal names a layer out of range."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, own_metal=[(0, "pad")])]}, TypeError,
         "A net's own metal must be given as structures."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, start_joinable=5)]}, TypeError,
         "Joinable conductor must be a sequence of (layer, polygon) pairs."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, end_joinable=[[M1, pad]])]}, TypeError,
         "Joinable conductor must be a sequence of (layer, polygon) pairs."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, start_joinable=[(M1, "pad")])]}, TypeError,
         "Joinable conductor must be given as polygons."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, end_joinable=[("no such layer", pad)])]}, ValueError,
         "Layer name not found in technology."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, via_cost=-1e9)]}, ValueError, "A net's via cost may not be negative."),
        ({"nets": [STRAIGHT, net((0, 0), 0, (20, 0), 0, via_cost=-1e-5)]}, ValueError,
         "A net's via cost may not be negative."),
        ({"nets": [net((0, 0), 0, (20, 0), 0, via_cost=float("nan"))]}, ValueError,
         "Lengths and coordinates must be finite numbers."),
        ({"bounds": ((0, 0), (0, 10))}, RuntimeError, "Electrical routing bounds must have positive area."),
        ({"bounds": [(0, 0), (10, 10)]}, TypeError, "'bounds' must be a tuple of two points."),
        ({"bounds": ((0, 0),)}, TypeError, "'bounds' must be a tuple of two points."),
        ({"nets": [net((0, 0), 0, (500, 0), 0)]}, RuntimeError, ""),
        ({"iterations": 0}, RuntimeError, "Electrical routing needs at least one iteration."),
    ],
)
def test_argument_errors(kwargs, error, message):
    kwargs.setdefault("nets", [STRAIGHT])
    with pytest.raises(error) as raised:
        route(**kwargs)
    assert str(raised.value).startswith(message)


def test_argument_count_and_types():
    with pytest.raises(TypeError):
        extension._electrical_route(RULES, [[], []], VIAS, [], BOUNDS, 8, 4, 0, 0, 0)
    with pytest.raises(TypeError):
        route([], depth="8")
    assert extension._electrical_route.__doc__ == "Internal use."


@pytest.mark.parametrize("iterations, bundle", [(4, 0), (0, 0), (0, 1)])
def test_no_nets_give_an_empty_list(iterations, bundle):
    assert route([], iterations=iterations, bundle=bundle) == []


def test_zero_iterations_do_not_matter_to_the_bundle_router():
    assert route([STRAIGHT], iterations=0, bundle=1) == [(0, [(0, [(0.0, 0.0), (20.0, 0.0)])], [])]


def test_result_form_in_user_units():
    nets = [net((0, 0), 0, (20.5, 0), 0), net((10.25, -10), 1, (10.25, 10), 1)]
    assert route(nets) == [
        (0, [(0, [(0.0, 0.0), (20.5, 0.0)])], []),
        (1, [(1, [(10.25, -10.0), (10.25, 10.0)])], []),
    ]


def test_a_layer_change_places_a_via_where_the_paths_meet():
    (result,) = route([net((0, 0), 0, (20, 10), 1)])
    group, paths, vias = result
    assert group == 0
    assert {rule for rule, _ in paths} == {0, 1}
    assert paths[0][1][0] == (0.0, 0.0) and paths[-1][1][-1] == (20.0, 10.0)
    assert vias and all(index == 0 for _, index in vias)
    for (x, y), _ in vias:
        ends = {(rule, point) for rule, points in paths for point in (points[0], points[-1])}
        assert (0, (x, y)) in ends and (1, (x, y)) in ends


def test_an_unroutable_net_is_none_in_its_place():
    wall = [veltrix.Rectangle((5, -20), (7, 40))]
    nets = [net((0, 0), 0, (20, 0), 0), net((0, 10), 1, (20, 10), 1)]
    with pytest.warns(RuntimeWarning):
        result = route(nets, obstacles=[wall, []], vias=[], allow_partial=1)
    assert len(result) == 2
    assert result[0] is None
    assert result[1] is not None and result[1][0] == 1
    with pytest.raises(RuntimeError):
        route(nets, obstacles=[wall, []], vias=[], allow_partial=0)


def test_own_metal_is_cut_out_of_the_obstacle_around_it():
    # The start pad lies inside an obstacle; as the net's own metal it is taken out of that obstacle
    # for every net, leaving two pieces with a channel between them that the route leaves through.
    obstacle = veltrix.Rectangle((-5, -5), (5, 5))
    inner = veltrix.Rectangle((-3, -6), (3, 6))
    routed = route([net((0, 0), 0, (20, 0), 0, own_metal=[(0, inner)])], obstacles=[[obstacle], []])
    assert routed[0] is not None
    with pytest.raises(RuntimeError):
        route([net((0, 0), 0, (20, 0), 0)], obstacles=[[obstacle], []])


@pytest.mark.parametrize(
    "pad, leaves_by",
    [
        # The pad splits the obstacle; the route leaves through the channel between the pieces.
        (((-3, -6), (3, 6)), None),
        # A corridor of own metal 6 um wide from the endpoint past the obstacle's edge.
        (((-2, -3), (6, 3)), "M1"),
        # A corridor 2 um wide: inside it the wire is excused, but off the pad at x = 6 the wire,
        # grown by the spacing less one unit and snapped to the grid, touches the obstacle's edge
        # x = 5, so it may not leave on M1; it drops through a via on the pad to M2.
        (((-1, -1), (6, 1)), "via"),
        # One grid step longer, the corridor lets the wire out on M1.
        (((-1, -1), (6.001, 1)), "M1"),
    ],
)
def test_own_metal_around_an_endpoint_inside_an_obstacle(pad, leaves_by):
    obstacle = veltrix.Rectangle((-5, -5), (5, 5))
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        (result,) = route([net((0, 0), 0, (20, 0), 0, own_metal=[(0, veltrix.Rectangle(*pad))])],
                          obstacles=[[obstacle], []], allow_partial=1)
    assert result is not None
    _, paths, vias = result
    if leaves_by == "M1":
        assert paths == [(0, [(0.0, 0.0), (20.0, 0.0)])] and vias == []
    elif leaves_by == "via":
        assert ((0.0, 0.0), 0) in vias
    # Off the pad, the metal on M1 keeps the spacing from what is left of the obstacle.
    pad_shape_m1 = box(*pad[0], *pad[1])
    rest = box(-5, -5, 5, 5).difference(pad_shape_m1)
    metal = [path_shape([tuple(p) for p in points]) for rule, points in paths if rule == 0 and len(points) > 1]
    metal += [box(x - VIA_HALF, y - VIA_HALF, x + VIA_HALF, y + VIA_HALF) for (x, y), _ in vias]
    off_pad = shapely.union_all(metal).difference(pad_shape_m1)
    assert off_pad.is_empty or off_pad.distance(rest) >= SPACING - 1e-6


@pytest.mark.parametrize(
    "structure",
    [
        veltrix.Rectangle((-3, -6), (3, 6)),
        veltrix.Polygon([(-3, -6), (3, -6), (3, 6), (-3, 6)]),
        veltrix.Path((0, -6), 6).segment((0, 6)),
        veltrix.Circle(6.5, (0, 0)),
    ],
)
def test_every_planar_structure_is_own_metal(structure):
    # Each kind, as own metal, opens the obstacle around the start point.
    obstacle = veltrix.Rectangle((-5, -5), (5, 5))
    (result,) = route([net((0, 0), 0, (20, 0), 0, own_metal=[(0, structure)])], obstacles=[[obstacle], []])
    assert result is not None and result[1][0][1][0] == (0.0, 0.0)


def test_joinable_conductor_on_another_layer_is_not_looked_at():
    # Not a structure, but on M2 while the end rule is M1: skipped without a check.
    result = route([net((0, 0), 0, (20, 0), 0, start_joinable=[(M2, "not a polygon")], end_joinable=[])])
    assert result[0][1] == [(0, [(0.0, 0.0), (20.0, 0.0)])]


def test_accepted_joinable_conductor_may_end_the_route():
    # A conductor on the end rule's layer reaching towards the start: the route may stop on it.
    conductor = veltrix.Rectangle((8, -1), (21, 1))
    (result,) = route([net((0, 0), 0, (20, 0), 0, end_joinable=[(M1, conductor)])])
    _, paths, _ = result
    end = paths[-1][1][-1]
    assert 8 - 1e-9 <= end[0] <= 20 + 1e-9


# Random pad fields: nets between square pads on two metal layers, routed with the multi-net
# router. Routing runs in a child with limits; the checks run here with Shapely.
FIELD_SCRIPT = """
import json, random, warnings
from veltrix import extension
import veltrix
seed, count = {seed}, {count}
generator = random.Random(seed)
sites = [(x, y) for x in range(0, 80, 10) for y in range(0, 80, 10)]
chosen = generator.sample(sites, 2 * count)
nets, pads = [], []
for n in range(count):
    start, end = chosen[2 * n], chosen[2 * n + 1]
    end_rule = generator.randrange(2)
    own = [(0, veltrix.Rectangle((start[0] - 1, start[1] - 1), (start[0] + 1, start[1] + 1))),
           (end_rule, veltrix.Rectangle((end[0] - 1, end[1] - 1), (end[0] + 1, end[1] + 1)))]
    nets.append((start, 0, end, end_rule, own, None, None, 2.0))
    pads.append((start, end, end_rule))
rules = [((1, 0), 1.0, 1.0), ((2, 0), 1.0, 1.0)]
vias = [([0, 1], [0, 1], 0.75, 0.75)]
with warnings.catch_warnings():
    warnings.simplefilter("ignore", RuntimeWarning)
    result = extension._electrical_route(rules, [[], []], vias, nets, ((-10, -10), (90, 90)), 10, 12, 0, 0, 1, 0)
print(json.dumps({{"pads": pads, "result": result}}))
"""

WIDTH = 1.0
SPACING = 1.0
VIA_HALF = 0.75


def pad_shape(point):
    return box(point[0] - 1, point[1] - 1, point[0] + 1, point[1] + 1)


def path_shape(points):
    if len(points) == 1:
        return shapely.Point(points[0]).buffer(WIDTH / 2, cap_style="square")
    return LineString(points).buffer(WIDTH / 2, cap_style="flat", join_style="mitre", mitre_limit=2.2)


def route_pieces(start, end, end_rule, result):
    """(layer, shape, node) of the route's metal: node ids tie a via's pieces on both layers."""
    pieces = [(0, pad_shape(start), "start"), (end_rule, pad_shape(end), "end")]
    _, paths, vias = result
    for index, (rule, points) in enumerate(paths):
        pieces.append((rule, path_shape([tuple(p) for p in points]), f"path{index}"))
    for index, ((x, y), _) in enumerate(vias):
        for rule in (0, 1):
            pieces.append((rule, box(x - VIA_HALF, y - VIA_HALF, x + VIA_HALF, y + VIA_HALF), f"via{index}"))
    return pieces


def joined(pieces):
    nodes = {node: node for _, _, node in pieces}

    def find(node):
        while nodes[node] != node:
            node = nodes[node]
        return node

    for i, (layer_a, shape_a, node_a) in enumerate(pieces):
        for layer_b, shape_b, node_b in pieces[i + 1:]:
            if layer_a == layer_b and shape_a.distance(shape_b) < 1e-6:
                nodes[find(node_a)] = find(node_b)
    return find("start") == find("end")


@pytest.mark.parametrize("seed, count", [(1, 6), (7, 6), (23, 6), (5, 12), (11, 16)])
def test_random_pad_field(seed, count):
    run = run_limited(FIELD_SCRIPT.format(seed=seed, count=count), seconds=120, memory=3 * GIB)
    assert run.returncode == 0, run.stderr
    data = json.loads(run.lines[-1])
    pads, result = data["pads"], data["result"]
    assert len(result) == count
    routed = [n for n, item in enumerate(result) if item is not None]
    assert len(routed) >= count // 2, result

    metal = {}
    for n in routed:
        start, end, end_rule = pads[n]
        pieces = route_pieces(start, end, end_rule, result[n])
        # Every route joins its own two pads, changing layers only through its vias.
        assert joined(pieces), (n, result[n])
        _, paths, vias = result[n]
        # Wires end on the pads and vias, not in the open.
        ends = [tuple(points[i]) for _, points in paths for i in (0, -1)]
        for x, y in ends:
            touch = [shapely.Point(x, y).distance(shape) < 1e-6 for _, shape, node in pieces
                     if not node.startswith("path")]
            paths_here = sum(shapely.Point(x, y).distance(path_shape([tuple(p) for p in points])) < 1e-6
                             for _, points in paths)
            assert any(touch) or paths_here > 1, (n, (x, y))
        for layer in (0, 1):
            metal[(n, layer)] = shapely.union_all([shape for rule, shape, _ in pieces if rule == layer])
    # Unrouted nets keep their pads, which routed nets must clear as well.
    for n, (start, end, end_rule) in enumerate(pads):
        if n not in routed:
            metal[(n, 0)] = pad_shape(start) if end_rule else shapely.union_all([pad_shape(start), pad_shape(end)])
            metal[(n, 1)] = pad_shape(end) if end_rule else shapely.Polygon()

    groups = {n: (result[n][0] if result[n] is not None else n) for n in range(count)}
    for a in range(count):
        for b in range(a + 1, count):
            if groups[a] == groups[b]:
                continue
            for layer in (0, 1):
                shape_a, shape_b = metal[(a, layer)], metal[(b, layer)]
                if shape_a.is_empty or shape_b.is_empty:
                    continue
                assert shape_a.distance(shape_b) >= SPACING - 1e-6, (a, b, layer)


def test_ctrl_c_ends_a_long_run():
    # Nets that all start and end at one point can never be kept apart, so a run of a million
    # passes goes on for hours. The nets are handed over as a sequence whose iteration (done as the
    # call converts its arguments) starts a process that sends SIGINT, which reaches the run while it
    # routes.
    run = run_limited("""
        import os, signal, subprocess, sys
        signal.signal(signal.SIGINT, signal.default_int_handler)
        from veltrix import extension

        class Announcing:
            def __init__(self, items):
                self.items = items

            def __iter__(self):
                self.killer = subprocess.Popen(
                    [sys.executable, "-c", f"import os, signal; os.kill({os.getpid()}, signal.SIGINT)"])
                return iter(self.items)

        same = ((0, 0), 0, (20, 0), 0, [], None, None, 1.0)
        nets = Announcing([same] * 40)
        rules = [((1, 0), 1.0, 1.0), ((2, 0), 1.0, 1.0)]
        vias = [([0, 1], [0, 1], 0.75, 0.75)]
        try:
            extension._electrical_route(rules, [[], []], vias, nets, ((-20, -20), (40, 40)), 8, 10**6, 0, 0, 1, 0)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
        nets.killer.wait()
    """, seconds=120)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["interrupted"]
