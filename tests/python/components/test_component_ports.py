"""A component's own ports and terminals, lookup by name, and the ports of references."""

import numpy as np
import pytest

from veltrix import Component, GaussianPort, Port, Rectangle, Reference, Terminal


@pytest.fixture
def strip(technology):
    return technology.ports["Strip"]


@pytest.fixture
def cpw(technology):
    return technology.ports["CPW"]


def gaussian():
    return GaussianPort((0, 0, 5), (0, 0, 1), 2.5)


def test_default_names_and_sharing(technology, strip, cpw):
    c = Component("c", technology)
    p = Port((0, 0), 0, strip)
    assert c.add_port(p) == "P0" and c.add_port(p) == "P1"
    assert c.ports["P0"] is p and c.ports["P1"] is p
    assert c.add_port(Port((5, 0), 180, cpw)) == "E0"
    assert c.add_port(gaussian()) == "P2"
    assert list(c.ports) == ["E0", "P0", "P1", "P2"]
    assert c.add_port([p, p], "x") == ["x0", "x1"]
    assert c.add_port({"in": p, "out": gaussian()}, "ignored") == ["in", "out"]
    assert c.select_ports("electrical") == {"E0": c.ports["E0"]}
    assert set(c.select_ports("optical")) == {"P0", "P1", "P2", "x0", "x1", "in", "out"}


def test_two_and_three_dimensional_ports_share_names(technology, strip):
    c = Component("c", technology)
    c.add_port(gaussian(), "A")
    planar = Port((0, 0), 0, strip)
    c.add_port(planar, "A")
    assert c["A"] is planar and list(c.ports) == ["A"]


@pytest.mark.parametrize(
    "port, message",
    [
        (3, "Argument 'port' must be an instance of one of the port classes, or a sequence or dictionary of ports."),
        ("P", "Object 'port[0]' is not an instance of a port class."),
        ({1: None}, "Dictionary keys must be strings, because they will be used as port names."),
        ({"a": 1}, "Dictionary values must be instances of one of the port classes."),
    ],
)
def test_add_port_errors(technology, port, message):
    with pytest.raises(TypeError) as raised:
        Component("c", technology).add_port(port)
    assert str(raised.value) == message


def test_no_rollback_for_sequences(technology, strip):
    c = Component("c", technology)
    p = Port((0, 0), 0, strip)
    with pytest.raises(TypeError, match=r"^Object 'port\[1\]' is not an instance of a port class.$"):
        c.add_port([p, 5])
    assert c.ports == {"P0": p}


def test_remove_and_rename_ports(technology, strip):
    c = Component("c", technology)
    a, b = Port((0, 0), 0, strip), Port((1, 0), 0, strip)
    c.add_port(a, "a")
    c.add_port(b, "b")
    assert c.rename_port("a", "b") is c
    assert c.ports["b"] is a and c.ports["a"] is b
    c.rename_port("missing", "z")
    assert list(c.ports) == ["a", "b"]
    c.add_terminal(Terminal((1, 0), Rectangle((0, 0), (1, 1))), "t")
    assert c.remove_port("t") is None and "t" in c.terminals
    assert c.remove_port("a") is b and list(c.ports) == ["b"]
    assert c.remove_port("a") is None


def test_terminals(technology):
    c = Component("c", technology)
    shape = Rectangle((0, 0), (1, 1))
    t = Terminal((1, 0), shape)
    assert c.add_terminal(t) == "T0"
    assert c.add_terminal([t, t], "x", True, (2, 0)) == ["x0", "x1"]
    assert c.structures[(2, 0)] == [shape, shape]
    assert c.terminals["x0"] is t
    with pytest.raises(ValueError, match="Layer name not found in technology."):
        c.add_terminal(t, structure_layer="NOPE")
    with pytest.raises(TypeError, match=r"^Object 'terminal\[0\]' is not a Terminal instance.$"):
        c.add_terminal([1])
    with pytest.raises(TypeError, match="^Argument 'terminal' must be a Terminal instance, or a sequence or "
                                        "dictionary of terminals.$"):
        c.add_terminal(3)
    assert c.remove_terminal("x0", remove_structure=False) is t
    assert c.structures[(2, 0)] == [shape, shape]
    assert c.remove_terminal("x1") is t and (2, 0) not in c.structures
    assert c.remove_terminal("x1") is None


