"""Component.detect_ports: specifications, search bounds, boundary strips and the ports returned."""

import numpy as np
import pytest

import veltrix
from veltrix import Component, Port, PortSpec, Rectangle

CORE = (1, 0)


@pytest.fixture
def technology():
    return veltrix.basic_technology()


@pytest.fixture
def spec():
    return PortSpec("core", 2, (-1, 1), path_profiles=[(0.5, 0, CORE)])


def waveguide(component, x0, x1, y, layer=CORE, width=0.5):
    component.add(layer, Rectangle((x0, y - width / 2), (x1, y + width / 2)))


def ends(ports):
    """Centres (to the database unit) and directions, in the order returned."""
    return [(tuple(round(v, 5) for v in p.center), p.input_direction) for p in ports]


@pytest.fixture
def two_guides(technology):
    """A long guide ending on both sides of the bounds and a short one ending inside them."""
    c = Component("c", technology)
    waveguide(c, 0, 10, 0)
    waveguide(c, 0, 6, 5)
    return c


def test_found_ports_are_new_objects_outside_the_component(technology, spec):
    c = Component("c", technology)
    waveguide(c, 0, 10, 0)
    first = c.detect_ports([spec])
    assert ends(first) == [((0, 0), 0), ((10, 0), 180)]
    assert all(isinstance(p, Port) and p.spec == spec for p in first)
    assert c.ports == {}
    second = c.detect_ports([spec])
    assert second == first
    assert all(a is not b for a, b in zip(first, second))


def test_specifications_by_object_name_or_from_the_technology(technology):
    strip = technology.ports["Strip"]
    c = Component("c", technology)
    # The technology's strip guide: a narrow core on (2, 0) inside a cladding on (1, 0).
    waveguide(c, 0, 10, 0, layer=(2, 0), width=0.5)
    waveguide(c, 0, 10, 0, layer=(1, 0), width=2.5)
    expected = [((0, 0), 0), ((10, 0), 180)]
    assert ends(c.detect_ports([strip])) == expected
    assert ends(c.detect_ports(["Strip"])) == expected
    # None searches every specification of the technology; only the strip fits.
    found = c.detect_ports()
    assert ends(found) == expected and all(p.spec == strip for p in found)
    assert c.detect_ports([]) == []


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"bounds": [(0, 0), (1, 1), (2, 2)]}, TypeError, "'bounds' must be a sequence of exactly 2 points, 3 found."),
        ({"specs": 3}, TypeError, "'specs' must be an iterable of 'PortSpec' instances."),
        ({"specs": [3]}, TypeError, "All items in 'specs' must be strings or instances of 'PortSpec'."),
        ({"specs": ["Nope"]}, RuntimeError, "Port specification 'Nope' not found in component's technology."),
        ({"on_boundary": "XY"}, ValueError,
         "Argument 'on_boundary' must be one of 'xy', 'x', '+x', '-x', 'y', '-y', '+y'."),
    ],
)
def test_argument_errors(two_guides, kwargs, error, message):
    with pytest.raises(error) as raised:
        two_guides.detect_ports(**kwargs)
    assert str(raised.value) == message


def test_bounds_corners_in_either_order(two_guides, spec):
    ordered = two_guides.detect_ports([spec], bounds=((0, 0), (10, 5)))
    assert ends(ordered) == [((0, 0), 0), ((0, 5), 0), ((6, 5), 180), ((10, 0), 180)]
    assert two_guides.detect_ports([spec], bounds=np.array([(10, 5), (0, 0)])) == ordered
    assert ends(two_guides.detect_ports([spec], bounds=((0.5, -1), (10, 4)))) == [((10, 0), 180)]


@pytest.mark.parametrize(
    "on_boundary, margin, expected",
    [
        ("+x", 0, [((10, 0), 180)]),
        ("+x", 4, [((6, 5), 180), ((10, 0), 180)]),
        ("+x", -4, [((6, 5), 180), ((10, 0), 180)]),
        ("-x", 0, [((0, 0), 0), ((0, 5), 0)]),
        ("x", 0, [((0, 0), 0), ((0, 5), 0), ((10, 0), 180)]),
        # The ends lie on no horizontal side of the bounds.
        ("y", 0, []),
        ("-y", 1, [((0, 0), 0), ((10, 0), 180)]),
        ("+y", 1, [((0, 5), 0), ((6, 5), 180)]),
    ],
)
def test_boundary_strips(two_guides, spec, on_boundary, margin, expected):
    assert ends(two_guides.detect_ports([spec], on_boundary=on_boundary, boundary_margin=margin)) == expected


def test_port_in_several_strips_is_listed_once(two_guides, spec):
    # With this margin every strip covers the whole component, so each port lies in all four.
    everywhere = two_guides.detect_ports([spec])
    assert len(everywhere) == 4
    assert two_guides.detect_ports([spec], on_boundary="xy", boundary_margin=20) == everywhere


def test_strip_outside_the_bounds_is_empty(two_guides, spec):
    assert two_guides.detect_ports([spec], bounds=((0, -1), (5, 6)), on_boundary="+x", boundary_margin=1) == []
    assert ends(two_guides.detect_ports([spec], bounds=((0, -1), (5, 6)), on_boundary="-x")) == [
        ((0, 0), 0), ((0, 5), 0)]


def test_internal_connections_kept_on_request(technology, spec):
    c = Component("c", technology)
    waveguide(c, 0, 10, 0)
    waveguide(c, 10, 20, 0)
    assert ends(c.detect_ports([spec])) == [((0, 0), 0), ((20, 0), 180)]
    kept = c.detect_ports([spec], skip_internal_connections=0)
    assert len(kept) == 4
    assert sorted(ends(kept[1:3])) == [((10, 0), 0), ((10, 0), 180)]


def test_existing_ports_are_not_found_again(technology, spec):
    c = Component("c", technology)
    waveguide(c, 0, 10, 0)
    c.add_port(Port((0, 0), 0, spec, extended=False))
    assert ends(c.detect_ports([spec])) == [((10, 0), 180)]


def test_minimal_turn_angle_decides_what_is_a_corner(technology, spec):
    c = Component("c", technology)
    # The left end meets its neighbours at turns of about 3.8 degrees.
    c.add(CORE, veltrix.Polygon([(-0.05, 1), (0, 0.25), (0, -0.25), (-0.05, -1), (2, -1), (2, 1)]))
    assert c.detect_ports([spec]) == []
    assert ends(c.detect_ports([spec], minimal_turn_angle=3)) == [((0, 0), 0)]


def test_specs_from_any_iterable(technology, spec):
    c = Component("c", technology)
    waveguide(c, 0, 10, 0)
    assert ends(c.detect_ports(s for s in [spec])) == [((0, 0), 0), ((10, 0), 180)]
    assert ends(c.detect_ports((spec,))) == [((0, 0), 0), ((10, 0), 180)]

    def failing():
        yield spec
        raise KeyError("from the iterator")

    with pytest.raises(KeyError, match="from the iterator"):
        c.detect_ports(failing())
