"""Component.get_netlist: the netlist dict of a hierarchy of waveguides and metal routes, its
forms, switches and warnings."""

import warnings

import pytest

import veltrix
from veltrix import Component, Rectangle, Reference, Terminal

from circuit_builders import METAL, arm, pad_array, two_level_circuit

KEYS = ["instances", "ports", "terminals", "connections", "butt couplings", "virtual connections", "nets",
        "virtual nets"]


@pytest.fixture
def technology():
    return veltrix.basic_technology()


def recorded(call):
    """The result of `call` and the texts of the warnings it raised, in order."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    assert all(w.category is RuntimeWarning for w in caught)
    return result, [str(w.message) for w in caught]


def unordered_pairs(pairs):
    return sorted(tuple(sorted(pair)) for pair in pairs)


def test_netlist_of_a_two_level_circuit(technology):
    top, (a1, a2, a3) = two_level_circuit(technology)
    modes = technology.ports["Strip"].num_modes
    netlist, messages = recorded(top.get_netlist)

    assert list(netlist) == KEYS
    instances = netlist["instances"]
    assert [tuple(r.origin) for r in instances] == [pytest.approx(p) for p in [(0, 0), (10, 0), (30, 0)]]
    assert all(r.component is a1.component for r in instances)
    assert not any(r is a for r in instances for a in (a1, a2, a3))
    assert netlist["ports"] == {(0, "in", modes): "in"}
    assert netlist["terminals"] == {(0, "H1"): "VCC"}
    assert unordered_pairs(netlist["connections"]) == [((0, "out", modes), (1, "in", modes))]
    assert netlist["butt couplings"] == []
    assert netlist["virtual connections"] == [((1, "out", modes), (2, "in", modes))]
    assert netlist["nets"] == [
        [(None, "VCC"), (0, "H1"), (0, "H2"), (1, "H1"), (1, "H2")],
        [(2, "H1"), (2, "H2")],
    ]
    assert netlist["virtual nets"] == [[(2, "H2"), (None, "VCC")]]
    assert messages == ["Port 'out' at (40, 0) from reference to 'arm' is not connected and will be ignored."]


def test_netlist_of_the_inner_level(technology):
    inner = arm(technology)
    modes = technology.ports["Strip"].num_modes
    netlist, messages = recorded(inner.get_netlist)
    assert [r.component.name for r in netlist["instances"]] == ["wg", "heater"]
    assert netlist["ports"] == {(0, "P0", modes): "in", (0, "P1", modes): "out"}
    # The component's terminals lie exactly on the heater's, so each names one of them.
    assert netlist["terminals"] == {(1, "A"): "H1", (1, "B"): "H2"}
    assert netlist["nets"] == [[(None, "H1"), (None, "H2"), (1, "A"), (1, "B")]]
    assert netlist["connections"] == netlist["virtual connections"] == netlist["virtual nets"] == []
    assert messages == []


def test_declared_links_are_left_out_on_request(technology):
    top, _ = two_level_circuit(technology)
    netlist, messages = recorded(lambda: top.get_netlist(False))
    assert netlist["virtual connections"] == [] and netlist["virtual nets"] == []
    assert messages == [
        "These ports are not connected and will be ignored: 'out' at (20, 0) from reference to 'arm', 'in' at "
        "(30, 0) from reference to 'arm', 'out' at (40, 0) from reference to 'arm'."
    ]
    assert recorded(lambda: top.get_netlist(include_virtual_connections=False)) == (netlist, messages)


def test_suppressed_warnings(technology):
    top, _ = two_level_circuit(technology)
    quiet, messages = recorded(lambda: top.get_netlist(suppress_warnings=True))
    assert messages == []
    loud, _ = recorded(top.get_netlist)
    assert [quiet[key] for key in KEYS[1:]] == [loud[key] for key in KEYS[1:]]


def test_only_the_switch_may_be_positional(technology):
    top, _ = two_level_circuit(technology)
    with pytest.raises(TypeError):
        top.get_netlist(True, None)
    with pytest.raises(TypeError):
        top.get_netlist(include_virtual_connections=True, unknown=1)


def test_port_terminals_and_boundary_terminals_have_their_own_forms(technology):
    top, reference = pad_array(technology)
    top.add_terminal(Terminal(METAL, Rectangle((100, 0), (101, 1))), "LOOSE")
    netlist, messages = recorded(top.get_netlist)
    # The component's own terminals come first.
    assert netlist["nets"] == [
        [(None, "LOOSE")],
        [(0, ("E0", "gnd0")), (0, ("E0", "gnd1")), (0, ("E0", "signal"))],
        [(1, ("E0", "gnd0")), (1, ("E0", "gnd1")), (1, ("E0", "signal"))],
    ]
    assert [tuple(r.origin) for r in netlist["instances"]] == [pytest.approx(p) for p in [(0, 0), (40, 0)]]
    assert messages == [
        "These ports are not connected and will be ignored: 'E0' at (0, 0) from reference to 'pad', 'E0' at "
        "(40, 0) from reference to 'pad'.",
        "Terminal 'LOOSE' from the component boundary is dangling: it forms a net with no other terminal.",
    ]


def test_a_component_without_references(technology):
    c = Component("lone", technology)
    c.add(METAL, Rectangle((0, 0), (10, 1)))
    c.add_terminal(Terminal(METAL, Rectangle((0, 0), (1, 1))), "A")
    c.add_terminal(Terminal(METAL, Rectangle((9, 0), (10, 1))), "B")
    netlist, messages = recorded(c.get_netlist)
    assert netlist == {
        "instances": [], "ports": {}, "terminals": {}, "connections": [], "butt couplings": [],
        "virtual connections": [], "nets": [[(None, "A"), (None, "B")]], "virtual nets": [],
    }
    assert messages == []
