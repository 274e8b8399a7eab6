"""Virtual connections and declared nets of components, by reference and by instance."""

import warnings

import pytest

from veltrix import Component, Reference


@pytest.fixture
def top(technology, cell):
    """References to `cell`: a 2 x 1 array, one without a component once it is cleared, and one more."""
    component = Component("top", technology)
    component.add(Reference(cell, columns=2, spacing=(5, 0)), Reference(cell, (0, 10)))
    return component


def test_connections_are_stored_unchecked(top, cell):
    a, b = top.references
    outsider = Reference(cell)
    assert top.add_virtual_connection(a, "P0", outsider, "P1", 1, 0) is top
    top.add_virtual_connection(a, "P0", b, "P1", 1, 0)
    top.add_virtual_connection(a, "P0", b, "P1", 1, 0)
    (first, second, third) = top.virtual_connections
    assert first == ((a, "P0", 1), (outsider, "P1", 0)) and first[1][0] is outsider
    assert second == third
    assert top.virtual_connections_by_instance == [((1, "P0"), (2, "P1"))] * 2
    # The cell has no ports, so none of them resolves.
    assert len(top.invalid_virtual_connections()) == 3
    assert top.remove_virtual_connection(b, "P1") is True
    assert len(top.virtual_connections) == 1
    assert top.remove_virtual_connection(b, "P1") is False


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("x", "P", None, "Q"), TypeError, "Argument 'reference0' is not a 'Reference' instance."),
        (("A", "P", "x", "Q"), TypeError, "Argument 'reference1' is not a 'Reference' instance."),
        (("A", "P", "B", "Q", -1), ValueError, "Argument 'repetition_index0' may not be negative."),
        (("A", "P", "B", "Q", 0, -1), ValueError, "Argument 'repetition_index1' may not be negative."),
    ],
)
def test_connection_argument_errors(top, args, error, message):
    a, b = top.references
    args = tuple(a if x == "A" else b if x == "B" else x for x in args)
    with pytest.raises(error, match=f"^{message}$"):
        top.add_virtual_connection(*args)
    assert top.virtual_connections == []


def test_connections_by_instance(top):
    a, b = top.references
    top.add_virtual_connection_by_instance(0, "P0", 2, "P1")
    assert top.virtual_connections == [((a, "P0", 0), (b, "P1", 0))]
    with pytest.warns(RuntimeWarning, match="^Virtual connection between instances 0 and 5 is invalid for component "
                                            "with 3 valid instances.$"):
        top.add_virtual_connection_by_instance(0, "P0", 5, "P1")
    assert len(top.virtual_connections) == 1
    with pytest.raises(ValueError, match="^Argument 'instance_index1' may not be negative.$"):
        top.add_virtual_connection_by_instance(0, "P0", -1, "P1")
    assert top.remove_virtual_connection_by_instance(7, "P0") is False
    assert top.remove_virtual_connection_by_instance(2, "P1") is True
    assert top.virtual_connections == []


def test_instance_maps_skip_references_without_instances(technology, cell):
    top = Component("top", technology)
    empty = Component("empty", technology)
    top.add(Reference(cell, columns=2), Reference(empty, columns=0), Reference(cell))
    mapping, instances = top.get_instance_maps()
    assert instances == [(0, 0), (0, 1), (1, 0)]
    assert mapping == {(0, 0): 0, (0, 1): 1, (1, 0): 2}
    assert all(mapping[pair] is not None and instances[mapping[pair]] is pair for pair in mapping)


