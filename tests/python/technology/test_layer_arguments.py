"""Layer arguments: (layer, datatype) pairs and layer names of a technology, as the technology
methods, the connection readers and basic_technology read them, and layers given back as tuples."""

import numpy as np
import pytest
import solvane

from veltrix import LayerSpec, Technology, basic_technology


@pytest.fixture
def technology():
    layers = {"WG": LayerSpec((2, 0), "wg"), "ÜBER": LayerSpec((6, 3), "non-ASCII name")}
    return Technology("T", "1", layers, [], {}, solvane.ConstantMedium(permittivity=2.0))


class Pair:
    """A sequence of two items that is neither a tuple nor a list."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


# (argument, layer it reads as)
ACCEPTED = [
    ((1, 0), (1, 0)),
    ([1, 0], (1, 0)),
    (Pair(3, 4), (3, 4)),
    ((True, False), (1, 0)),
    ((0, 0), (0, 0)),
    # Any sequence of two integers: bytes too, which are not names.
    (b"WG", (87, 71)),
    ((2**32 - 1, 2**32 - 1), (2**32 - 1, 2**32 - 1)),
    ("WG", (2, 0)),
    ("ÜBER", (6, 3)),
]


@pytest.mark.parametrize("argument, layer", ACCEPTED)
def test_accepted_forms(technology, argument, layer):
    other = (9, 9) if layer != (9, 9) else (8, 8)
    technology.add_connection(argument, other)
    assert technology.connected_layers == [tuple(sorted([layer, other]))]
    assert all(type(x) is int for pair in technology.connected_layers for item in pair for x in item)
    technology.remove_connection(other, argument)
    assert technology.connected_layers == []
    technology.connected_layers = [(argument, other)]
    assert technology.connected_layers == [tuple(sorted([layer, other]))]


# (argument, exception, message for the argument named "layer2")
REFUSED = [
    ((1.0, 0), RuntimeError, "Error converting 'layer2[0]' to positive integer."),
    ((1, -1), RuntimeError, "Error converting 'layer2[1]' to positive integer."),
    ((np.int64(1), 0), RuntimeError, "Error converting 'layer2[0]' to positive integer."),
    ((1, "0"), RuntimeError, "Error converting 'layer2[1]' to positive integer."),
    ((2**32, 0), RuntimeError, "Error converting 'layer2[0]' to positive integer."),
    ((1, 2**64), RuntimeError, "Error converting 'layer2[1]' to positive integer."),
    ((1, 2, 3), TypeError, "'layer2' must be a sequence of 2 non-negative integers or layer name."),
    ((1,), TypeError, "'layer2' must be a sequence of 2 non-negative integers or layer name."),
    (5, TypeError, "'layer2' must be a sequence of 2 non-negative integers or layer name."),
    ({1: 0, 0: 1}, TypeError, "'layer2' must be a sequence of 2 non-negative integers or layer name."),
    (None, TypeError, "'layer2' cannot be 'None'."),
    ("missing", ValueError, "Layer name not found in technology."),
    ("wg", ValueError, "Layer name not found in technology."),
]


@pytest.mark.parametrize("argument, error, message", REFUSED)
def test_refused_forms(technology, argument, error, message):
    with pytest.raises(error) as raised:
        technology.add_connection((9, 9), argument)
    assert str(raised.value) == message
    assert technology.connected_layers == []


def test_text_that_is_not_utf8_fails_with_the_encoding_error(technology):
    with pytest.raises(UnicodeEncodeError):
        technology.add_connection("\udc80", (1, 0))


@pytest.mark.parametrize("argument, message", [
    ((1.0, 0), "Error converting 'layer[0][0]' to positive integer."),
    ((0, -2), "Error converting 'layer[0][1]' to positive integer."),
    ((1, 2, 3), "'layer[0]' must be a sequence of 2 non-negative integers or layer name."),
    ("missing", "Layer name not found in technology."),
])
def test_connection_readers_name_the_pair_items(technology, argument, message):
    with pytest.raises((RuntimeError, TypeError, ValueError)) as raised:
        technology.connected_layers = [(argument, (1, 0))]
    assert str(raised.value) == message


@pytest.mark.parametrize("name", ["core_layer", "slab_layer", "clad_layer", "trench_layer", "metal_layer"])
@pytest.mark.parametrize("argument, error, message", [
    ((1.5, 0), RuntimeError, "Error converting '{}[0]' to positive integer."),
    ((0, -1), RuntimeError, "Error converting '{}[1]' to positive integer."),
    ([1, 2, 3], TypeError, "'{}' must be a sequence of 2 non-negative integers or layer name."),
    (None, TypeError, "'{}' cannot be 'None'."),
])
def test_basic_technology_layer_arguments(name, argument, error, message):
    with pytest.raises(error) as raised:
        basic_technology(**{name: argument})
    assert str(raised.value) == message.format(name)


@pytest.mark.parametrize("argument, layer", [pair for pair in ACCEPTED if not isinstance(pair[0], str)])
def test_basic_technology_reads_pairs(argument, layer):
    t = basic_technology(trench_layer=argument)
    assert t._layers["TRENCH"].layer == layer and t.parametric_kwargs["trench_layer"] == layer
    assert type(t.parametric_kwargs["trench_layer"]) is tuple
