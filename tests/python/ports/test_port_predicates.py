"""Port predicates (matches, is_connected_to, can_connect_to), the terminals of a port's path
profiles and the port as an axis-aligned plane."""

import math

import numpy as np
import pytest

from port_specs import asymmetric_spec, electrical_spec, strip_spec
from veltrix import Port, PortSpec, Rectangle, Terminal

PORT_CLASSES = r"^Argument 'port' must be an instance of one of the port classes\.$"


@pytest.mark.parametrize("make_spec, same_flag, different_flags", [(strip_spec, True, True),
                                                                   (asymmetric_spec, False, True)])
def test_facing_ports_are_connected_by_their_inverted_flags(make_spec, same_flag, different_flags):
    spec = make_spec()
    a = Port((0, 0), 0, spec)
    assert a.is_connected_to(Port((0, 0), 180, spec)) is same_flag
    assert a.is_connected_to(port=Port((0, 0), 180, spec, inverted=True)) is different_flags
    assert Port((0, 0), 0, spec, inverted=True).is_connected_to(Port((0, 0), -180, spec, inverted=True)) is same_flag


def test_is_connected_to_needs_the_same_place_opposite_directions_and_classification():
    spec = strip_spec()
    a = Port((0, 0), 90, spec)
    assert a.is_connected_to(Port((0, 0), 270, spec)) and a.is_connected_to(Port((0, 0), -90, spec))
    assert not a.is_connected_to(Port((0, 0), 90, spec))
    assert not a.is_connected_to(Port((1, 0), 270, spec))
    assert not a.is_connected_to(Port((0, 0), 270, strip_spec(num_modes=2)))
    cpw = electrical_spec()
    assert Port((0, 0), 0, cpw).is_connected_to(Port((0, 0), 180, cpw))


def test_matches():
    spec = asymmetric_spec()
    a = Port((0, 0), 0, spec)
    assert a.matches(Port((0, 0), 360, spec)) and a.matches(port=Port((0, 0), -360, spec.copy()))
    assert not a.matches(Port((0, 0), 180, spec)) and not a.matches(Port((0, 1), 0, spec))
    # Ports of different orientation see the profiles mirrored: the asymmetric profile no longer agrees
    # unless the other specification is the mirrored one.
    assert not a.matches(Port((0, 0), 0, spec, inverted=True))
    assert a.matches(Port((0, 0), 0, spec.inverted(), inverted=True))
    assert Port((0, 0), 0, strip_spec()).matches(Port((0, 0), 0, strip_spec(), inverted=True))
    # Bend radius and the extended flag take no part.
    assert a.matches(Port((0, 0), 0, spec, extended=False, bend_radius=4))


def test_can_connect_to_ignores_place_and_direction():
    spec = asymmetric_spec()
    a = Port((0, 0), 0, spec)
    assert not a.can_connect_to(Port((5, 5), 33, spec))
    assert a.can_connect_to(Port((5, 5), 33, spec, inverted=True))
    assert a.can_connect_to(port=Port((5, 5), 33, spec.inverted()))
    assert Port((0, 0), 0, strip_spec()).can_connect_to(Port((9, 9), 0, strip_spec()))
    assert not Port((0, 0), 0, strip_spec()).can_connect_to(Port((0, 0), 180, electrical_spec()))
    assert not Port((0, 0), 0, electrical_spec()).can_connect_to(Port((0, 0), 180, strip_spec()))


@pytest.mark.parametrize("predicate", ["matches", "is_connected_to", "can_connect_to"])
@pytest.mark.parametrize("other", [5, None, strip_spec(), Terminal((1, 0), Rectangle(center=(0, 0), size=(1, 1)))])
def test_predicates_refuse_objects_that_are_no_ports(predicate, other):
    with pytest.raises(TypeError, match=PORT_CLASSES):
        getattr(Port((0, 0), 0, strip_spec()), predicate)(other)


def test_terminals_of_named_profiles():
    spec = electrical_spec()
    port = Port((10, 20), 90, spec)
    terminals = port.terminals()
    assert sorted(terminals) == ["gnd0", "gnd1", "signal"]
    assert all(type(t) is Terminal for t in terminals.values())
    signal = port.terminals("signal")
    assert signal == terminals["signal"] and signal is not terminals["signal"]
    assert signal.routing_layer == (3, 0)
    # A zero-width line across the port, as wide as the profile, turned with the port.
    low, high = signal.bounds()
    assert np.round(low, 9).tolist() == [9, 20] and np.round(high, 9).tolist() == [11, 20]
    ground = port.terminals(name="gnd1")
    assert np.round(ground.bounds()[0], 9).tolist() == [4, 20] and np.round(ground.bounds()[1], 9).tolist() == [8, 20]
    inverted = Port((10, 20), 90, spec, inverted=True).terminals("gnd1")
    assert np.round(inverted.bounds()[0], 9).tolist() == [12, 20]


def test_terminals_without_named_profiles():
    port = Port((0, 0), 0, strip_spec())
    assert port.terminals() == {} and port.terminals("signal") is None
    assert Port((0, 0), 0, PortSpec("bare", 1, (0, 1))).terminals() == {}
    assert Port((0, 0), 0, electrical_spec()).terminals(None) == Port((0, 0), 0, electrical_spec()).terminals()


@pytest.mark.parametrize("direction, axis, sign, theta, phi", [(0, 0, "+", 0, 0), (30, 0, "+", 30, 0),
                                                                (-30, 0, "+", 30, 180), (180, 0, "-", 0, 0),
                                                                (90, 1, "+", 0, 180), (270, 1, "-", 0, 180),
                                                                (100, 1, "+", 10, 180)])
def test_axis_aligned_properties(direction, axis, sign, theta, phi):
    port = Port((1, 2), direction, strip_spec())
    center, size, direction_sign, angle_theta, angle_phi = port._axis_aligned_properties()
    assert center.dtype == np.float64 and center.shape == (3,) and size.shape == (3,)
    assert (direction_sign, angle_phi) == (sign, phi) and angle_theta == pytest.approx(theta)
    # z in the middle of the limits (-1, 1.5), halved in whole units; the plane as wide as the
    # specification seen at the angle, 0 along its normal axis, as high as the limits.
    assert np.round(center, 9).tolist() == [1, 2, 0.25]
    across = round(200000 / math.cos(math.radians(theta))) * 1e-5
    expected = [0, across, 2.5] if axis == 0 else [across, 0, 2.5]
    assert np.round(size, 9).tolist() == np.round(expected, 9).tolist()
