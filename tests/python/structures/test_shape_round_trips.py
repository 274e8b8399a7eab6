"""Rectangle, Circle and Label come back equal, with their properties and every field, through vxf
files, vxf streams and JSON store documents, alone and inside values."""

import pytest

import veltrix
from storage_routes import ROUTES, VXF_ROUTES
from veltrix import Circle, Label, Rectangle


@pytest.fixture(autouse=True)
def restored_config():
    saved = veltrix.config.grid, veltrix.config.tolerance
    yield
    veltrix.config.grid, veltrix.config.tolerance = saved


def tagged(obj):
    obj.properties.tag = 3
    obj.add_gds_property(5, "gds")
    return obj


SHAPES = {
    "rectangle": lambda: Rectangle((0, 0), (2, 1)),
    "turned rectangle": lambda: tagged(Rectangle(center=(-1.5, 2e-5), size=(3, 0), rotation=-37.5)),
    "circle": lambda: Circle(10),
    "elliptical ring sector": lambda: tagged(
        Circle((5, 3), center=(1, -2), inner_radius=(2, 1), sector=(-30, 200), rotation=15, min_evals=77)),
    "label": lambda: Label(),
    "placed label": lambda: tagged(Label("ünï <&> ✓", (3, -4.5), "o", 370, -0.5, True)),
}


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
@pytest.mark.parametrize("name", list(SHAPES))
def test_round_trip(route, name, tmp_path):
    original = SHAPES[name]()
    (loaded,) = route([original], tmp_path)
    assert type(loaded) is type(original) and loaded is not original
    # The text form shows every field, min_evals and full rotations included, which == ignores.
    assert loaded == original and repr(loaded) == repr(original)
    assert loaded.properties == original.properties


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_shapes_inside_values_are_stored_once(route, tmp_path):
    rectangle, circle, label = Rectangle((0, 0), (1, 1)), Circle(2, sector=(0, 90)), Label("x")
    (value,) = route([{"a": [rectangle, circle, label], "b": (rectangle, circle, label)}], tmp_path)
    assert value["a"] == [rectangle, circle, label]
    if route in VXF_ROUTES:
        # A vxf stream writes an object once and refers to its location.
        assert all(x is y for x, y in zip(value["a"], value["b"]))
    else:
        assert list(value["b"]) == [rectangle, circle, label]


def test_many_shapes_keep_their_order(tmp_path):
    objects = [factory() for factory in SHAPES.values()]
    for route in ROUTES:
        loaded = route(objects, tmp_path)
        assert [repr(x) for x in loaded] == [repr(x) for x in objects]

