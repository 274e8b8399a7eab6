"""The Extruded type: arguments, attributes, comparison, copies and storage."""

import copy

import numpy as np
import pytest
import solvane

from veltrix import Circle, Extruded, Polygon, Rectangle
from storage_routes import ROUTES, through_store_bytes, through_write_vxf

SQUARE = [(0, 0), (2, 0), (2, 2), (0, 2)]


def read_back(*values):
    """Lengths as the types return them: whole database units (1e-5) times 1e-5."""
    return [round(v * 100000) * 1e-5 for v in values]


@pytest.fixture
def face():
    return Polygon(SQUARE)


def test_constructor_defaults_and_attributes(medium, face):
    e = Extruded(medium, face, (0, 1))
    assert e.medium is medium and e.face is face and e.axis == "z"
    assert e.limits.tolist() == [0, 1] and e.dilations.tolist() == [0, 0]
    assert e.limits.dtype == np.float64 and e.limits.shape == (2,)
    assert repr(e) == ("Extruded(face=Polygon(vertices=[(0, 0), (2, 0), (2, 2), (0, 2)], holes=[]), limits=(0, 1), "
                       "dilations=(0, 0), axis=z, medium=" + repr(medium) + ")")
    assert str(e) == "Extruded Polygon with 4 vertices and 0 holes, with z between 0 and 1"


def test_limits_are_sorted_and_dilations_kept(medium, face):
    e = Extruded(medium, face, (1, -1), (0.1, 0))
    assert e.limits.tolist() == read_back(-1, 1) and e.dilations.tolist() == read_back(0.1, 0)
    e.limits = (3, 2)
    e.dilations = (0, -0.25)
    assert e.limits.tolist() == read_back(2, 3) and e.dilations.tolist() == read_back(0, -0.25)


@pytest.mark.parametrize("limits, expected", [
    (1 + 2j, read_back(1, 2)),
    (np.array([0.5, 0.25]), read_back(0.25, 0.5)),
    ([0, 0.123456789], read_back(0, 0.12346)),
])
def test_limit_forms(medium, face, limits, expected):
    assert Extruded(medium, face, limits).limits.tolist() == expected


@pytest.mark.parametrize("axis, expected", [("x", "x"), ("Y", "y"), ("z", "z"), ("Z", "z")])
def test_axis_texts(medium, face, axis, expected):
    e = Extruded(medium, face, (0, 1), axis=axis)
    assert e.axis == expected
    e.axis = axis.swapcase()
    assert e.axis == expected


@pytest.mark.parametrize("axis", ["xy", "", "w", "é"])
def test_bad_axis_texts(medium, face, axis):
    message = r"^Argument 'axis' must be one of 'x', 'y', or 'z'\.$"
    with pytest.raises(ValueError, match=message):
        Extruded(medium, face, (0, 1), axis=axis)
    e = Extruded(medium, face, (0, 1), axis="x")
    with pytest.raises(ValueError, match=message):
        e.axis = axis
    assert e.axis == "x"


@pytest.mark.parametrize("kwargs, error, message", [
    ({"limits": None}, TypeError, "'limits' cannot be 'None'."),
    ({"limits": (1, 2, 3)}, TypeError, "'limits' must be a sequence of 2 numbers."),
    ({"limits": (1, "a")}, RuntimeError, "Error parsing item 'limits[1]'."),
    ({"limits": (0, float("nan"))}, ValueError, "Lengths and coordinates must be finite numbers."),
    ({"dilations": (0, float("inf"))}, ValueError, "Lengths and coordinates must be finite numbers."),
    ({"dilations": 5}, TypeError, "'dilations' must be a sequence of 2 numbers."),
    ({"face": (0, 1)}, TypeError, "Argument 'face' must be a Rectangle, Circle, Polygon, or Path."),
])
def test_argument_errors(medium, face, kwargs, error, message):
    arguments = {"medium": medium, "face": face, "limits": (0, 1)} | kwargs
    with pytest.raises(error) as raised:
        Extruded(**arguments)
    assert str(raised.value) == message