def test_nets(top):
    a, b = top.references
    assert top.add_virtual_net([(a, "T", 1), (b, "T"), "VDD"]) is top
    assert top.virtual_nets == [[(a, "T", 1), (b, "T", 0), (None, "VDD", 0)]]
    top.add_virtual_net(["VDD", (None, "GND")])
    assert top.remove_virtual_net("VDD") is True
    assert top.virtual_nets == []
    top.add_virtual_net([(a, "T"), (b, "T")])
    assert top.remove_virtual_net_member(b, "T") is True
    assert top.virtual_nets == []
    top.add_virtual_net([(a, "T"), (b, "T"), "X"])
    assert top.remove_virtual_net_by_instance(9, "T") is False
    assert top.remove_virtual_net_by_instance(2, "T") is True and top.virtual_nets == []
    top.add_virtual_net(["VDD", "GND"])
    assert top.remove_virtual_net(None, "GND") is True


@pytest.mark.parametrize(
    "members, error, message",
    [
        (["VDD"], ValueError, "A net must join at least two terminals."),
        (["VDD", "VDD"], ValueError, "A net may not contain duplicate terminals."),
        (["VDD", (None, "X", 1)], ValueError, "A component boundary terminal cannot have a repetition index."),
        (["VDD", (None, ("P",))], TypeError, "A terminal must be a terminal name or a '(port_name, terminal_name)' tuple."),
        (["VDD", (None, ("", "T"))], TypeError,
         "A port terminal must be a '(port_name, terminal_name)' tuple of non-empty strings."),
        (["VDD", (None, ("P", ""))], ValueError, "A terminal name may not be empty."),
        (["VDD", ""], ValueError, "A terminal name may not be empty."),
        (["VDD", (None, ("P", "T"))], ValueError, "Component 'top' has no port 'P'."),
        (["VDD", "A\x1dB"], ValueError,
         "A boundary terminal name may not contain the group separator control character (\\x1d)."),
        (["VDD", 5], TypeError, "Each net member must be a '(reference, terminal[, repetition_index])' tuple, or a "
                                "string naming a component boundary terminal."),
        (["VDD", ("x", "T")], TypeError, "Each terminal must be a '(Reference | None, terminal[, repetition_index])' "
                                         "tuple."),
        (["VDD", ("OUT", "T")], ValueError, "Each Reference in a net must already be added to this component."),
        (["VDD", ("A", "T", 2)], ValueError, "A net terminal repetition index is out of range."),
        (["VDD", ("A", "T", -1)], ValueError, "A repetition index may not be negative."),
        (3, TypeError, "Argument 'terminals' must be a sequence of (reference, terminal) tuples."),
    ],
)
def test_net_errors(top, cell, members, error, message):
    a, _ = top.references
    outsider = Reference(cell)

    def resolve(item):
        if isinstance(item, tuple):
            return tuple(a if x == "A" else outsider if x == "OUT" else x for x in item)
        return item

    if isinstance(members, list):
        members = [resolve(m) for m in members]
    with pytest.raises(error) as raised:
        top.add_virtual_net(members)
    assert str(raised.value) == message
    assert top.virtual_nets == []


def test_net_removal_argument_errors(top):
    a, _ = top.references
    with pytest.raises(TypeError, match="^A single argument must be a string naming a component boundary terminal.$"):
        top.remove_virtual_net(a)
    with pytest.raises(TypeError, match="^A terminal must be a terminal name or a"):
        top.remove_virtual_net(a, None)
    with pytest.raises(TypeError, match="^Argument 'reference' must be a 'Reference' instance or None.$"):
        top.remove_virtual_net(3, "T")
    with pytest.raises(TypeError, match="^Argument 'reference' must be a 'Reference' instance, a string, or None.$"):
        top.remove_virtual_net_member(3, "T")
    with pytest.raises(ValueError, match="^A component boundary terminal cannot have a repetition index.$"):
        top.remove_virtual_net(None, "T", 1)
    with pytest.raises(ValueError, match="^Argument 'repetition_index' may not be negative.$"):
        top.remove_virtual_net(a, "T", -1)


def test_removing_a_reference_drops_its_links(top):
    a, b = top.references
    top.add_virtual_connection(a, "P", b, "Q")
    top.add_virtual_net([(a, "T"), (b, "T")])
    top.remove(b)
    assert top.virtual_connections == [] and top.virtual_nets == []
