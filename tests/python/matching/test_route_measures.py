"""`_route_length` and `_route_collisions`: the layer a route is measured on, overlap regions checked
against Shapely, every kind of obstacle value (nested, placed by references, structures on any
layer) and the argument errors in their order."""

import pathlib
import sys

import pytest
import shapely
import shapely.geometry

import veltrix
from veltrix import extension

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "routing"))
from route_sections import CORE, TECHNOLOGY, strip_spec  # noqa: E402

CLAD = (3, 0)


def route(length=10.0, clad_length=None, ports=2, name="route"):
    """A straight route along x on CORE (and optionally a longer path on CLAD) with `ports` ports."""
    c = veltrix.Component(name, TECHNOLOGY)
    c.add(CORE, veltrix.Path((0, 0), 0.5).segment((length, 0)))
    if clad_length is not None:
        c.add(CLAD, veltrix.Path((0, 2), 2).segment((clad_length, 2)))
    for i in range(ports):
        c.add_port(veltrix.Port((i * length / max(ports - 1, 1), 0), 0 if i == 0 else 180, strip_spec()), f"P{i}")
    return c


def box(x0, y0, x1, y1, layer=CORE, name="box"):
    c = veltrix.Component(name, TECHNOLOGY)
    c.add(layer, veltrix.Rectangle((x0, y0), (x1, y1)))
    return c


def area(polygons):
    return shapely.union_all([shapely.geometry.Polygon(p.vertices) for p in polygons]).area if polygons else 0.0


def test_registered_as_internal_functions():
    assert extension._route_length.__doc__ == "Internal use."
    assert extension._route_length.__text_signature__ == "(*args)"
    assert extension._route_collisions.__doc__ == "Internal use."


# --- _route_length ---------------------------------------------------------------------------------------

@pytest.mark.parametrize("layer, port_spec, clad, ports, expected", [
    (CORE, None, 30, 2, 10.0),  # the layer given
    (CLAD, "not a spec", 30, 2, 30.0),  # a layer makes the port spec irrelevant
    (None, None, 30, 2, 10.0),  # the main layer of the first port's spec
    (None, veltrix.PortSpec("clad", 2, (-2, 2), path_profiles=[(2, 0, CLAD)]), 30, 2, 30.0),
    (None, None, 30, 0, 30.0),  # no ports: the largest per layer
    (None, None, 30, 3, 30.0),  # three ports: no route spec
    (None, veltrix.PortSpec("bare", 1, (-1, 1)), 30, 2, 30.0),  # a spec without profiles
    (None, None, None, 2, 10.0),
])
def test_route_length(layer, port_spec, clad, ports, expected):
    assert extension._route_length(route(10, clad, ports), layer, port_spec) == pytest.approx(expected, abs=1e-9)


@pytest.mark.parametrize("args, error, message", [
    ((route(), None), TypeError, None),
    (("route", None, None), TypeError, "^Argument 'component' must be a Component instance.$"),
    ((route(), None, 5), TypeError, "^Argument 'port_spec' must be a PortSpec instance.$"),
    ((route(), "no such layer", None), ValueError, "^Layer name not found in technology.$"),
    ((route(), 4.5, None), TypeError,
     "^'layer' must be a sequence of 2 non-negative integers or layer name.$"),
])
def test_route_length_errors(args, error, message):
    with pytest.raises(error, match=message):
        extension._route_length(*args)


# --- _route_collisions --------------------------------------------------------------------------------------

def test_overlaps_between_routes_and_with_obstacles():
    a = box(0, 0, 10, 1, name="a")
    b = box(5, 0.5, 15, 1.5, name="b")
    obstacle = veltrix.Rectangle((8, -1), (9, 3))
    with_obstacles, between = extension._route_collisions([a, b], obstacle, None, 0.0)
    assert all(type(p) is veltrix.Polygon for p in with_obstacles + between)
    assert area(between) == pytest.approx(5 * 0.5)
    assert area(with_obstacles) == pytest.approx(1.5)  # [8, 9] x [0, 1.5]: the obstacle inside a or b
    # Grown by the spacing, the routes reach further into each other and into the obstacle.
    grown_obstacles, grown_between = extension._route_collisions([a, b], obstacle, None, 0.25)
    assert area(grown_between) > area(between) and area(grown_obstacles) > area(with_obstacles)


