"""_assemble_mna and _assemble_component_mna: MNA matrices stacked on nets, the node map they
return, and the refusals of both."""

import collections

import numpy as np
import pytest

import veltrix
from veltrix import Component, LumpedModel, MNAMatrix, Model, Port, Rectangle, Reference, Terminal, extension

from circuit_builders import CORE, METAL

GS = "\x1d"
FREQUENCIES = [1e9, 2e9]


def conductance(g, a="a", b="b", frequencies=FREQUENCIES):
    """The stamp of a conductance g between the terminals a and b."""
    n = len(frequencies)
    return MNAMatrix(frequencies, {(a, a): [g] * n, (a, b): [-g] * n, (b, a): [-g] * n, (b, b): [g] * n})


def elements(matrix):
    return {key: list(values) for key, values in matrix.elements.items()}


def test_two_instances_joined_on_a_net_and_a_boundary_node():
    m0 = conductance(1.0, "a", "x")
    m1 = MNAMatrix(FREQUENCIES, {("b", "b"): [2, 2j], ("c", "c"): [4, 4], ("b", "c"): [1, 1]})
    result, node_map = extension._assemble_mna([m0, m1], [[(0, "a"), (1, "b")], [(None, "out"), (1, "c")]])

    shared = "0" + GS + "a"
    # Instance terminals by index and name, then the boundary members.
    assert list(node_map.items()) == [
        ((0, "a"), shared),
        ((0, "x"), "0" + GS + "x"),
        ((1, "b"), shared),
        ((1, "c"), "out"),
        ((None, "out"), "out"),
    ]
    assert isinstance(result, MNAMatrix)
    assert list(result.frequencies) == FREQUENCIES
    assert set(result.terminals) == {shared, "0" + GS + "x", "out"}
    assert elements(result) == {
        (shared, shared): [3, 1 + 2j],
        (shared, "0" + GS + "x"): [-1, -1],
        ("0" + GS + "x", shared): [-1, -1],
        ("0" + GS + "x", "0" + GS + "x"): [1, 1],
        (shared, "out"): [1, 1],
        ("out", "out"): [4, 4],
    }
    # The inputs are unchanged.
    assert elements(m0) == elements(conductance(1.0, "a", "x"))


def test_boundary_names_on_one_node_are_joined_by_a_short():
    result, node_map = extension._assemble_mna([conductance(0.5)], [[(None, "vout"), (0, "a"), (None, "vin")]])
    assert node_map[(0, "a")] == "vin"
    assert node_map[(None, "vout")] == "vout"
    branch = GS + "Ivout"
    assert set(result.terminals) == {"vin", "vout", branch, "0" + GS + "b"}
    assert result.terminals["vout"] is None and result.terminals[branch] is None
    got = elements(result)
    assert got[("vout", branch)] == got[(branch, "vout")] == [1, 1]
    assert got[("vin", branch)] == got[(branch, "vin")] == [-1, -1]
    assert got[("vin", "vin")] == [0.5, 0.5]


def test_terminal_objects_come_from_the_instances():
    pad = Terminal(METAL, Rectangle((0, 0), (1, 1)))
    m0 = MNAMatrix(FREQUENCIES, {("p", "p"): [1, 1]}, {"p": pad})
    result, _ = extension._assemble_mna([m0], [[(0, "p"), (None, "in")]])
    assert result.terminals == {"in": pad}


def test_empty_connections_keep_each_terminal_on_its_own_node():
    result, node_map = extension._assemble_mna((conductance(1.0),), ())
    assert node_map == {(0, "a"): "0" + GS + "a", (0, "b"): "0" + GS + "b"}
    assert len(result.elements) == 4
    result, node_map = extension._assemble_mna([conductance(1.0)], [[], [(0, "a")]])
    assert node_map == {(0, "a"): "0" + GS + "a", (0, "b"): "0" + GS + "b"}


