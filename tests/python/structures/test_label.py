"""The Label type: construction, anchors, attributes, placement methods, equality and copies."""

import copy
import math

import numpy as np
import pytest

from veltrix import Label, Polygon, Rectangle

ANCHOR_ERROR = "Argument 'anchor' must be one of 'NW', 'N', 'NE', 'W', 'O', 'E', 'SW', 'S', 'SE'."


def placement(label):
    """Origin (rid of the last-bit noise of units × 1e-5), rotation, scaling and reflection."""
    return np.round(label.origin, 9).tolist(), label.rotation, label.scaling, label.x_reflection


def test_defaults():
    label = Label()
    assert label.text == "" and label.origin.tolist() == [0, 0] and label.anchor == "NW"
    assert label.rotation == 0.0 and label.scaling == 1.0 and label.x_reflection is False
    assert label.origin.dtype == np.float64 and label.origin.shape == (2,)


def test_arguments_by_position_and_keyword():
    a = Label("ünï ✓", 1 + 2j, "s", 30, 2.5, 1)
    b = Label(text="ünï ✓", origin=(1, 2), anchor="S", rotation=30, scaling=2.5, x_reflection=True)
    assert a == b and a.text == "ünï ✓" and a.anchor == "S" and a.x_reflection is True
    assert Label(origin=None).origin.tolist() == [0, 0]


@pytest.mark.parametrize("name, expected", [("se", "SE"), ("Ne", "NE"), ("nW", "NW"), ("o", "O"), ("e", "E"),
                                            ("N", "N"), ("sw", "SW"), ("w", "W"), ("s", "S")])
def test_anchor_names_in_either_case(name, expected):
    assert Label(anchor=name).anchor == expected
    label = Label()
    label.anchor = name
    assert label.anchor == expected


@pytest.mark.parametrize("name", ["C", "EN", "NNE", "center", "", "NW ", "ＮＷ"])
def test_invalid_anchor_names(name):
    with pytest.raises(ValueError, match=f"^{ANCHOR_ERROR}$".replace("(", r"\(").replace(")", r"\)")):
        Label(anchor=name)
    label = Label(anchor="E")
    with pytest.raises(ValueError):
        label.anchor = name
    assert label.anchor == "E"


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"text": 5}, TypeError, None),
        ({"text": "a\0b"}, ValueError, None),
        ({"origin": (1, 2, 3)}, TypeError, "'origin' must be a sequence of 2 numbers."),
        ({"origin": "ab"}, RuntimeError, r"Error parsing item 'origin\[0\]'."),
        ({"origin": (math.inf, 0)}, ValueError, None),
        ({"anchor": 5}, TypeError, None),
        ({"rotation": "a"}, TypeError, None),
        ({"scaling": None}, TypeError, None),
    ],
)
def test_constructor_errors(kwargs, error, message):
    with pytest.raises(error, match=message):
        Label(**kwargs)


def test_attribute_setters():
    label = Label("a")
    label.text = "héllo"
    label.origin = (1.5, -2)
    label.rotation = 1.5
    label.scaling = np.float32(0.5)
    label.x_reflection = [0]
    assert label.text == "héllo" and label.origin.tolist() == pytest.approx([1.5, -2])
    assert label.rotation == 1.5 and label.scaling == 0.5 and label.x_reflection is True
    label.x_reflection = ""
    assert label.x_reflection is False


@pytest.mark.parametrize(
    "attribute, value, error, message",
    [
        ("rotation", "a", TypeError, None),
        ("scaling", 1j, TypeError, None),
        ("origin", "a", TypeError, "'origin' must be a sequence of 2 numbers."),
        ("origin", None, TypeError, "'origin' cannot be 'None'."),
        ("text", 5, TypeError, None),
        ("text", "a\0b", ValueError, None),
        ("anchor", b"NE", TypeError, None),
    ],
)
def test_failed_assignments_change_nothing(attribute, value, error, message):
    label = Label("keep", (1, 2), "SE", 10, 2)
    before = repr(label)
    with pytest.raises(error, match=message):
        setattr(label, attribute, value)
    assert repr(label) == before


@pytest.mark.parametrize("attribute", ["text", "origin", "anchor", "rotation", "scaling", "x_reflection",
                                       "properties", "_id"])
def test_attributes_cannot_be_deleted(attribute):
    label = Label("keep", (1, 2), "SE", 10, 2, True)
    before = repr(label)
    with pytest.raises(TypeError):
        delattr(label, attribute)
    assert repr(label) == before


def test_translate():
    label = Label()
    assert label.translate((1, 2)) is label
    assert label.origin.tolist() == [1, 2]
    with pytest.raises(TypeError, match="'translation' cannot be 'None'."):
        label.translate(None)
    with pytest.raises(RuntimeError, match="beyond the integer range"):
        Label(origin=(9e13, 0)).translate((9e13, 0))


def test_rotate():
    label = Label(origin=(1, 0), rotation=10)
    assert label.rotate(90) is label
    assert placement(label) == ([0, 1], 100, 1, False)
    turned = Label(origin=(1, 0), rotation=10).rotate(30)
    expected = [round(math.cos(math.pi / 6), 5), round(math.sin(math.pi / 6), 5)]
    assert turned.origin.tolist() == pytest.approx(expected, abs=1e-12) and turned.rotation == 40
    assert Label(origin=(2, 1)).rotate(90, center=(1, 1)).origin.tolist() == pytest.approx([1, 2])
    assert Label(origin=(2, 1)).rotate(90, None).origin.tolist() == pytest.approx([-1, 2])