def test_empty_calls():
    assert extension._route_collisions([], [], None, 1.0) == ([], [])
    assert extension._route_collisions((), (), [], 1.0) == ([], [])


def test_collision_layers_choose_the_polygons_of_routes_and_component_obstacles():
    a = box(0, 0, 10, 1, name="a")
    on_clad = box(2, 0, 3, 1, layer=CLAD, name="clad")
    assert extension._route_collisions([a], on_clad, None, 0.0)[0] != []
    assert extension._route_collisions([a], on_clad, [], 0.0)[0] != []
    assert extension._route_collisions([a], on_clad, [CORE], 0.0)[0] == []
    # A planar structure counts whatever the layers.
    assert extension._route_collisions([a], [veltrix.Rectangle((2, 0), (3, 1))], [CLAD], 0.0)[0] == []
    assert area(extension._route_collisions([a], [veltrix.Rectangle((2, 0), (3, 1))], [CORE], 0.0)[0]) == \
        pytest.approx(1.0)


def test_reference_obstacles_are_placed_for_every_repetition():
    a = box(0, 0, 100, 1, name="a")
    block = box(0, -1, 1, 2, name="block")
    repeated = veltrix.Reference(block, (10, 0), columns=3, spacing=(20, 0))
    with_obstacles, _ = extension._route_collisions([a], repeated, None, 0.0)
    assert area(with_obstacles) == pytest.approx(3 * 1.0)
    moved = veltrix.Reference(block, (200, 0))
    assert extension._route_collisions([a], moved, None, 0.0)[0] == []


def test_nested_obstacle_values():
    a = box(0, 0, 100, 1, name="a")
    block = box(0, -1, 1, 2, name="block")
    nested = [block, [veltrix.Reference(block, (10, 0)), (veltrix.Rectangle((20, 0), (21, 1)),)], []]
    assert area(extension._route_collisions([a], nested, None, 0.0)[0]) == pytest.approx(3.0)


@pytest.mark.parametrize("obstacles", [3, "box", ["a"], [veltrix.Rectangle((0, 0), (1, 1)), None], b"ab"])
def test_obstacles_of_another_kind(obstacles):
    with pytest.raises(TypeError, match="^Obstacles must be 2D structures, components, references, or sequences "
                                        "of those.$"):
        extension._route_collisions([box(0, 0, 1, 1)], obstacles, None, 0.0)


def test_deeply_nested_obstacles_end_with_a_recursion_error():
    value = []
    for _ in range(5000):
        value = [value]
    with pytest.raises(RecursionError):
        extension._route_collisions([], value, None, 0.0)


@pytest.mark.parametrize("args, error, message", [
    (([], [], None), TypeError, None),
    (([], [], None, "far"), TypeError, None),
    ((3, [], None, 0.0), TypeError, "^'routes' must be a sequence of components.$"),
    (([box(0, 0, 1, 1), 3], [], None, 0.0), TypeError, "^Each route must be a Component instance.$"),
    (([box(0, 0, 1, 1)], [], 5, 0.0), TypeError, "^'collision_layers' must be a sequence.$"),
    (([box(0, 0, 1, 1)], [], ["nowhere"], 0.0), ValueError, "^Layer name not found in technology.$"),
    # Without a component first, names are looked up in the empty technology before the route check.
    (([3, box(0, 0, 1, 1)], [], ["core"], 0.0), ValueError, "^Layer name not found in technology.$"),
    (([3], [], None, 0.0), TypeError, "^Each route must be a Component instance.$"),
    (([box(0, 0, 1, 1)], [], None, float("nan")), ValueError, "^Lengths and coordinates must be finite numbers.$"),
])
def test_route_collisions_errors(args, error, message):
    with pytest.raises(error, match=message):
        extension._route_collisions(*args)