def test_renaming_a_terminal_fixes_declared_nets(technology):
    c = Component("c", technology)
    for name in ("A", "C"):
        c.add_terminal(Terminal((1, 0), Rectangle((0, 0), (1, 1))), name)
    c.add_virtual_net(["A", "B"])
    c.rename_terminal("A", "B")
    assert c.virtual_nets == [] and set(c.terminals) == {"B", "C"}
    c.rename_terminal("B", "C")
    assert set(c.terminals) == {"B", "C"}


def test_subscript(technology, strip):
    c = Component("c", technology)
    p = Port((0, 0), 0, strip)
    t = Terminal((1, 0), Rectangle((0, 0), (1, 1)))
    c.add_port(p, "X")
    c.add_terminal(t, "X")
    assert c["X"] == [p, t] and c["X"][0] is p
    assert c["nothing"] == []
    with pytest.raises(TypeError, match="^Indexing key must be a port or terminal name string.$"):
        c[3]


def test_reference_ports_and_connect(technology, strip):
    cell = Component("cell", technology)
    cell.add((1, 0), Rectangle((0, 0), (10, 1)))
    cell.add_port(Port((0, 0.5), 0, strip), "P0")
    cell.add_port(Port((10, 0.5), 180, strip), "P1")
    r = Reference(cell, columns=3, spacing=(20, 0))
    placed = r.get_ports("P0")
    assert len(placed) == 3 and np.allclose([p.center[0] for p in placed], [0, 20, 40])
    assert r.get_ports("unknown") == []
    assert set(r.get_ports()) == {"P0", "P1"}
    assert r.get_terminals() == {}
    assert len(r["P1"]) == 3
    single = Reference(cell)
    facing = Port((100, 0), 0, strip)
    assert single.connect("P1", facing) is single
    assert single.rotation % 360 == pytest.approx(0)
    (moved,) = single.get_ports("P1")
    assert moved.is_connected_to(facing)
    # A target facing the same way as the port turns the reference half round.
    same_way = Port((100, 0), 180, strip)
    single.connect("P1", same_way)
    assert single.rotation % 360 == pytest.approx(180)
    assert single.get_ports("P1")[0].is_connected_to(same_way)
    target = same_way
    with pytest.raises(RuntimeError, match="^Index larger than the number of repetitions in this reference.$"):
        single.connect("P1", target, 1)
    with pytest.raises(TypeError, match="^'to_port' must be an instance of Port$"):
        single.connect("P1", gaussian())


def test_queries(technology, strip):
    cell = Component("SUB", technology)
    cell.add_port(Port((0, 0), 0, strip), "P1")
    cell.add_port(Port((1, 0), 0, strip), "P")
    top = Component("top", technology)
    top.add(Reference(cell, columns=2, rows=3, spacing=(10, 10)))
    assert isinstance(cell.query("P1"), Port) and cell.query("P1") is not cell.ports["P1"]
    assert cell.query("Q") == [] and len(cell.query("P.*")) == 2
    assert len(top.references[0].query("P1")) == 6
    assert len(top.query("SUB", "P1")) == 6
    assert isinstance(top.query("SUB", 2, "P1"), Port)
    assert top.query(None, None, "P1") == top.query(None, "P1")
    assert top.query("SUB", -7, "P1") == top.query("SUB", "P1")
    assert top.query(None) == []
    with pytest.raises(TypeError, match="^Argument 0 cannot be processed: expected a string, or 'None'.$"):
        top.query(3)
    with pytest.raises(TypeError, match="^Argument 1 cannot be processed: expected a string, an integer, or 'None'.$"):
        top.query("A", 1.5)
    with pytest.raises(ValueError, match=r"^'\(' is not a valid regular expression.$"):
        top.query("(")


@pytest.mark.parametrize("pattern, message", [
    ("P" * 100001, r"^'P{40}\.\.\.' is too long for a name pattern: it would need more than 100000 matching steps\.$"),
    ("P{100001}", r"^'P\{100001\}' is too long for a name pattern: it would need more than 100000 matching steps\.$"),
    ("(" * 201 + "P" + ")" * 201, r"^'\({40}\.\.\.' is nested too deeply for a name pattern: at most 200 levels\.$"),
], ids=["long text", "large count", "deep groups"])
def test_query_patterns_past_a_limit_say_which(technology, pattern, message):
    """Valid patterns refused for their size are not called invalid, and are quoted by their start."""
    cell = Component("cell", technology)
    with pytest.raises(ValueError, match=message):
        cell.query(pattern)