@pytest.mark.parametrize(
    "matrices, connections, error, message",
    [
        (None, [], TypeError, "Argument 'matrices' must be a sequence."),
        ([conductance(1.0), "m"], [], TypeError, "Argument 'matrices' must contain 'MNAMatrix' items."),
        ([conductance(1.0)], 3, TypeError, "Argument 'connections' must be a sequence."),
        ([conductance(1.0)], [5], TypeError, "Each connection must be a sequence."),
        ([conductance(1.0)], [[(0, "a", 1)]], TypeError,
         "Each connection member must be a '(index, terminal_name)' sequence."),
        ([conductance(1.0)], [[7]], TypeError, "Each connection member must be a '(index, terminal_name)' sequence."),
        ([conductance(1.0)], [[(0, 1)]], TypeError, "Terminal names must be strings."),
        ([conductance(1.0)], [[(1, "a")]], IndexError, "Connection refers to an invalid instance."),
        ([conductance(1.0)], [[(-1, "a")]], IndexError, "Connection refers to an invalid instance."),
        ([conductance(1.0)], [[(None, "v" + GS)]], ValueError,
         "A boundary terminal name may not contain the group separator control character (\\x1d)."),
        ([conductance(1.0)], [[(0, "a"), (0, "zz")]], RuntimeError,
         "A net references terminal 'zz' on reference 0, which has no such terminal."),
        ([], [], RuntimeError, "Cannot assemble an MNA matrix from zero instances."),
        ([conductance(1.0), conductance(1.0, frequencies=[1e9, 3e9])], [], RuntimeError,
         "Instance 1 frequencies differ from instance 0; all instances must share a grid."),
    ],
)
def test_assemble_mna_refusals(matrices, connections, error, message):
    with pytest.raises(error) as caught:
        extension._assemble_mna(matrices, connections)
    assert str(caught.value) == message


def test_assemble_mna_index_conversion_errors():
    with pytest.raises(TypeError):
        extension._assemble_mna([conductance(1.0)], [[("0", "a")]])
    with pytest.raises(OverflowError):
        extension._assemble_mna([conductance(1.0)], [[(2**70, "a")]])
    # Any integer-like index is taken.
    _, node_map = extension._assemble_mna([conductance(1.0)], [[(np.int64(0), "a"), (None, "v")]])
    assert node_map[(0, "a")] == "v"


# --- components ----------------------------------------------------------------------------------


@pytest.fixture
def technology():
    return veltrix.basic_technology()


def two_pad(technology, name="pads"):
    """Two separate metal pads carrying the terminals a and b, no model."""
    c = Component(name, technology)
    c.add(METAL, Rectangle((0, 0), (1, 1)), Rectangle((4, 0), (5, 1)))
    c.add_terminal(Terminal(METAL, Rectangle((0, 0), (1, 1))), "a")
    c.add_terminal(Terminal(METAL, Rectangle((4, 0), (5, 1))), "b")
    return c


class Conductance(LumpedModel):
    """A conductance g between the terminals a and b, times the keyword argument "scale" when given."""

    def __init__(self, g=1.0, port_map=None):
        super().__init__(g=g, port_map=port_map)

    def start_mna(self, component, frequencies, **kwargs):
        self.calls = getattr(self, "calls", []) + [(component, list(frequencies), kwargs)]
        return conductance(self.parametric_kwargs["g"] * kwargs.get("scale", 1.0), frequencies=list(frequencies))


class Failing(LumpedModel):
    def __init__(self, port_map=None):
        super().__init__(port_map=port_map)

    def start_mna(self, component, frequencies, **kwargs):
        raise ValueError("no stamp today")


class Opaque(Model):
    def __init__(self):
        super().__init__()


def series(technology, first, second):
    """Two pad components at x 0 and 10 joined by a wire from the first's b to the second's a; the
    top terminal "in" lies on the first's a, "out" on the second's b."""
    top = Component("series", technology)
    top.add(Reference(first), Reference(second, (10, 0)))
    top.add(METAL, Rectangle((4, 0.25), (11, 0.75)))
    top.add_terminal(Terminal(METAL, Rectangle((0, 0), (1, 1))), "in")
    top.add_terminal(Terminal(METAL, Rectangle((14, 0), (15, 1))), "out")
    return top


def with_model(component, model):
    component.add_model(model)
    return component


