"""The Terminal type: construction, the routing layer and the shared structure, bounding-box queries
and attributes, in-place transforms, texts, equality, copies and objects never initialised."""

import copy
import math

import numpy as np
import pytest

from veltrix import Circle, Label, Path, Polygon, Rectangle, Terminal


def rectangle():
    return Rectangle(center=(1, 2), size=(4, 2))


def corners(terminal):
    """The bounds as two lists, rid of the last-bit noise of units × 1e-5."""
    low, high = terminal.bounds()
    return np.round(low, 9).tolist(), np.round(high, 9).tolist()


@pytest.mark.parametrize("structure", [rectangle(), Circle(1), Polygon([(0, 0), (1, 0), (0, 1)]),
                                       Path((0, 0), 1).segment((3, 0))])
def test_every_planar_structure_is_shared(structure):
    terminal = Terminal((1, 2), structure)
    assert terminal.structure is structure and terminal.routing_layer == (1, 2)
    assert Terminal(routing_layer=[3, 4], structure=structure).routing_layer == (3, 4)


@pytest.mark.parametrize(
    "args, error, message",
    [
        (((1, 0), 5), TypeError, r"^Argument 'structure' must be a 2D structure\.$"),
        (((1, 0), Label("x")), TypeError, r"^Argument 'structure' must be a 2D structure\.$"),
        ((None, 5), TypeError, r"^'routing_layer' cannot be 'None'\.$"),
        (((1, 2, 3), rectangle()), TypeError,
         r"^'routing_layer' must be a sequence of 2 non-negative integers or layer name\.$"),
        (((-1, 0), rectangle()), RuntimeError, r"^Error converting 'routing_layer\[0\]' to positive integer\.$"),
        (((1, 0),), TypeError, None),
    ],
)
def test_constructor_errors(args, error, message):
    with pytest.raises(error, match=message):
        Terminal(*args)


def test_layer_names_resolve_in_the_default_technology(default_technology):
    terminal = Terminal("METAL", rectangle())
    assert terminal.routing_layer == (3, 0)
    terminal.routing_layer = "CORE"
    assert terminal.routing_layer == (1, 0)
    with pytest.raises(ValueError, match=r"^Layer name not found in technology\.$"):
        Terminal("NOWHERE", rectangle())


def test_attribute_setters():
    terminal = Terminal((1, 0), rectangle())
    circle = Circle(2)
    terminal.structure = circle
    terminal.routing_layer = (5, 6)
    assert terminal.structure is circle and terminal.routing_layer == (5, 6)


@pytest.mark.parametrize("attribute, value, error, message", [
    ("structure", 5, TypeError, r"^'structure' must be a 2D structure\.$"),
    ("routing_layer", None, TypeError, r"^'routing_layer' cannot be 'None'\.$"),
    ("x_min", "1", TypeError, r"^'x_min' must be a number\.$"),
    ("y_mid", None, TypeError, r"^'y_mid' must be a number\.$"),
    ("x_max", 1j, TypeError, None),
    ("y_min", math.nan, ValueError, None),
    ("x_mid", 1e300, OverflowError, None),
])
def test_attribute_errors_change_nothing(attribute, value, error, message):
    structure = rectangle()
    terminal = Terminal((1, 0), structure)
    with pytest.raises(error, match=message):
        setattr(terminal, attribute, value)
    assert terminal.structure is structure and terminal.routing_layer == (1, 0)
    assert corners(terminal) == ([-1, 1], [3, 3])


@pytest.mark.parametrize("attribute", ["structure", "routing_layer", "x_min", "y_mid", "properties", "_id"])
def test_deleting_an_attribute_is_refused(attribute):
    terminal = Terminal((1, 0), rectangle())
    with pytest.raises(TypeError):
        delattr(terminal, attribute)
    assert corners(terminal) == ([-1, 1], [3, 3]) and terminal.routing_layer == (1, 0)


def test_bounds_center_and_size():
    terminal = Terminal((1, 0), rectangle())
    bounds = terminal.bounds()
    assert type(bounds) is tuple and len(bounds) == 2 and bounds[0] is not bounds[1]
    assert all(a.dtype == np.float64 and a.shape == (2,) for a in bounds)
    assert corners(terminal) == ([-1, 1], [3, 3])
    assert terminal.center().tolist() == [1, 2] and terminal.size().tolist() == [4, 2]
    assert (terminal.x_min, terminal.y_min, terminal.x_max, terminal.y_max) == (-1, 1, 3, 3)
    assert (terminal.x_mid, terminal.y_mid) == (1, 2)


def unit_terminal():
    """A terminal spanning 0 to 1 unit in x and 0 to 3 units in y."""
    terminal = Terminal((1, 2), Rectangle(corner1=(0, 0), corner2=(0.00001, 0.00003)))
    terminal.x_min, terminal.y_min = 0, 0
    assert terminal.bounds()[1].tolist() == [1 * 1e-5, 3 * 1e-5]
    return terminal


def test_odd_middles_in_the_attributes_and_the_center():
    terminal = unit_terminal()
    # The attribute halves the sum in floating point, center() in integers toward zero.
    assert terminal.x_mid == 0.000005 and terminal.y_mid == 0.000015
    assert terminal.center().tolist() == [0, 1e-5]
    terminal.x_mid = 1
    assert terminal.bounds()[0][0] == 100000 * 1e-5 and terminal.x_mid == 1.000005