def test_none_dilations(medium, face):
    e = Extruded(medium, face, (0, 1), None)
    assert e.dilations.tolist() == [0, 0]
    with pytest.raises(TypeError, match=r"^'dilations' cannot be 'None'\.$"):
        e.dilations = None
    with pytest.raises(TypeError, match=r"^'limits' cannot be 'None'\.$"):
        del e.limits
    with pytest.raises(TypeError, match=r"^The 'axis' attribute cannot be deleted\.$"):
        del e.axis


@pytest.mark.parametrize("attribute, value", [
    ("limits", (0, "a")), ("limits", None), ("dilations", (1, 2, 3)), ("face", 5), ("face", None),
    ("axis", 3), ("axis", None), ("axis", "q"),
])
def test_refused_assignments_change_nothing(medium, face, attribute, value):
    e = Extruded(medium, face, (0, 1), (0.5, 0.25), "y")
    before = e.copy()
    with pytest.raises((TypeError, ValueError, RuntimeError)):
        setattr(e, attribute, value)
    assert e == before and e.face is face


def test_face_is_shared(medium, face):
    e = Extruded(medium, face, (0, 1))
    face.translate((1, 0))
    assert e.face.vertices.tolist() == face.vertices.tolist()
    np.testing.assert_allclose(e.face.vertices, [[1, 0], [3, 0], [3, 2], [1, 2]])
    rectangle = Rectangle(center=(0, 0), size=(1, 1))
    e.face = rectangle
    assert e.face is rectangle
    circle = Circle(radius=1)
    e.face = circle
    assert e.face is circle


def test_medium_attribute(medium, face):
    e = Extruded(medium, face, (0, 1))
    e.medium = None
    assert e.medium is None
    with pytest.raises(TypeError, match=r"^The 'medium' attribute cannot be deleted\.$"):
        del e.medium
    assert e.medium is None


def test_equality(medium, face):
    e = Extruded(medium, face, (0, 1), (0.1, 0), "x")
    assert e == Extruded(medium, Polygon(SQUARE), (1, 0), (0.1, 0), "x")
    for other in (Extruded(medium, face, (0, 2), (0.1, 0), "x"), Extruded(medium, face, (0, 1), (0, 0.1), "x"),
                  Extruded(medium, face, (0, 1), (0.1, 0), "y"),
                  Extruded(solvane.ConstantMedium(permittivity=9), face, (0, 1), (0.1, 0), "x"),
                  Extruded(medium, Polygon(SQUARE).translate((1, 0)), (0, 1), (0.1, 0), "x")):
        assert e != other
    assert e.__eq__(face) is NotImplemented
    with pytest.raises(TypeError):
        e <= e
    with pytest.raises(TypeError):
        hash(e)


def test_copies(medium, face):
    e = Extruded(medium, face, (0, 1))
    shallow = e.copy()
    assert shallow == e and shallow is not e and shallow.face is face
    assert copy.copy(e).face is face
    for deep in (e.copy(deep=True), e.copy(True), copy.deepcopy(e)):
        assert deep == e and deep.face is not face and deep.face == face and deep.medium is medium
    with pytest.raises(TypeError):
        e.copy(1, 2)


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
@pytest.mark.parametrize("make_face", [
    lambda: Polygon(SQUARE, [[(0.5, 0.5), (1.5, 0.5), (1.5, 1.5)]]),
    lambda: Rectangle(center=(1, 2), size=(3, 4), rotation=30),
    lambda: Circle(radius=(2, 1), inner_radius=(1, 0.5), sector=(0, 90)),
], ids=["polygon", "rectangle", "circle"])
def test_round_trips(route, make_face, tmp_path, medium):
    e = Extruded(medium, make_face(), (-0.5, 1.25), (0.1, -0.2), "y")
    e.properties["tag"] = "e"
    (loaded,) = route([e], tmp_path)
    assert type(loaded) is Extruded and loaded == e and loaded is not e
    assert loaded.properties == e.properties and loaded.axis == "y"
    assert type(loaded.face) is type(e.face) and loaded.face == e.face


def test_shared_face_is_stored_once(tmp_path, medium, face):
    a = Extruded(medium, face, (0, 1))
    b = Extruded(medium, face, (1, 2))
    la, lb = through_write_vxf([a, b], tmp_path)
    assert la.face is lb.face
    la2, lb2 = through_store_bytes([a, b], tmp_path)
    assert la2.face == lb2.face