def test_series_conductances_from_python_models_give_their_s_matrix(technology):
    g1, g2 = Conductance(0.01), Conductance(0.04)
    first = with_model(two_pad(technology, "r1"), g1)
    second = with_model(two_pad(technology, "r2"), g2)
    top = series(technology, first, second)
    frequencies = [1e9, 2e9, 5e9]
    mna = extension._assemble_component_mna(top, frequencies, {"scale": 0.5})

    # Each model was asked once, for its own component, with the keyword arguments.
    assert [(c is first, f, k) for c, f, k in g1.calls] == [(True, frequencies, {"scale": 0.5})]
    assert [(c is second, f, k) for c, f, k in g2.calls] == [(True, frequencies, {"scale": 0.5})]

    mid = "0" + GS + "b"
    assert set(mna.terminals) == {"in", "out", mid}
    assert mna.terminals["in"] is top.terminals["in"]
    assert mna.terminals["out"] is top.terminals["out"]
    a, b = 0.005, 0.02
    assert elements(mna)[(mid, mid)] == pytest.approx([a + b] * 3)
    assert elements(mna)[("in", mid)] == pytest.approx([-a] * 3)

    s = extension._mna_to_s(mna, {"P1": ("in", 50.0), "P2": ("out", 50.0)})
    r = 1 / a + 1 / b
    for key, expected in [(("P1@0", "P1@0"), r / (r + 100)), (("P2@0", "P2@0"), r / (r + 100)),
                          (("P1@0", "P2@0"), 100 / (r + 100)), (("P2@0", "P1@0"), 100 / (r + 100))]:
        np.testing.assert_allclose(s.elements[key], [expected] * 3, rtol=1e-12, atol=1e-15)


def test_the_error_of_a_python_model_propagates(technology):
    top = series(technology, with_model(two_pad(technology, "r1"), Conductance()),
                 with_model(two_pad(technology, "bad"), Failing()))
    with pytest.raises(ValueError, match="^no stamp today$"):
        extension._assemble_component_mna(top, [1e9])


def test_a_model_that_is_not_lumped_is_refused(technology):
    top = series(technology, with_model(two_pad(technology, "opaque"), Opaque()),
                 with_model(two_pad(technology, "r2"), Conductance()))
    with pytest.raises(RuntimeError, match="^Reference 0 has no active lumped model for the frequency sweep.$"):
        extension._assemble_component_mna(top, [1e9])


def test_instances_without_models_add_no_elements(technology):
    top = Component("top", technology)
    top.add(Reference(two_pad(technology)))
    top.add_terminal(Terminal(METAL, Rectangle((0, 0), (1, 1))), "in")
    result = extension._assemble_component_mna(top, [1e9, 3e9])
    assert isinstance(result, MNAMatrix)
    assert list(result.frequencies) == [1e9, 3e9]
    assert result.elements == {}
    assert result.terminals == {}


def test_component_refusals(technology):
    empty = Component("empty", technology)
    with pytest.raises(RuntimeError, match="^Cannot assemble an MNA matrix from zero instances.$"):
        extension._assemble_component_mna(empty, [1e9])

    # Two pad components whose optical ports meet end to end.
    strip = technology.ports["Strip"]
    unit = two_pad(technology, "unit")
    unit.add(CORE, Rectangle((0, 2.75), (5, 3.25)))
    unit.add_port(Port((0, 3), 0, strip), "P0")
    unit.add_port(Port((5, 3), 180, strip), "P1")
    chain = Component("chain", technology)
    chain.add(Reference(unit), Reference(unit, (5, 0)))
    with pytest.raises(RuntimeError) as caught:
        extension._assemble_component_mna(chain, [1e9])
    assert str(caught.value) == (
        "Component 'chain' contains physical, butt-coupled, or virtual wave port connections that cannot be "
        "assembled into one MNA block.")


@pytest.mark.parametrize(
    "args, error, message",
    [
        (lambda c: ("top", [1e9]), TypeError, "Argument 'component' must be a 'Component' instance."),
        (lambda c: (None, [1e9], collections.OrderedDict()), TypeError,
         "Argument 'component' must be a 'Component' instance."),
        (lambda c: (c, [1e9], collections.OrderedDict()), TypeError, "Argument 'kwargs' must be a dict or None."),
        (lambda c: (c, [1e9], []), TypeError, "Argument 'kwargs' must be a dict or None."),
        (lambda c: (c, None), TypeError, "'frequencies' cannot be 'None'."),
    ],
)
def test_component_argument_errors(technology, args, error, message):
    with pytest.raises(error) as caught:
        extension._assemble_component_mna(*args(Component("c", technology)))
    assert str(caught.value) == message