@pytest.mark.parametrize("attribute, value, low, high", [
    ("x_min", 0, [0, 1], [4, 3]), ("y_min", -1, [-1, -1], [3, 1]), ("x_max", 10, [6, 1], [10, 3]),
    ("y_max", 0, [-1, -2], [3, 0]), ("x_mid", 0, [-2, 1], [2, 3]), ("y_mid", 0, [-1, -1], [3, 1]),
])
def test_bound_attributes_move_the_shared_structure(attribute, value, low, high):
    structure = rectangle()
    terminal = Terminal((1, 0), structure)
    setattr(terminal, attribute, value)
    assert getattr(terminal, attribute) == value and corners(terminal) == (low, high)
    assert np.round(structure.bounds()[0], 9).tolist() == low


def test_transforms_move_the_shared_structure_and_return_the_terminal():
    structure = rectangle()
    terminal = Terminal((1, 0), structure)
    assert terminal.translate((1, 0)) is terminal and structure.center.tolist() == [2, 2]
    assert terminal.translate(translation=(-1, 0)).rotate(90) is terminal
    assert corners(terminal) == ([-3, -1], [-1, 3])
    assert terminal.rotate(-90, center=(0, 0)).scale(2, (1, 2)) is terminal
    assert corners(terminal) == ([-3, 0], [5, 4])
    assert terminal.scale(scaling=0.5, center=(1, 2)).transform((1, 1), 0, 1, True) is terminal
    assert corners(terminal) == ([0, -2], [4, 0])
    assert terminal.transform() is terminal and corners(terminal) == ([0, -2], [4, 0])


def test_mirror_defaults_to_the_x_axis():
    terminal = Terminal((1, 0), rectangle())
    assert terminal.mirror() is terminal and corners(terminal) == ([-1, -3], [3, -1])
    terminal.mirror(axis_endpoint=(0, 1))
    assert corners(terminal) == ([-3, -3], [1, -1])


def test_mirror_with_only_an_origin_runs_the_axis_to_the_first_grid_point():
    # The default endpoint is one unit along x (0.00001, 0), not (1, 0), as for planar structures.
    mirrored = Terminal((1, 0), rectangle()).mirror(axis_origin=(5, 5))
    expected = rectangle().mirror(axis_origin=(5, 5))
    assert corners(mirrored) == corners(Terminal((1, 0), expected))
    assert corners(mirrored) != corners(Terminal((1, 0), rectangle()).mirror((1, 0), (5, 5)))


@pytest.mark.parametrize("method, args, error", [
    ("translate", (None,), TypeError), ("translate", ((np.inf, 0),), ValueError),
    ("rotate", ("a",), TypeError), ("rotate", (10, (1e300, 0)), OverflowError),
    ("scale", (2, (1, 2, 3)), TypeError), ("mirror", (None,), TypeError),
    ("transform", ((0, np.nan),), ValueError),
])
def test_transform_argument_errors_move_nothing(method, args, error):
    terminal = Terminal((1, 0), rectangle())
    with pytest.raises(error):
        getattr(terminal, method)(*args)
    assert corners(terminal) == ([-1, 1], [3, 3])


def test_svg():
    svg = Terminal((1, 0), rectangle())._repr_svg_()
    assert "<svg" in svg and svg.endswith("</svg>") and 'class="terminal"' in svg and "<text" not in svg


def test_texts():
    terminal = unit_terminal()
    assert repr(terminal) == f"Terminal(routing_layer=(1, 2), structure={terminal.structure!r})"
    assert str(terminal) == "Terminal at (0, 1e-05)"


def test_equality():
    a, b = Terminal((1, 0), rectangle()), Terminal((1, 0), rectangle())
    assert a == b and not a != b and a.structure is not b.structure
    assert Terminal((1, 0), rectangle()) != Terminal((1, 1), rectangle())
    assert Terminal((1, 0), rectangle()) != Terminal((1, 0), Circle(1))
    assert (a == 5) is False and (a != "x") is True
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)


@pytest.mark.parametrize("make_copy, shares", [
    (lambda t: t.copy(), True), (lambda t: t.copy(deep=False), True), (copy.copy, True),
    (lambda t: t.copy(True), False), (copy.deepcopy, False), (lambda t: t.__deepcopy__([]), False),
], ids=["copy", "copy shallow", "copy.copy", "copy deep", "copy.deepcopy", "__deepcopy__ of a list"])
def test_copies(make_copy, shares):
    terminal = Terminal((1, 0), rectangle())
    terminal.properties.tag = 1
    copied = make_copy(terminal)
    assert copied == terminal and copied is not terminal and copied._id != terminal._id
    assert (copied.structure is terminal.structure) == shares
    assert copied.properties == terminal.properties and copied.properties is not terminal.properties


def test_reinitialising_binds_a_new_core_object():
    structure = rectangle()
    terminal = Terminal((1, 0), structure)
    terminal.__init__((2, 0), Circle(3))
    assert terminal.routing_layer == (2, 0) and corners(terminal) == ([-3, -3], [3, 3])
    assert structure.center.tolist() == [1, 2]


@pytest.mark.parametrize("use", [
    lambda t: t.routing_layer, lambda t: setattr(t, "routing_layer", (1, 0)), lambda t: t.structure,
    lambda t: setattr(t, "structure", Circle(1)), lambda t: t.x_min, lambda t: setattr(t, "x_mid", 1),
    lambda t: t.bounds(), lambda t: t.center(), lambda t: t.size(), lambda t: t.translate((1, 0)),
    lambda t: t.transform(), lambda t: t.rotate(1), lambda t: t.scale(2), lambda t: t.mirror(),
    lambda t: t._repr_svg_(), lambda t: t.copy(), lambda t: copy.deepcopy(t), str, repr,
    lambda t: t == Terminal((1, 0), Circle(1)), lambda t: t.properties, lambda t: t._id,
])
def test_an_object_never_initialised_raises(use):
    terminal = Terminal.__new__(Terminal)
    with pytest.raises(RuntimeError, match=r"^Object is not initialized\.$"):
        use(terminal)