def test_scale():
    assert placement(Label(origin=(1, 1), scaling=1.5).scale(2)) == ([2, 2], 0, 3, False)
    assert placement(Label(origin=(1, 1), scaling=1.5).scale(1, center=(5, 5))) == ([1, 1], 0, 1.5, False)
    assert placement(Label(origin=(1, 1), scaling=1.5).scale(-1)) == ([-1, -1], 0, -1.5, False)
    assert Label(origin=(1, 1)).scale(3, center=(1, 0)).origin.tolist() == pytest.approx([1, 3])


def test_transform():
    label = Label(origin=(1, 2), rotation=30)
    assert label.transform(x_reflection=True) is label
    assert placement(label) == ([1, -2], -30, 1, True)
    label.transform(x_reflection=True)
    assert placement(label) == ([1, 2], 30, 1, False)
    assert label.transform() is label and placement(label) == ([1, 2], 30, 1, False)
    # translate(rotate(mirror(scale(self))))
    moved = Label(origin=(1, 0), rotation=10).transform((1, 1), 90, 2, True)
    assert placement(moved) == ([1, 3], 80, 2, True)
    with pytest.raises(RuntimeError):
        label.transform(rotation=math.nan)
    assert placement(label) == ([1, 2], 30, 1, False)


def test_mirror():
    assert placement(Label(origin=(1, 2), rotation=30).mirror()) == ([1, -2], -30, 1, True)
    across_y = Label(origin=(1, 2), rotation=30).mirror((0, 1))
    assert across_y.origin.tolist() == pytest.approx([-1, 2]) and across_y.rotation == 150
    assert across_y.x_reflection is True
    unchanged = Label(origin=(1, 2), rotation=30).mirror((2, 3), (2, 3))
    assert placement(unchanged) == ([1, 2], 30, 1, False)
    # The default endpoint is the grid point (1, 0): with an origin at (0, 1) the axis falls steeply.
    steep = Label(origin=(1, 1)).mirror(axis_origin=(0, 1))
    assert steep.origin.tolist() == pytest.approx([-1, 1], abs=1e-4) and steep.x_reflection is True
    assert Label(origin=(1, 2)).mirror(axis_origin=None).origin.tolist() == [1, -2]
    with pytest.raises(TypeError, match="'axis_endpoint' cannot be 'None'."):
        Label().mirror(axis_endpoint=None)


def test_methods_convert_every_argument_before_changing_anything():
    label = Label(origin=(1, 2), rotation=30)
    for call in (lambda: label.transform((1, 2, 3), 90), lambda: label.rotate(90, "ab"),
                 lambda: label.scale(2, center=[1]), lambda: label.mirror((1, 1), "xy"),
                 lambda: label.rotate()):
        with pytest.raises((TypeError, RuntimeError)):
            call()
        assert placement(label) == ([1, 2], 30, 1, False)


@pytest.mark.parametrize(
    "a, b, equal",
    [
        (Label("a", rotation=0), Label("a", rotation=360), True),
        (Label("a", rotation=10), Label("a", rotation=-350), True),
        (Label("a", rotation=0), Label("a", rotation=180), False),
        (Label("a"), Label("A"), False),
        (Label("a"), Label("a", anchor="N"), False),
        (Label("a"), Label("a", x_reflection=True), False),
        (Label("a"), Label("a", origin=(1e-5, 0)), False),
        (Label("a", scaling=2), Label("a", scaling=2.0000001), False),
    ],
)
def test_equality(a, b, equal):
    assert (a == b) is equal and (a != b) is not equal


def test_comparison_with_other_types():
    label = Label("a")
    label.properties.tag = 1
    assert label == Label("a")
    assert label.__eq__(Rectangle((0, 0), (1, 1))) is NotImplemented and label != "a"
    with pytest.raises(TypeError):
        label < label
    with pytest.raises(TypeError):
        hash(label)


def test_labels_are_not_structures():
    import veltrix

    label = Label("a")
    for name in ("area", "bounds", "to_polygon", "x_min", "_repr_svg_"):
        assert not hasattr(label, name)
    with pytest.raises(TypeError, match="must be an instance of Polygon"):
        veltrix.boolean(label, Polygon([(0, 0), (1, 0), (1, 1)]), "+")


def test_copies_are_independent():
    label = Label("a", (1, 2), "E", 10, 2, True)
    label.properties.tag = 1
    for clone in (label.copy(), copy.copy(label), copy.deepcopy(label), label.__deepcopy__({}, 5)):
        assert isinstance(clone, Label) and clone == label and clone is not label and clone._id != label._id
        assert clone.properties == label.properties and clone.properties is not label.properties
        clone.translate((1, 0)).text = "b"
        clone.properties.tag = 2
        assert label.origin.tolist() == [1, 2] and label.text == "a" and label.properties.tag == 1
    pair = copy.deepcopy([label, label])
    assert pair[0] is pair[1]


def test_text_forms():
    label = Label("hi", (1, 2.5), "se", 30, 2, True)
    assert repr(label) == 'Label(text="hi", origin=(1, 2.5), anchor=SE, rotation=30, scaling=2, x_reflection=True)'
    assert str(label) == 'Label "hi" at (1, 2.5)'
    assert repr(Label()) == 'Label(text="", origin=(0, 0), anchor=NW, rotation=0, scaling=1, x_reflection=False)'


def test_gds_properties_accumulate():
    label = Label("a")
    assert label.add_gds_property(7, "x") is None
    label.add_gds_property(value="y", attribute=7)
    assert label.properties["S_GDS_PROPERTY"] == ((7, b"x"), (7, b"y"))
    with pytest.raises(TypeError, match="set_property"):
        label.add_gds_property(7)
